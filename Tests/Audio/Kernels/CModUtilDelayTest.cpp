// The delay line against a reference that keeps the whole input history:
// output[i] = input[i - d], the fill value before the first input; glides
// against the half-cosine formula; the ring's growth while it holds samples.

#include "Audio/Kernels/CModUtilDelay.h"

#include "Audio/Kernels/KernelCalls.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace tul::test {
namespace {

// How a runner hands a call's output block to the line.
enum class COutputMode {
    Given,     // process into a block of its own
    InPlace,   // process into the input block
    Handle,    // processToHandle without a block
    HandleOwn, // processToHandle offered the input block
    Unread,    // every other call only written, its output not read (NaN)
};

// Feeds a line in calls whose sizes come from nextSize, each call's input
// and output in blocks of the context, and collects the output. By handle,
// every output is held for HeldSamples samples more, as a consumer
// downstream might, and must be unchanged when it is let go: the line never
// writes into a ring block that is still referenced.
struct CLineRunner {
    static constexpr size_t HeldSamples = 2000;

    CDCDAWContext& context;
    CModUtilDelay& line;
    COutputMode mode = COutputMode::Given;

    struct CHeld {
        CDCDAWHandle handle;
        std::vector<double> samples;
        size_t end;
    };
    std::deque<CHeld> held = {};
    int calls = 0;
    int unreadCalls = 0;

    std::vector<double> run(const std::vector<double>& input, size_t from, size_t to,
                            const std::function<int()>& nextSize)
    {
        std::vector<double> output;
        for (size_t at = from; at < to;) {
            const int count = int(std::min<size_t>(size_t(nextSize()), to - at));
            const CDCDAWHandle in = context.acquireBlock(count * 8);
            std::copy_n(input.begin() + long(at), count, reinterpret_cast<double*>(context.getBlockData(in)));
            CDCDAWHandle out = NoBlock;
            if (mode == COutputMode::Unread && calls++ % 2 == 1 && line.write(in, count)) {
                ++unreadCalls;
                output.insert(output.end(), size_t(count), std::nan(""));
                context.releaseBlock(in);
                at += size_t(count);
                continue;
            }
            switch (mode) {
            case COutputMode::Given:
            case COutputMode::Unread:
                out = context.acquireBlock(count * 8);
                line.process(in, out, count);
                break;
            case COutputMode::InPlace:
                out = in;
                context.addBlockRef(in);
                line.process(in, out, count);
                break;
            case COutputMode::Handle:
                out = line.processToHandle(in, NoBlock, count);
                break;
            case COutputMode::HandleOwn:
                context.addBlockRef(in);
                out = line.processToHandle(in, in, count);
                break;
            }
            const auto* samples = reinterpret_cast<const double*>(context.getBlockData(out));
            output.insert(output.end(), samples, samples + count);
            context.releaseBlock(in);
            at += size_t(count);
            held.push_back({out, std::vector<double>(samples, samples + count), at + HeldSamples});
            letGo(at);
        }
        return output;
    }

    void letGo(size_t upTo = SIZE_MAX)
    {
        while (!held.empty() && (held.front().end <= upTo || mode == COutputMode::Given || mode == COutputMode::InPlace
                                  || mode == COutputMode::Unread)) {
            const CHeld& front = held.front();
            const auto* samples = reinterpret_cast<const double*>(context.getBlockData(front.handle));
            EXPECT_TRUE(std::equal(front.samples.begin(), front.samples.end(), samples))
                << "a held output changed before sample " << front.end;
            context.releaseBlock(front.handle);
            held.pop_front();
        }
    }

    ~CLineRunner() { letGo(); }
};

std::function<int()> fixedSize(int size)
{
    return [size] { return size; };
}

std::function<int()> randomSize(unsigned seed)
{
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng] { return std::uniform_int_distribution<int>(1, 700)((*rng)); };
}

struct CCallPattern {
    const char* name;
    std::function<std::function<int()>()> make;
};

