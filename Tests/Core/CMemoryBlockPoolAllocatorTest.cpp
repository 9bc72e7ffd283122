#include "Core/CCheckedObject.h"
#include "Core/CMemoryBlockPoolAllocator.h"
#include "Platform/Memory/CPageRegion.h"
#include "AllocationTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

using tul::CMemoryBlockPool;
using tul::CMemoryBlockPoolAllocator;

namespace {

int poolOf(const void* p) { return CMemoryBlockPoolAllocator::blockPoolIndex(p); }

} // namespace

TEST(CMemoryBlockPoolAllocator, RequestSizesMapToSizeClasses)
{
    struct Case {
        size_t request;
        int pool;
    };
    // Pool i serves (i + 1) * 16 bytes; 0 bytes share pool 0; past 4080 bytes
    // the block comes from the system heap.
    const Case cases[] = {
        {0, 0}, {1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {2032, 126}, {2048, 127}, {4080, 254}, {4081, 255},
    };
    for (const Case& c : cases) {
        void* p = tul::allocmem(c.request);
        EXPECT_EQ(poolOf(p), c.pool) << c.request << " bytes";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.request << " bytes";
        std::memset(p, 0xAB, c.request);
        tul::freemem(p);
    }
}

TEST(CMemoryBlockPoolAllocator, ReleasedBlockIsHandedOutNext)
{
    void* first = tul::allocmem(200);
    tul::freemem(first);
    void* second = tul::allocmem(193); // same 208-byte class
    EXPECT_EQ(first, second);
    tul::freemem(second);
}

TEST(CMemoryBlockPoolAllocator, ChunksDoubleUpToTheMaximum)
{
    // A pool of its own, set up as the process-wide one of the 3008-byte
    // class: that one has served whatever ran before in the process. A
    // request takes a free block first and adds a chunk when there is none,
    // as the allocator does.
    const size_t size = 3000;
    const int index = int(CMemoryBlockPoolAllocator::poolIndexFor(size));
    CMemoryBlockPool pool;
    pool.setup(uint8_t(index));
    ASSERT_EQ(pool.getBlockSize(), 3008u);
    ASSERT_EQ(pool.getBlocksPerChunk(), 1);
    EXPECT_EQ(pool.getMaxChunkBlocks(), 64);
    auto request = [&pool] {
        void* block = pool.popFree();
        return static_cast<char*>(block ? block : pool.allocateBlocks());
    };

    // First request: a chunk of one block. Second: a chunk of two, the second
    // of which stays on the free list and serves the third request.
    std::vector<char*> blocks;
    blocks.push_back(request());
    EXPECT_EQ(pool.getBlocksPerChunk(), 2);
    blocks.push_back(request());
    EXPECT_EQ(pool.getBlocksPerChunk(), 4);
    blocks.push_back(request());
    EXPECT_EQ(pool.getBlocksPerChunk(), 4);
    EXPECT_EQ(blocks[2] - blocks[1], ptrdiff_t(size_t(3008) + 16)); // neighbours at the stride

    for (int i = 0; i < 300; ++i)
        blocks.push_back(request());
    EXPECT_EQ(pool.getBlocksPerChunk(), 64);
    EXPECT_EQ(std::set<char*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (char* p : blocks)
        EXPECT_EQ(poolOf(p), index);
    pool.releaseChunks();
}

TEST(CMemoryBlockPoolAllocator, ReallocCopiesTheSmallerOfCapacityAndNewSize)
{
    // 20 bytes come from the 32-byte class: all 32 bytes move along.
    auto* small = static_cast<unsigned char*>(tul::allocmem(20));
    for (int i = 0; i < 32; ++i)
        small[i] = static_cast<unsigned char>(i);
    auto* grown = static_cast<unsigned char*>(tul::reallocmem(small, 100));
    EXPECT_NE(grown, small);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(grown[i], i);

    // Shrinking still moves the block and copies only the new size.
    auto* shrunk = static_cast<unsigned char*>(tul::reallocmem(grown, 8));
    EXPECT_EQ(poolOf(shrunk), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shrunk[i], i);
    tul::freemem(shrunk);

    // A large block copies its stored size, not more.
    auto* large = static_cast<unsigned char*>(tul::allocmem(5000));
    std::memset(large, 7, 5000);
    EXPECT_EQ(CMemoryBlockPoolAllocator::blockCapacity(large), 5000u);
    auto* larger = static_cast<unsigned char*>(tul::reallocmem(large, 9000));
    EXPECT_EQ(larger[4999], 7);
    tul::freemem(larger);

    void* fresh = tul::reallocmem(nullptr, 40);
    EXPECT_EQ(poolOf(fresh), 2);
    tul::freemem(fresh);
    tul::freemem(nullptr);
}

TEST(CMemoryBlockPoolAllocator, ThreadsShareThePoolsSafely)
{
    // Each thread allocates, reallocates and releases random sizes from 0 to
    // 8192 bytes, filling every block with a pattern of its own: a block
    // handed out twice, or a copy that lost bytes, shows up as a broken
    // pattern.
    constexpr int ThreadCount = 8;
    constexpr int Rounds = 4000;
    std::atomic<int> broken{0};
    std::atomic<int> misaligned{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([t, &broken, &misaligned] {
            struct Held {
                unsigned char* block;
                size_t size;
                unsigned char mark;
            };
            std::vector<Held> held;
            uint32_t random = 12345u + 7919u * t;
            auto next = [&random] { return random = random * 1664525u + 1013904223u; };
            auto intact = [](const Held& h) {
                for (size_t i = 0; i < h.size; ++i)
                    if (h.block[i] != h.mark)
                        return false;
                return true;
            };
            for (int round = 0; round < Rounds; ++round) {
                const uint32_t action = next() % 4;
                if (action < 2 || held.empty()) {
                    Held h{nullptr, (next() >> 8) % 8193, static_cast<unsigned char>(next() >> 24)};
                    h.block = static_cast<unsigned char*>(tul::allocmem(h.size));
                    std::memset(h.block, h.mark, h.size);
                    held.push_back(h);
                } else {
                    Held& h = held[next() % held.size()];
                    if (!intact(h))
                        ++broken;
                    if (action == 2) {
                        const size_t size = (next() >> 8) % 8193;
                        h.block = static_cast<unsigned char*>(tul::reallocmem(h.block, size));
                        if (size > h.size)
                            std::memset(h.block + h.size, h.mark, size - h.size);
                        h.size = size;
                    } else {
                        tul::freemem(h.block);
                        h = held.back();
                        held.pop_back();
                        continue;
                    }
                }
                if (reinterpret_cast<uintptr_t>(held.back().block) % 16 != 0)
                    ++misaligned;
            }
            for (Held& h : held) {
                if (!intact(h))
                    ++broken;
                tul::freemem(h.block);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(misaligned.load(), 0);
}

namespace {
struct Tracked : tul::CCheckedObject {
    int payload[10] = {};
};
} // namespace

TEST(CCheckedObject, LivesInTheBlockPool)
{
    auto* object = new Tracked;
    EXPECT_EQ(poolOf(object), int((sizeof(Tracked) + 15) / 16) - 1);
    delete object;
}

TEST(CMemoryBlockPoolAllocator, BlocksReleasedOnAnEndedThreadServeOtherThreads)
{
    // The thread's cache keeps only 2 blocks of this size and hands the
    // others back at once. This thread's cache may hold blocks of the class
    // from earlier tests: they go back to the pool first, where the other
    // thread takes them before any others.
    const size_t size = 3500;
    CMemoryBlockPoolAllocator::flushThreadCache();
    std::set<void*> released;
    std::thread([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i)
            blocks.push_back(tul::allocmem(size));
        for (void* p : blocks) {
            released.insert(p);
            tul::freemem(p);
        }
    }).join();

    // The ended thread handed the rest of its cache back too; released blocks
    // sit in front of the pool's free list (ahead of the spare blocks that the
    // pool's growth left there), so this thread gets exactly those 8.
    std::vector<void*> reused;
    for (int i = 0; i < 8; ++i)
        reused.push_back(tul::allocmem(size));
    for (void* p : reused) {
        EXPECT_EQ(released.count(p), 1u);
        tul::freemem(p);
    }
    CMemoryBlockPoolAllocator::flushThreadCache();
}

namespace {

// A block filled with a mark of its own, so that a block handed out twice or
// changed while another thread held it shows up as a broken pattern.
struct MarkedBlock {
    unsigned char* block;
    size_t size;
    unsigned char mark;

    static MarkedBlock allocate(size_t size, unsigned char mark)
    {
        MarkedBlock marked{static_cast<unsigned char*>(tul::allocmem(size)), size, mark};
        std::memset(marked.block, mark, size);
        return marked;
    }
    bool intact() const
    {
        for (size_t i = 0; i < size; ++i)
            if (block[i] != mark)
                return false;
        return true;
    }
};

} // namespace

namespace {

// Eight threads take blocks of size(thread, i) bytes for i below
// blocksPerBurst, each marked, then check and free them all, bursts times at
// once; returns how many blocks were found changed.
template <typename Size>
int countBrokenBlocksOfBursts(int blocksPerBurst, int bursts, Size size)
{
    constexpr int ThreadCount = 8;
    std::atomic<int> broken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([=, &broken] {
            std::vector<MarkedBlock> blocks;
            for (int burst = 0; burst < bursts; ++burst) {
                for (int i = 0; i < blocksPerBurst; ++i)
                    blocks.push_back(MarkedBlock::allocate(size(t, i), static_cast<unsigned char>(t * 31 + i)));
                for (const MarkedBlock& marked : blocks) {
                    if (!marked.intact())
                        ++broken;
                    tul::freemem(marked.block);
                }
                blocks.clear();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    return broken.load();
}

} // namespace

TEST(CMemoryBlockPoolAllocator, BurstsOnEightThreadsGetDistinctBlocks)
{
    // Every thread takes many blocks of a few shared size classes at once,
    // then frees them all, several times: the thread caches refill from and
    // give back to the same pools while the pools grow.
    EXPECT_EQ(countBrokenBlocksOfBursts(3000, 3, [](int, int i) { return 16 + size_t(i % 5) * 48; }), 0);
}

TEST(CMemoryBlockPoolAllocator, PoolsGrowingAtOnceAcrossRegionsGetDistinctBlocks)
{
    // Chunks are carved from regions of 2 MiB: eight threads grow pools of
    // large classes of their own at once, to 64-block chunks of up to 256 KiB
    // and many regions in all, so that chunks are carved while other threads
    // start new regions. Thread t takes the classes t, t + 8, t + 16 and
    // t + 24 steps of 48 bytes above 2048, which no other thread takes.
    EXPECT_EQ(countBrokenBlocksOfBursts(600, 1, [](int t, int i) { return 2048 + size_t((t + 8 * (i % 4)) * 48); }),
              0);
}

TEST(CMemoryBlockPoolAllocator, BlocksFreedOnAnotherThreadStayIntact)
{
    // Two producer threads hand blocks to two consumer threads, which check
    // and free them: blocks released on one thread pile up in its cache, go
    // back to the pool in batches and are taken again by the producers.
    constexpr int PairCount = 2;
    constexpr int BlocksPerProducer = 20000;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<MarkedBlock> queue;
    std::atomic<int> broken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < PairCount; ++p) {
        threads.emplace_back([p, &queueLock, &queued, &queue] {
            for (int i = 0; i < BlocksPerProducer; ++i) {
                const size_t size = i % 3 == 0 ? 64 : 48 + size_t(i % 7) * 16;
                MarkedBlock marked = MarkedBlock::allocate(size, static_cast<unsigned char>(p * 101 + i));
                std::lock_guard<std::mutex> keeper(queueLock);
                queue.push_back(marked);
                queued.notify_one();
            }
        });
        threads.emplace_back([&queueLock, &queued, &queue, &broken] {
            for (int i = 0; i < BlocksPerProducer; ++i) {
                std::unique_lock<std::mutex> keeper(queueLock);
                queued.wait(keeper, [&queue] { return !queue.empty(); });
                const MarkedBlock marked = queue.front();
                queue.pop_front();
                keeper.unlock();
                if (!marked.intact())
                    ++broken;
                tul::freemem(marked.block);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(broken.load(), 0);
}

// Once the system has no region left, a request that needs a new chunk
// throws std::bad_alloc, and the pool it was for still serves later
// requests; a thread in a CReserveScope, or one unwinding an exception, gets
// a block of the reserve, which goes back to the reserve when released: the
// pool's requests out of the scope are refused still, where a chunk carved
// from the reserve fed the pool's free list.
TEST(CMemoryBlockPoolAllocator, WithoutRegionsOnlyTheReserveScopeAndUnwindingGetBlocks)
{
    std::vector<void*> blocks;
    // Every block of the class that the pools hold or can carve, until a
    // request fails; a region is 2 MiB, so a few tens of thousands at most.
    auto takeUntilRefused = [&blocks](size_t size) {
        for (int i = 0; i < 1000000; ++i) {
            try {
                blocks.push_back(tul::allocmem(size));
            } catch (const std::bad_alloc&) {
                return true;
            }
        }
        return false;
    };
    tul::CPageRegion::setRefusalHook([] { return true; });
    // Two small classes (128 and 224 bytes a block).
    ASSERT_TRUE(takeUntilRefused(100));
    {
        const CMemoryBlockPoolAllocator::CReserveScope reserve;
        void* reserved = tul::allocmem(100);
        EXPECT_EQ(CMemoryBlockPoolAllocator::getReserveBytesInUse(), 16u + 112u);
        tul::freemem(reserved);
        EXPECT_EQ(CMemoryBlockPoolAllocator::getReserveBytesInUse(), 0u);
    }
    EXPECT_THROW(tul::allocmem(100), std::bad_alloc);
    ASSERT_TRUE(takeUntilRefused(200));
    struct CAllocatesOnUnwind {
        std::vector<void*>& blocks;
        ~CAllocatesOnUnwind() { blocks.push_back(tul::allocmem(200)); }
    };
    const size_t before = blocks.size();
    try {
        const CAllocatesOnUnwind probe{blocks};
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(blocks.size(), before + 1);
    tul::CPageRegion::setRefusalHook(nullptr);

    blocks.push_back(tul::allocmem(100));
    for (void* block : blocks)
        tul::freemem(block);
    EXPECT_EQ(CMemoryBlockPoolAllocator::getReserveBytesInUse(), 0u);
}

// With the system refusing every request, a thread in a CReserveScope gets
// blocks of the reserve of every size, pool-sized and large, each with its
// whole capacity, until the reserve has no run left that fits; released,
// they all go back, and the reserve serves the same requests again.
TEST(CMemoryBlockPoolAllocator, TheReserveServesEverySizeAndTakesEveryBlockBack)
{
    // A pool block of each end of the classes and large blocks: with its
    // 16-byte header each takes 32, 112 + 16, 4096, 5008 + 16 and 30016
    // bytes, 39296 a round, so that the seventh round's last does not fit in
    // 256 KiB: 34 blocks.
    const size_t sizes[] = {16, 100, 4080, 5000, 30000};
    const auto takeAll = [&sizes](std::vector<void*>& blocks) {
        const CMemoryBlockPoolAllocator::CReserveScope reserve;
        for (size_t i = 0;; ++i) {
            const size_t size = sizes[i % std::size(sizes)];
            try {
                blocks.push_back(tul::allocmem(size));
            } catch (const std::bad_alloc&) {
                return;
            }
            EXPECT_GE(CMemoryBlockPoolAllocator::blockCapacity(blocks.back()), size);
            std::memset(blocks.back(), int(i), size);
        }
    };
    CMemoryBlockPoolAllocator::setRefusalHook([] { return true; });
    EXPECT_THROW(tul::allocmem(100), std::bad_alloc);
    EXPECT_THROW(tul::allocmem(30000), std::bad_alloc);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<void*> blocks;
        takeAll(blocks);
        EXPECT_EQ(blocks.size(), 34u);
        EXPECT_GT(CMemoryBlockPoolAllocator::getReserveBytesInUse(), CMemoryBlockPoolAllocator::ReserveBytes - 30016);
        for (void* block : blocks)
            tul::freemem(block);
        EXPECT_EQ(CMemoryBlockPoolAllocator::getReserveBytesInUse(), 0u);
    }
    CMemoryBlockPoolAllocator::setRefusalHook(nullptr);
}

// A release asks the system for nothing, so that blocks released while
// memory is short all go back on their pool's list: the pool's stack of
// free blocks holds room for every block it carved, where it grew as
// blocks came back and, without memory for that, left them off the list.
TEST(CMemoryBlockPoolAllocator, AReleaseAllocatesNothing)
{
    if (!tul::test::canCountAllocatedBytes())
        GTEST_SKIP() << "counts the system heap's requests through the address sanitizer's hooks";
    // 4000 blocks of 2992 bytes: more than the class's stack held before.
    std::vector<void*> blocks(4000);
    for (void*& block : blocks)
        block = tul::allocmem(2990);
    tul::test::startCountingAllocatedBytes();
    for (void* block : blocks)
        tul::freemem(block);
    CMemoryBlockPoolAllocator::flushThreadCache();
    EXPECT_EQ(tul::test::stopCountingAllocatedBytes(), 0u);
}
