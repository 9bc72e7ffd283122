#include "System/PluginCalls.h"

#include "System/CodeRanges.h"
#include "System/FaultContext.h"
#include "System/HandlerLines.h"
#include "System/HostError.h"
#include "System/ProcessEnd.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iterator>
#include <link.h>
#include <pthread.h>
#include <string>
#include <ucontext.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The plug-in's call that each thread is in and its subject, whether the
// thread is one of the host's, and whose it is as the host's pthread_create
// started it, in the executable's static thread storage, which a handler
// reads without allocating; and the plug-in's path, written once before it
// loads. The thread whose notes they are, by its kernel id, written as it
// starts (0 in a thread whose start no one noted: the C library's own,
// with storage of its own): a thread that clone() made without storage of
// its own (a runtime's, a sanitizer's) shares the storage of the thread
// that made it, whose notes are not its own (notesAreAnothers).
thread_local const PluginCallName* currentCall __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local PluginCallSubject currentCallSubject __attribute__((tls_model("initial-exec")));
thread_local bool onHostThread __attribute__((tls_model("initial-exec"))) = false;
thread_local CodeOwner threadOwner __attribute__((tls_model("initial-exec"))) = CodeOwner::Unknown;
thread_local pid_t notedThread __attribute__((tls_model("initial-exec"))) = 0;
// The code that called the host's abort() on the thread (by its kernel id,
// for a thread that shares the storage), for the line of the abort.
struct AbortCaller {
    pid_t thread = 0;
    uintptr_t caller = 0;
};
thread_local AbortCaller abortCaller __attribute__((tls_model("initial-exec")));
// The last call into the plug-in that ended on the thread: after a render
// call that follows a render call, the signals are not put back.
thread_local const PluginCallName* lastEndedCall = nullptr;
char pluginPath[PATH_MAX];
std::atomic<size_t> pluginPathBytes {0};
// The calls with stop words in progress on every thread, and the last of
// them begun.
std::atomic<int> stoppableCalls {0};
std::atomic<const PluginCallName*> lastStoppableCall {nullptr};
static_assert(std::atomic<const PluginCallName*>::is_always_lock_free, "read from a signal handler");
// The code of the plug-in's objects, noted at each load, with the count of
// the objects loaded before it; and the code of the tools loaded before the
// host, noted as it starts.
CodeRanges pluginCode;
size_t objectsBeforeLoad = 0;
CodeRanges toolCode;

// The call that this thread is in from now on: a handler that interrupts
// the change sees no call, never a call with another's subject.
void setCurrentCall(const PluginCallName* call, const PluginCallSubject& subject)
{
    currentCall = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    currentCallSubject = subject;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    currentCall = call;
}

// The C locale, in which the host's threads read and write numbers; null
// where it cannot be made, and the threads keep the process's.
locale_t hostLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// The subject's text, or else its number's digits.
iovec subjectPart(const PluginCallSubject& subject, char (&digits)[MostDecimalDigits])
{
    return subject.text ? iovec {const_cast<char*>(subject.text), subject.textBytes}
                        : decimalPart(subject.number, digits);
}

// What a call into the plug-in finds.
SignalsBeforeCall signalsBeforeCall()
{
    SignalsBeforeCall before {};
    pthread_sigmask(SIG_BLOCK, nullptr, &before.blocked);
    before.faults = faultActionsFound();
    return before;
}

// Puts back what a call into the plug-in changed of the signals.
void putBackSignals(const SignalsBeforeCall& before)
{
    // Another thread that is ending the host has put in place the actions
    // it ends by.
    if (anotherThreadEnds())
        return;
    putBackStopActions(before.blocked);
    putBackFaultActions(before.faults);
}

// Whose the code is by the object that holds it: Unknown for any but the
// plug-in's and the tools'.
CodeOwner ownerOfCode(uintptr_t code)
{
    if (code != 0 && pluginCode.holds(code))
        return CodeOwner::Plugin;
    if (code != 0 && toolCode.holds(code))
        return CodeOwner::Other;
    return CodeOwner::Unknown;
}

// Whether the notes in the thread's storage are another thread's: the
// thread is then none of the host's, in none of its calls, and of an owner
// that the host cannot tell.
bool notesAreAnothers() { return notedThread != 0 && notedThread != gettid(); }

