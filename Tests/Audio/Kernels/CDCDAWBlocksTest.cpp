// Sample blocks and schedules: handles, reference counts, the last-in
// first-out free list, and the refusals that replace overruns of the pools.

#include "Audio/Kernels/CDCDAWContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tul::test {
namespace {

// Drives the block and schedule pools of a CDCDAWContext through its calls and checks what they
// leave behind: handles, reference counts, storage and the refusal counter. A block starts with
// one reference for its caller, an accepted schedule argument adds one, and executeSchedule drops
// those again, so a block goes back to the free list when its last holder lets go. The tests that
// use the pool take blocks, allocate a schedule, set its arguments by position and execute it.
// Refusals add up within a test, so a later expectation includes the earlier ones.
class CDCDAWBlocks : public ::testing::Test {
protected:
    // Dereferences the result of getBlock unchecked, so the handle must name an entry of the
    // table, never NoBlock.
    int refCount(CDCDAWHandle handle) const { return context->getBlock(handle)->refCount; }

    // A schedule of copy from source into target, run at once.
    void copy(CDCDAWHandle target, CDCDAWHandle source, int length)
    {
        // The length counts samples, not bytes: 4 copies four doubles, which is 32 bytes. The
        // kernel writes argument 0 and reads argument 1.
        CDCDAWSchedule* schedule = context->allocSchedule(context->kernelCopy, length);
        // A failing ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_NE(schedule, nullptr);
        context->setScheduleArg(schedule, 0, target);
        context->setScheduleArg(schedule, 1, source);
        context->executeSchedule(schedule);
    }

