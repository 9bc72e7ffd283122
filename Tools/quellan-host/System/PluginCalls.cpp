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
#include <cstring>
#include <iterator>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The plug-in's call that each thread is in and its subject, and whether
// the thread is one of the host's, in the executable's static thread
// storage, which a handler reads without allocating; and the plug-in's
// path, written once before it loads.
thread_local const PluginCallName* currentCall __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local PluginCallSubject currentCallSubject __attribute__((tls_model("initial-exec")));
thread_local bool onHostThread __attribute__((tls_model("initial-exec"))) = false;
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
// The code of the plug-in's library, noted at each load.
CodeRanges pluginCode;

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

// The signal blocked on a thread that started inside a call into the
// plug-in: a real-time signal that neither the host nor the C library
// uses, next to the one of the stoppable calls' timer (StopSignals.h).
int pluginThreadMark() { return SIGRTMAX - 1; }

sigset_t pluginThreadMarkSet()
{
    sigset_t mark;
    sigemptyset(&mark);
    sigaddset(&mark, pluginThreadMark());
    return mark;
}

// What a call into the plug-in finds, with the thread marked for the
// threads that start in the call.
SignalsBeforeCall signalsBeforeCall()
{
    SignalsBeforeCall before {};
    const sigset_t mark = pluginThreadMarkSet();
    pthread_sigmask(SIG_BLOCK, &mark, &before.blocked);
    before.faults = faultActionsFound();
    return before;
}

// Puts back what a call into the plug-in changed of the signals, and, as
// the outermost call ends (but a render call), the thread's mark.
void putBackSignals(const SignalsBeforeCall& before, bool outermost, bool everyBlock)
{
    // Another thread that is ending the host has put in place the actions
    // it ends by.
    if (anotherThreadEnds())
        return;
    putBackStopActions(before.blocked);
    putBackFaultActions(before.faults);
    if (outermost && !everyBlock) {
        const sigset_t mark = pluginThreadMarkSet();
        pthread_sigmask(SIG_UNBLOCK, &mark, nullptr);
    }
}

// Whose code a thread runs that is blocking `blocked` at `code`.
CodeOwner codeOwner(const sigset_t& blocked, uintptr_t code)
{
    if (currentCall)
        return CodeOwner::Plugin;
    if (onHostThread)
        return CodeOwner::Host;
    const bool plugins = sigismember(&blocked, pluginThreadMark()) == 1 || (code != 0 && pluginCode.holds(code));
    return pluginLoaded() && plugins ? CodeOwner::Plugin : CodeOwner::Other;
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
        _exit(FailureExit);
    setCurrentCall(outer_, outerSubject_);
    if (before_)
        putBackSignals(*before_, !outer_, name_.everyBlock);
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
    onHostThread = true;
    uselocale(hostLocale());
    // No mark, whatever the thread that started it was in.
    const sigset_t mark = pluginThreadMarkSet();
    pthread_sigmask(SIG_UNBLOCK, &mark, nullptr);
}

// The thread stays the host's to its end: main's ends in exit().
HostThread::~HostThread() = default;

void notePluginPath(const std::string& path)
{
    // Cut to the storage: a line names the path's start then.
    const size_t bytes = std::min(path.size(), sizeof pluginPath);
    pluginPathBytes.store(0);
    std::memcpy(pluginPath, path.data(), bytes);
    pluginPathBytes.store(bytes);
}

void runExitAsUnload() { setCurrentCall(&PluginUnloading, {}); }

void notePluginCode(const void* address) { noteCodeOfObjectHolding(address, pluginCode); }

CodeOwner interruptedCodeOwner(const void* context)
{
    return codeOwner(static_cast<const ucontext_t*>(context)->uc_sigmask, instructionOf(context));
}

CodeOwner callerCodeOwner(uintptr_t caller)
{
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    return codeOwner(blocked, caller);
}

bool pluginLoaded() { return pluginPathBytes.load() > 0; }

iovec pluginPathPart() { return {pluginPath, pluginPathBytes.load()}; }

void writePluginLine(std::initializer_list<iovec> what, std::initializer_list<iovec> detail, bool withNote)
{
    const PluginCallName* call = currentCall;
    char digits[MostDecimalDigits];
    iovec parts[16];
    size_t count = 0;
    const auto add = [&](iovec part) {
        if (count < std::size(parts))
            parts[count++] = part;
    };
    add(textPart("quellan-host: the plug-in "));
    add(pluginPathPart());
    add(textPart(" "));
    for (const iovec& part : what)
        add(part);
    add(textPart(" "));
    add(textPart(call ? call->words : "on a thread of its own"));
    if (call && call->numbered) {
        add(textPart(" "));
        add(subjectPart(currentCallSubject, digits));
    }
    for (const iovec& part : detail)
        add(part);
    if (call && withNote)
        add(textPart(call->note));
    add(textPart("\n"));
    writeLine(parts, count);
}

const PluginCallName* stoppableCallUnderWay()
{
    return stoppableCalls.load() > 0 ? lastStoppableCall.load() : nullptr;
}

} // namespace tul::host