// The plug-in's call that the thread is in, or null.
const PluginCallName* callOfThread() { return notesAreAnothers() ? nullptr : currentCall; }

bool isHostThread() { return onHostThread && !notesAreAnothers(); }

// Whose the thread is, as it started.
CodeOwner ownerOfThread()
{
    if (notesAreAnothers())
        return CodeOwner::Unknown;
    return onHostThread ? CodeOwner::Host : threadOwner;
}

// Whose code a thread runs at `code` (PluginCalls.h).
CodeOwner codeOwner(uintptr_t code)
{
    if (callOfThread())
        return CodeOwner::Plugin;
    const CodeOwner byCode = ownerOfCode(code);
    return byCode != CodeOwner::Unknown ? byCode : ownerOfThread();
}

// The code that a thread starts in: its start routine, but for a
// std::thread the callable's. This reads the private layout of libstdc++
// (GCC's C++ library, as of GCC 12): its std::thread::_M_start_thread, by
// its mangled name, starts every std::thread in a routine of its own with
// the thread's std::thread::_State as the argument, whose _M_run is the
// third entry of its virtual table (after the destructor's two, as the C++
// ABI lays them out). Another C++ library (libc++) has no such function,
// and its threads are told by their start routine; a layout of libstdc++'s
// that differs gives an address that is only looked up, never called.
uintptr_t startedCode(void* (*routine)(void*), void* argument, uintptr_t caller)
{
    static void* const startsStdThread =
        dlsym(RTLD_DEFAULT, "_ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE");
    Dl_info callerInfo {};
    if (startsStdThread && argument && dladdr(reinterpret_cast<void*>(caller), &callerInfo) != 0 &&
        callerInfo.dli_saddr == startsStdThread)
        return reinterpret_cast<uintptr_t>((*static_cast<void* const* const*>(argument))[2]);
    return reinterpret_cast<uintptr_t>(routine);
}

} // namespace

PluginCall::PluginCall(const PluginCallName& name, uint32_t number) : PluginCall(name, PluginCallSubject {number}) {}

PluginCall::PluginCall(const PluginCallName& name, const std::string& text)
    : PluginCall(name, PluginCallSubject {0, text.data(), text.size()})
{
}

PluginCall::PluginCall(const PluginCallName& name, const PluginCallSubject& subject)
    : name_(name), outer_(currentCall), outerSubject_(currentCallSubject), outerLocale_(uselocale(LC_GLOBAL_LOCALE))
{
    if (!name.everyBlock || lastEndedCall != &name)
        before_ = signalsBeforeCall();
    if (name.stopWords) {
        lastStoppableCall.store(&name);
        stoppableCalls.fetch_add(1);
    }
    setCurrentCall(&name, subject);
}

PluginCall::~PluginCall()
{
    // A child that the plug-in forked and that returns from its call runs
    // none of the host's work.
    if (isForkedChildAfterCall())
        endProcessNow(FailureExit);
    setCurrentCall(outer_, outerSubject_);
    if (before_)
        putBackSignals(*before_);
    lastEndedCall = &name_;
    uselocale(outerLocale_);
    if (name_.stopWords)
        stoppableCalls.fetch_sub(1);
}

InHostCallback::InHostCallback()
    : outer_(currentCall), outerSubject_(currentCallSubject), outerLocale_(uselocale(hostLocale()))
{
    setCurrentCall(nullptr, {});
}

InHostCallback::~InHostCallback()
{
    setCurrentCall(outer_, outerSubject_);
    uselocale(outerLocale_);
}

HostThread::HostThread()
{
    notedThread = gettid();
    onHostThread = true;
    uselocale(hostLocale());
}

// The thread stays the host's to its end: main's ends in exit().
HostThread::~HostThread() = default;

