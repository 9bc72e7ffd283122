#include "Core/CMemoryBlockPoolAllocator.h"

#include "Platform/Memory/CPageRegion.h"
#include "Platform/Threads/CPlatformThread.h"

#if defined(TUL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <exception>
#include <new>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tul {

namespace {

constexpr size_t Alignment = 16;

// A large block is preceded by: the distance from the system allocation to
// that header (1 byte), the requested size (8 bytes), the large-block mark.
constexpr size_t LargeHeader = 1 + sizeof(uint64_t) + 1;

uintptr_t alignUp(uintptr_t address) { return (address + Alignment - 1) & ~uintptr_t(Alignment - 1); }

size_t largeSize(const void* p)
{
    uint64_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(p) - LargeHeader + 1, sizeof size);
    return static_cast<size_t>(size);
}

// Writes a large block's size and mark before it (its header but for the
// first byte).
void markLarge(uint8_t* block, size_t n)
{
    const uint64_t size = n;
    std::memcpy(block - LargeHeader + 1, &size, sizeof size);
    block[-1] = CMemoryBlockPoolAllocator::LargeBlockMark;
}

// The CReserveScopes alive on the thread.
__attribute__((tls_model("initial-exec"))) thread_local int ThreadReserveScopes = 0;

// Whether the calling thread's requests may use the reserve.
bool mayUseReserve() { return ThreadReserveScopes > 0 || std::uncaught_exceptions() > 0; }

// Where the pools' chunks come from: regions of whole huge pages, each
// carved from its start, one chunk after the other, and given back to the
// system only by releaseAll. A process's first pool memory (the shared
// description, the first instance) so costs one page fault per 2 MiB where
// the system grants huge pages, instead of one per 4 KiB. A chunk that does
// not fit in what is left of the newest region starts a new one; the rest of
// the old region stays unused (less than the largest chunk, 64 blocks of
// 4 KiB).
//
// A region starts with its header: the region made before it and its size.
// Carving takes its own lock, after a pool's grow lock; the system is asked
// for a region with no lock held.
class CChunkRegions {
public:
    constexpr CChunkRegions() = default;

    // A 16-byte aligned run of bytes that nothing else uses until releaseAll;
    // null when the system has no region for it.
    void* carve(size_t bytes);
    // Gives every region back. Chunks still in use become invalid.
    void releaseAll();

private:
    struct CRegion {
        CRegion* previous;
        size_t size;
    };
    static constexpr size_t RegionHeader = (sizeof(CRegion) + Alignment - 1) & ~(Alignment - 1);
    // What is left to carve of a region, from its front.
    struct CSpan {
        uint8_t* next = nullptr;
        size_t left = 0;

        // Under the lock: the bytes when they fit, or null.
        void* take(size_t bytes);
    };

    // Under the lock: makes a fresh region the newest.
    void adopt(CRegion* region, size_t size);

    CSpinLock lock;
    CRegion* newest = nullptr;
    // The newest region's.
    CSpan fresh;
};

void* CChunkRegions::CSpan::take(size_t bytes)
{
    if (bytes > left)
        return nullptr;
    void* run = next;
    next += bytes;
    left -= bytes;
    TUL_POOL_UNPOISON(run, bytes);
    return run;
}

void CChunkRegions::adopt(CRegion* region, size_t size)
{
#if defined(TUL_ADDRESS_SANITIZER)
    // Chunks hold the only pointers to some system-heap blocks, which the
    // leak checker must see; what is not carved yet is out of bounds.
    __lsan_register_root_region(region, size);
#endif
    TUL_POOL_POISON(reinterpret_cast<uint8_t*>(region) + RegionHeader, size - RegionHeader);
    region->previous = newest;
    region->size = size;
    newest = region;
    fresh = {reinterpret_cast<uint8_t*>(region) + RegionHeader, size - RegionHeader};
}

void* CChunkRegions::carve(size_t bytes)
{
    bytes = (bytes + Alignment - 1) & ~(Alignment - 1);
    {
        CSpinLockKeeper keeper(lock);
        if (void* run = fresh.take(bytes))
            return run;
    }
    const size_t size = (RegionHeader + bytes + CPageRegion::HugePageBytes - 1) & ~(CPageRegion::HugePageBytes - 1);
    auto* region = static_cast<CRegion*>(CPageRegion::map(size));
    if (!region)
        return nullptr;
    void* run;
    bool adopted = false;
    {
        CSpinLockKeeper keeper(lock);
        // Another thread may have added a region meanwhile that holds the run.
        run = fresh.take(bytes);
        if (!run) {
            adopt(region, size);
            adopted = true;
            run = fresh.take(bytes);
        }
    }
    if (!adopted)
        CPageRegion::unmap(region, size);
    return run;
}

