#pragma once

#include <pthread.h>

namespace tul {

// A re-entrant lock: a thread that holds it may enter it again and must exit
// it as often as it entered. Entering waits without a time limit.
//
// A recursive POSIX mutex that its destructor destroys (std::recursive_mutex
// leaves its mutex undestroyed here): the block pools reuse the memory of a
// released object without freeing it, and ThreadSanitizer takes a mutex at a
// reused address for the old one, with its lock order, unless told it is gone.
class CCriticalRegion {
public:
    CCriticalRegion()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~CCriticalRegion() { pthread_mutex_destroy(&mutex); }
    CCriticalRegion(const CCriticalRegion&) = delete;
    CCriticalRegion& operator=(const CCriticalRegion&) = delete;

    void enter() { pthread_mutex_lock(&mutex); }
    bool tryEnter() { return pthread_mutex_trylock(&mutex) == 0; }
    void exit() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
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
