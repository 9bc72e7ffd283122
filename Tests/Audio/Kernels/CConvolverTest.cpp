// The partitioned convolver against a direct convolution in long double,
// its plans, its independence of the call sizes, priming, the engine
// hand-over and the process-wide slots of balanced levels.
//
// Priming makes a level start as if its input had always been the first
// input sample x0, so the reference convolution extends the input into the
// past with x0.

#include "Audio/Kernels/CConvolver.h"
#include "Audio/Kernels/CConvolverEngine.h"
#include "Audio/Kernels/CDCDAWBlockList.h"
#include "Audio/Kernels/KernelCalls.h"
#include "Core/CMemoryBlockPoolAllocator.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// y[t] = sum_j h[j] x[t - delay - j], x before 0 being x[0].
double primedConvolution(const std::vector<double>& input, const std::vector<double>& response, int delay, int t)
{
    long double sum = 0;
    for (size_t j = 0; j < response.size(); ++j) {
        const long long index = static_cast<long long>(t) - delay - static_cast<long long>(j);
        sum += static_cast<long double>(response[j]) * input[index < 0 ? 0 : index];
    }
    return static_cast<double>(sum);
}

// Call sizes of one run: all remaining samples go in calls of the sizes the
// generator gives.
using CCallSizes = std::function<int()>;

class CConvolverTest : public CContextTest {
protected:

    // The response as a list of pieces of at most pieceLength samples.
    void fillResponse(CDCDAWBlockList& list, const std::vector<double>& response, int pieceLength = 10000)
    {
        for (size_t start = 0; start < response.size(); start += pieceLength) {
            const size_t end = std::min(response.size(), start + pieceLength);
            const CDCDAWHandle block = blockOf(std::vector<double>(response.begin() + start, response.begin() + end));
            list.append(context.get(), block, static_cast<int>(end - start));
            context->releaseBlock(block);
        }
    }

    // The engine's output for input, driven in calls of the given sizes.
    std::vector<double> drive(CConvolverEngine& engine, const std::vector<double>& input, const CCallSizes& sizes)
    {
        const int total = static_cast<int>(input.size());
        const CDCDAWHandle in = blockOf(input);
        const CDCDAWHandle out = blockOf(std::vector<double>(total, 1e300));
        for (int done = 0; done < total;) {
            const int n = std::min(sizes(), total - done);
            engine.process(offsetHandle(in, done), offsetHandle(out, done), n);
            done += n;
        }
        std::vector<double> output(samples(out), samples(out) + total);
        context->releaseBlock(in);
        context->releaseBlock(out);
        return output;
    }

    // The plan as "size x count" texts.
    static std::vector<std::string> planOf(const CConvolverEngine& engine)
    {
        std::vector<std::string> levels;
        for (int i = 0; i < engine.getLevelCount(); ++i) {
            const CConvolverLevel& level = engine.getLevel(i);
            levels.push_back(std::to_string(1 << level.getSizeExponent()) + " x " +
                             std::to_string(level.getPartitionCount()));
        }
        return levels;
    }

    void expectEveryBlockFree() { EXPECT_EQ(blocksInUse(), 0); }
};

TEST_F(CConvolverTest, PlansFollowTheCostTable)
{
    struct CCase {
        int blockLength;
        bool isSynchronous;
        int responseLength;
        std::vector<std::string> plan;
    };
    const CCase cases[] = {
        {128, true, 100, {"128 x 1"}},
        {128, true, 128, {"128 x 1"}},
        {128, true, 129, {"128 x 2"}},
        {128, true, 384, {"128 x 3"}},
        {128, true, 385, {"128 x 4"}},
        {128, true, 2000, {"128 x 3", "512 x 4"}},
        {128, true, 48000, {"128 x 3", "512 x 3", "2048 x 3", "8192 x 5"}},
        {1024, true, 48000, {"1024 x 7", "8192 x 5"}},
        {8192, true, 200000, {"8192 x 1", "16384 x 12"}},
        {128, false, 48000, {"64 x 2", "128 x 6", "512 x 6", "2048 x 6", "8192 x 4"}},
        // A balanced level of 16384 samples takes its slot in the table's
        // row for size exponent 14.
        {16384, false, 100000, {"8192 x 2", "16384 x 6"}},
        {128, true, 1, {"128 x 1"}},
        {128, true, 0, {}},
        // Block lengths outside the cost table give no levels.
        {16, true, 1000, {}},
        {16385, true, 1000, {}},
        {32, false, 1000, {}},
        {17, true, 40, {"32 x 2"}},
        {33, false, 40, {"32 x 2"}},
    };
    for (const CCase& entry : cases) {
        CDCDAWBlockList response;
        fillResponse(response, std::vector<double>(entry.responseLength, 0.5), 65536);
        const CConvolverEngine engine(context.get(), entry.blockLength, entry.isSynchronous, response);
        EXPECT_EQ(planOf(engine), entry.plan) << "block length " << entry.blockLength << ", "
                                               << (entry.isSynchronous ? "synchronous" : "balanced") << ", "
                                               << entry.responseLength << " samples";
    }
    expectEveryBlockFree();
}