void CChunkRegions::releaseAll()
{
    CSpinLockKeeper keeper(lock);
    while (CRegion* region = newest) {
        newest = region->previous;
        const size_t size = region->size;
#if defined(TUL_ADDRESS_SANITIZER)
        __lsan_unregister_root_region(region, size);
#endif
        // Memory the system may map again elsewhere must not stay poisoned.
        TUL_POOL_UNPOISON(region, size);
        CPageRegion::unmap(region, size);
    }
    fresh = {};
}

constinit CChunkRegions ChunkRegions;

// The reserve (see CMemoryBlockPoolAllocator): ReserveBytes of the library's
// own, untouched until used, as 16-byte granules. A block of it is a run of
// granules: a header granule, which ends as a pool block's gap or a large
// block's header does (markLarge), then the block's capacity, its whole size
// class for a pool block. Which granules are taken is kept in a bitmap under
// one lock, which is taken alone; a request takes the first run that fits.
// Only requests that the system refused come here, so the search passes
// whole words at a time and no more.
class CReserve {
public:
    constexpr CReserve() = default;

    // A block for a request of n bytes, or null where no run fits.
    void* take(size_t n);
    // Gives a block of the reserve back to it.
    void give(void* block);
    bool holds(const void* p) const;
    size_t bytesInUse() const { return takenGranules.load(std::memory_order_relaxed) * Granule; }

private:
    static constexpr size_t Granule = 16;
    static constexpr size_t GranuleCount = CMemoryBlockPoolAllocator::ReserveBytes / Granule;
    static constexpr size_t WordBits = 64;

    // The granules a block of that capacity takes, its header's included.
    static size_t granulesOf(size_t capacity) { return 1 + (capacity + Granule - 1) / Granule; }
    // Under the lock: the first of `count` free granules in a row, or
    // GranuleCount where no run is that long.
    size_t findRun(size_t count) const;
    // Under the lock: marks `count` granules from `first` taken or free.
    void mark(size_t first, size_t count, bool taken);

    CSpinLock lock;
    uint64_t takenBits[GranuleCount / WordBits] = {};
    std::atomic<size_t> takenGranules{0};
};

// The reserve's memory: zero-initialised, so that it takes no page until a
// block of it is used.
alignas(Alignment) uint8_t ReserveMemory[CMemoryBlockPoolAllocator::ReserveBytes];

bool CReserve::holds(const void* p) const
{
    return uintptr_t(p) - uintptr_t(ReserveMemory) < CMemoryBlockPoolAllocator::ReserveBytes;
}

size_t CReserve::findRun(size_t count) const
{
    // The free run under way starts at `first`; words all free or all taken
    // are passed whole.
    size_t first = 0;
    for (size_t granule = 0; granule < GranuleCount;) {
        const uint64_t word = takenBits[granule / WordBits];
        const size_t bit = granule % WordBits;
        if (bit == 0 && (word == 0 || word == ~uint64_t(0))) {
            granule += WordBits;
            if (word != 0)
                first = granule;
        } else if (word >> bit & 1) {
            first = ++granule;
        } else {
            ++granule;
        }
        if (granule - first >= count)
            return first;
    }
    return GranuleCount;
}

void CReserve::mark(size_t first, size_t count, bool taken)
{
    for (size_t granule = first; granule < first + count; ++granule) {
        uint64_t& word = takenBits[granule / WordBits];
        const uint64_t bit = uint64_t(1) << (granule % WordBits);
        word = taken ? word | bit : word & ~bit;
    }
    if (taken)
        takenGranules.fetch_add(count, std::memory_order_relaxed);
    else
        takenGranules.fetch_sub(count, std::memory_order_relaxed);
}

