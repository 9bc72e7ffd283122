#include "StopSignals.h"

#include "HostError.h"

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
    for (int signal : StopSignalNumbers)
        sigaction(signal, &action, nullptr);
}

int stopSignal() { return caughtSignal.load(std::memory_order_relaxed); }

void throwIfStopped()
{
    if (const int signal = stopSignal())
        throw HostError(std::string("interrupted by SIG") + sigabbrev_np(signal), SignalExitBase + signal);
}

} // namespace tul::host