// A random 48000-sample response at block length 128: the direct
// convolution 128 samples later, the first 128 samples being x0 times the
// sum of the response. The reference is checked at every sample of the
// first 2000 and at every 37th after, across all four levels' reach.
TEST_F(CConvolverTest, SynchronousEngineGivesTheConvolutionOneBlockLater)
{
    const std::vector<double> response = randomSamples(48000, 1);
    const std::vector<double> input = randomSamples(60000, 2);
    CDCDAWBlockList list;
    fillResponse(list, response);
    CConvolverEngine engine(context.get(), 128, true, list);
    const std::vector<double> output = drive(engine, input, [] { return 128; });

    double largest = 0;
    double deviation = 0;
    for (int t = 0; t < static_cast<int>(input.size()); t += t < 2000 ? 1 : 37) {
        const double expected = primedConvolution(input, response, 128, t);
        largest = std::max(largest, std::fabs(expected));
        deviation = std::max(deviation, std::fabs(output[t] - expected));
    }
    EXPECT_LT(deviation / largest, 1e-9);
}

TEST_F(CConvolverTest, CallSizesDoNotChangeABit)
{
    const std::vector<double> response = randomSamples(48000, 3);
    const std::vector<double> input = randomSamples(30000, 4);
    CDCDAWBlockList list;
    fillResponse(list, response);
    for (bool isSynchronous : {true, false}) {
        std::vector<std::vector<double>> outputs;
        std::mt19937 rng(5);
        const CCallSizes sizes[] = {[] { return 128; }, [] { return 1; }, [&rng] { return 1 + int(rng() % 300); }};
        for (const CCallSizes& size : sizes) {
            CConvolverEngine engine(context.get(), 128, isSynchronous, list);
            outputs.push_back(drive(engine, input, size));
        }
        EXPECT_EQ(outputs[1], outputs[0]) << (isSynchronous ? "synchronous" : "balanced") << ", calls of 1";
        EXPECT_EQ(outputs[2], outputs[0]) << (isSynchronous ? "synchronous" : "balanced") << ", random calls";
    }
    list.clear();
    expectEveryBlockFree();
}

// Everything a level uses is made and written when the engine is built:
// its first step, like every later one, allocates nothing (no pool request,
// no block taken, no block's storage grown) and faults no page in, and it
// still gives the convolution. A first engine, driven and dropped with its
// context, has run every code path and stack depth once, so that only the
// new engine's storage could fault; the new context's spare blocks have no
// storage yet, so a block taken by the step would have to grow.
TEST_F(CConvolverTest, FirstStepAllocatesAndTouchesNothingNew)
{
    const std::vector<double> response = randomSamples(48000, 16);
    const std::vector<double> input = randomSamples(20000, 17);
    for (bool isSynchronous : {true, false}) {
        const char* mode = isSynchronous ? "synchronous" : "balanced";
        {
            CDCDAWBlockList list;
            fillResponse(list, response);
            CConvolverEngine warmUp(context.get(), 128, isSynchronous, list);
            drive(warmUp, input, [] { return 128; });
        }
        context = std::make_unique<CDCDAWContext>();
        CDCDAWBlockList list;
        fillResponse(list, response);
        const CDCDAWHandle in = blockOf(input);
        const CDCDAWHandle out = blockOf(input);
        CConvolverEngine engine(context.get(), 128, isSynchronous, list);

        const long long storage = blockStorageBytes(*context);
        const uint64_t requests = CMemoryBlockPoolAllocator::getThreadAllocationCount();
        const long faults = threadPageFaults();
        engine.process(in, out, 128);
        EXPECT_EQ(threadPageFaults(), faults) << mode;
        EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), requests) << mode;
        EXPECT_EQ(blockStorageBytes(*context), storage) << mode;
        // Both modes lag by at least the step (synchronous 128; balanced
        // 2N + N/16 = 132 with N = 64), so the step gives x0 times the sum
        // of the response throughout.
        for (int t = 0; t < 128; ++t)
            ASSERT_NEAR(samples(out)[t], primedConvolution(input, response, 128, t), 1e-9) << mode << ", sample " << t;

        // Nor do the steps after it take a block.
        const int inUse = blocksInUse();
        for (int done = 128; done < 20000; done += 128)
            engine.process(offsetHandle(in, done), offsetHandle(out, done), std::min(128, 20000 - done));
        EXPECT_EQ(blocksInUse(), inUse) << mode;
        EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), requests) << mode;
        context->releaseBlock(in);
        context->releaseBlock(out);
    }
}