void* CReserve::take(size_t n)
{
    const size_t poolIndex = CMemoryBlockPoolAllocator::poolIndexFor(n);
    const bool large = poolIndex >= size_t(CMemoryBlockPoolAllocator::PoolCount);
    const size_t capacity = large ? n : (poolIndex + 1) * CMemoryBlockPool::Granularity;
    if (capacity >= CMemoryBlockPoolAllocator::ReserveBytes)
        return nullptr;
    const size_t count = granulesOf(capacity);
    size_t first;
    {
        CSpinLockKeeper keeper(lock);
        first = findRun(count);
        if (first == GranuleCount)
            return nullptr;
        mark(first, count, true);
    }
    uint8_t* run = ReserveMemory + first * Granule;
    TUL_POOL_UNPOISON(run, count * Granule);
    uint8_t* block = run + Granule;
    if (large)
        markLarge(block, n);
    else
        block[-1] = uint8_t(poolIndex);
    return block;
}

void CReserve::give(void* block)
{
    const size_t count = granulesOf(CMemoryBlockPoolAllocator::blockCapacity(block));
    uint8_t* run = static_cast<uint8_t*>(block) - Granule;
    // Poisoned while still taken: once free, another thread may take it.
    TUL_POOL_POISON(run, count * Granule);
    CSpinLockKeeper keeper(lock);
    mark(size_t(run - ReserveMemory) / Granule, count, false);
}

constinit CReserve Reserve;

} // namespace

constinit CMemoryBlockPoolAllocator::CPoolTable CMemoryBlockPoolAllocator::Pools;

namespace {

// The test hook of setRefusalHook.
std::atomic<bool (*)()> RefusalHook{nullptr};

// Bumped by releaseAll: a thread cache filled before it points into chunks
// that are gone and is dropped instead of used or flushed.
std::atomic<unsigned> PoolGeneration{1};

// The most blocks a thread keeps per size class: as many as fit in 8 KiB,
// and 2 to 64 of them; and where each class's addresses start in a thread's
// cache. Worked out once, so that no release divides.
struct CBinLimits {
    static constexpr size_t BinBytes = 8192;
    constexpr CBinLimits()
    {
        for (int i = 0; i < CMemoryBlockPoolAllocator::PoolCount; ++i) {
            const size_t blocks = BinBytes / ((size_t(i) + 1) * CMemoryBlockPool::Granularity);
            limits[i] = blocks < 2 ? 2 : blocks > 64 ? 64 : int(blocks);
            offsets[i] = totalSlots;
            totalSlots += limits[i];
        }
    }
    int limits[CMemoryBlockPoolAllocator::PoolCount] = {};
    int offsets[CMemoryBlockPoolAllocator::PoolCount] = {};
    int totalSlots = 0;
};
constexpr CBinLimits BinLimits;

// The calling thread's blocks, per size class: a stack of their addresses,
// the block released last on top; the blocks are poisoned while cached and
// not touched. Reached only through ThreadCache; the pop and push below are
// the lock-free paths, everything else runs on the paths that take a pool
// lock.
class CThreadBlockCache {
public:
    struct Bin {
        void** slots;
        int count;
        int limit;
    };

    // A cached block of the class, or null when the bin is empty or the
    // cache is stale.
    void* pop(int poolIndex)
    {
        Bin& bin = bins[poolIndex];
        if (bin.count == 0 || generation != PoolGeneration.load(std::memory_order_relaxed))
            return nullptr;
        void* block = bin.slots[--bin.count];
        TUL_POOL_UNPOISON(block, CMemoryBlockPoolAllocator::pool(poolIndex).getBlockSize());
        return block;
    }

    // Keeps the block unless the bin is full (or not set up yet). A stale
    // cache may take blocks here; they are dropped with it before any of its
    // blocks goes to a pool.
    bool push(int poolIndex, void* block)
    {
        Bin& bin = bins[poolIndex];
        if (bin.count >= bin.limit)
            return false;
        CMemoryBlockPoolAllocator::pool(poolIndex).poisonFree(block);
        bin.slots[bin.count++] = block;
        return true;
    }

    // An empty bin takes up to half its bound from the pool's free list under
    // one lock; the first of them is the pool's top block, handed out now.
    void* refill(int poolIndex)
    {
        makeCurrent();
        if (void* block = pop(poolIndex))
            return block;
        Bin& bin = bins[poolIndex];
        CMemoryBlockPool& pool = CMemoryBlockPoolAllocator::pool(poolIndex);
        const int taken = pool.popFreeBlocks(bin.slots, bin.limit / 2);
        if (taken == 0)
            return nullptr;
        bin.count = taken - 1;
        void* block = bin.slots[bin.count];
        TUL_POOL_UNPOISON(block, pool.getBlockSize());
        return block;
    }

