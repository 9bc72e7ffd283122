#pragma once

// The main loop of a host that shows editors, on a virtual clock: while a
// HostClock lives the main queue's timers (the editors' render and link
// timers among them) run on its clock, which moves only when the host says
// so. Main thread only.

#include "Platform/Events/CEventClock.h"

namespace tul::host {

class HostClock {
public:
    // A frame of the loop: short against the editors' timers (40 and 30 per
    // second), so that each fires at its own time.
    static constexpr double Frame = 1.0 / 240.0;

    HostClock();
    // Dispatches what is still queued and gives the timers back the system
    // clock.
    ~HostClock();
    HostClock(const HostClock&) = delete;
    HostClock& operator=(const HostClock&) = delete;

    // Moves the clock seconds on, a frame at a time, and after each frame
    // dispatches until the queue is quiet.
    void run(double seconds);
    // Dispatches until a pump finds nothing more to do (the queue's events,
    // the due timers, the window system's drawing).
    static void settle();

    double now() const { return clock.now(); }

private:
    CVirtualEventClock clock;
};

} // namespace tul::host