TEST_F(CConvolverTest, ConstantInputGivesItsSteadyStateFromTheFirstSample)
{
    const std::vector<double> response = randomSamples(5000, 6);
    long double sum = 0;
    for (double h : response)
        sum += h;
    const double expected = static_cast<double>(0.75L * sum);
    CDCDAWBlockList list;
    fillResponse(list, response);
    CConvolverEngine engine(context.get(), 128, true, list);
    const std::vector<double> output = drive(engine, std::vector<double>(20000, 0.75), [] { return 128; });
    for (size_t t = 0; t < output.size(); ++t)
        ASSERT_NEAR(output[t], expected, 1e-11 * std::fabs(expected)) << "sample " << t;
}

// A unit response delays by one partition size: 128 for block length 128,
// and 32 for block length 20; before that the output is x0.
TEST_F(CConvolverTest, UnitResponseIsADelayOfThePartitionSize)
{
    const std::vector<double> input = randomSamples(3000, 7);
    CDCDAWBlockList list;
    fillResponse(list, {1.0});
    for (int blockLength : {128, 20}) {
        const int delay = blockLength == 128 ? 128 : 32;
        CConvolverEngine engine(context.get(), blockLength, true, list);
        const std::vector<double> output = drive(engine, input, [blockLength] { return blockLength; });
        for (int t = 0; t < static_cast<int>(output.size()); ++t)
            ASSERT_NEAR(output[t], input[std::max(0, t - delay)], 1e-14) << "block length " << blockLength << ", sample " << t;
    }
}

// One balanced level of two 64-sample partitions at phase slot 0: the
// convolution 2N + N/16 = 132 samples later.
TEST_F(CConvolverTest, BalancedLevelLagsByTwoPeriodsAndItsMargin)
{
    const std::vector<double> response = randomSamples(100, 8);
    const std::vector<double> input = randomSamples(4000, 9);
    CDCDAWBlockList list;
    fillResponse(list, response);
    CConvolverEngine engine(context.get(), 128, false, list);
    ASSERT_EQ(planOf(engine), std::vector<std::string>{"64 x 2"});
    ASSERT_EQ(engine.getLevel(0).getStartLag(), 0);
    const std::vector<double> output = drive(engine, input, [] { return 128; });
    for (int t = 0; t < static_cast<int>(output.size()); ++t)
        ASSERT_NEAR(output[t], primedConvolution(input, response, 132, t), 1e-12) << "sample " << t;
}

// Balanced levels of one size take the least used slot of the process.
TEST_F(CConvolverTest, BalancedLevelsOfOneSizeTakeDifferentSlots)
{
    CDCDAWBlockList list;
    fillResponse(list, randomSamples(100, 10));
    auto first = std::make_unique<CConvolverEngine>(context.get(), 128, false, list);
    auto second = std::make_unique<CConvolverEngine>(context.get(), 128, false, list);
    EXPECT_EQ(first->getLevel(0).getPhaseSlot(), 0);
    EXPECT_EQ(second->getLevel(0).getPhaseSlot(), 1);
    EXPECT_EQ(second->getLevel(0).getStartLag(), 4 * 64 / 8); // phase 4 eighths of 64 samples
    first.reset();
    const CConvolverEngine third(context.get(), 128, false, list);
    EXPECT_EQ(third.getLevel(0).getPhaseSlot(), 0);
}