    // A full bin gives its older half back before it takes this one.
    void pushOverflowing(int poolIndex, void* block)
    {
        makeCurrent();
        Bin& bin = bins[poolIndex];
        if (bin.count >= bin.limit)
            giveBack(poolIndex, bin.count / 2);
        push(poolIndex, block);
    }

    void flush()
    {
        makeCurrent();
        for (int i = 0; i < CMemoryBlockPoolAllocator::PoolCount; ++i)
            giveBack(i, bins[i].count);
    }

private:
    // Sets up the bins on first use, and empties a stale cache without
    // touching its blocks.
    void makeCurrent()
    {
        const unsigned now = PoolGeneration.load(std::memory_order_relaxed);
        if (generation == now)
            return;
        for (int i = 0; i < CMemoryBlockPoolAllocator::PoolCount; ++i)
            bins[i] = Bin{slots + BinLimits.offsets[i], 0, BinLimits.limits[i]};
        generation = now;
    }

    // Hands the oldest count blocks of a bin back to its pool under one lock,
    // in the order they were released.
    void giveBack(int poolIndex, int count)
    {
        if (count <= 0)
            return;
        Bin& bin = bins[poolIndex];
        CMemoryBlockPoolAllocator::pool(poolIndex).pushFreeBlocks(bin.slots, count);
        bin.count -= count;
        std::memmove(bin.slots, bin.slots + count, size_t(bin.count) * sizeof(void*));
    }

    Bin bins[CMemoryBlockPoolAllocator::PoolCount] = {};
    void* slots[BinLimits.totalSlots] = {};
    unsigned generation = 0;
};

// The calling thread's cache, or null before its first use and after the
// thread's end. Trivially destructible and in the initial-exec model, so the
// lock-free paths read it with one load relative to the thread pointer, also
// in a shared library (a few bytes of the static TLS reserve). The cache
// itself (some 20 KB) lives on the system heap: a library with initial-exec
// thread-locals has its whole thread-local block placed in the static TLS
// reserve when it is loaded with dlopen, and that reserve holds a few
// hundred bytes, not the cache.
__attribute__((tls_model("initial-exec"))) thread_local CThreadBlockCache* ThreadCache = nullptr;
// Set once the thread's cache has gone back: blocks released by code that
// runs later in the thread's exit go straight to the pools.
__attribute__((tls_model("initial-exec"))) thread_local bool ThreadCacheClosed = false;
// Requests made by the thread (getThreadAllocationCount).
__attribute__((tls_model("initial-exec"))) thread_local uint64_t ThreadAllocations = 0;
// Blocks released by the thread (getThreadReleaseCount).
__attribute__((tls_model("initial-exec"))) thread_local uint64_t ThreadReleases = 0;
// Bytes of the chunks that the thread has added to the pools
// (getThreadChunkBytes).
__attribute__((tls_model("initial-exec"))) thread_local uint64_t ThreadChunkBytes = 0;

// Gives a thread's cache back to the pools.
void endThreadCache(void* memory)
{
    ThreadCache = nullptr;
    ThreadCacheClosed = true;
    auto* cache = static_cast<CThreadBlockCache*>(memory);
    cache->flush();
    cache->~CThreadBlockCache();
    std::free(cache);
}

// Each thread's cache, given back as the thread ends: a thread-specific
// value, whose setting takes no memory, where a thread_local owner's first
// touch would register its destructor with the C++ runtime, which ends the
// process where no memory is left for that. The process's first thread,
// whose exit ends no such value, and a thread that unloads the library
// give theirs back as this goes.
class CThreadCacheEnds {
public:
    CThreadCacheEnds() : value(endThreadCache) {}
    ~CThreadCacheEnds()
    {
        if (ThreadCache)
            endThreadCache(ThreadCache);
    }
    CPlatformThreadValue value;
};

CThreadCacheEnds& threadCacheEnds()
{
    static CThreadCacheEnds ends;
    return ends;
}

// The thread's cache, set up on first use; null once the thread is ending
// (or when the system has no room for it: the pools serve directly).
CThreadBlockCache* threadCacheSlow()
{
    if (!ThreadCache && !ThreadCacheClosed)
        if (void* memory = std::calloc(1, sizeof(CThreadBlockCache))) {
            auto* cache = new (memory) CThreadBlockCache;
            if (threadCacheEnds().value.set(cache) == 0) {
                ThreadCache = cache;
            } else {
                cache->~CThreadBlockCache();
                std::free(memory);
            }
        }
    return ThreadCache;
}

} // namespace

