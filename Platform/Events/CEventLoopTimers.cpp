/*
 * Keeps timers in a map by handle, each with its absolute due time on the current clock. A run
 * first collects the due handles, then looks each one up again just before its call, so removals
 * made in between take effect. Procedures run without the mutex and may therefore install or
 * remove timers themselves.
 */
#include "Platform/Events/CEventLoopTimers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

namespace tul {

int CEventLoopTimers::install(double delay, double interval, EventLoopTimerProc proc, void* userData,
                              EventLoopTimerRef& timer)
{
    if (!proc || !std::isfinite(delay) || !std::isfinite(interval) || delay < 0 || interval < 0)
        return EINVAL;
    std::lock_guard<std::mutex> hold(mutex);
    timer = ++lastTimer;
    timers[timer] = CEntry{clock->now() + delay, interval, proc, userData};
    return 0;
}

int CEventLoopTimers::remove(EventLoopTimerRef timer)
{
    // The wait below has to release the mutex, because fireDue needs it to clear running. A
    // procedure that removes its own timer does not wait, as it would be waiting for itself to
    // return.
    std::unique_lock<std::mutex> hold(mutex);
    const int result = timers.erase(timer) ? 0 : ENOENT;
    // A timer that runs once has left the map before its call, so the wait
    // does not depend on the result. 0 is never a timer, and is what running
    // holds while nothing runs: it must not wait for that to change.
    if (timer != 0 && runningThread != std::this_thread::get_id())
        callDone.wait(hold, [&] { return running != timer; });
    return result;
}

int CEventLoopTimers::getCount() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return int(timers.size());
}

bool CEventLoopTimers::getTimeToNext(double& seconds) const
{
    std::lock_guard<std::mutex> hold(mutex);
    if (timers.empty())
        return false;
    double earliest = timers.begin()->second.due;
    for (const auto& [ref, entry] : timers)
        earliest = std::min(earliest, entry.due);
    // An overdue timer would give a negative time, so the result is held at 0.
    seconds = std::max(0.0, earliest - clock->now());
    return true;
}

bool CEventLoopTimers::prepareCall(EventLoopTimerRef timer, double now, CEntry& call)
{
    const auto found = timers.find(timer);
    if (found == timers.end())
        return false;
    // The entry is copied because the map's own may be erased, here or by the procedure, before
    // the call ends.
    call = found->second;
    if (call.interval > 0) {
        double& due = found->second.due;
        // A slightly late run keeps the original rhythm: with interval 1, due 5 and now 5.25, the
        // next time is 6. With now 7.5, 6 has passed too, so the next time becomes 8.5.
        due += call.interval;
        if (due <= now)
            due = now + call.interval;
    } else {
        timers.erase(found);
    }
    running = timer;
    runningThread = std::this_thread::get_id();
    return true;
}

int CEventLoopTimers::fireDue()
{
    double now;
    std::vector<std::pair<double, EventLoopTimerRef>> due;
    {
        std::lock_guard<std::mutex> hold(mutex);
        now = clock->now();
        for (const auto& [timer, entry] : timers)
            if (entry.due <= now)
                due.emplace_back(entry.due, timer);
    }
    // Equal times fall back to the handle, which grows with each installation.
    std::sort(due.begin(), due.end());
    int calls = 0;
    for (const auto& [time, timer] : due) {
        CEntry call;
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (!prepareCall(timer, now, call))
                continue;
        }
        call.proc(timer, call.userData);
        ++calls;
        {
            std::lock_guard<std::mutex> hold(mutex);
            running = 0;
            runningThread = std::thread::id();
        }
        callDone.notify_all();
    }
    return calls;
}

void CEventLoopTimers::setClock(CEventClock* newClock)
{
    if (!newClock)
        newClock = &CSystemEventClock::get();
    std::lock_guard<std::mutex> hold(mutex);
    // Due times are absolute, so they move by the difference between the clocks: a timer due at
    // 103 when the old clock reads 100 becomes due at 3 on a new clock reading 0.
    const double shift = newClock->now() - clock->now();
    for (auto& [timer, entry] : timers)
        entry.due += shift;
    clock = newClock;
}

CEventClock& CEventLoopTimers::getClock() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return *clock;
}

} // namespace tul