    // GoogleTest builds a new fixture for each test, so handles start at 0 again and the refusal
    // count at zero, whatever ran before. The literal handles expected below depend on that.
    std::unique_ptr<CDCDAWContext> context = std::make_unique<CDCDAWContext>();
};

TEST_F(CDCDAWBlocks, ReleasedBlockIsHandedOutNextWithItsStorage)
{
    EXPECT_EQ(context->acquireBlock(64), 0u);
    const CDCDAWHandle second = context->acquireBlock(64);
    EXPECT_EQ(second, 1u);
    uint8_t* storage = context->getBlockData(second);
    context->releaseBlock(second);
    // Asking for 32 bytes finds the block released last, whose 64 bytes are enough, so both the
    // storage pointer and the capacity stay as they were.
    EXPECT_EQ(context->acquireBlock(32), 1u);
    EXPECT_EQ(context->getBlockData(1), storage);
    EXPECT_EQ(context->getBlock(1)->capacity, 64);
    EXPECT_EQ(context->getRefusalCount(), 0);
}

TEST_F(CDCDAWBlocks, StorageGrowsToExactlyTheSizeAskedAndNeverShrinks)
{
    const CDCDAWHandle block = context->acquireBlock(16);
    EXPECT_EQ(context->getBlock(block)->capacity, 16);
    context->releaseBlock(block);
    // The ASSERT pins the block: if another one came off the free list, the capacity checks would
    // compare the storage of two different blocks. Sizes 16, 24 and 8 in turn leave capacities 16,
    // 24 and 24.
    ASSERT_EQ(context->acquireBlock(24), block);
    EXPECT_EQ(context->getBlock(block)->capacity, 24);
    std::memset(context->getBlockData(block), 0, 24); // the whole storage is there
    context->releaseBlock(block);
    ASSERT_EQ(context->acquireBlock(8), block);
    EXPECT_EQ(context->getBlock(block)->capacity, 24);
}

TEST_F(CDCDAWBlocks, HandleCarriesAByteOffset)
{
    const CDCDAWHandle block = context->acquireBlock(10 * 8);
    // The byte offset sits above the low 12 bits of the handle. 5 << 15 equals 40 << 12, so the
    // sum moves five doubles, or 40 bytes, into the block while the index bits stay unchanged.
    EXPECT_EQ(context->getBlockData(block + (5u << 15)), context->getBlockData(block) + 40);
    // The offset field read signed: adding -8 (0xFFFF8 in 20 bits) steps
    // one double back.
    EXPECT_EQ(context->getBlockData(block + (5u << 15) + (0xFFFF8u << 12)), context->getBlockData(block) + 32);
    EXPECT_EQ(context->getBlockData(NoBlock), nullptr);
}

TEST_F(CDCDAWBlocks, ScheduleHoldsOneReferenceForTheCallOnly)
{
    const CDCDAWHandle source = context->acquireBlock(4 * 8);
    const CDCDAWHandle target = context->acquireBlock(4 * 8);
    const double samples[] = {1, 2, 3, 4};
    std::memcpy(context->getBlockData(source), samples, sizeof samples);

    copy(target, source, 4);
    EXPECT_EQ(std::memcmp(context->getBlockData(target), samples, sizeof samples), 0);
    // Back to the caller's own reference: the schedule took one on each argument and gave it up
    // when the call ended.
    EXPECT_EQ(refCount(source), 1);
    EXPECT_EQ(refCount(target), 1);

    // A block whose caller let go while the schedule held it is free once
    // the schedule ends; the arguments go from the last to the first, so the
    // first argument ends at the head of the free list.
    CDCDAWSchedule* schedule = context->allocSchedule(context->kernelCopy, 4);
    context->setScheduleArg(schedule, 0, target);
    context->setScheduleArg(schedule, 1, source);
    // The count goes from 2 to 1 here, not to 0, so the block stays off the free list and the
    // kernel can still use it.
    context->releaseBlock(target);
    context->releaseBlock(source);
    EXPECT_EQ(refCount(target), 1);
    context->executeSchedule(schedule);
    EXPECT_EQ(context->acquireBlock(8), target);
    EXPECT_EQ(context->acquireBlock(8), source);
    EXPECT_EQ(context->getRefusalCount(), 0);
}

TEST_F(CDCDAWBlocks, EveryBlockTakenRefusesTheNextAndRecovers)
{
    std::vector<CDCDAWHandle> taken;
    // BlockCount is 2048, so the handles run from 0 to 2047 and the pool is then empty.
    for (int count = 0; count < CDCDAWContext::BlockCount; ++count)
        taken.push_back(context->acquireBlock(8));
    EXPECT_EQ(taken.back(), 2047u);
    EXPECT_EQ(context->acquireBlock(8), NoBlock);
    EXPECT_EQ(context->getRefusalCount(), 1);

    context->releaseBlock(taken[7]);
    EXPECT_EQ(context->acquireBlock(8), taken[7]);
    // Block 7 was taken again under the same handle, so this loop still releases each block once.
    // The last one released, 2047, becomes the head of the free list and is the next to go out.
    for (CDCDAWHandle handle : taken)
        context->releaseBlock(handle);
    EXPECT_EQ(context->acquireBlock(8), taken.back());
    EXPECT_EQ(context->getRefusalCount(), 1);
}

TEST_F(CDCDAWBlocks, NoBlockAndNoScheduleAreRefusedAndCounted)
{
    context->addBlockRef(NoBlock);
    context->releaseBlock(NoBlock);
    context->releaseBlock(2048); // an index beyond the table
    EXPECT_EQ(context->acquireBlock(-8), NoBlock);
    EXPECT_EQ(context->allocSchedule(-1, 8), nullptr);
    // Construction fills the indices 0 to 102, which makes 103 the first one without a kernel.
    EXPECT_EQ(context->allocSchedule(103, 8), nullptr); // never registered
    context->setScheduleArg(nullptr, 0, 0);
    context->executeSchedule(nullptr);
    // One refusal for each of the eight calls above; none of them is fatal.
    EXPECT_EQ(context->getRefusalCount(), 8);

    // The free list is as construction left it.
    EXPECT_EQ(context->acquireBlock(8), 0u);
    // Had one of the refused releases put an entry on the free list, these two calls would not
    // return 0 and 1.
    EXPECT_EQ(context->acquireBlock(8), 1u);
}

TEST_F(CDCDAWBlocks, ScheduleMissingAnArgumentRunsNoKernelButReleasesWhatItHolds)
{
    const CDCDAWHandle target = context->acquireBlock(8);
    *reinterpret_cast<double*>(context->getBlockData(target)) = 5.0;

    CDCDAWSchedule* schedule = context->allocSchedule(context->kernelCopy, 1);
    context->setScheduleArg(schedule, 0, target);
    context->setScheduleArg(schedule, 1, NoBlock);
    context->setScheduleArg(schedule, 2, target); // copy takes two arguments
    // Argument 1 was never accepted, so the kernel is skipped and the target keeps 5.0. The
    // reference held through argument 0 is dropped all the same, otherwise the block could never
    // become free.
    context->executeSchedule(schedule);
    EXPECT_EQ(*reinterpret_cast<double*>(context->getBlockData(target)), 5.0);
    EXPECT_EQ(refCount(target), 1);
    // One each for the NoBlock argument, the argument past the kernel's two, and the run itself.
    EXPECT_EQ(context->getRefusalCount(), 3);

    // A schedule already ended is not ended twice.
    context->executeSchedule(schedule);
    // The repeated call adds one refusal and leaves the count of references alone; dropping the
    // target's reference again would free a block that the test still owns.
    EXPECT_EQ(context->getRefusalCount(), 4);
    EXPECT_EQ(refCount(target), 1);
}

// The direct call runs a kernel exactly when the pooled schedule would and
// counts the same refusals, taking no references and no schedule.
TEST_F(CDCDAWBlocks, DirectCallRefusesAndRunsAsThePooledScheduleWould)
{
    const CDCDAWHandle source = context->acquireBlock(8);
    const CDCDAWHandle target = context->acquireBlock(8);
    *reinterpret_cast<double*>(context->getBlockData(source)) = 7.0;
    struct CCase {
        const char* name;
        int kernel; // -2: the copy kernel
        std::vector<CDCDAWHandle> arguments;
        bool runs;
    } cases[] = {
        {"complete", -2, {target, source}, true},
        {"an argument beyond the kernel's", -2, {target, source, source}, true},
        {"an argument missing", -2, {target}, false},
        {"no block", -2, {target, NoBlock}, false},
        {"an index beyond the table", -2, {target, 2048}, false},
        {"a kernel never registered", 103, {target, source}, false},
        {"a negative kernel", -1, {target, source}, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // -2 is the marker because -1 is itself one of the cases and must reach the context
        // unchanged.
        const int kernel = c.kernel == -2 ? context->kernelCopy : c.kernel;
        // The pooled way first, on a fresh target value.
        *reinterpret_cast<double*>(context->getBlockData(target)) = 1.0;
        const int refusalsBefore = context->getRefusalCount();
        // For an unregistered kernel there is no schedule, so no argument is set and the refused
        // allocation is all that the pooled way counts.
        if (CDCDAWSchedule* schedule = context->allocSchedule(kernel, 1)) {
            for (size_t i = 0; i < c.arguments.size(); ++i)
                context->setScheduleArg(schedule, int(i), c.arguments[i]);
            context->executeSchedule(schedule);
        }
        const int pooledRefusals = context->getRefusalCount() - refusalsBefore;
        // The target was reset to 1.0, so 7.0 can only come from a copy made in this round.
        EXPECT_EQ(*reinterpret_cast<double*>(context->getBlockData(target)), c.runs ? 7.0 : 1.0);

        *reinterpret_cast<double*>(context->getBlockData(target)) = 1.0;
        context->runNow(kernel, 1, 0.0, c.arguments.data(), int(c.arguments.size()));
        // The left side is what the direct call alone added, since the pooled share is subtracted
        // along with the starting count.
        EXPECT_EQ(context->getRefusalCount() - refusalsBefore - pooledRefusals, pooledRefusals);
        EXPECT_EQ(*reinterpret_cast<double*>(context->getBlockData(target)), c.runs ? 7.0 : 1.0);
        EXPECT_EQ(refCount(source), 1);
        EXPECT_EQ(refCount(target), 1);
    }
}

TEST_F(CDCDAWBlocks, SettingAnArgumentAgainDropsTheReferenceItHeld)
{
    const CDCDAWHandle first = context->acquireBlock(8);
    const CDCDAWHandle second = context->acquireBlock(8);
    CDCDAWSchedule* schedule = context->allocSchedule(context->kernelFill0, 1);
    context->setScheduleArg(schedule, 0, first);
    context->setScheduleArg(schedule, 0, second);
    // The schedule let go of the first block when the second took its place, leaving the caller's
    // reference; the second has the caller's and the schedule's.
    EXPECT_EQ(refCount(first), 1);
    EXPECT_EQ(refCount(second), 2);
    context->executeSchedule(schedule);
    EXPECT_EQ(refCount(second), 1);
    EXPECT_EQ(*reinterpret_cast<double*>(context->getBlockData(second)), 0.0);
}

TEST_F(CDCDAWBlocks, EveryScheduleTakenRefusesTheNextAndRecovers)
{
    std::vector<CDCDAWSchedule*> taken;
    for (int count = 0; count < CDCDAWContext::ScheduleCount; ++count)
        taken.push_back(context->allocSchedule(context->kernelFill0, 0));
    // The pool has no schedule left, so the call returns null and counts one refusal, without
    // waiting for a schedule to be executed.
    EXPECT_EQ(context->allocSchedule(context->kernelFill0, 0), nullptr);
    EXPECT_EQ(context->getRefusalCount(), 1);

    const CDCDAWHandle block = context->acquireBlock(8);
    for (CDCDAWSchedule* schedule : taken) {
        // Executing with the argument unset would count a refusal for each schedule and spoil the
        // final count of 1. With a length of 0 the kernel has no samples to fill, yet the
        // references are still taken and dropped.
        context->setScheduleArg(schedule, 0, block);
        context->executeSchedule(schedule);
    }
    EXPECT_EQ(refCount(block), 1);
    // The pool is last-in first-out as well.
    EXPECT_EQ(context->allocSchedule(context->kernelFill0, 0), taken.back());
    EXPECT_EQ(context->getRefusalCount(), 1);
}

// Released schedules go out before the untouched ones, which follow in
// table order after them.
TEST_F(CDCDAWBlocks, ReleasedScheduleIsTakenBeforeUntouchedOnes)
{
    const CDCDAWHandle block = context->acquireBlock(8);
    CDCDAWSchedule* first = context->allocSchedule(context->kernelFill0, 0);
    CDCDAWSchedule* second = context->allocSchedule(context->kernelFill0, 0);
    EXPECT_EQ(second, first + 1);
    context->setScheduleArg(first, 0, block);
    context->executeSchedule(first);
    EXPECT_EQ(context->allocSchedule(context->kernelFill0, 0), first);
    // With the released schedule gone again, the next is the third entry of the table, right after
    // the second.
    EXPECT_EQ(context->allocSchedule(context->kernelFill0, 0), second + 1);
    EXPECT_EQ(context->getRefusalCount(), 0);
}

TEST_F(CDCDAWBlocks, WaitForCompletionReturnsAtOnceWithoutWorkers)
{
    EXPECT_EQ(context->getWorkerCount(), 0);
    const CDCDAWHandle block = context->acquireBlock(8);
    context->waitForCompletion();
    // Waiting releases nothing that a caller holds: block 0 keeps its reference, and the next
    // block taken is 1.
    EXPECT_EQ(refCount(block), 1);
    EXPECT_EQ(context->acquireBlock(8), 1u);
}

} // namespace
} // namespace tul::test
