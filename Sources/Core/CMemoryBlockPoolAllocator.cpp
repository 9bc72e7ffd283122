#include "Core/CMemoryBlockPoolAllocator.h"

#include <cstdlib>
#include <cstring>

namespace tul {

namespace {

constexpr size_t Alignment = 16;

// A large block is preceded by: the distance from the system allocation to
// that header (1 byte), the requested size (8 bytes), the large-block mark.
constexpr size_t LargeHeader = 1 + sizeof(uint64_t) + 1;

uintptr_t alignUp(uintptr_t address) { return (address + Alignment - 1) & ~uintptr_t(Alignment - 1); }

void*& nextLink(void* block) { return *static_cast<void**>(block); }

size_t largeSize(const void* p)
{
    uint64_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(p) - LargeHeader + 1, sizeof size);
    return static_cast<size_t>(size);
}

} // namespace

constinit CMemoryBlockPoolAllocator::CPoolTable CMemoryBlockPoolAllocator::Pools;

void* CMemoryBlockPoolAllocator::allocateLarge(size_t n)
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

void CMemoryBlockPoolAllocator::freeLarge(void* p)
{
    uint8_t* header = static_cast<uint8_t*>(p) - LargeHeader;
    std::free(header - header[0]);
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
        (first + i * stride)[-1] = index;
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
