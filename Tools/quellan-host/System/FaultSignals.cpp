#include "System/FaultSignals.h"

#include "System/CodeRanges.h"
#include "System/FaultContext.h"
#include "System/HandlerLines.h"
#include "System/PluginCalls.h"
#include "System/ProcessEnd.h"
#include "System/TemporaryPath.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The fault's line, when the thread was in code that is not the host's
// (PluginCalls.h: the plug-in's, a tool's, or a thread of the process whose
// owner the host cannot tell) and the fault is the code's own: the kernel's
// for an instruction, or an abort of this process (an uncaught
// exception's, told by the code that called abort()); not a signal that
// another process sent, nor a report of the kernel's. The call's note (a
// load's "the file may be damaged") only where the fault points at damage.
// One write, of parts that are constants or fixed storage.
void writeFaultLine(int signal, const siginfo_t& info, const void* context)
{
    const CodeOwner owner = signal == SIGABRT ? abortingCodeOwner(context) : interruptedCodeOwner(context);
    if (owner == CodeOwner::Host || (info.si_code <= 0 && info.si_pid != getpid()) || isKernelReport(signal, info))
        return;
    writeEndingLine(owner, {textPart("faulted")}, {textPart(" (SIG"), signalNamePart(signal), textPart(")")},
                    pointsAtDamage(signal, info, context));
}

// The host's own action on the fault signals, in two forms that differ
// only in SA_RESTART, which means nothing for a fault: the form in front of
// a plug-in's handler is another than the one that handler found, so that
// the host sees when the handler puts back what it found. Written before
// any thread starts.
struct sigaction faultActions[2];
std::atomic<int> installedForm[FaultCount];
// The actions a fault may be handed on to, each written once into its slot
// and never changed: at the start, the one before the host's on each
// signal; then a plug-in's own, and what a handler puts in place. More than
// a run sees.
struct sigaction handOnActions[64];
std::atomic<size_t> handOnActionsUsed {0};
// For each fault signal, the action a fault is handed on to now, and the
// one that was in place before the host's.
std::atomic<const struct sigaction*> handOn[FaultCount];
const struct sigaction* actionBeforeHost[FaultCount];
const struct sigaction defaultAction = [] {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    return action;
}();
// The code of a sanitizer's runtime, where the host is built with one
// (linked into its program, or a library of its own): its action,
// installed before the host's, reports every fault and ends the host.
// Noted as the handlers are installed.
CodeRanges sanitizerCode;
// Set once a fault's handler is ending the host.
std::atomic<bool> faultEnding {false};
static_assert(std::atomic<const struct sigaction*>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free,
              "read from a signal handler");

// The frame of the fault handler that handed a fault on from this thread,
// and the fault, for a handler that hands it back as a plain handler, given
// nothing but the signal: in the executable's static thread storage, which
// a handler reads without allocating.
thread_local void* handingOnFrame __attribute__((tls_model("initial-exec"))) = nullptr;
struct FaultHandedOn {
    siginfo_t* info = nullptr;
    void* context = nullptr;
};
thread_local FaultHandedOn handingOnFault __attribute__((tls_model("initial-exec")));

void onFaultSignal(int signal, siginfo_t* info, void* context);

bool isHandler(const struct sigaction& action) { return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN; }

size_t faultIndex(int signal)
{
    size_t fault = 0;
    while (fault + 1 < FaultCount && FaultSignals[fault] != signal)
        ++fault;
    return fault;
}

// Whether the action runs the host's fault handler, whatever its flags: a
// handler of another's that put it back with signal() left it without
// SA_SIGINFO, so that the kernel would call it as a plain handler.
bool isHostFaultAction(const struct sigaction& action)
{
    return reinterpret_cast<void*>(action.sa_handler) == reinterpret_cast<void*>(&onFaultSignal);
}

int formOf(const struct sigaction& action) { return (action.sa_flags & SA_RESTART) ? 1 : 0; }

// Whether the action is the host's in the form that the host installs.
bool isInstalledForm(const struct sigaction& action, int form)
{
    constexpr int Flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    return isHostFaultAction(action) && (action.sa_flags & Flags) == (faultActions[form].sa_flags & Flags);
}

// Whether the action is a handler that may recover from the fault and
// return, which gets it first: another's than a sanitizer's.
bool mayRecover(const struct sigaction& action)
{
    return isHandler(action) && !isHostFaultAction(action) &&
           !sanitizerCode.holds(reinterpret_cast<uintptr_t>(action.sa_handler));
}

// Notes the action as the one a fault of the signal is handed on to;
// whether it could (a slot was free).
bool setHandOn(size_t fault, const struct sigaction& action)
{
    const struct sigaction* current = handOn[fault].load();
    if (current && current->sa_handler == action.sa_handler && current->sa_flags == action.sa_flags)
        return true;
    const size_t slot = handOnActionsUsed.fetch_add(1);
    if (slot >= std::size(handOnActions))
        return false;
    handOnActions[slot] = action;
    handOn[fault].store(&handOnActions[slot]);
    return true;
}