// The wrapper takes a new engine over at the step after its installation:
// from that step on the output is that of a fresh engine fed from there.
// Installing twice before a step drops the first of the two; at the end
// every block is free again.
TEST_F(CConvolverTest, PendingEngineTakesOverAtTheNextStep)
{
    constexpr int Step = 128;
    constexpr int SwapStep = 5;
    const std::vector<double> input = randomSamples(12 * Step, 11);
    CDCDAWBlockList first;
    fillResponse(first, randomSamples(300, 12));
    CDCDAWBlockList dropped;
    fillResponse(dropped, randomSamples(50, 13));
    CDCDAWBlockList second;
    fillResponse(second, randomSamples(700, 14));

    std::vector<double> output;
    {
        auto convolver = std::make_unique<CConvolver>(context.get(), 128, true);
        convolver->installResponse(first);
        const CDCDAWHandle in = blockOf(input);
        const CDCDAWHandle out = blockOf(std::vector<double>(input.size(), 0.0));
        for (int step = 0; step < 12; ++step) {
            if (step == SwapStep) {
                convolver->installResponse(dropped);
                convolver->installResponse(second);
            }
            convolver->process(offsetHandle(in, step * Step), offsetHandle(out, step * Step), Step);
        }
        output.assign(samples(out), samples(out) + input.size());
        context->releaseBlock(in);
        context->releaseBlock(out);
    }

    CConvolverEngine before(context.get(), 128, true, first);
    const std::vector<double> expectedBefore = drive(before, input, [] { return Step; });
    CConvolverEngine after(context.get(), 128, true, second);
    const std::vector<double> laterInput(input.begin() + SwapStep * Step, input.end());
    const std::vector<double> expectedAfter = drive(after, laterInput, [] { return Step; });
    EXPECT_EQ(std::vector<double>(output.begin(), output.begin() + SwapStep * Step),
              std::vector<double>(expectedBefore.begin(), expectedBefore.begin() + SwapStep * Step));
    EXPECT_EQ(std::vector<double>(output.begin() + SwapStep * Step, output.end()), expectedAfter);
}

TEST_F(CConvolverTest, NoEngineAndNoLevelsWriteZeros)
{
    const CDCDAWHandle in = blockOf(randomSamples(256, 15));
    const CDCDAWHandle out = blockOf(std::vector<double>(256, 3.0));
    CConvolver convolver(context.get(), 128, true);
    convolver.process(in, out, 128);
    CDCDAWBlockList empty;
    CConvolverEngine engine(context.get(), 128, true, empty);
    engine.process(in, offsetHandle(out, 128), 128);
    for (int t = 0; t < 256; ++t)
        ASSERT_EQ(samples(out)[t], 0.0) << "sample " << t;
}

TEST(CDCDAWBlockList, IteratorWalksThePiecesInOrder)
{
    CDCDAWContext context;
    const CDCDAWHandle block = context.acquireBlock(100 * sizeof(double));
    CDCDAWBlockList list;
    list.append(&context, block, 3);
    list.append(&context, offsetHandle(block, 50), 0);
    list.append(&context, offsetHandle(block, 10), 5);
    EXPECT_EQ(list.getLength(), 8);
    EXPECT_EQ(context.getBlock(block)->refCount, 4);

    CDCDAWBlockList::CIterator iterator(list);
    EXPECT_EQ(iterator.handle, block);
    EXPECT_EQ(iterator.remaining, 3);
    iterator.advance(2);
    EXPECT_EQ(iterator.handle, offsetHandle(block, 2));
    EXPECT_EQ(iterator.remaining, 1);
    iterator.advance(1);
    EXPECT_EQ(iterator.remaining, 0); // the empty piece
    iterator.advance(0);
    EXPECT_EQ(iterator.handle, offsetHandle(block, 10));
    EXPECT_EQ(iterator.remaining, 5);
    iterator.advance(5);
    EXPECT_EQ(iterator.item, nullptr);

    list.clear();
    EXPECT_EQ(context.getBlock(block)->refCount, 1);
    EXPECT_EQ(list.getLength(), 0);
}

} // namespace
} // namespace tul::test
