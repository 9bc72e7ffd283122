#include "System/StopSignals.h"

#include "System/StandardStreams.h"
#include "System/TemporaryPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <link.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The stop signals a user sends, SIGPIPE, which a write sends, and every
// other signal whose default action ends the host without a fault.
constexpr int HandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR};
// The user's stops, which are the host's whatever the plug-in puts there.
constexpr int UserStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The signals of a fault.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr size_t FaultCount = std::size(FaultSignals);

std::atomic<int> caughtSignal {0};
// The process that sent the first signal (0 when the kernel sent it), then
// when it was caught, on the monotonic clock: the largest value until
// then, so that a signal racing the first on another thread counts as part
// of it.
std::atomic<pid_t> firstStopSender {0};
std::atomic<int64_t> firstStopNanoseconds {INT64_MAX};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<int64_t>::is_always_lock_free,
              "set from a signal handler");

// The self-pipe: the handler writes a byte to it once, and it stays
// readable from then on, for every wait of every thread. -1 until the
// handlers are installed.
int stopPipe[2] = {-1, -1};

// The host's process, noted as its handlers are installed (0 before): a
// child that the plug-in forks runs the same handlers and does nothing of
// the host's. And the thread that claimed the end of the process (its id),
// 0 until one has (StopSignals.h).
pid_t hostProcess = 0;
std::atomic<pid_t> endingThread {0};
// Set in a child as fork() makes it: the end of each call into the
// plug-in, on every render block, asks this before it asks the process
// id, which costs a system call.
std::atomic<bool> madeByFork {false};

// The signals other than a fault's that the host took over at its start
// (their action was the default), each with the host's action, which is put
// back after the plug-in's calls. Written before any thread starts.
struct TakenSignal {
    int signal;
    struct sigaction action;
};
TakenSignal takenSignals[std::size(HandledSignals) + 2];
size_t takenCount = 0;
// Set once the plug-in has ignored SIGPIPE as it set itself up: a SIGPIPE
// of its own write (a closed socket's) is ignored as it asked.
std::atomic<bool> pluginIgnoresBrokenPipes {false};

// The timer of the wait for a load or an open to return once a stop has
// come, and the signal it sends (the last real-time signal, the one least
// likely to be used by others).
timer_t stoppableCallTimer {};
bool stoppableCallTimerMade = false;
int stoppableCallTimerSignal = 0;

