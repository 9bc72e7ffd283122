#pragma once

#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

// The lock of an object: a re-entrant critical region created and deleted
// with its owner, entered without a time limit.
class CSyncObject {
public:
    CSyncObject() = default;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    void lock() { region.enter(); }
    bool tryLock() { return region.tryEnter(); }
    void unlock() { region.exit(); }

private:
    CCriticalRegion region;
};

// Holds a CSyncObject on behalf of its scope and leaves it on every way out.
// Code that receives a keeper knows that the lock is held and does not take
// it again.
class CSyncKeeper {
public:
    explicit CSyncKeeper(CSyncObject& syncObject) : held(&syncObject) { held->lock(); }
    ~CSyncKeeper() { release(); }
    CSyncKeeper(const CSyncKeeper&) = delete;
    CSyncKeeper& operator=(const CSyncKeeper&) = delete;

    // Leaves the lock before the end of the scope; later calls do nothing.
    void release()
    {
        if (held) {
            held->unlock();
            held = nullptr;
        }
    }
    bool holds(const CSyncObject& syncObject) const { return held == &syncObject; }

private:
    CSyncObject* held;
};

} // namespace tul
