#include "Core/CTimer.h"

#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "Platform/Events/CEventQueue.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tul {

namespace {

constexpr const char* FPSAttr = "fps";
constexpr const char* IntervalAttr = "interval";
constexpr const char* TickEvent = "tick";

constexpr const char* CreateTimerError = "@tulstr_CTimer_initTimer_createTimer Timer creation error %1.";

// Rates at or below this many ticks per second, and intervals at or below
// this many seconds, are not taken; the timer runs at DefaultPeriod instead.
constexpr double MinValue = 0.0001;
constexpr double DefaultPeriod = 1.0 / 30.0;

} // namespace

CObject* CTimer::create(const CObjectHandlers* handlers) { return createBound<CTimer>(handlers); }

void CTimer::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(FPSAttr), &_attrFPS);
    handlers.regAttr(CString(IntervalAttr), &_attrInterval);
}

unsigned long CTimer::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    period = 0;
    return 0;
}

unsigned long CTimer::initAttrs()
{
    if (const unsigned long error = CObject::initAttrs())
        return TUL_PASS_ERROR(error, getFullName());
    if (std::fabs(period) <= DBL_EPSILON)
        if (const unsigned long error = initTimer())
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CTimer::releaseBridges()
{
    deinitTimer();
    CObject::releaseBridges();
}

unsigned long CTimer::attrFPS()
{
    const double fps = getDoubleAttribute(CString(FPSAttr), 0);
    return applyPeriod(fps > MinValue ? 1.0 / fps : DefaultPeriod);
}

unsigned long CTimer::attrInterval()
{
    const double interval = getDoubleAttribute(CString(IntervalAttr), 0);
    return applyPeriod(interval > MinValue ? interval : DefaultPeriod);
}

unsigned long CTimer::applyPeriod(double newPeriod)
{
    if (std::fabs(newPeriod - period) <= DBL_EPSILON)
        return 0;
    period = newPeriod;
    if (const unsigned long error = initTimer())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CTimer::initTimer()
{
    deinitTimer();
    if (!(period > 0))
        return 0;
    timerProc = &Timer_MainWndProc;
    const int status =
        CEventQueue::getMainQueue().getTimers().install(period, period, timerProc, this, timerRef);
    if (const auto code = int16_t(status & 0xFFFF))
        return TUL_NEW_ERROR(getFullName(), CreateTimerError, itos(code));
    isInstalled = true;
    return 0;
}

void CTimer::deinitTimer()
{
    if (!isInstalled)
        return;
    // Fails only for a handle that is not installed, which isInstalled rules
    // out.
    static_cast<void>(CEventQueue::getMainQueue().getTimers().remove(timerRef));
    isInstalled = false;
}

void CTimer::Timer_MainWndProc(EventLoopTimerRef, void* userData)
{
    CRoundToNearestKeeper rounding;
    CTimer* timer = static_cast<CTimer*>(userData);
    // A listener may release the timer during the tick; the name for the
    // error's location line is taken before.
    const CString timerName = timer->getFullName();
    if (unsigned long error = timer->sendEvent(CString(TickEvent), false)) {
        error = TUL_PASS_ERROR(error, timerName);
        CSystem::echoErrorCodeInfo(error);
    }
}

} // namespace tul
