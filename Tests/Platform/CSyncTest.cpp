/*
 * Checks the spin lock, the re-entrant lock with its scope keeper, and the event flags, using real
 * threads. The exclusion tests raise a plain counter from four threads at once, so an update lost
 * to a failing lock shows as a total that is too low.
 */
#include "Platform/Sync/CEventFlags.h"
#include "Platform/Sync/CSpinLock.h"
#include "Platform/Sync/CSyncObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs body on several threads at once and joins them.
template <typename Body>
void onThreads(int count, Body body)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(body);
    for (auto& thread : threads)
        thread.join();
}

} // namespace

TEST(CSpinLock, ExcludesOtherThreads)
{
    tul::CSpinLock spinLock;
    // Not atomic: only the lock keeps the increments apart, and 4 threads times 20000 rounds must
    // give 80000.
    long counter = 0;
    onThreads(4, [&] {
        for (int i = 0; i < 20000; ++i) {
            tul::CSpinLockKeeper keeper(spinLock);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 80000);

    EXPECT_TRUE(spinLock.tryLock());
    // The holder itself is refused too, so this lock is not re-entrant.
    EXPECT_FALSE(spinLock.tryLock());
    spinLock.unlock();
}

TEST(CSyncObject, IsReentrantAndExcludesOtherThreads)
{
    tul::CSyncObject sync;
    long counter = 0;
    onThreads(4, [&] {
        for (int i = 0; i < 5000; ++i) {
            tul::CSyncKeeper outer(sync);
            tul::CSyncKeeper inner(sync); // the same thread enters again
            ++counter;
        }
    });
    EXPECT_EQ(counter, 20000);
}

TEST(CSyncKeeper, LeavesTheRegionOnEveryWayOut)
{
    tul::CSyncObject sync;
    {
        tul::CSyncKeeper keeper(sync);
        EXPECT_TRUE(keeper.holds(sync));
        keeper.release();
        EXPECT_FALSE(keeper.holds(sync));
    }
    try {
        tul::CSyncKeeper keeper(sync);
        throw 1;
    } catch (int) {
    }
    bool freeElsewhere = false;
    // Asked from another thread, because a re-entrant lock would let this thread in even if a
    // keeper had left it held.
    std::thread([&] {
        freeElsewhere = sync.tryLock();
        if (freeElsewhere)
            sync.unlock();
    }).join();
    EXPECT_TRUE(freeElsewhere);
}

TEST(CEventFlags, WaitReturnsAllPendingFlagsAndClearsThem)
{
    tul::CEventFlags flags;
    flags.set(1);
    flags.set(2);
    EXPECT_EQ(flags.wait(), 3u);
    EXPECT_EQ(flags.waitFor(1ms), 0u);

    std::thread setter([&] { flags.set(4); });
    // Gives 4 whether the setter runs before or after the wait begins, since a set flag stays
    // pending.
    EXPECT_EQ(flags.wait(), 4u);
    setter.join();
}
