#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tul {

// A set of 32 signal flags. Setting flags adds them to those already pending;
// a wait returns all pending flags at once and clears them.
class CEventFlags {
public:
    CEventFlags() = default;
    CEventFlags(const CEventFlags&) = delete;
    CEventFlags& operator=(const CEventFlags&) = delete;

    void set(uint32_t flags);
    // Blocks until at least one flag is pending.
    uint32_t wait();
    // Like wait, but gives 0 when nothing arrived within the timeout.
    uint32_t waitFor(std::chrono::nanoseconds timeout);

private:
    uint32_t takePending();

    std::mutex mutex;
    std::condition_variable signalled;
    uint32_t pending = 0;
};

} // namespace tul
