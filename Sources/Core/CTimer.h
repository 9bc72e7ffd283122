#pragma once

#include "Core/CObject.h"
#include "Platform/Events/CEventLoopTimers.h"

namespace tul {

// "core:timer": sends the event "tick" to its listeners at a fixed rate, from
// a timer of the main thread's event loop. The rate comes from "fps" (ticks
// per second) or "interval" (seconds between ticks), whichever handler ran
// last; a value of 0.0001 or less, or one that is not a number, gives 30
// ticks per second. Without either the object never ticks.
//
// Everything runs on the main thread; no lock is taken.
class CTimer : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Starts without a period.
    [[nodiscard]] unsigned long init() override;
    // Runs the pending handlers; a timer left without a period has no
    // event-loop timer afterwards.
    [[nodiscard]] unsigned long initAttrs() override;
    // Removes the event-loop timer: no tick arrives after this.
    void releaseBridges() override;

    [[nodiscard]] virtual unsigned long attrFPS();
    [[nodiscard]] virtual unsigned long attrInterval();
    TUL_ATTR_THUNK(CTimer, FPS)
    TUL_ATTR_THUNK(CTimer, Interval)

    // Removes the installed event-loop timer and installs one that fires
    // every period, first after one period; none without a period.
    [[nodiscard]] unsigned long initTimer();
    void deinitTimer();

    // The procedure of the event-loop timer; userData is the CTimer.
    static void Timer_MainWndProc(EventLoopTimerRef timer, void* userData);

private:
    // Takes a new period; a change beyond the double epsilon reinstalls the
    // event-loop timer, so rewriting the same rate keeps the tick phase.
    [[nodiscard]] unsigned long applyPeriod(double newPeriod);

    // Seconds between ticks; 0 means no timer.
    double period = 0;
    EventLoopTimerRef timerRef = 0;
    bool isInstalled = false;
    EventLoopTimerProc timerProc = nullptr;
};

} // namespace tul