TEST(CModUtilDelay, OutputIsTheInputDelayedForEveryDelayBlockLengthAndCallPattern)
{
    // A delay of 700 in one block of 1024 leaves 324 samples beyond the tap:
    // a longer chunk would write over what it still has to read.
    const int delays[] = {0, 1, 255, 256, 257, 700, 1023, 10000};
    const int blockLengths[] = {64, 1024};
    const CCallPattern patterns[] = {
        {"1", [] { return fixedSize(1); }},     {"37", [] { return fixedSize(37); }},
        {"256", [] { return fixedSize(256); }}, {"512", [] { return fixedSize(512); }},
        {"2048", [] { return fixedSize(2048); }}, {"random", [] { return randomSize(7); }},
    };
    auto context = std::make_unique<CDCDAWContext>();
    for (const bool fromFirstSample : {false, true})
        for (const int delay : delays)
            for (const int blockLength : blockLengths)
                for (const CCallPattern& pattern : patterns)
                    for (const COutputMode mode : {COutputMode::Given, COutputMode::InPlace, COutputMode::Handle,
                                                   COutputMode::HandleOwn, COutputMode::Unread}) {
                        SCOPED_TRACE(::testing::Message() << "delay " << delay << ", block " << blockLength
                                                          << ", calls " << pattern.name << ", mode " << int(mode)
                                                          << ", fill from first " << fromFirstSample);
                        // Call size 1 over a long delay costs time, and the
                        // fill value is the same whatever the calls.
                        if (fromFirstSample && pattern.name[0] != 'r')
                            continue;
                        const double steady = 0.375;
                        const int total = delay + 1500;
                        const std::vector<double> input = randomSamples(total, unsigned(delay + blockLength));
                        {
                            CModUtilDelay line;
                            line.init(context.get(), blockLength, 512, steady, fromFirstSample);
                            line.setDelay(delay);
                            CLineRunner runner{*context, line, mode};
                            const std::vector<double> output = runner.run(input, 0, size_t(total), pattern.make());
                            const double fill = fromFirstSample ? input[0] : steady;
                            int wrong = 0;
                            for (int i = 0; i < total; ++i)
                                if (!std::isnan(output[size_t(i)])
                                    && output[size_t(i)] != (i < delay ? fill : input[size_t(i - delay)])
                                    && wrong++ < 3)
                                    ADD_FAILURE() << "sample " << i;
                            EXPECT_EQ(wrong, 0);
                            if (mode == COutputMode::Unread && runner.calls > 2) {
                                EXPECT_GT(runner.unreadCalls, 0);
                            }
                        }
                        EXPECT_EQ(context->getRefusalCount(), 0);
                    }
}

TEST(CModUtilDelay, RingCountFollowsTheDelayPlusTheLargestChunk)
{
    auto context = std::make_unique<CDCDAWContext>();
    struct CCase {
        int delay, blockLength, ringCount;
    } cases[] = {
        {10000, 1024, 11}, // 10256 / 1024 + 1
        {10000, 64, 161},  // 10256 / 64 + 1
        {0, 1024, 1},      // 256 / 1024 + 1
        {0, 64, 5},        // 256 / 64 + 1
    };
    for (const CCase& c : cases) {
        CModUtilDelay line;
        line.init(context.get(), c.blockLength, 512, 0.0, false);
        line.setDelay(c.delay);
        EXPECT_EQ(line.getRingCount(), c.ringCount) << c.delay << " at " << c.blockLength;
        EXPECT_EQ(line.getTotalLength(), c.ringCount * c.blockLength);
    }
}

// The glide's value at sample k of T from tap old to tap new.
double glideValue(double from, double to, int k, int length)
{
    const double c = 0.5 * std::cos(std::numbers::pi * k / length);
    return (0.5 + c) * from + (0.5 - c) * to;
}

