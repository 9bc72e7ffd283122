/*
 * Collects flags under a mutex and wakes all waiters; the first to run takes every pending flag,
 * and the others go on waiting.
 */
#include "Platform/Sync/CEventFlags.h"

namespace tul {

void CEventFlags::set(uint32_t flags)
{
    {
        std::lock_guard guard(mutex);
        pending |= flags;
    }
    signalled.notify_all();
}

uint32_t CEventFlags::takePending()
{
    // The caller must hold the mutex, or a flag set between these lines would be lost.
    uint32_t flags = pending;
    pending = 0;
    return flags;
}

uint32_t CEventFlags::wait()
{
    std::unique_lock guard(mutex);
    signalled.wait(guard, [this] { return pending != 0; });
    return takePending();
}

uint32_t CEventFlags::waitFor(std::chrono::nanoseconds timeout)
{
    std::unique_lock guard(mutex);
    signalled.wait_for(guard, timeout, [this] { return pending != 0; });
    return takePending();
}

} // namespace tul
