#include "Core/CMemoryBlockPoolAllocator.h"

#include <atomic>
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

namespace {

// Bumped by releaseAll: a thread cache filled before it points into chunks
// that are gone and is dropped instead of used or flushed.
std::atomic<unsigned> PoolGeneration{1};

// The calling thread's released blocks, per size class, linked through their
// first 8 bytes like the pools' free lists.
class CThreadBlockCache {
public:
    // A bin holds at most this many bytes (and 2 to 64 blocks).
    static constexpr size_t BinBytes = 8192;

    // Blocks released by code that runs after this destructor, late in the
    // thread's exit, go straight to the pools.
    ~CThreadBlockCache()
    {
        flush();
        finished = true;
    }

    void* pop(int poolIndex)
    {
        if (finished || !current())
            return nullptr;
        Bin& bin = bins[poolIndex];
        void* block = bin.head;
        if (block) {
            TUL_POOL_UNPOISON(block, CMemoryBlockPoolAllocator::pool(poolIndex).getBlockSize());
            bin.head = *static_cast<void**>(block);
            --bin.count;
        }
        return block;
    }

    void push(int poolIndex, void* block)
    {
        CMemoryBlockPool& pool = CMemoryBlockPoolAllocator::pool(poolIndex);
        if (finished) {
            pool.pushFree(block);
            return;
        }
        current();
        Bin& bin = bins[poolIndex];
        if (bin.count >= binCapacity(pool.getBlockSize()))
            giveBack(poolIndex, bin.count / 2);
        *static_cast<void**>(block) = bin.head;
        TUL_POOL_POISON(static_cast<uint8_t*>(block) + sizeof(void*), pool.getBlockSize() - sizeof(void*));
        bin.head = block;
        ++bin.count;
    }

    void flush()
    {
        if (!current())
            return;
        for (int i = 0; i < CMemoryBlockPoolAllocator::PoolCount; ++i)
            giveBack(i, bins[i].count);
    }

private:
    struct Bin {
        void* head;
        int count;
    };

    static int binCapacity(size_t blockSize)
    {
        const size_t blocks = BinBytes / blockSize;
        return blocks < 2 ? 2 : blocks > 64 ? 64 : int(blocks);
    }

    // Whether the cached blocks belong to the pools as they are now; a stale
    // cache is emptied without touching its blocks.
    bool current()
    {
        const unsigned now = PoolGeneration.load(std::memory_order_relaxed);
        if (generation == now)
            return true;
        for (Bin& bin : bins)
            bin = Bin{nullptr, 0};
        generation = now;
        return false;
    }

    // Hands the first count blocks of a bin back to its pool in one splice.
    void giveBack(int poolIndex, int count)
    {
        if (count <= 0)
            return;
        Bin& bin = bins[poolIndex];
        void* head = bin.head;
        void* tail = head;
        for (int i = 1; i < count; ++i)
            tail = *static_cast<void**>(tail);
        bin.head = *static_cast<void**>(tail);
        bin.count -= count;
        CMemoryBlockPoolAllocator::pool(poolIndex).pushFreeChain(head, tail);
    }

    Bin bins[CMemoryBlockPoolAllocator::PoolCount] = {};
    unsigned generation = 0;
    bool finished = false;
};

thread_local CThreadBlockCache ThreadCache;

} // namespace

void* CMemoryBlockPoolAllocator::allocmem(size_t n)
{
    const size_t poolIndex = n == 0 ? 0 : (n - 1) / CMemoryBlockPool::Granularity;
    if (poolIndex >= PoolCount)
        return allocateLarge(n);
    if (void* block = ThreadCache.pop(int(poolIndex)))
        return block;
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
        ThreadCache.push(poolIndex, p);
}

void CMemoryBlockPoolAllocator::flushThreadCache() { ThreadCache.flush(); }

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
    PoolGeneration.fetch_add(1, std::memory_order_relaxed);
    for (int i = PoolCount - 1; i >= 0; --i)
        Pools.pools[i].releaseChunks();
}

} // namespace tul