void installFaultAction(size_t fault, int form)
{
    installedForm[fault].store(form);
    sigaction(FaultSignals[fault], &faultActions[form], nullptr);
}

// The action that a fault which ends the host is handed on to, from the
// one the fault went to: the default one, or a sanitizer's report, as they
// are; for one that may recover (handed the fault already) or the host's
// own, the action before the host's, where it is one of those.
const struct sigaction& endingAction(size_t fault, const struct sigaction& action)
{
    const auto ends = [](const struct sigaction& candidate) {
        return candidate.sa_handler == SIG_DFL || (isHandler(candidate) && !mayRecover(candidate) &&
                                                   !isHostFaultAction(candidate));
    };
    if (ends(action))
        return action;
    return ends(*actionBeforeHost[fault]) ? *actionBeforeHost[fault] : defaultAction;
}

// Removes every held path, writes the fault's line and hands the fault on
// to `action`, by which it ends the host.
void endByFault(int signal, const siginfo_t& info, const void* context, const struct sigaction& action)
{
    // In a child that the plug-in forked, the fault is handed on alone,
    // nothing of the host's written: a child of vfork() runs in the host's
    // memory. The fault may come back to the host's action once more where
    // another thread put it back before the handed-on signal was taken: its
    // line is written once.
    if (!isForkedChild()) {
        const bool again = faultEnding.exchange(true);
        if (claimEnd() && !again) {
            removeHeldPaths();
            writeFaultLine(signal, info, context);
        }
    }
    sigaction(signal, &action, nullptr);
    // A fault of the kernel's comes again from its instruction; any other
    // is sent again, pending once this handler returns: a report of the
    // kernel's then ends the host as it ends a program that does not catch
    // it, not returning into a run whose held paths are gone.
    if (comesFromNoInstruction(signal, info))
        raise(signal);
}

// How many times in a row a fault may come again from where it came,
// unmended by the handler it is handed to, before it ends the host: a
// handler that mends it from another thread may see it again a few times;
// one that only reports it and returns would see it for ever.
constexpr int MostUnmendedFaults = 8;

// The fault that came again unmended on this thread, and how many times
// in a row.
struct UnmendedFault {
    int signal = 0;
    uintptr_t instruction = 0;
    void* address = nullptr;
    int times = 0;
};
thread_local UnmendedFault lastUnmended __attribute__((tls_model("initial-exec")));

// Notes the fault that its handler returned from; whether it has now come
// again unmended MostUnmendedFaults times in a row.
bool unmendedTooOften(int signal, const siginfo_t& info, const void* context, uintptr_t instructionBefore)
{
    if (!comesAgain(signal, info, context, instructionBefore)) {
        lastUnmended.times = 0;
        return false;
    }
    if (lastUnmended.signal != signal || lastUnmended.instruction != instructionBefore ||
        lastUnmended.address != info.si_addr)
        lastUnmended = {signal, instructionBefore, info.si_addr, 0};
    return ++lastUnmended.times >= MostUnmendedFaults;
}

// Hands the fault to a handler that may recover, with what the kernel
// would have given it, before the host touches anything. Where it returns
// with the host's action in place, it recovered (or took a signal that
// comes once): the run goes on. Where it put another in place, it handed
// on what comes again to that action, or, where it put back the host's
// that it found (with sigaction, or with signal() as a plain handler), to
// the one before the host's: the host's handler goes back in front of it,
// and a fault that comes again ends the host there (or is handed first to
// a handler put in place). An abort of this process ends it once the
// handler returns (abort() raises it again under the default action), and
// so does a fault that comes again unmended MostUnmendedFaults times in a
// row, whatever the handlers do meanwhile.
void handOnFirst(size_t fault, const struct sigaction& next, int signal, siginfo_t* info, void* context)
{
    // A one-shot action is reset before it runs, as the kernel does.
    if (next.sa_flags & SA_RESETHAND)
        sigaction(signal, &defaultAction, nullptr);
    const uintptr_t instructionBefore = instructionOf(context);
    void* const outerFrame = handingOnFrame;
    const FaultHandedOn outerFault = handingOnFault;
    handingOnFrame = __builtin_frame_address(0);
    handingOnFault = {info, context};
    if (next.sa_flags & SA_SIGINFO)
        next.sa_sigaction(signal, info, context);
    else
        next.sa_handler(signal);
    handingOnFrame = outerFrame;
    handingOnFault = outerFault;
    // It handed the fault back to the host's handler, which is ending the
    // host by the action it put in place.
    if (faultEnding.load())
        return;
    const bool abortsNow = signal == SIGABRT && info->si_code <= 0 && info->si_pid == getpid();
    if (abortsNow || unmendedTooOften(signal, *info, context, instructionBefore)) {
        endByFault(signal, *info, context, endingAction(fault, next));
        return;
    }
    struct sigaction now {};
    const int form = installedForm[fault].load();
    if (sigaction(signal, nullptr, &now) != 0 || isInstalledForm(now, form))
        return;
    const struct sigaction& given = isHostFaultAction(now) ? endingAction(fault, now) : now;
    // In front of a handler that it installed, the form that handler did
    // not find. Where no slot is left, what it put in place stays.
    if (setHandOn(fault, given))
        installFaultAction(fault, mayRecover(given) ? 1 - form : form);
    else if (isHostFaultAction(now))
        installFaultAction(fault, form);
}

