#include "Core/CMemoryBlockPoolAllocator.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Free pool blocks are poisoned past their free-list link, so that the
// sanitizers see a use after release even though the block is not returned
// to the system heap.
#define TUL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TUL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TUL_POISON(p, n) ((void)(p), (void)(n))
#define TUL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tul {

namespace {

constexpr size_t Alignment = 16;

// A large block is preceded by: the distance from the system allocation to
// that header (1 byte), the requested size (8 bytes), the large-block mark.
constexpr size_t LargeHeader = 1 + sizeof(uint64_t) + 1;

uintptr_t alignUp(uintptr_t address) { return (address + Alignment - 1) & ~uintptr_t(Alignment - 1); }

void*& nextLink(void* block) { return *static_cast<void**>(block); }

void* allocateLarge(size_t n)
{
    auto* base = static_cast<uint8_t*>(std::malloc(n + LargeHeader + Alignment - 1));
    auto* block = reinterpret_cast<uint8_t*>(alignUp(reinterpret_cast<uintptr_t>(base) + LargeHeader));
    uint8_t* header = block - LargeHeader;
    header[0] = static_cast<uint8_t>(header - base);
    uint64_t size = n;
    std::memcpy(header + 1, &size, sizeof size);
    block[-1] = CMemoryBlockPoolAllocator::LargeBlockMark;
    return block;
}

void freeLarge(void* p)
{
    uint8_t* header = static_cast<uint8_t*>(p) - LargeHeader;
    std::free(header - header[0]);
}

size_t largeSize(const void* p)
{
    uint64_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(p) - LargeHeader + 1, sizeof size);
    return static_cast<size_t>(size);
}

} // namespace

constinit CMemoryBlockPoolAllocator::CPoolTable CMemoryBlockPoolAllocator::Pools;

void* CMemoryBlockPool::popFree()
{
    CSpinLockKeeper keeper(freeLock);
    void* block = freeHead;
    if (block) {
        TUL_UNPOISON(block, blockSize);
        freeHead = nextLink(block);
    }
    return block;
}

void CMemoryBlockPool::pushFree(void* block)
{
    CSpinLockKeeper keeper(freeLock);
    TUL_UNPOISON(block, sizeof(void*));
    nextLink(block) = freeHead;
    TUL_POISON(static_cast<uint8_t*>(block) + sizeof(void*), blockSize - sizeof(void*));
    freeHead = block;
}

void* CMemoryBlockPool::allocateBlocks()
{
    // While another thread grows this pool, take the first block it frees up.
    while (!growLock.tryLock()) {
        if (void* block = popFree())
            return block;
    }

    const int blockCount = blocksPerChunk;
    auto* chunk = static_cast<uint8_t*>(std::malloc(blockCount * stride + ChunkHeader + BlockHeader + Alignment));
    nextLink(chunk) = chunkHead;
    chunkHead = chunk;

    auto* first = reinterpret_cast<uint8_t*>(alignUp(reinterpret_cast<uintptr_t>(chunk) + ChunkHeader + 1));
    for (int i = 0; i < blockCount; ++i)
        first[i * stride - 1] = index;
    // The other blocks go on the free list in address order, so the chunk's
    // last block becomes the head; other threads may take them meanwhile.
    for (int i = 1; i < blockCount; ++i)
        pushFree(first + i * stride);

    if (blocksPerChunk < maxChunkBlocks)
        blocksPerChunk *= 2;
    growLock.unlock();
    return first;
}

void CMemoryBlockPool::releaseChunks()
{
    CSpinLockKeeper keeper(growLock);
    while (chunkHead) {
        void* chunk = chunkHead;
        chunkHead = nextLink(chunk);
        std::free(chunk);
    }
    CSpinLockKeeper freeKeeper(freeLock);
    freeHead = nullptr;
    blocksPerChunk = 1;
}

void* CMemoryBlockPoolAllocator::allocmem(size_t n)
{
    const size_t poolIndex = n == 0 ? 0 : (n + CMemoryBlockPool::Granularity - 1) / CMemoryBlockPool::Granularity - 1;
    if (poolIndex >= PoolCount)
        return allocateLarge(n);
    CMemoryBlockPool& target = Pools.pools[poolIndex];
    if (void* block = target.popFree())
        return block;
    return target.allocateBlocks();
}

void CMemoryBlockPoolAllocator::freemem(void* p)
{
    if (!p)
        return;
    const uint8_t poolIndex = blockPoolIndex(p);
    if (poolIndex == LargeBlockMark)
        freeLarge(p);
    else
        Pools.pools[poolIndex].pushFree(p);
}

size_t CMemoryBlockPoolAllocator::blockCapacity(const void* p)
{
    const uint8_t poolIndex = blockPoolIndex(p);
    return poolIndex == LargeBlockMark ? largeSize(p) : (size_t(poolIndex) + 1) * CMemoryBlockPool::Granularity;
}

void* CMemoryBlockPoolAllocator::reallocmem(void* p, size_t n)
{
    if (!p)
        return allocmem(n);
    const size_t oldCapacity = blockCapacity(p);
    void* moved = allocmem(n);
    std::memcpy(moved, p, oldCapacity < n ? oldCapacity : n);
    freemem(p);
    return moved;
}

void CMemoryBlockPoolAllocator::releaseAll()
{
    for (int i = PoolCount - 1; i >= 0; --i)
        Pools.pools[i].releaseChunks();
}

} // namespace tul
