#pragma once

#include "Platform/Events/CEventClock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace tul {

// The handle of an installed timer; never 0 and never reused, so a handle
// outlives its timer safely.
using EventLoopTimerRef = uint64_t;
// A timer's procedure, called with the timer's handle and the user data
// given when it was installed.
using EventLoopTimerProc = void (*)(EventLoopTimerRef timer, void* userData);

// The timers of an event loop. Their procedures run from the loop's pump on
// its main thread, when the loop's clock has reached their time: a timer
// runs first after its delay and then once per interval. A pump that comes
// late runs a timer once, however many intervals it missed, and its next
// time is one interval after that pump, so a busy loop gets no burst of
// calls when it catches up.
class CEventLoopTimers {
public:
    CEventLoopTimers() = default;
    CEventLoopTimers(const CEventLoopTimers&) = delete;
    CEventLoopTimers& operator=(const CEventLoopTimers&) = delete;

    // Installs a timer that runs proc first delay seconds from now and then
    // every interval seconds; an interval of 0 runs it once and removes it.
    // 0 with the handle in timer, or EINVAL (nothing installed) for a null
    // procedure or a delay or interval that is negative or not finite. Any
    // thread.
    [[nodiscard]] int install(double delay, double interval, EventLoopTimerProc proc, void* userData, EventLoopTimerRef& timer);
    // Removes a timer; its procedure is not called any more. ENOENT for a
    // handle that is not installed. Called on another thread while the main
    // thread runs the timer's procedure, it waits until that call has
    // returned, so the user data may be destroyed as soon as this returns.
    [[nodiscard]] int remove(EventLoopTimerRef timer);
    int getCount() const;
    // Seconds from the clock's now to the earliest timer's time (0 when one
    // is due); false when no timer is installed. A display loop sleeps that
    // long at most.
    bool getTimeToNext(double& seconds) const;

    // Runs the procedure of every timer due at the clock's current time,
    // earliest first (installation order for equal times), and returns the
    // number of calls. A timer removed by an earlier procedure of the same
    // run is skipped; one installed meanwhile waits for the next run. The
    // event queue calls it from pump.
    int fireDue();

    // Replaces the clock (not owned); null restores the system clock. The
    // installed timers keep the time they had left.
    void setClock(CEventClock* clock);
    CEventClock& getClock() const;
    // The clock's reading as absolute time: seconds counted from an epoch
    // far enough back that every reading, a fresh virtual clock's too, lies
    // well above 1 (readers take times below 1 for "never set").
    double getAbsoluteTime() const { return getClock().now() + AbsoluteTimeEpoch; }
    static constexpr double AbsoluteTimeEpoch = 1.0e6;

private:
    struct CEntry {
        double due;
        double interval;
        EventLoopTimerProc proc;
        void* userData;
    };

    // Takes the timer's next time (or removes a timer that runs once) and
    // marks it running; false when it has been removed. The caller holds
    // mutex.
    bool prepareCall(EventLoopTimerRef timer, double now, CEntry& call);

    mutable std::mutex mutex;
    std::condition_variable callDone;
    CEventClock* clock = &CSystemEventClock::get();
    std::map<EventLoopTimerRef, CEntry> timers;
    EventLoopTimerRef lastTimer = 0;
    // The timer whose procedure is running, 0 when none, and the thread
    // running it.
    EventLoopTimerRef running = 0;
    std::thread::id runningThread;
};

} // namespace tul
