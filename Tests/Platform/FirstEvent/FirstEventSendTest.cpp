// The first event a process sends, alone in a binary of its own: nothing
// before it may have built the event registry.
#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations {0};

} // namespace

// Every allocation of the binary is counted; the sized, aligned and nothrow
// forms the library provides end here too.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

// A render thread may send the process's first event (a parameter change
// the unit makes while rendering): the send allocates nothing, even then.
TEST(AudioUnitEvents, TheFirstSendOfAProcessAllocatesNothing)
{
    AudioUnitEvent sent {};
    sent.mEventType = kAudioUnitEvent_ParameterValueChange;
    const long before = allocations.load();
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &sent), noErr);
    EXPECT_EQ(allocations.load(), before);
}
