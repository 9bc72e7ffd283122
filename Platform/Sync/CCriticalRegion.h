#pragma once

#include <mutex>

namespace tul {

// A re-entrant lock: a thread that holds it may enter it again and must exit
// it as often as it entered. Entering waits without a time limit.
class CCriticalRegion {
public:
    CCriticalRegion() = default;
    CCriticalRegion(const CCriticalRegion&) = delete;
    CCriticalRegion& operator=(const CCriticalRegion&) = delete;

    void enter() { mutex.lock(); }
    bool tryEnter() { return mutex.try_lock(); }
    void exit() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

// Scoped holder of a critical region.
class CCriticalRegionKeeper {
public:
    explicit CCriticalRegionKeeper(CCriticalRegion& region) : held(region) { held.enter(); }
    ~CCriticalRegionKeeper() { held.exit(); }
    CCriticalRegionKeeper(const CCriticalRegionKeeper&) = delete;
    CCriticalRegionKeeper& operator=(const CCriticalRegionKeeper&) = delete;

private:
    CCriticalRegion& held;
};

} // namespace tul