TEST(CModUtilDelay, GlideLastsTheTransitionLengthForAnySplitOfCalls)
{
    const int transition = 700;
    const int before = 3000;
    const int total = before + 2000;
    const std::vector<double> input = randomSamples(total, 11);
    const CCallPattern patterns[] = {
        {"1", [] { return fixedSize(1); }},
        {"37", [] { return fixedSize(37); }},
        {"512", [] { return fixedSize(512); }},
        {"random", [] { return randomSize(3); }},
    };
    auto context = std::make_unique<CDCDAWContext>();
    // Both taps within what the ring held before the glide: at block length
    // 64 a delay of 300 keeps 576 samples ((300 + 256) / 64 + 1 blocks).
    const std::pair<int, int> glides[] = {{1200, 300}, {300, 500}};
    for (const int blockLength : {64, 1024})
        for (const auto& [oldDelay, newDelay] : glides)
        for (const CCallPattern& pattern : patterns) {
            SCOPED_TRACE(::testing::Message() << "block " << blockLength << ", calls " << pattern.name << ", from "
                                              << oldDelay << " to " << newDelay);
            CModUtilDelay line;
            line.init(context.get(), blockLength, transition, 0.0, false);
            line.setDelay(oldDelay);
            CLineRunner runner{*context, line};
            runner.run(input, 0, before, pattern.make());
            line.setDelay(newDelay);
            EXPECT_TRUE(line.isGliding());
            const std::vector<double> output = runner.run(input, before, total, pattern.make());
            for (int k = 0; k < total - before; ++k) {
                const int i = before + k;
                const double expected = k < transition ? glideValue(input[size_t(i - oldDelay)],
                                                                    input[size_t(i - newDelay)], k, transition)
                                                       : input[size_t(i - newDelay)];
                ASSERT_NEAR(output[size_t(k)], expected, 1e-9) << "glide sample " << k;
            }
            EXPECT_EQ(output[0], input[size_t(before - oldDelay)]);
            EXPECT_FALSE(line.isGliding());
        }
}

// At block length 1024 the ring grows from 4 blocks (3256 / 1024 + 1) to 10
// (9256 / 1024 + 1 = 10, and 10156 / 1024 + 1 = 10) while it holds samples;
// every held sample keeps its distance, so the old tap never reads a fill
// value. The new tap reads the fill value where the input lies further back
// than the old ring reached. With 20480 samples written the head block is
// at its start, so a tap of 9900 lies in the head block's part that held the
// old ring's oldest samples: it must read the fill value there, not them.
TEST(CModUtilDelay, GlideWhileTheRingGrowsKeepsEveryHeldSampleAndFillsTheRest)
{
    const int blockLength = 1024;
    const int transition = 2000;
    const int oldDelay = 3000;
    const int oldRing = 4 * blockLength; // 3256 / 1024 + 1 blocks
    const double fill = 4.0; // outside the input's range
    for (const int newDelay : {9000, 9900})
    for (const int before : {20000 + 333, 20480, 3500}) {
        SCOPED_TRACE(::testing::Message() << "before " << before << ", new delay " << newDelay);
        const int total = before + 12000;
        const std::vector<double> input = randomSamples(total, 5);
        auto context = std::make_unique<CDCDAWContext>();
        CModUtilDelay line;
        line.init(context.get(), blockLength, transition, fill, false);
        line.setDelay(oldDelay);
        // Outputs held by reference: the ring grows under blocks still read.
        CLineRunner runner{*context, line, COutputMode::Handle};
        runner.run(input, 0, size_t(before), fixedSize(512));
        EXPECT_EQ(line.getRingCount(), 4);
        line.setDelay(newDelay);
        EXPECT_EQ(line.getRingCount(), 10); // 9256 / 1024 + 1
        const std::vector<double> output = runner.run(input, size_t(before), size_t(total), fixedSize(512));
        auto held = [&](int i, int d) {
            const int j = i - d;
            if (j < 0 || (j < before && j < before - oldRing))
                return fill;
            return input[size_t(j)];
        };
        for (int k = 0; k < total - before; ++k) {
            const int i = before + k;
            const double expected = k < transition
                                        ? glideValue(held(i, oldDelay), held(i, newDelay), k, transition)
                                        : held(i, newDelay);
            ASSERT_NEAR(output[size_t(k)], expected, 1e-9) << "sample " << k;
        }
    }
}