// Whether the kernel ran the host's handler as a plain one: the action in
// place is the host's function without SA_SIGINFO, put back with signal()
// by a handler of another's, and what it was given besides the signal is
// nothing.
bool calledAsPlainHandler(int signal)
{
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && isHostFaultAction(now) && !(now.sa_flags & SA_SIGINFO);
}

// Only calls that are safe in a handler. With every signal blocked on its
// thread: a stop's handler never runs inside it.
void onFaultSignal(int signal, siginfo_t* info, void* context)
{
    const int interruptedErrno = errno;
    const size_t fault = faultIndex(signal);
    const struct sigaction& next = *handOn[fault].load();
    // Called by the handler that this one handed the fault to, as the
    // action it found (maybe as a plain handler, given nothing but the
    // signal): the fault that was handed on ends the host. A deeper frame
    // on the same stack; a handler that left by a jump leaves a frame no
    // deeper.
    const bool handedBack = handingOnFrame && __builtin_frame_address(0) < handingOnFrame;
    if (handedBack) {
        if (!faultEnding.load())
            endByFault(signal, *handingOnFault.info, handingOnFault.context, endingAction(fault, next));
    } else if (calledAsPlainHandler(signal)) {
        // The host's action goes back in its form, and the signal, sent
        // again, comes to it with what it is.
        installFaultAction(fault, installedForm[fault].load());
        raise(signal);
    } else if (mayRecover(next)) {
        handOnFirst(fault, next, signal, info, context);
    } else {
        endByFault(signal, *info, context, endingAction(fault, next));
    }
    errno = interruptedErrno;
}

} // namespace

FaultActionsFound faultActionsFound()
{
    FaultActionsFound found {};
    for (size_t fault = 0; fault < FaultCount; ++fault) {
        struct sigaction action {};
        const bool installed =
            sigaction(FaultSignals[fault], nullptr, &action) == 0 && isInstalledForm(action, formOf(action));
        found.form[fault] = installed ? formOf(action) : -1;
    }
    return found;
}

void putBackFaultActions(const FaultActionsFound& found)
{
    for (size_t fault = 0; fault < FaultCount; ++fault) {
        struct sigaction now {};
        if (sigaction(FaultSignals[fault], nullptr, &now) != 0 || isInstalledForm(now, installedForm[fault].load()))
            continue;
        // Its handler put the host's back with signal(), as a plain one:
        // back in its form.
        if (isHostFaultAction(now)) {
            installFaultAction(fault, installedForm[fault].load());
            continue;
        }
        // In front of its handler, the form that it did not find; where no
        // slot is left, its handler stays in front.
        if (!mayRecover(now))
            installFaultAction(fault, installedForm[fault].load());
        else if (setHandOn(fault, now))
            installFaultAction(fault, found.form[fault] >= 0 ? 1 - found.form[fault] : installedForm[fault].load());
    }
}

void catchFaultSignals()
{
    // A function that every sanitizer's runtime has.
    if (void* runtime = dlsym(RTLD_DEFAULT, "__sanitizer_print_stack_trace"))
        noteCodeOfObjectHolding(runtime, sanitizerCode);
    noteLoaderCode();
    for (int form : {0, 1}) {
        struct sigaction& action = faultActions[form];
        action.sa_sigaction = onFaultSignal;
        // The alternate stack where a runtime has given the thread one (a
        // sanitizer's, for a fault of a stack that has overflowed).
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | (form ? SA_RESTART : 0);
        sigfillset(&action.sa_mask);
    }
    for (size_t fault = 0; fault < FaultCount; ++fault) {
        struct sigaction& before = handOnActions[handOnActionsUsed.fetch_add(1)];
        sigaction(FaultSignals[fault], nullptr, &before);
        // An ignored fault is handed on to the default action.
        if (before.sa_handler == SIG_IGN)
            before = defaultAction;
        actionBeforeHost[fault] = &before;
        handOn[fault].store(&before);
        installFaultAction(fault, 0);
    }
}

SignalStack::SignalStack()
{
    stack_t current {};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    // The fault handler's removal goes 16 folders deep with a buffer of a
    // kilobyte at each level; the system's minimum is added for the
    // kernel's frame.
    bytes_ = size_t(sysconf(_SC_MINSIGSTKSZ) > 0 ? sysconf(_SC_MINSIGSTKSZ) : MINSIGSTKSZ) + 64 * 1024;
    memory_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory_ == MAP_FAILED) {
        memory_ = nullptr;
        return;
    }
    const stack_t stack = {memory_, 0, bytes_};
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory_, bytes_);
        memory_ = nullptr;
    }
}

SignalStack::~SignalStack()
{
    if (!memory_)
        return;
    stack_t none {};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    munmap(memory_, bytes_);
}

} // namespace tul::host
