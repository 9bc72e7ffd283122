#pragma once

#include "Platform/Events/CPlatformEvent.h"

#include <cstdint>

namespace tul {

// The handle of an event target registered with an event queue; never 0 for
// a registered target and never reused, so a handle outlives its target
// safely.
using EventTargetRef = uint64_t;

// What events are delivered to: a window's handlers, a hidden window of a
// service, a test's recorder. The queue does not own its targets.
class CEventTarget {
public:
    virtual ~CEventTarget() = default;
    // Runs on the queue's main thread, from its pump.
    virtual void handleEvent(const CPlatformEvent& event) = 0;
};

} // namespace tul
