#include "HostClock.h"

#include "System/PluginCalls.h"

#include "Platform/Events/CEventQueue.h"

namespace tul::host {

namespace {

// A loop that keeps posting to itself never settles; this many pumps in a
// row are far more than one frame's chain of timer, event and drawing.
constexpr int MaxPumpsPerSettle = 64;

} // namespace

HostClock::HostClock()
{
    CEventQueue::getMainQueue().getTimers().setClock(&clock);
}

HostClock::~HostClock()
{
    settle();
    CEventQueue::getMainQueue().getTimers().setClock(nullptr);
}

void HostClock::run(double seconds)
{
    for (double left = seconds; left > 0; left -= Frame) {
        clock.advance(left < Frame ? left : Frame);
        settle();
    }
}

void HostClock::settle()
{
    // The editors' timers, input and drawing run in the pumps.
    callPlugin(PluginEditing, [] {
        CEventQueue& queue = CEventQueue::getMainQueue();
        for (int i = 0; i < MaxPumpsPerSettle && queue.pump() > 0; ++i) {
        }
    });
}

} // namespace tul::host
