#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace tul::host {

namespace {

std::atomic<int> caughtSignal {0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

constexpr int StopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void onStopSignal(int signal)
{
    int none = 0;
    caughtSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

} // namespace

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : StopSignalNumbers) {
        struct sigaction atStart {};
        if (sigaction(signal, nullptr, &atStart) == 0 && atStart.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

int stopSignal() { return caughtSignal.load(std::memory_order_relaxed); }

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

} // namespace tul::host
