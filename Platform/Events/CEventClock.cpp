/*
 * Supplies timer readings either from the steady clock, which changes to the system's date do not
 * move, or from a counter advanced by hand.
 */
#include "Platform/Events/CEventClock.h"

#include <chrono>
#include <cmath>

namespace tul {

CSystemEventClock& CSystemEventClock::get()
{
    static CSystemEventClock* const clock = new CSystemEventClock;
    return *clock;
}

double CSystemEventClock::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CVirtualEventClock::advance(double seconds)
{
    if (std::isfinite(seconds) && seconds > 0)
        current.fetch_add(seconds);
}

} // namespace tul