void noteToolCode()
{
    // Once, as the host starts, or before it where a tool starts a thread
    // as it loads.
    static const bool noted = [] {
        const char* preloaded = std::getenv("LD_PRELOAD");
        // The loader's list, split where it splits it; each name finds the
        // object it loaded.
        const std::string names = preloaded ? preloaded : "";
        size_t start = 0;
        while (start < names.size()) {
            const size_t end = std::min(names.find_first_of(" :\t\n", start), names.size());
            const std::string name = names.substr(start, end - start);
            start = end + 1;
            void* const handle = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
            if (!handle)
                continue;
            link_map* tool = nullptr;
            if (dlinfo(handle, RTLD_DI_LINKMAP, &tool) == 0 && tool)
                addCodeOfObjects(tool->l_ld, toolCode);
            dlclose(handle);
        }
        return true;
    }();
    static_cast<void>(noted);
}

void notePluginPath(const std::string& path)
{
    objectsBeforeLoad = loadedObjectCount();
    // Cut to the storage: a line names the path's start then.
    const size_t bytes = std::min(path.size(), sizeof pluginPath);
    pluginPathBytes.store(0);
    std::memcpy(pluginPath, path.data(), bytes);
    pluginPathBytes.store(bytes);
}

void runExitAsUnload() { setCurrentCall(&PluginUnloading, {}); }

void notePluginCode(const void* address)
{
    pluginCode.count.store(0);
    addCodeOfObjects(address, pluginCode, objectsBeforeLoad);
}

CodeOwner interruptedCodeOwner(const void* context) { return codeOwner(instructionOf(context)); }

CodeOwner callerCodeOwner(uintptr_t caller) { return codeOwner(caller); }

void noteAbortCaller(uintptr_t caller)
{
    // A child that the plug-in made with vfork() runs in the host's memory.
    if (isForkedChild())
        return;
    const pid_t thread = gettid();
    if (abortCaller.thread == thread)
        return;
    abortCaller.caller = caller;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    abortCaller.thread = thread;
}

CodeOwner abortingCodeOwner(const void* context)
{
    return abortCaller.thread == gettid() ? codeOwner(abortCaller.caller) : interruptedCodeOwner(context);
}

bool threadMayEndItself() { return isForkedChild() || (!onHostThread && !notesAreAnothers()); }

CodeOwner startedThreadOwner(void* (*routine)(void*), void* argument, uintptr_t caller)
{
    noteToolCode();
    for (const uintptr_t code : {startedCode(routine, argument, caller), caller})
        if (const CodeOwner owner = ownerOfCode(code); owner != CodeOwner::Unknown)
            return owner;
    return callOfThread() ? CodeOwner::Plugin : ownerOfThread();
}

void noteThreadOwner(CodeOwner owner)
{
    notedThread = gettid();
    threadOwner = owner;
}

iovec pluginPathPart() { return {pluginPath, pluginPathBytes.load()}; }

void writeEndingLine(CodeOwner owner, std::initializer_list<iovec> what, std::initializer_list<iovec> detail,
                     bool withNote)
{
    const PluginCallName* call = callOfThread();
    char digits[MostDecimalDigits];
    iovec parts[16];
    size_t count = 0;
    const auto add = [&](iovec part) {
        if (count < std::size(parts))
            parts[count++] = part;
    };
    const auto addAll = [&](std::initializer_list<iovec> some) {
        for (const iovec& part : some)
            add(part);
    };
    if (owner == CodeOwner::Plugin) {
        addAll({textPart("quellan-host: the plug-in "), pluginPathPart(), textPart(" ")});
        addAll(what);
        add(textPart(" "));
        add(textPart(call             ? call->words
                     : isHostThread() ? "outside the host's calls into it"
                                      : "on a thread of its own"));
        if (call && call->numbered)
            addAll({textPart(" "), subjectPart(currentCallSubject, digits)});
    } else if (owner == CodeOwner::Other) {
        add(textPart("quellan-host: code outside the host and the plug-in "));
        addAll(what);
        if (ownerOfThread() == CodeOwner::Other)
            add(textPart(" on a thread of its own"));
    } else {
        add(textPart("quellan-host: a thread of the process "));
        addAll(what);
    }
    addAll(detail);
    if (owner == CodeOwner::Plugin && call && withNote)
        add(textPart(call->note));
    add(textPart("\n"));
    writeLine(parts, count);
}

const PluginCallName* stoppableCallUnderWay()
{
    return stoppableCalls.load() > 0 ? lastStoppableCall.load() : nullptr;
}

} // namespace tul::host
