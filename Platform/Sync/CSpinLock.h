#pragma once

#include <atomic>

namespace tul {

// A busy-waiting lock for sections of a few instructions (the allocator's free
// lists, counters). Not re-entrant. Zero-initialised, so a static one is
// usable before any dynamic initialisation has run.
class CSpinLock {
public:
    constexpr CSpinLock() = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    void lock() noexcept
    {
        if (flag.test_and_set(std::memory_order_acquire))
            lockContended();
    }
    bool tryLock() noexcept { return !flag.test_and_set(std::memory_order_acquire); }
    void unlock() noexcept { flag.clear(std::memory_order_release); }

private:
    void lockContended() noexcept;

    std::atomic_flag flag;
};

// Scoped holder of a spin lock.
class CSpinLockKeeper {
public:
    explicit CSpinLockKeeper(CSpinLock& spinLock) noexcept : held(spinLock) { held.lock(); }
    ~CSpinLockKeeper() { held.unlock(); }
    CSpinLockKeeper(const CSpinLockKeeper&) = delete;
    CSpinLockKeeper& operator=(const CSpinLockKeeper&) = delete;

private:
    CSpinLock& held;
};

} // namespace tul
