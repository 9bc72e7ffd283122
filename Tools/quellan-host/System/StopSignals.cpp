#include "System/StopSignals.h"

#include "Writing/TemporaryPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The stop signals a user sends, SIGPIPE, which a write sends, and every
// other signal whose default action ends the host without a fault.
constexpr int HandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR};
// The signals of a fault, and the actions that were theirs before the
// host's handler, which a fault is handed on to.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
struct sigaction actionsBeforeFault[std::size(FaultSignals)];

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

// Whether the signal's action is the default one: not ignored, and no
// handler of another's that was installed before the host's code ran.
bool hasDefaultAction(int signal)
{
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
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

void endInStoppableCall(int signal);

// Only calls that are safe in a handler, and errno kept for the code it
// interrupts.
void onStopSignal(int signal, siginfo_t* info, void*)
{
    const int interruptedErrno = errno;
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
        endInStoppableCall(signal);
    } else if (!belongsToFirstStop(signal, sender, now)) {
        // The user's second signal: its default action once this handler
        // returns, with nothing of the host's left.
        removeHeldPaths();
        restoreDefaultActionToEnd(signal);
        raise(signal);
    }
    errno = interruptedErrno;
}

// The plug-in's call that each thread is in and its subject, in the
// executable's static thread storage, which a handler reads without
// allocating; and the plug-in's path, written once before it loads.
thread_local const PluginCallName* currentCall __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local PluginCallSubject currentCallSubject __attribute__((tls_model("initial-exec")));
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
template <size_t Count>
void writeLine(iovec (&parts)[Count])
{
    if (writev(STDERR_FILENO, parts, int(Count)) < 0) {
        // Standard error is gone: the status still tells.
    }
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

// The fault's line, when the thread was in a call of the plug-in and the
// fault is its own: the kernel's for an instruction, or an abort of this
// process (an uncaught exception's); not a signal that another process
// sent, nor a report of the kernel's. One write, of parts that are
// constants or fixed storage.
void writeFaultLine(int signal, const siginfo_t& info)
{
    const PluginCallName* call = currentCall;
    const size_t pathBytes = pluginPathBytes.load();
    if (!call || pathBytes == 0 || (info.si_code <= 0 && info.si_pid != getpid()) || isKernelReport(signal, info))
        return;
    const char* abbreviation = sigabbrev_np(signal);
    char digits[MostDecimalDigits];
    iovec parts[] = {textPart("quellan-host: the plug-in "),
                     {pluginPath, pathBytes},
                     textPart(" faulted "),
                     textPart(call->words),
                     textPart(call->numbered ? " " : ""),
                     call->numbered ? subjectPart(currentCallSubject, digits) : textPart(""),
                     textPart(" (SIG"),
                     textPart(abbreviation ? abbreviation : "?"),
                     textPart(")"),
                     textPart(call->note),
                     textPart("\n")};
    writeLine(parts);
}

// A first stop while a call with stop words runs, before any output is
// complete (PluginCallName), ends the host at once: what it holds removed
// and let go of, one line (none for a closed pipe, which ends a tool
// silently), and the signal's default action once the handler returns.
void endInStoppableCall(int signal)
{
    const PluginCallName* call = lastStoppableCall.load();
    if (stoppableCalls.load() == 0 || !call || anOutputIsComplete.load())
        return;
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

// Only calls that are safe in a handler. With every signal blocked on its
// thread: a stop's handler never runs inside it.
void onFaultSignal(int signal, siginfo_t* info, void*)
{
    const int interruptedErrno = errno;
    removeHeldPaths();
    writeFaultLine(signal, *info);
    struct sigaction before {};
    before.sa_handler = SIG_DFL;
    for (size_t fault = 0; fault < std::size(FaultSignals); ++fault)
        if (FaultSignals[fault] == signal && actionsBeforeFault[fault].sa_handler != SIG_IGN)
            before = actionsBeforeFault[fault];
    sigaction(signal, &before, nullptr);
    // A fault of the kernel's comes again from its instruction; a sent one
    // (si_code 0 or less) is pending once this handler returns, and so are a
    // breakpoint's trap and a refused system call, whose instruction is
    // past once the handler returns, and a report of the kernel's, which
    // ends the host as it ends a program that does not catch it, not
    // returning into a run whose held paths are gone.
    if (info->si_code <= 0 || signal == SIGTRAP || signal == SIGSYS || isKernelReport(signal, *info))
        raise(signal);
    errno = interruptedErrno;
}

// A descriptor moved above the standard ones, which a closed standard
// descriptor must never lead to.
int aboveStandardDescriptors(int descriptor)
{
    if (descriptor < 0 || descriptor > STDERR_FILENO)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(descriptor);
    return moved;
}

} // namespace

void catchStopSignals()
{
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
            sigaction(signal, &action, nullptr);
}

void catchFaultSignals()
{
    struct sigaction action {};
    action.sa_sigaction = onFaultSignal;
    // The alternate stack where a runtime has given the thread one (a
    // sanitizer's, for a fault of a stack that has overflowed).
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    for (size_t fault = 0; fault < std::size(FaultSignals); ++fault)
        sigaction(FaultSignals[fault], &action, &actionsBeforeFault[fault]);
}

void catchFileSizeSignal()
{
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (hasDefaultAction(SIGXFSZ))
        sigaction(SIGXFSZ, &action, nullptr);
}

PluginCall::PluginCall(const PluginCallName& name, uint32_t number) : PluginCall(name, PluginCallSubject {number}) {}

PluginCall::PluginCall(const PluginCallName& name, const std::string& text)
    : PluginCall(name, PluginCallSubject {0, text.data(), text.size()})
{
}

PluginCall::PluginCall(const PluginCallName& name, const PluginCallSubject& subject)
    : name_(name), outer_(currentCall), outerSubject_(currentCallSubject)
{
    if (name.stopWords) {
        lastStoppableCall.store(&name);
        stoppableCalls.fetch_add(1);
    }
    setCurrentCall(&name, subject);
}

PluginCall::~PluginCall()
{
    setCurrentCall(outer_, outerSubject_);
    if (name_.stopWords)
        stoppableCalls.fetch_sub(1);
}

InHostCallback::InHostCallback() : outer_(currentCall), outerSubject_(currentCallSubject)
{
    setCurrentCall(nullptr, {});
}

InHostCallback::~InHostCallback() { setCurrentCall(outer_, outerSubject_); }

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