TEST(CModUtilDelay, SetDelayDuringAGlideWaitsAndTheLatestWins)
{
    auto context = std::make_unique<CDCDAWContext>();
    CModUtilDelay line;
    line.init(context.get(), 64, 100, 0.0, false);
    line.setDelay(50); // reset state: at once
    EXPECT_FALSE(line.isGliding());
    EXPECT_EQ(line.getDelay(), 50);
    const std::vector<double> input = randomSamples(2000, 2);
    CLineRunner runner{*context, line};
    runner.run(input, 0, 500, fixedSize(64));
    line.setDelay(50); // the current delay: nothing
    EXPECT_FALSE(line.isGliding());
    line.setDelay(200);
    line.setDelay(120);
    line.setDelay(90);
    EXPECT_EQ(line.getPendingDelay(), 90);
    line.setDelay(200); // the glide's target cancels the waiting one
    EXPECT_EQ(line.getPendingDelay(), -1);
    line.setDelay(90);
    runner.run(input, 500, 600, fixedSize(37));
    // The first glide ended after 100 samples; the next one starts at 200.
    EXPECT_TRUE(line.isGliding());
    EXPECT_EQ(line.getPreviousDelay(), 200);
    EXPECT_EQ(line.getDelay(), 90);
    line.setDelay(30);
    line.clear(); // takes the waiting delay
    EXPECT_EQ(line.getDelay(), 30);
    EXPECT_FALSE(line.isGliding());
    EXPECT_TRUE(line.isInResetState());
}

TEST(CModUtilDelay, CountZeroKeepsTheResetStateAndCapturesNoFillValue)
{
    auto context = std::make_unique<CDCDAWContext>();
    CModUtilDelay line;
    line.init(context.get(), 64, 100, 0.0, true);
    line.setDelay(10);
    const CDCDAWHandle block = context->acquireBlock(8 * 20);
    auto* samples = reinterpret_cast<double*>(context->getBlockData(block));
    samples[0] = 7.0;
    line.process(block, block, 0);
    EXPECT_TRUE(line.isInResetState());
    for (int i = 0; i < 20; ++i)
        samples[i] = 2.0 + i;
    line.process(block, block, 20);
    EXPECT_FALSE(line.isInResetState());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(samples[i], 2.0) << i; // the first sample of the first call with samples
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(samples[i], 2.0 + i - 10) << i;
    context->releaseBlock(block);
}

// Writing without reading moves no glide and captures no fill value: the
// line refuses it in those states, and the caller processes instead.
TEST(CModUtilDelay, WriteOnlyIsRefusedInTheResetStateAndDuringAGlide)
{
    auto context = std::make_unique<CDCDAWContext>();
    CModUtilDelay line;
    line.init(context.get(), 64, 100, 0.0, true);
    line.setDelay(10);
    const CDCDAWHandle block = context->acquireBlock(8 * 20);
    EXPECT_FALSE(line.write(block, 20));
    line.process(block, block, 20);
    EXPECT_TRUE(line.write(block, 20));
    line.setDelay(30);
    ASSERT_TRUE(line.isGliding());
    EXPECT_FALSE(line.write(block, 20));
    context->releaseBlock(block);
}

TEST(CModUtilDelay, LengthsBelowOneCountAsOne)
{
    auto context = std::make_unique<CDCDAWContext>();
    CModUtilDelay line;
    line.init(context.get(), 0, 0, 0.0, false);
    EXPECT_EQ(line.getRingCount(), 257); // 256 / 1 + 1
    const std::vector<double> input = randomSamples(400, 9);
    CLineRunner runner{*context, line};
    runner.run(input, 0, 300, fixedSize(50));
    line.setDelay(3);
    const std::vector<double> output = runner.run(input, 300, 400, fixedSize(50));
    EXPECT_FALSE(line.isGliding()); // a one-sample glide
    EXPECT_EQ(output[1], input[300 + 1 - 3]);
}

TEST(CModUtilDelay, ALineWithoutBlocksOutputsItsFillValue)
{
    auto context = std::make_unique<CDCDAWContext>();
    const CDCDAWHandle block = context->acquireBlock(8 * 100);
    CModUtilDelay line;
    line.init(context.get(), 64, 100, 0.5, false);
    line.setDelay(20);
    std::vector<CDCDAWHandle> taken;
    for (CDCDAWHandle handle; (handle = context->acquireBlock(8)) != NoBlock;)
        taken.push_back(handle);
    auto* samples = reinterpret_cast<double*>(context->getBlockData(block));
    for (int i = 0; i < 100; ++i)
        samples[i] = 1.0;
    line.process(block, block, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(samples[i], 0.5) << i;
    for (const CDCDAWHandle handle : taken)
        context->releaseBlock(handle);
    context->releaseBlock(block);
}

} // namespace
} // namespace tul::test
