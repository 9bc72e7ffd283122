#pragma once

#include "Platform/Sync/CSpinLock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Set in builds with the address sanitizer, whichever compiler made them.
#if defined(__SANITIZE_ADDRESS__)
#define TUL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUL_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TUL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
// Free pool blocks are poisoned, so that the sanitizers see a use after
// release even though the block is not returned to the system heap.
#define TUL_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TUL_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TUL_POOL_POISON(p, n) ((void)(p), (void)(n))
#define TUL_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tul {

// One pool of fixed-size blocks, refilled a chunk at a time from the
// allocator's regions of system memory. Chunk sizes double from 1 block up to
// the pool's maximum.
//
// Layout (adapted to 64 bits): every block is 16-byte aligned and is preceded
// by a 16-byte gap whose last byte holds the pool index, so stride = block
// size + 16. A chunk is a run of blockCount strides carved from the
// allocator's regions; its first block starts one gap in.
//
// The free list is last-in, first-out: the released blocks, kept as a stack
// of their addresses (the top last), over the blocks of the newest chunk that
// nobody has taken yet (its last block first, as if they had been pushed one
// at a time in address order). A free block holds nothing the pool needs, so
// a batch of blocks goes on or comes off the list under one lock by copying
// addresses, and a thread that takes blocks released on another thread does
// not read them. The stack of addresses has room for every block the pool
// has carved (8 bytes a block): it grows before a chunk is added, and the
// chunk is refused where the system has no memory for that, so that a
// release never allocates and never leaves a block off the list. It is never
// shrunk.
//
// Locks: the grow lock, then the regions' lock or the free-list lock; the
// free-list lock alone.
//
// Each pool has cache lines of its own, so that threads working on different
// size classes do not contend.
class alignas(64) CMemoryBlockPool {
public:
    static constexpr size_t Granularity = 16;
    static constexpr size_t BlockHeader = 16;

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

    // Adds a chunk and returns its first block; while another thread adds
    // one, returns the first block that shows up on the free list instead.
    // Null where the system has no memory for the chunk or for the room its
    // blocks take on the stack.
    void* allocateBlocks();

    // One lock, one pop, one unlock; null when the free list is empty.
    void* popFree();
    // One lock, one push, one unlock.
    void pushFree(void* block) { pushFreeBlocks(&block, 1); }

    // Puts count poisoned blocks on top of the free list under one lock, the
    // last of them on top. Allocates nothing.
    void pushFreeBlocks(void* const* blocks, int count);
    // Takes up to count blocks from the top of the free list under one lock,
    // the top one last, and returns how many; they stay poisoned.
    int popFreeBlocks(void** blocks, int count);

    // Poisons a block about to become free.
    void poisonFree(void* block) const { TUL_POOL_POISON(block, blockSize); }

    // Empties the pool: no free or untouched block is left, and the next
    // chunk holds one block again. The chunks' memory goes back to the
    // system with the allocator's regions.
    void releaseChunks();

    size_t getBlockSize() const { return blockSize; }
    int getBlocksPerChunk() const { return blocksPerChunk; }
    int getMaxChunkBlocks() const { return maxChunkBlocks; }

private:
    // Takes up to count untouched blocks of the newest chunk, under the
    // free-list lock.
    int takeFresh(void** blocks, int count);
    // Under the grow lock: gives the stack room for `more` blocks besides
    // those carved; false where the system has no memory for it.
    bool growFreeStack(int more);

    CSpinLock growLock;
    int maxChunkBlocks = 0;
    // The blocks of every chunk added, written under the grow lock.
    uint32_t carvedBlocks = 0;
    size_t stride = 0;
    size_t blockSize = 0;
    uint8_t index = 0;
    CSpinLock freeLock;
    // Guarded by freeLock: the stack of released blocks, and the untouched
    // blocks of the newest chunk (freshCount of them, the highest at
    // freshTop, the others below it at the stride); the stack's capacity is
    // written under the grow lock too.
    void** freeBlocks = nullptr;
    uint32_t freeCount = 0;
    uint32_t freeCapacity = 0;
    uint8_t* freshTop = nullptr;
    uint32_t freshCount = 0;
    int blocksPerChunk = 1;
};

// The process-wide allocator of the framework: requests of up to 4080 bytes
// come from 255 pools of 16-byte size classes, larger ones from the system
// heap behind a small header. The pools' chunks are carved from regions of
// whole huge pages (CPageRegion), which are never returned to the system
// while the library is loaded. Thread-safe. A request the system has no
// memory for throws std::bad_alloc, never returns null; a release never
// fails and never allocates.
//
// Some requests must not fail: those a release makes (a log line, a name)
// when memory has run out, since a destructor cannot report a failure. For
// them the allocator keeps a reserve of ReserveBytes of its own, apart from
// the pools and the system heap: a request of a thread that unwinds an
// exception, or holds a CReserveScope, that the system has no memory for
// (no region for a chunk, no heap block for a large request) gets a block of
// exactly its size from the reserve, pool-sized or large, while the reserve
// has room. Only such requests draw on it, and a block of the reserve goes
// back to it when released, on whichever thread: it never joins a pool's
// free list or a thread's cache. Memory that code asks of the system heap
// itself (malloc, and the C++ library's operator new behind std::string and
// the containers) never reaches the reserve.
//
// Each thread keeps a short last-in, first-out cache of blocks per size class
// in front of the pools (an array of their addresses), so that most requests
// and releases take no lock at all: an empty cache takes up to half its bound
// from the top of the pool's free list under one lock, a cache that grows
// past its bound gives its older half back under one lock, and a thread's
// cache goes back to the pools when the thread ends. A block just released is still the next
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

    // The blocks (allocmem, reallocmem) the calling thread has been given,
    // pool, large and the reserve's alike, a refused request not counted:
    // tests check that a path allocates nothing.
    static uint64_t getThreadAllocationCount();
    // The blocks the calling thread has released (freemem, reallocmem): with
    // the requests, what a path left behind (tests).
    static uint64_t getThreadReleaseCount();
    // The bytes of the chunks that the calling thread has added to the pools:
    // with the system heap's requests, the memory a call asked the system
    // for (tests).
    static uint64_t getThreadChunkBytes();

    // Test hook: while set, asked at every request (allocmem, reallocmem) of
    // any thread; true refuses the request as a system without memory does,
    // before any pool or cache could serve it: it throws std::bad_alloc, or
    // is served by the reserve where the thread may use it.
    static void setRefusalHook(bool (*hook)());

    // The bytes set aside for the requests that must not fail, the 16-byte
    // header of each of its blocks included.
    static constexpr size_t ReserveBytes = size_t(256) << 10;
    // The reserve's bytes that its blocks hold now, their headers included
    // (tests).
    static size_t getReserveBytesInUse();
    // While one lives, the thread's requests may use the reserve.
    class CReserveScope {
    public:
        CReserveScope();
        ~CReserveScope();
        CReserveScope(const CReserveScope&) = delete;
        CReserveScope& operator=(const CReserveScope&) = delete;
    };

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

    // Releases every chunk of every pool, last pool first, and gives their
    // regions back to the system. Runs once, at the very end of the unload
    // sequence: blocks still in use become invalid.
    static void releaseAll();

private:
    static void* allocateLarge(size_t n);
    // A request the system has no memory for: the reserve's where the thread
    // may use it and it has room, otherwise std::bad_alloc.
    static void* allocateRefused(size_t n);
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