uint64_t CMemoryBlockPoolAllocator::getThreadAllocationCount() { return ThreadAllocations; }

uint64_t CMemoryBlockPoolAllocator::getThreadReleaseCount() { return ThreadReleases; }

uint64_t CMemoryBlockPoolAllocator::getThreadChunkBytes() { return ThreadChunkBytes; }

void CMemoryBlockPoolAllocator::setRefusalHook(bool (*hook)()) { RefusalHook.store(hook); }

size_t CMemoryBlockPoolAllocator::getReserveBytesInUse() { return Reserve.bytesInUse(); }

CMemoryBlockPoolAllocator::CReserveScope::CReserveScope() { ++ThreadReserveScopes; }

CMemoryBlockPoolAllocator::CReserveScope::~CReserveScope() { --ThreadReserveScopes; }

void* CMemoryBlockPoolAllocator::allocmem(size_t n)
{
    ++ThreadAllocations;
    if (const auto hook = RefusalHook.load(std::memory_order_relaxed); hook && hook()) [[unlikely]]
        return allocateRefused(n);
    const size_t poolIndex = poolIndexFor(n);
    if (poolIndex >= PoolCount)
        return allocateLarge(n);
    if (CThreadBlockCache* cache = ThreadCache)
        if (void* block = cache->pop(int(poolIndex)))
            return block;
    return allocateMissed(int(poolIndex));
}

void* CMemoryBlockPoolAllocator::allocateMissed(int poolIndex)
{
    CMemoryBlockPool& target = Pools.pools[poolIndex];
    if (CThreadBlockCache* cache = threadCacheSlow()) {
        if (void* block = cache->refill(poolIndex))
            return block;
    } else if (void* block = target.popFree()) {
        return block;
    }
    if (void* block = target.allocateBlocks())
        return block;
    return allocateRefused(target.getBlockSize());
}

void* CMemoryBlockPoolAllocator::allocateRefused(size_t n)
{
    if (mayUseReserve())
        if (void* block = Reserve.take(n))
            return block;
    --ThreadAllocations;
    throw std::bad_alloc();
}

void CMemoryBlockPoolAllocator::freemem(void* p)
{
    if (!p)
        return;
    ++ThreadReleases;
    if (Reserve.holds(p)) [[unlikely]] {
        Reserve.give(p);
        return;
    }
    const uint8_t poolIndex = blockPoolIndex(p);
    if (poolIndex == LargeBlockMark)
        freeLarge(p);
    else if (CThreadBlockCache* cache = ThreadCache; !cache || !cache->push(poolIndex, p))
        releaseMissed(poolIndex, p);
}

void CMemoryBlockPoolAllocator::releaseMissed(int poolIndex, void* p)
{
    if (CThreadBlockCache* cache = threadCacheSlow())
        cache->pushOverflowing(poolIndex, p);
    else
        Pools.pools[poolIndex].pushFree(p);
}

void CMemoryBlockPoolAllocator::flushThreadCache()
{
    if (CThreadBlockCache* cache = ThreadCache)
        cache->flush();
}

void* CMemoryBlockPoolAllocator::allocateLarge(size_t n)
{
    auto* base = n < SIZE_MAX - LargeHeader - Alignment
                     ? static_cast<uint8_t*>(std::malloc(n + LargeHeader + Alignment - 1))
                     : nullptr;
    if (!base)
        return allocateRefused(n);
    auto* block = reinterpret_cast<uint8_t*>(alignUp(reinterpret_cast<uintptr_t>(base) + LargeHeader));
    uint8_t* header = block - LargeHeader;
    header[0] = static_cast<uint8_t>(header - base);
    markLarge(block, n);
    return block;
}

void CMemoryBlockPoolAllocator::freeLarge(void* p)
{
    uint8_t* header = static_cast<uint8_t*>(p) - LargeHeader;
    std::free(header - header[0]);
}

void* CMemoryBlockPool::popFree()
{
    void* block;
    if (popFreeBlocks(&block, 1) == 0)
        return nullptr;
    TUL_POOL_UNPOISON(block, blockSize);
    return block;
}