// Whether the signal's action is the default one: not ignored, and no
// handler of another's that was installed before the host's code ran.
bool hasDefaultAction(int signal)
{
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

bool isHandler(const struct sigaction& action) { return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN; }

// Whether the process is a child that the plug-in forked: not the one that
// installed the handlers.
bool isForkedChild() { return hostProcess != 0 && getpid() != hostProcess; }

// Claims the end of the process for this thread: true where the process is
// the host's and its end is this thread's; false in a process that is not
// the host (a child that the plug-in forked), where nothing of the host's
// is done. Where another thread has claimed the end, leaves the process to
// that thread and never returns: the later ending is no ending of its own.
// The thread ends alone and silently, so that it never goes back into the
// plug-in or the host's work half torn down, and a destructor that joins
// it at the process's exit (a plug-in's worker) is not held for ever.
bool claimEnd()
{
    if (isForkedChild())
        return false;
    const pid_t self = gettid();
    pid_t claimant = 0;
    if (endingThread.compare_exchange_strong(claimant, self) || claimant == self)
        return true;
    for (;;)
        syscall(SYS_exit, 0);
}

// Installs the action on the signal, for the rest of the run, and notes it
// as the host's.
void take(int signal, const struct sigaction& action)
{
    if (sigaction(signal, &action, nullptr) == 0 && takenCount < std::size(takenSignals))
        takenSignals[takenCount++] = {signal, action};
}

// Restores the signal's default action, which the host is about to end by.
// SIGXCPU, a batch system's clean-up signal, then dumps no core, which its
// default action would where the core limit allows (each stopped job's
// folder would get one); the status a shell sees is the same. SIGQUIT's
// core stays, as a user who types Ctrl-\ expects.
void restoreDefaultActionToEnd(int signal)
{
    if (signal == SIGXCPU)
        prctl(PR_SET_DUMPABLE, 0);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

int64_t monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The process that sent the signal by kill, sigqueue or tgkill; 0 for one
// of the kernel's (a terminal's Ctrl-C or hangup), or from a process that
// this one cannot see (another PID namespace's).
pid_t senderOf(const siginfo_t& info)
{
    const bool fromProcess = info.si_code == SI_USER || info.si_code == SI_QUEUE || info.si_code == SI_TKILL;
    return fromProcess ? info.si_pid : 0;
}

// Whether a signal caught after the first belongs to the first's stop
// (StopSignals.h): not by its arrival alone, which a loaded system delays.
bool belongsToFirstStop(int signal, pid_t sender, int64_t now)
{
    if (signal == SIGPIPE || now - firstStopNanoseconds.load() < int64_t(SameStopSeconds * 1e9))
        return true;
    return (sender != 0 && sender == firstStopSender.load()) || (signal == SIGHUP && caughtSignal.load() == SIGHUP);
}

bool inPluginCode();
void waitForStoppableCall(int signal);

// Only calls that are safe in a handler, and errno kept for the code it
// interrupts.
void onStopSignal(int signal, siginfo_t* info, void*)
{
    // The plug-in's own write to a closed socket, whose SIGPIPE it ignores.
    if (signal == SIGPIPE && pluginIgnoresBrokenPipes.load() && inPluginCode())
        return;
    const int interruptedErrno = errno;
    // In a child that the plug-in forked, the signal's default action, as
    // in a process without the host's handlers.
    if (isForkedChild()) {
        restoreDefaultActionToEnd(signal);
        raise(signal);
        errno = interruptedErrno;
        return;
    }
    const int64_t now = monotonicNanoseconds();
    const pid_t sender = senderOf(*info);
    int none = 0;
    if (caughtSignal.compare_exchange_strong(none, signal)) {
        firstStopSender.store(sender);
        firstStopNanoseconds.store(now);
        static const char stop = 1;
        if (write(stopPipe[1], &stop, 1) < 0) {
            // Full, and so readable already; or no pipe, and no wait on it.
        }
        waitForStoppableCall(signal);
    } else if (!belongsToFirstStop(signal, sender, now)) {
        // The user's second signal: its default action once this handler
        // returns, with nothing of the host's left.
        claimEnd();
        removeHeldPaths();
        restoreDefaultActionToEnd(signal);
        raise(signal);
    }
    errno = interruptedErrno;
}

// The plug-in's call that each thread is in and its subject, whether the
// thread is one of the host's, and the frame of the fault handler that
// handed a fault on from it, in the executable's static thread storage,
// which a handler reads without allocating; and the plug-in's path,
// written once before it loads.
thread_local const PluginCallName* currentCall __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local PluginCallSubject currentCallSubject __attribute__((tls_model("initial-exec")));
thread_local bool onHostThread __attribute__((tls_model("initial-exec"))) = false;
thread_local void* handingOnFrame __attribute__((tls_model("initial-exec"))) = nullptr;
// The fault that the frame above handed on, for a handler that hands it
// back as a plain handler, given nothing but the signal.
struct FaultHandedOn {
    siginfo_t* info = nullptr;
    void* context = nullptr;
};
thread_local FaultHandedOn handingOnFault __attribute__((tls_model("initial-exec")));
// The last call into the plug-in that ended on the thread: after a render
// call that follows a render call, the signals are not put back.
thread_local const PluginCallName* lastEndedCall = nullptr;
char pluginPath[PATH_MAX];
std::atomic<size_t> pluginPathBytes {0};
// The calls with stop words in progress on every thread, the last of them
// begun, whether an output is complete, and what else an immediate end
// lets go of.
std::atomic<int> stoppableCalls {0};
std::atomic<const PluginCallName*> lastStoppableCall {nullptr};
std::atomic<bool> anOutputIsComplete {false};
std::atomic<void (*)()> immediateStopRelease {nullptr};
static_assert(std::atomic<const PluginCallName*>::is_always_lock_free &&
                  std::atomic<void (*)()>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

// Whether the thread runs the plug-in's code now: inside one of the host's
// calls into it, or on a thread that is not the host's once the plug-in is
// to load (one that the plug-in started).
bool inPluginCode() { return currentCall || (!onHostThread && pluginPathBytes.load() > 0); }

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

iovec textPart(const char* text) { return iovec {const_cast<char*>(text), std::strlen(text)}; }

// The number's decimal digits, written at the end of `digits`.
iovec decimalPart(uint32_t number, char (&digits)[MostDecimalDigits])
{
    const char* start = decimalDigits(number, digits);
    return {const_cast<char*>(start), size_t(digits + MostDecimalDigits - start)};
}

// The subject's text, or else its number's digits.
iovec subjectPart(const PluginCallSubject& subject, char (&digits)[MostDecimalDigits])
{
    return subject.text ? iovec {const_cast<char*>(subject.text), subject.textBytes}
                        : decimalPart(subject.number, digits);
}

// Writes the parts as one line of standard error, at once.
void writeLine(const iovec* parts, int count)
{
    if (writev(standardErrorDescriptor(), parts, count) < 0) {
        // Standard error is gone: the status still tells.
    }
}
template <size_t Count>
void writeLine(iovec (&parts)[Count])
{
    writeLine(parts, int(Count));
}

// Writes "quellan-host: the plug-in PATH WHAT WHERE DETAIL" as one line:
// WHERE the call that the thread is in ("in its render", "as it reported
// property 12"), and then with `withNote` the call's note, or "on a thread
// of its own".
void writePluginLine(std::initializer_list<iovec> what, std::initializer_list<iovec> detail, bool withNote)
{
    const PluginCallName* call = currentCall;
    char digits[MostDecimalDigits];
    iovec parts[16];
    int count = 0;
    const auto add = [&](iovec part) {
        if (count < int(std::size(parts)))
            parts[count++] = part;
    };
    add(textPart("quellan-host: the plug-in "));
    add({pluginPath, pluginPathBytes.load()});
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

// A perf event's trap (TRAP_PERF, Linux 5.13), which the C library does
// not name.
constexpr int PerfEventTrap = 6;

// Whether the kernel's signal reports an event that no instruction of the
// interrupted code made, and that no instruction makes again once the
// handler returns: a memory error found in a page that the host has not
// touched (BUS_MCEERR_AO), a tag check fault found after the access that
// made it (SEGV_MTEAERR), a perf event's trap.
bool isKernelReport(int signal, const siginfo_t& info)
{
    return (signal == SIGBUS && info.si_code == BUS_MCEERR_AO) || (signal == SIGSEGV && info.si_code == SEGV_MTEAERR) ||
           (signal == SIGTRAP && info.si_code == PerfEventTrap);
}

// The instruction that the thread was at, as the fault's context holds it
// (a handler may move it on); 0 where the machine's context is not known
// here.
uintptr_t instructionOf(const void* context)
{
#if defined(__x86_64__)
    return uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    static_cast<void>(context);
    return 0;
#endif
}

// Whether the fault of memory was a write; false where the machine's
// context does not say.
bool isWriteFault(const void* context)
{
#if defined(__x86_64__)
    // The page fault's error code: bit 1 for a write.
    return (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    static_cast<void>(context);
    return false;
#endif
}

// Whether the memory at the address can be read (or, with `write`,
// written) now, without a fault and without changing it: the kernel reads
// its aligned word for a futex wait that gives up at once, or adds 0 to it
// for a futex operation, and fails with EFAULT where it cannot.
bool reachable(uintptr_t address, bool write)
{
    auto* word = reinterpret_cast<uint32_t*>(address & ~uintptr_t(3));
    if (write) {
        static uint32_t wakeWord = 0;
        const long result = syscall(SYS_futex, &wakeWord, FUTEX_WAKE_OP_PRIVATE, 0, nullptr, word,
                                    FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0));
        return result >= 0 || errno != EFAULT;
    }
    const timespec none {};
    const long result = syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, 0, &none, nullptr, 0);
    return result >= 0 || errno != EFAULT;
}

// The dynamic loader's code, which maps the plug-in's library and reads
// its tables as it loads: a few segments, noted as the handlers are
// installed.
struct CodeRange {
    uintptr_t start = 0;
    uintptr_t end = 0;
};
CodeRange loaderCode[8];
size_t loaderCodeCount = 0;

bool inRanges(const CodeRange* ranges, size_t count, uintptr_t address)
{
    for (size_t range = 0; range < count; ++range)
        if (address >= ranges[range].start && address < ranges[range].end)
            return true;
    return false;
}

// Whether a fault as the plug-in loads points at a damaged library, rather
// than at an intact one's start-up (an abort, an exception that no one
// catches, a bad pointer of its own): a page past what the file maps
// (SIGBUS), an instruction of the loader's as it reads the file's tables,
// or one whose bytes are zeros or out of reach, as the code of a library
// that holds zeros runs. Where the machine's context is not known here,
// any fault of the kernel's.
bool pointsAtDamage(int signal, const siginfo_t& info, const void* context)
{
    if (info.si_code <= 0 || (signal != SIGBUS && signal != SIGSEGV && signal != SIGILL))
        return false;
    const uintptr_t instruction = instructionOf(context);
    if (signal == SIGBUS || instruction == 0 || inRanges(loaderCode, loaderCodeCount, instruction))
        return true;
    if (!reachable(instruction, false) || !reachable(instruction + 1, false))
        return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(instruction);
    return bytes[0] == 0 && bytes[1] == 0;
}

// The fault's line, when the thread was in the plug-in's code and the fault
// is its own: the kernel's for an instruction, or an abort of this process
// (an uncaught exception's); not a signal that another process sent, nor a
// report of the kernel's. The call's note (a load's "the file may be
// damaged") only where the fault points at damage. One write, of parts
// that are constants or fixed storage.
void writeFaultLine(int signal, const siginfo_t& info, const void* context)
{
    if (!inPluginCode() || pluginPathBytes.load() == 0 || (info.si_code <= 0 && info.si_pid != getpid()) ||
        isKernelReport(signal, info))
        return;
    const char* abbreviation = sigabbrev_np(signal);
    writePluginLine({textPart("faulted")},
                    {textPart(" (SIG"), textPart(abbreviation ? abbreviation : "?"), textPart(")")},
                    pointsAtDamage(signal, info, context));
}

// A first stop that a call with stop words has not returned from, before
// any output is complete (PluginCallName), ends the host at once: what it
// holds removed and let go of, one line (none for a closed pipe, which
// ends a tool silently), and the signal's default action once the handler
// returns.
void endInStoppableCall(int signal)
{
    const PluginCallName* call = lastStoppableCall.load();
    if (stoppableCalls.load() == 0 || !call || anOutputIsComplete.load())
        return;
    claimEnd();
    removeHeldPaths();
    if (void (*release)() = immediateStopRelease.load())
        release();
    if (signal != SIGPIPE) {
        const char* abbreviation = sigabbrev_np(signal);
        iovec parts[] = {textPart("quellan-host: interrupted by SIG"),
                         textPart(abbreviation ? abbreviation : "?"),
                         textPart(" while the plug-in "),
                         {pluginPath, pluginPathBytes.load()},
                         textPart(" "),
                         textPart(call->stopWords),
                         textPart(call->note),
                         textPart("\n")};
        writeLine(parts);
    }
    restoreDefaultActionToEnd(signal);
    raise(signal);
}

void onStoppableCallWaitOver(int, siginfo_t*, void*);

// Gives a load or an open that the first stop came in StoppableCallSeconds
// to return before it ends the host. Where the timer is not there, or its
// signal is no longer the host's, the host ends at once.
void waitForStoppableCall(int signal)
{
    if (stoppableCalls.load() == 0 || anOutputIsComplete.load())
        return;
    struct sigaction timerAction {};
    const bool timerIsOurs = stoppableCallTimerMade &&
                             sigaction(stoppableCallTimerSignal, nullptr, &timerAction) == 0 &&
                             (timerAction.sa_flags & SA_SIGINFO) && timerAction.sa_sigaction == onStoppableCallWaitOver;
    itimerspec wait {};
    wait.it_value.tv_sec = time_t(StoppableCallSeconds);
    wait.it_value.tv_nsec = long((StoppableCallSeconds - double(wait.it_value.tv_sec)) * 1e9);
    if (!timerIsOurs || timer_settime(stoppableCallTimer, 0, &wait, nullptr) != 0)
        endInStoppableCall(signal);
}

// The end of the wait (waitForStoppableCall), on any thread.
void onStoppableCallWaitOver(int signal, siginfo_t* info, void*)
{
    const int interruptedErrno = errno;
    if (info->si_code == SI_TIMER) {
        if (const int stop = caughtSignal.load())
            endInStoppableCall(stop);
    } else {
        // Sent by another: its default action ends the host, as it did
        // before the host took the signal, with nothing of the host's left.
        if (claimEnd())
            removeHeldPaths();
        restoreDefaultActionToEnd(signal);
        raise(signal);
    }
    errno = interruptedErrno;
}

void onFaultSignal(int signal, siginfo_t* info, void* context);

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
// Set once a fault's handler is ending the host.
std::atomic<bool> faultEnding {false};
static_assert(std::atomic<const struct sigaction*>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free,
              "read from a signal handler");

// The code of a sanitizer's runtime, where the host is built with one
// (linked into its program, or a library of its own): its action, installed
// before the host's, reports every fault and ends the host. The loadable
// segments that run of the object that holds the runtime.
CodeRange sanitizerCode[8];
size_t sanitizerCodeCount = 0;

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

bool isSanitizerCode(const void* code)
{
    return inRanges(sanitizerCode, sanitizerCodeCount, reinterpret_cast<uintptr_t>(code));
}

// Whether the action is a handler that may recover from the fault and
// return, which gets it first: another's than a sanitizer's.
bool mayRecover(const struct sigaction& action)
{
    return isHandler(action) && !isHostFaultAction(action) &&
           !isSanitizerCode(reinterpret_cast<const void*>(action.sa_handler));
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
    // The fault may come back to the host's action once more where another
    // thread put it back before the handed-on signal was taken: its line is
    // written once.
    const bool again = faultEnding.exchange(true);
    // In a child that the plug-in forked, the fault is handed on alone.
    if (claimEnd() && !again) {
        removeHeldPaths();
        writeFaultLine(signal, info, context);
    }
    sigaction(signal, &action, nullptr);
    // A fault of the kernel's comes again from its instruction; a sent one
    // (si_code 0 or less) is pending once this handler returns, and so are a
    // breakpoint's trap and a refused system call, whose instruction is
    // past once the handler returns, and a report of the kernel's, which
    // ends the host as it ends a program that does not catch it, not
    // returning into a run whose held paths are gone.
    if (info.si_code <= 0 || signal == SIGTRAP || signal == SIGSYS || isKernelReport(signal, info))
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

// Whether a fault of the kernel's comes again once its handler has
// returned: the thread is still at its instruction, and for a fault of
// memory, the memory is still out of reach for the access. A sent one, a
// trap and a refused system call (past once the handler returns) come
// again from nothing.
bool comesAgain(int signal, const siginfo_t& info, const void* context, uintptr_t instructionBefore)
{
    if (info.si_code <= 0 || signal == SIGTRAP || signal == SIGSYS || isKernelReport(signal, info) ||
        instructionOf(context) != instructionBefore)
        return false;
    if (signal != SIGSEGV && signal != SIGBUS)
        return true;
    return !reachable(reinterpret_cast<uintptr_t>(info.si_addr), isWriteFault(context));
}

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

// Notes the segments of the object that run, up to the ranges' room.
template <size_t Room>
void noteCode(const dl_phdr_info& info, CodeRange (&ranges)[Room], size_t& count)
{
    for (int header = 0; header < info.dlpi_phnum && count < Room; ++header) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[header];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
            ranges[count++] = {info.dlpi_addr + segment.p_vaddr, info.dlpi_addr + segment.p_vaddr + segment.p_memsz};
    }
}

// Notes the code of the object that holds `symbol`, a sanitizer runtime's.
int noteSanitizerRuntime(dl_phdr_info* info, size_t, void* symbol)
{
    const auto address = reinterpret_cast<uintptr_t>(symbol);
    bool holds = false;
    for (int header = 0; header < info->dlpi_phnum; ++header) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[header];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = holds || (segment.p_type == PT_LOAD && address >= start && address < start + segment.p_memsz);
    }
    if (holds)
        noteCode(*info, sanitizerCode, sanitizerCodeCount);
    return holds ? 1 : 0;
}

// Notes the code of the dynamic loader, the object loaded at the base that
// the kernel gave the program's interpreter.
int noteLoaderCode(dl_phdr_info* info, size_t, void*)
{
    const auto base = ElfW(Addr)(getauxval(AT_BASE));
    if (base == 0 || info->dlpi_addr != base)
        return 0;
    noteCode(*info, loaderCode, loaderCodeCount);
    return 1;
}

} // namespace

// Before a call into the plug-in: the signals blocked on the thread,
// and the form of the host's fault action on each fault signal (-1 where
// another is in place), the one that a handler of the plug-in's finds.
struct SignalsBeforeCall {
    sigset_t blocked;
    int foundForm[FaultCount];
};

namespace {

SignalsBeforeCall signalsBeforeCall()
{
    SignalsBeforeCall before {};
    pthread_sigmask(SIG_BLOCK, nullptr, &before.blocked);
    for (size_t fault = 0; fault < FaultCount; ++fault) {
        struct sigaction found {};
        const bool installed =
            sigaction(FaultSignals[fault], nullptr, &found) == 0 && isInstalledForm(found, formOf(found));
        before.foundForm[fault] = installed ? formOf(found) : -1;
    }
    return before;
}

// Puts back what a call into the plug-in changed of the signals
// (StopSignals.h): the host's actions, and the stop signals unblocked on
// the thread.
void putBackSignals(const SignalsBeforeCall& before)
{
    // Another thread that is ending the host has put in place the actions
    // it ends by.
    const pid_t claimant = endingThread.load();
    if (claimant != 0 && claimant != gettid())
        return;
    sigset_t unblock;
    sigemptyset(&unblock);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (size_t taken = 0; taken < takenCount; ++taken) {
        const auto& [signal, action] = takenSignals[taken];
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) != 0)
            continue;
        const bool userStop = std::find(std::begin(UserStopSignals), std::end(UserStopSignals), signal) !=
                              std::end(UserStopSignals);
        if (now.sa_handler != action.sa_handler && (userStop || !isHandler(now))) {
            if (signal == SIGPIPE && now.sa_handler == SIG_IGN)
                pluginIgnoresBrokenPipes.store(true);
            sigaction(signal, &action, nullptr);
        }
        if (sigismember(&blocked, signal) == 1 && sigismember(&before.blocked, signal) != 1)
            sigaddset(&unblock, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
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
            installFaultAction(fault, before.foundForm[fault] >= 0 ? 1 - before.foundForm[fault]
                                                                    : installedForm[fault].load());
    }
}

// Ends the host for an exit() or quick_exit() of the plug-in's, whose end
// this thread has claimed: what the host holds removed and let go of, one
// line, status 1. Only calls that are safe in a handler, as it may come
// from one (a crash reporter's); every signal blocked on the thread
// first, so that a stop meanwhile changes neither the line nor the status.
[[noreturn]] void endByPluginExit(int status)
{
    sigset_t every;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, nullptr);
    removeHeldPaths();
    if (void (*release)() = immediateStopRelease.load())
        release();
    char digits[MostDecimalDigits];
    writePluginLine({textPart("exited (status "), decimalPart(uint32_t(status) & 0xFF, digits), textPart(")")}, {},
                    false);
    _exit(FailureExit);
}

