#include "System/StopSignals.h"

#include "System/HandlerLines.h"
#include "System/PluginCalls.h"
#include "System/ProcessEnd.h"
#include "System/StandardStreams.h"
#include "System/TemporaryPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tul::host {

namespace {

// The stop signals a user sends, SIGPIPE, which a write sends, and every
// other signal whose default action ends the host without a fault.
constexpr int HandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR};
// The user's stops, which are the host's whatever the plug-in puts there.
constexpr int UserStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

// The signals other than a fault's that the host took over at its start
// (their action was the default): the handled ones, the stoppable calls'
// timer's and SIGXFSZ, each with the host's action, which is put back after
// the plug-in's calls. Written before any thread starts.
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

// Whether an output is complete, and what else an ending at once lets go
// of (atImmediateStop).
std::atomic<bool> anOutputIsComplete {false};
std::atomic<void (*)()> immediateStopRelease {nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

// A first stop that a call with stop words has not returned from, before
// any output is complete (PluginCallName), ends the host at once: what it
// holds removed and let go of, one line (none for a closed pipe, which
// ends a tool silently), and the signal's default action once the handler
// returns.
void endInStoppableCall(int signal)
{
    const PluginCallName* call = stoppableCallUnderWay();
    if (!call || anOutputIsComplete.load())
        return;
    claimEnd();
    letGoOfHeld();
    if (signal != SIGPIPE) {
        const iovec parts[] = {textPart("quellan-host: interrupted by SIG"),
                               signalNamePart(signal),
                               textPart(" while the plug-in "),
                               pluginPathPart(),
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
    if (!stoppableCallUnderWay() || anOutputIsComplete.load())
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

// Only calls that are safe in a handler, and errno kept for the code it
// interrupts.
void onStopSignal(int signal, siginfo_t* info, void* context)
{
    // The plug-in's own write to a closed socket, whose SIGPIPE it ignores.
    if (signal == SIGPIPE && pluginIgnoresBrokenPipes.load() && interruptedCodeOwner(context) == CodeOwner::Plugin)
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

void catchFileSizeSignal()
{
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (hasDefaultAction(SIGXFSZ))
        take(SIGXFSZ, action);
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

void noteOutputComplete() { anOutputIsComplete.store(true); }

void atImmediateStop(void (*release)()) { immediateStopRelease.store(release); }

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

void putBackStopActions(const sigset_t& blockedBefore)
{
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
        const bool isHandler = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
        if (now.sa_handler != action.sa_handler && (userStop || !isHandler)) {
            if (signal == SIGPIPE && now.sa_handler == SIG_IGN)
                pluginIgnoresBrokenPipes.store(true);
            sigaction(signal, &action, nullptr);
        }
        if (sigismember(&blocked, signal) == 1 && sigismember(&blockedBefore, signal) != 1)
            sigaddset(&unblock, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

void letGoOfHeld()
{
    removeHeldPaths();
    if (void (*release)() = immediateStopRelease.load())
        release();
}

} // namespace tul::host
