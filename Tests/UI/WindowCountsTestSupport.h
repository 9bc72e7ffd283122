#pragma once

// The live objects of the window system and the main queue's timers, to
// compare with a baseline taken before an editor opened.

#include "Platform/Events/CEventQueue.h"
#include "Platform/Windows/CWindowSystem.h"

#include <ostream>

namespace tul::test {

struct CWindowCounts {
    int windows = 0;
    int controls = 0;
    int handlers = 0;
    int groups = 0;

    static CWindowCounts take()
    {
        const CWindowSystem& system = CWindowSystem::get();
        return {system.getWindowCount(), system.getControlCount(), system.getHandlerCount(), system.getGroupCount()};
    }
    bool operator==(const CWindowCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CWindowCounts& counts)
{
    return out << counts.windows << " windows, " << counts.controls << " controls, " << counts.handlers
               << " handlers, " << counts.groups << " groups";
}

// The window system's live objects with the main queue's timers.
struct CLiveCounts {
    CWindowCounts windows;
    int timers = 0;

    static CLiveCounts take() { return {CWindowCounts::take(), CEventQueue::getMainQueue().getTimers().getCount()}; }
    bool operator==(const CLiveCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CLiveCounts& counts)
{
    return out << counts.windows << ", " << counts.timers << " timers";
}

} // namespace tul::test
