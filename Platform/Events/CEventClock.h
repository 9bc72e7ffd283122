#pragma once

#include <atomic>

namespace tul {

// The time base of the event loop's timers, in seconds. Only differences
// between readings mean anything; readings never decrease.
class CEventClock {
public:
    virtual ~CEventClock() = default;
    virtual double now() const = 0;
};

// The steady clock of the system; the clock of every event loop unless a
// test puts another in its place.
class CSystemEventClock : public CEventClock {
public:
    // The one instance; it lives as long as the process.
    static CSystemEventClock& get();

    double now() const override;
};

// A clock that moves only when told to, so that tests run timers without
// waiting. It starts at 0. Any thread may read or advance it.
class CVirtualEventClock : public CEventClock {
public:
    double now() const override { return current.load(); }
    // Moves the clock forward; a negative or non-finite step is ignored, so
    // readings never decrease.
    void advance(double seconds);

private:
    std::atomic<double> current = 0.0;
};

} // namespace tul
