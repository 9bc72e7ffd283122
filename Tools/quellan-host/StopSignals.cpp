#include "StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <unistd.h>

namespace tul::host {

namespace {

std::atomic<int> caughtSignal {0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The stop signals a user sends; SIGPIPE, which a write sends, is the other.
constexpr int UserStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t UserStopSignalCount = std::size(UserStopSignals);

// Which of the user's signals have the handler (those not ignored at start);
// set before any handler is installed, read by the handler.
bool userSignalCaught[UserStopSignalCount] = {};

// The self-pipe: the handler writes a byte to it once, and it stays
// readable from then on, for every wait of every thread. -1 until the
// handlers are installed.
int stopPipe[2] = {-1, -1};

void restoreDefaultAction(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only calls that are safe in a handler, and errno kept for the code it
// interrupts.
void onStopSignal(int signal)
{
    const int interruptedErrno = errno;
    int none = 0;
    if (caughtSignal.compare_exchange_strong(none, signal)) {
        for (size_t i = 0; i < UserStopSignalCount; ++i)
            if (userSignalCaught[i])
                restoreDefaultAction(UserStopSignals[i]);
        static const char stop = 1;
        if (write(stopPipe[1], &stop, 1) < 0) {
            // Full, and so readable already; or no pipe, and no wait on it.
        }
    } else if (signal != SIGPIPE) {
        // A second signal that came to another thread before the first was
        // through: its default action once this handler returns.
        restoreDefaultAction(signal);
        raise(signal);
    }
    errno = interruptedErrno;
}

} // namespace

void catchStopSignals()
{
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe[0] = stopPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // No SA_RESTART: a stop interrupts the calls that wait.
    sigemptyset(&action.sa_mask);
    for (int signal : UserStopSignals)
        sigaddset(&action.sa_mask, signal);
    sigaddset(&action.sa_mask, SIGPIPE);
    const auto ignoredAtStart = [](int signal) {
        struct sigaction atStart {};
        return sigaction(signal, nullptr, &atStart) == 0 && atStart.sa_handler == SIG_IGN;
    };
    for (size_t i = 0; i < UserStopSignalCount; ++i)
        userSignalCaught[i] = !ignoredAtStart(UserStopSignals[i]);
    for (size_t i = 0; i < UserStopSignalCount; ++i)
        if (userSignalCaught[i])
            sigaction(UserStopSignals[i], &action, nullptr);
    if (!ignoredAtStart(SIGPIPE))
        sigaction(SIGPIPE, &action, nullptr);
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
    restoreDefaultAction(signal);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signal);
    return SignalExitBase + signal;
}

} // namespace tul::host