// An exit() that the C library calls itself (error(), err() in the
// plug-in's code), which passes by the host's exit() (catchPluginExit):
// the exit handlers registered after this one have run. On the thread that
// claimed the end (the host's own exit), nothing.
void onExit(int status, void*)
{
    if (isForkedChild() || endingThread.load() == gettid() || !inPluginCode() || pluginPathBytes.load() == 0)
        return;
    claimEnd();
    endByPluginExit(status);
}

} // namespace

void catchStopSignals()
{
    hostProcess = getpid();
    pthread_atfork(nullptr, nullptr, [] { madeByFork.store(true, std::memory_order_relaxed); });
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe[0] = stopPipe[1] = -1;
    for (int& end : stopPipe)
        end = aboveStandardDescriptors(end);
    struct sigaction action {};
    action.sa_sigaction = onStopSignal;
    // The sender tells a signal of the first stop's from a second stop. No
    // SA_RESTART: a stop interrupts the calls that wait.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : HandledSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : HandledSignals)
        if (hasDefaultAction(signal))
            take(signal, action);
    // The timer that ends a wait for a load or an open.
    stoppableCallTimerSignal = SIGRTMAX;
    if (!hasDefaultAction(stoppableCallTimerSignal))
        return;
    struct sigaction timerAction = action;
    timerAction.sa_sigaction = onStoppableCallWaitOver;
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = stoppableCallTimerSignal;
    take(stoppableCallTimerSignal, timerAction);
    stoppableCallTimerMade = timer_create(CLOCK_MONOTONIC, &event, &stoppableCallTimer) == 0;
}

