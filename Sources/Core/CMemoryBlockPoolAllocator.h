#pragma once

#include "Platform/Sync/CSpinLock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Free pool blocks are poisoned past the bytes the pool keeps in them (the
// free-list link and a run's last block), so that the sanitizers see a use
// after release even though the block is not returned to the system heap.
#define TUL_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TUL_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TUL_POOL_POISON(p, n) ((void)(p), (void)(n))
#define TUL_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tul {

// One pool of fixed-size blocks, refilled a chunk at a time from the system
// heap. Chunk sizes double from 1 block up to the pool's maximum.
//
// Layout (adapted to 64 bits): every block is 16-byte aligned and is preceded
// by a 16-byte gap whose last byte holds the pool index, so stride = block
// size + 16. A chunk starts with the pointer to the previously allocated chunk
// of the pool, in the first 8 bytes of its first block's gap. A free block
// holds the next free block in its first 8 bytes.
//
// The free list, one last-in, first-out list of blocks, is cut into runs:
// the block that starts a run holds the run's last block in its second 8
// bytes and the run's block count in the 4 bytes 8 before it (in its gap).
// So a chain of blocks goes on the list, and a run (or the front part of
// one) comes off it, under one lock without walking the blocks there.
//
// Each pool has a cache line of its own, so that threads working on
// different size classes do not contend.
class alignas(64) CMemoryBlockPool {
public:
    static constexpr size_t Granularity = 16;
    static constexpr size_t BlockHeader = 16;
    static constexpr size_t ChunkHeader = sizeof(void*);
    // The bytes of a free block the pool uses: the link and a run's last
    // block. The rest of a free block is poisoned.
    static constexpr size_t FreeBlockBytes = 2 * sizeof(void*);

    constexpr CMemoryBlockPool() = default;
    constexpr void setup(uint8_t poolIndex)
    {
        index = poolIndex;
        blockSize = (size_t(poolIndex) + 1) * Granularity;
        stride = blockSize + BlockHeader;
        // Size classes from 2048 bytes up are refilled 64 blocks at a time.
        maxChunkBlocks = blockSize >= 2048 ? 64 : 128;
        blocksPerChunk = 1;
    }

    void* allocateBlocks();

    // One lock, one pop, one unlock.
    void* popFree()
    {
        CSpinLockKeeper keeper(freeLock);
        void* block = freeHead;
        if (block) {
            const uint32_t count = runCount(block);
            freeHead = link(block);
            if (count > 1)
                startRun(freeHead, runTail(block), count - 1);
            TUL_POOL_UNPOISON(block, blockSize);
        }
        return block;
    }

    // One lock, one push, one unlock.
    void pushFree(void* block)
    {
        poisonFree(block);
        CSpinLockKeeper keeper(freeLock);
        link(block) = freeHead;
        startRun(block, block, 1);
        freeHead = block;
    }

    // Puts a chain of count free blocks (linked through their first 8 bytes,
    // the tail's link ignored, poisoned past FreeBlockBytes) in front of the
    // free list under one lock.
    void pushFreeChain(void* head, void* tail, uint32_t count)
    {
        CSpinLockKeeper keeper(freeLock);
        link(tail) = freeHead;
        startRun(head, tail, count);
        freeHead = head;
    }

    // Takes up to count blocks from the front of the free list under one
    // lock, as a null-terminated chain in free-list order; returns how many,
    // with the chain's head in head. The blocks stay poisoned past
    // FreeBlockBytes. Only a run longer than count is walked, up to count.
    int popFreeChain(int count, void*& head)
    {
        CSpinLockKeeper keeper(freeLock);
        head = freeHead;
        if (!head)
            return 0;
        const uint32_t runLength = runCount(head);
        void* tail = runTail(head);
        uint32_t taken = runLength;
        if (runLength > uint32_t(count)) {
            taken = uint32_t(count);
            void* last = head;
            for (uint32_t i = 1; i < taken; ++i)
                last = link(last);
            startRun(link(last), tail, runLength - taken);
            tail = last;
        }
        freeHead = link(tail);
        link(tail) = nullptr;
        return int(taken);
    }

    // Poisons a block about to become free, past the bytes the pool uses.
    void poisonFree(void* block) const
    {
        TUL_POOL_POISON(static_cast<uint8_t*>(block) + FreeBlockBytes,
                        blockSize > FreeBlockBytes ? blockSize - FreeBlockBytes : 0);
    }

    void releaseChunks();

