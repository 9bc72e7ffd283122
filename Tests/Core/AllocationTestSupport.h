#pragma once

// The bytes that the calling thread asks the system for between
// startCountingAllocatedBytes and stopCountingAllocatedBytes: its requests
// to the system heap (malloc, realloc and new alike, the block pool's large
// blocks included), seen through the sanitizer's allocator hooks, and the
// chunks it adds to the block pool, which come from the pool's own regions.
// The sum of the requests is an upper bound of the memory a call holds at
// its peak. Only AddressSanitizer builds can count: elsewhere
// canCountAllocatedBytes is false and the count stays 0.

#include "Core/CMemoryBlockPoolAllocator.h"

#include <cstddef>
#include <cstdint>

#if defined(TUL_ADDRESS_SANITIZER)
#define QUELLAN_TEST_COUNTS_ALLOCATIONS 1
#endif

#ifdef QUELLAN_TEST_COUNTS_ALLOCATIONS
// The sanitizer runtime's hook registration (its allocator interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace tul::test {

namespace allocation_count {
inline thread_local bool counting = false;
inline thread_local size_t bytes = 0;
inline thread_local uint64_t chunkBytesAtStart = 0;

#ifdef QUELLAN_TEST_COUNTS_ALLOCATIONS
inline void onMalloc(const volatile void*, size_t size)
{
    if (counting)
        bytes += size;
}
inline void onFree(const volatile void*) {}
inline const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
#endif
} // namespace allocation_count

inline bool canCountAllocatedBytes()
{
#ifdef QUELLAN_TEST_COUNTS_ALLOCATIONS
    return allocation_count::hooksInstalled != 0;
#else
    return false;
#endif
}

inline void startCountingAllocatedBytes()
{
    allocation_count::bytes = 0;
    allocation_count::chunkBytesAtStart = CMemoryBlockPoolAllocator::getThreadChunkBytes();
    allocation_count::counting = true;
}

inline size_t stopCountingAllocatedBytes()
{
    allocation_count::counting = false;
    if (!canCountAllocatedBytes())
        return 0;
    const uint64_t chunkBytes = CMemoryBlockPoolAllocator::getThreadChunkBytes() - allocation_count::chunkBytesAtStart;
    return allocation_count::bytes + size_t(chunkBytes);
}

// While one lives, the calling thread's n-th request to the block pool
// from then on (counted from 1) is refused as an exhausted system refuses
// it; reached() tells whether the thread has made that many.
class CRefusedPoolRequest {
public:
    explicit CRefusedPoolRequest(long n)
    {
        target() = n;
        count() = 0;
        CMemoryBlockPoolAllocator::setRefusalHook(&refuse);
    }
    ~CRefusedPoolRequest()
    {
        CMemoryBlockPoolAllocator::setRefusalHook(nullptr);
        target() = 0;
    }
    CRefusedPoolRequest(const CRefusedPoolRequest&) = delete;
    CRefusedPoolRequest& operator=(const CRefusedPoolRequest&) = delete;

    bool reached() const { return count() >= target(); }

private:
    static long& target()
    {
        static thread_local long n = 0;
        return n;
    }
    static long& count()
    {
        static thread_local long made = 0;
        return made;
    }
    static bool refuse() { return target() > 0 && ++count() == target(); }
};

} // namespace tul::test