void catchPluginExit() { on_exit(onExit, nullptr); }

void beforeExit(int status)
{
    // A child that the plug-in forked ends as it asks, running none of the
    // host's exit handlers, nor writing a copy of its buffered output.
    if (isForkedChild())
        _exit(status);
    if (!claimEnd())
        return;
    if (inPluginCode() && pluginPathBytes.load() > 0)
        endByPluginExit(status);
}

void claimHostEnd() { claimEnd(); }

void holdWhileEndingElsewhere()
{
    const pid_t claimant = endingThread.load();
    if (claimant != 0 && claimant != gettid())
        claimEnd();
}

void runExitAsUnload() { setCurrentCall(&PluginUnloading, {}); }

void catchFaultSignals()
{
    // A function that every sanitizer's runtime has.
    if (void* runtime = dlsym(RTLD_DEFAULT, "__sanitizer_print_stack_trace"))
        dl_iterate_phdr(noteSanitizerRuntime, runtime);
    dl_iterate_phdr(noteLoaderCode, nullptr);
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

void catchFileSizeSignal()
{
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (hasDefaultAction(SIGXFSZ))
        take(SIGXFSZ, action);
}

PluginCall::PluginCall(const PluginCallName& name, uint32_t number) : PluginCall(name, PluginCallSubject {number}) {}

PluginCall::PluginCall(const PluginCallName& name, const std::string& text)
    : PluginCall(name, PluginCallSubject {0, text.data(), text.size()})
{
}

PluginCall::PluginCall(const PluginCallName& name, const PluginCallSubject& subject)
    : name_(name), outer_(currentCall), outerSubject_(currentCallSubject), outerLocale_(uselocale(LC_GLOBAL_LOCALE))
{
    if (!name.everyBlock || lastEndedCall != &name)
        before_ = std::make_unique<SignalsBeforeCall>(signalsBeforeCall());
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
    if (madeByFork.load(std::memory_order_relaxed) && isForkedChild())
        _exit(FailureExit);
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

void noteOutputComplete() { anOutputIsComplete.store(true); }

void atImmediateStop(void (*release)()) { immediateStopRelease.store(release); }

void notePluginPath(const std::string& path)
{
    // Cut to the storage: a line names the path's start then.
    const size_t bytes = std::min(path.size(), sizeof pluginPath);
    pluginPathBytes.store(0);
    std::memcpy(pluginPath, path.data(), bytes);
    pluginPathBytes.store(bytes);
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

HostThread::HostThread()
{
    onHostThread = true;
    uselocale(hostLocale());
}

// The thread stays the host's to its end: main's ends in exit().
HostThread::~HostThread() = default;

int stopSignal() { return caughtSignal.load(); }

std::optional<HostError> stopFailure()
{
    const int signal = stopSignal();
    if (!signal)
        return std::nullopt;
    return HostError(std::string("interrupted by SIG") + sigabbrev_np(signal), SignalExitBase + signal);
}

void throwIfStopped()
{
    if (std::optional<HostError> failure = stopFailure())
        throw *failure;
}

void waitUntilReady(int descriptor, short events)
{
    // poll leaves out an entry of descriptor -1: without the handlers, the
    // wait is for the descriptor alone.
    pollfd waits[] = {{descriptor, events, 0}, {stopPipe[0], POLLIN, 0}};
    for (;;) {
        throwIfStopped();
        const int ready = poll(waits, std::size(waits), -1);
        if (ready < 0 && errno != EINTR)
            return; // the read or write that follows fails as the poll did
        if (ready > 0 && waits[0].revents)
            break;
    }
    throwIfStopped();
}

int endByStopSignal()
{
    const int signal = stopSignal();
    restoreDefaultActionToEnd(signal);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signal);
    return SignalExitBase + signal;
}

} // namespace tul::host