void CMemoryBlockPool::pushFreeBlocks(void* const* blocks, int count)
{
    CSpinLockKeeper keeper(freeLock);
    // The stack has room for every block carved. Blocks of chunks that
    // releaseAll gave back, released after it (which a correct program
    // never does), find none and are dropped.
    if (freeCount + uint32_t(count) > freeCapacity) [[unlikely]]
        return;
    std::memcpy(freeBlocks + freeCount, blocks, size_t(count) * sizeof(void*));
    freeCount += uint32_t(count);
}

bool CMemoryBlockPool::growFreeStack(int more)
{
    const uint32_t needed = carvedBlocks + uint32_t(more);
    if (needed <= freeCapacity)
        return true;
    const uint32_t capacity = needed < 32 ? 64 : 2 * needed;
    auto* larger = static_cast<void**>(std::malloc(capacity * sizeof(void*)));
    if (!larger)
        return false;
    void** smaller;
    {
        CSpinLockKeeper keeper(freeLock);
        if (freeCount > 0)
            std::memcpy(larger, freeBlocks, freeCount * sizeof(void*));
        smaller = std::exchange(freeBlocks, larger);
        freeCapacity = capacity;
    }
    std::free(smaller);
    return true;
}

int CMemoryBlockPool::popFreeBlocks(void** blocks, int count)
{
    CSpinLockKeeper keeper(freeLock);
    if (freeCount == 0)
        return takeFresh(blocks, count);
    const uint32_t taken = freeCount < uint32_t(count) ? freeCount : uint32_t(count);
    freeCount -= taken;
    std::memcpy(blocks, freeBlocks + freeCount, taken * sizeof(void*));
    return int(taken);
}

int CMemoryBlockPool::takeFresh(void** blocks, int count)
{
    const uint32_t taken = freshCount < uint32_t(count) ? freshCount : uint32_t(count);
    // The top block goes last, the others below it in address order; each
    // gets its pool index as it leaves the chunk.
    for (uint32_t i = 0; i < taken; ++i) {
        uint8_t* block = freshTop - (taken - 1 - i) * stride;
        block[-1] = index;
        blocks[i] = block;
    }
    freshTop -= taken * stride;
    freshCount -= taken;
    return int(taken);
}

void* CMemoryBlockPool::allocateBlocks()
{
    // While another thread grows this pool, take the first block it frees up.
    while (!growLock.tryLock()) {
        if (void* block = popFree())
            return block;
    }

    const int blockCount = blocksPerChunk;
    // A carved run is 16-byte aligned: the first block follows one gap in,
    // the last one ends with the run.
    const size_t chunkBytes = blockCount * stride;
    auto* chunk = growFreeStack(blockCount) ? static_cast<uint8_t*>(ChunkRegions.carve(chunkBytes)) : nullptr;
    if (!chunk) {
        growLock.unlock();
        return nullptr;
    }
    carvedBlocks += uint32_t(blockCount);
    ThreadChunkBytes += chunkBytes;

    uint8_t* first = chunk + BlockHeader;
    first[-1] = index;
    // The other blocks become the free list's untouched blocks, below any
    // released ones. Blocks another grower left untouched (a thread that got
    // the grow lock always adds a chunk) go on the stack of released blocks.
    if (blockCount > 1) {
        for (int i = 1; i < blockCount; ++i)
            poisonFree(first + i * stride);
        void* left[128];
        int leftCount;
        {
            CSpinLockKeeper keeper(freeLock);
            leftCount = takeFresh(left, int(freshCount));
            freshTop = first + (blockCount - 1) * stride;
            freshCount = uint32_t(blockCount - 1);
        }
        if (leftCount > 0)
            pushFreeBlocks(left, leftCount);
    }

    if (blocksPerChunk < maxChunkBlocks)
        blocksPerChunk *= 2;
    growLock.unlock();
    return first;
}

void CMemoryBlockPool::releaseChunks()
{
    // The chunks' memory goes back with the regions (releaseAll).
    CSpinLockKeeper keeper(growLock);
    CSpinLockKeeper freeKeeper(freeLock);
    std::free(freeBlocks);
    freeBlocks = nullptr;
    freeCount = 0;
    freeCapacity = 0;
    freshTop = nullptr;
    freshCount = 0;
    carvedBlocks = 0;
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
    ChunkRegions.releaseAll();
}

} // namespace tul