    size_t getBlockSize() const { return blockSize; }
    // The link of a free block.
    static void*& link(void* block) { return *static_cast<void**>(block); }
    int getBlocksPerChunk() const { return blocksPerChunk; }
    int getMaxChunkBlocks() const { return maxChunkBlocks; }

private:
    static void*& runTail(void* block) { return static_cast<void**>(block)[1]; }
    static uint32_t runCount(const void* block)
    {
        uint32_t count;
        std::memcpy(&count, static_cast<const uint8_t*>(block) - 8, sizeof count);
        return count;
    }
    static void startRun(void* block, void* tail, uint32_t count)
    {
        runTail(block) = tail;
        std::memcpy(static_cast<uint8_t*>(block) - 8, &count, sizeof count);
    }

    CSpinLock growLock;
    int maxChunkBlocks = 0;
    size_t stride = 0;
    size_t blockSize = 0;
    uint8_t index = 0;
    void* freeHead = nullptr;
    CSpinLock freeLock;
    int blocksPerChunk = 1;
    void* chunkHead = nullptr;
};

// The process-wide allocator of the framework: requests of up to 4080 bytes
// come from 255 pools of 16-byte size classes, larger ones from the system
// heap behind a small header. Pool memory is never returned to the system
// while the library is loaded. Thread-safe; reports no failure.
//
// Each thread keeps a short last-in, first-out cache of blocks per size class
// in front of the pools, so that most requests and releases take no lock at
// all: an empty cache takes up to half its bound from the front of the
// pool's free list under one lock, a cache that grows past its bound gives
// half of its blocks back under one lock, and a thread's cache goes back to
// the pools when the thread ends. A block just released is still the next
// one its thread gets for that size class, and the pools' chunks grow as
// they always do. The cache is reached through one thread-local pointer in
// the initial-exec model, so that the library built as a shared object pays
// no lookup of its thread-local block per call.
class CMemoryBlockPoolAllocator {
public:
    static constexpr int PoolCount = 255;
    static constexpr size_t MaxPoolBlock = PoolCount * CMemoryBlockPool::Granularity; // 4080
    static constexpr uint8_t LargeBlockMark = 255;

    static void* allocmem(size_t n);
    static void freemem(void* p);

    static void* reallocmem(void* p, size_t n);

    // The requests (allocmem, reallocmem) the calling thread has made, pool
    // and large blocks alike: tests check that a path allocates nothing.
    static uint64_t getThreadAllocationCount();

    // The capacity of a block: its whole size class for a pool block, the
    // requested size for a large block.
    static size_t blockCapacity(const void* p);
    // The pool a block came from, or LargeBlockMark for a system-heap block.
    static uint8_t blockPoolIndex(const void* p) { return static_cast<const uint8_t*>(p)[-1]; }
    // The pool that serves a request of n bytes; PoolCount or more for a
    // large block.
    static size_t poolIndexFor(size_t n) { return n == 0 ? 0 : (n - 1) / CMemoryBlockPool::Granularity; }
    static CMemoryBlockPool& pool(int index) { return Pools.pools[index]; }

    // Gives the calling thread's cached blocks back to their pools, so that
    // the pools' free lists show every released block (tests, and threads
    // about to idle for long).
    static void flushThreadCache();

    // Releases every chunk of every pool to the system heap, last pool first.
    // Runs once, at the very end of the unload sequence: blocks still in use
    // become invalid.
    static void releaseAll();

private:
    static void* allocateLarge(size_t n);
    static void freeLarge(void* p);
    // The paths that take a lock: an empty or stale thread cache, a full one,
    // a thread without a cache.
    static void* allocateMissed(int poolIndex);
    static void releaseMissed(int poolIndex, void* p);

    struct CPoolTable {
        constexpr CPoolTable()
        {
            for (int i = 0; i < PoolCount; ++i)
                pools[i].setup(static_cast<uint8_t>(i));
        }
        CMemoryBlockPool pools[PoolCount];
    };
    // Constant-initialised: ready before any dynamic initialisation of the
    // process, whichever translation unit allocates first.
    static CPoolTable Pools;
};

inline void* allocmem(size_t n) { return CMemoryBlockPoolAllocator::allocmem(n); }
inline void freemem(void* p) { CMemoryBlockPoolAllocator::freemem(p); }
inline void* reallocmem(void* p, size_t n) { return CMemoryBlockPoolAllocator::reallocmem(p, n); }

} // namespace tul
