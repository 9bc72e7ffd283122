// The product's main graph end to end, played through the wrapper by the
// tests' host binding: the priming run publishes the latency, the delay chain delays the input by
// 10000 - "sample-delay", the bypass passes the dry input delayed by the
// same 10000 samples, a new amount glides, and steady renders allocate
// nothing. Changes during a glide wait for it; a glide that grows the ring
// keeps every stored sample's distance; a bypass without its dry link
// outputs the noise floor.

#include "../WrapperTestSupport.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Core/CMemoryBlockPoolAllocator.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace tul::test {
namespace {

constexpr char SampleDelay[] = "plugin.modMain.modQuellan.sample-delay";
constexpr char AudioDelay[] = "plugin.modMain.modQuellan.audio-delay";
constexpr char Enable[] = "plugin.modMain.modBypass.enable";
constexpr int Latency = 10000;
constexpr int HostBlock = 512;

std::vector<std::vector<double>> randomSignals(int channels, size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<std::vector<double>> signals(static_cast<size_t>(channels), std::vector<double>(length));
    for (auto& signal : signals)
        for (double& sample : signal)
            sample = uniform(random);
    return signals;
}

// The first index where output is not input delayed by delay samples
// (zeros before), or -1. A smooth update of the bypass between two equal
// states mixes a block with itself, which may move a sample by a rounding
// step; anything beyond 1e-12 is a wrong sample.
long firstMismatch(const std::vector<double>& input, const std::vector<double>& output, int delay, size_t from = 0)
{
    for (size_t k = from; k < output.size(); ++k) {
        const double expected = k < size_t(delay) ? 0.0 : input[k - size_t(delay)];
        if (std::fabs(output[k] - expected) > 1e-12)
            return long(k);
    }
    return -1;
}

TEST(ProductGraph, PrimesTheLatencyAndDelaysEveryChannelByTheChainsDelay)
{
    // Channel count and amount, so that each count runs with another delay.
    for (int channels = 1; channels <= 8; ++channels) {
        SCOPED_TRACE(channels);
        const int amount = 1000 * channels - 500;
        CTestHost harness;
        harness.configure(channels, channels);
        EXPECT_EQ(harness.latency(), Latency);
        // Taken at the first render; the line glides to it while it still
        // holds nothing but zeros.
        harness.set(SampleDelay, amount);

        const auto input = randomSignals(channels, size_t(Latency + 3 * HostBlock), unsigned(channels));
        const auto output = harness.renderSignals(input, HostBlock);
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(firstMismatch(input[size_t(c)], output[size_t(c)], Latency - amount), -1) << "channel " << c;
        // A change of the amount changes no configuration.
        EXPECT_EQ(harness.latency(), Latency);
    }
}

TEST(ProductGraph, TheBypassPassesTheDryInputAlignedToTheChain)
{
    const int channels = 2;
    CTestHost harness;
    harness.configure(channels, channels);
    harness.set(SampleDelay, 3000);
    const size_t length = size_t((2 * Latency / HostBlock + 12) * HostBlock);
    const auto input = randomSignals(channels, length, 7);
    std::vector<std::vector<double>> output(static_cast<size_t>(channels), std::vector<double>(length));
    // "enable" set after 8 blocks: the bypass applies its events 10000
    // samples late (its time shift), in step with the audio they came
    // with; once its crossfade of 0.015 s (662 samples) is over, the output
    // is the dry input 10000 samples late.
    const size_t switchAt = 8 * HostBlock;
    const size_t switched = switchAt + Latency;
    for (size_t at = 0; at < length; at += HostBlock) {
        if (at == switchAt)
            harness.set(Enable, 1.0);
        const double* in[channels] = {input[0].data() + at, input[1].data() + at};
        double* out[channels] = {output[0].data() + at, output[1].data() + at};
        ASSERT_EQ(harness.render(in, out, HostBlock), HostBlock);
    }
    for (int c = 0; c < channels; ++c) {
        std::vector<double> wet(output[size_t(c)].begin(), output[size_t(c)].begin() + long(switched));
        EXPECT_EQ(firstMismatch(input[size_t(c)], wet, Latency - 3000), -1);
        EXPECT_EQ(firstMismatch(input[size_t(c)], output[size_t(c)], Latency, switched + 662), -1);
    }
}

TEST(ProductGraph, ANewAmountGlidesWithoutAJumpAndSettlesOnTheNewDelay)
{
    const int channels = 1;
    CTestHost harness;
    harness.configure(channels, channels);
    harness.set(SampleDelay, 3000);
    const size_t length = size_t((Latency / HostBlock + 13) * HostBlock);
    std::vector<std::vector<double>> input(1, std::vector<double>(length));
    for (size_t k = 0; k < length; ++k)
        input[0][k] = std::sin(2.0 * M_PI * 100.0 * double(k) / 44100.0);
    std::vector<std::vector<double>> output(1, std::vector<double>(length));
    const size_t changeAt = size_t((Latency / HostBlock + 2) * HostBlock);
    for (size_t at = 0; at < length; at += HostBlock) {
        if (at == changeAt)
            harness.set(SampleDelay, 3100);
        const double* in[1] = {input[0].data() + at};
        double* out[1] = {output[0].data() + at};
        harness.render(in, out, HostBlock);
    }
    // The sine moves at most 2 pi 100 / 44100 (about 0.014) a sample; a jump
    // between the two taps would move it by up to 2.
    double largestStep = 0.0;
    for (size_t k = size_t(Latency - 3000) + 1; k < length; ++k)
        largestStep = std::max(largestStep, std::fabs(output[0][k] - output[0][k - 1]));
    EXPECT_LT(largestStep, 0.03);
    std::vector<double> before(output[0].begin(), output[0].begin() + long(changeAt));
    EXPECT_EQ(firstMismatch(input[0], before, Latency - 3000), -1);
    EXPECT_EQ(firstMismatch(input[0], output[0], Latency - 3100, changeAt + 4 * HostBlock), -1);
}

TEST(ProductGraph, SteadyRendersAllocateNothing)
{
    for (int channels : {1, 8}) {
        SCOPED_TRACE(channels);
        CTestHost harness;
        harness.configure(channels, channels);
        std::vector<std::vector<double>> input(static_cast<size_t>(channels), std::vector<double>(HostBlock, 0.5));
        std::vector<std::vector<double>> output(static_cast<size_t>(channels), std::vector<double>(HostBlock));
        std::vector<const double*> in;
        std::vector<double*> out;
        for (int c = 0; c < channels; ++c) {
            in.push_back(input[size_t(c)].data());
            out.push_back(output[size_t(c)].data());
        }
        // Until the delay lines have filled.
        for (int i = 0; i < 2 * Latency / HostBlock + 4; ++i)
            harness.render(in.data(), out.data(), HostBlock);
        const uint64_t before = CMemoryBlockPoolAllocator::getThreadAllocationCount();
        for (int i = 0; i < 16; ++i)
            harness.render(in.data(), out.data(), HostBlock);
        EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), before);
        EXPECT_EQ(output[0][0], 0.5);
    }
}

// One channel rendered in host calls of `block` frames; an action runs
// before the first call that starts at or after its sample.
std::vector<double> renderChannel(CTestHost& host, const std::vector<double>& input, int block,
                                  const std::vector<std::pair<size_t, std::function<void()>>>& actions)
{
    std::vector<double> output(input.size());
    size_t next = 0;
    for (size_t at = 0; at < input.size(); at += size_t(block)) {
        for (; next < actions.size() && actions[next].first <= at; ++next)
            actions[next].second();
        const double* in[1] = {input.data() + at};
        double* out[1] = {output.data() + at};
        host.render(in, out, int(std::min(input.size() - at, size_t(block))));
    }
    return output;
}

// Output sample k expected from a half-cosine glide of `length` samples
// that starts at sample `start`, from the tap `from` samples back to the tap
// `to` samples back (zeros before the signal). The glide's oscillator
// drifts from the cosine by about 1e-12 over a glide; a sample from a wrong
// tap or a weight one sample off moves the result by far more than the
// tolerance the tests give, 1e-9.
double glided(const std::vector<double>& input, long k, long start, int from, int to, int length)
{
    auto tap = [&](int delay) { return k < delay ? 0.0 : input[size_t(k - delay)]; };
    if (k < start)
        return tap(from);
    if (k >= start + length)
        return tap(to);
    const double weight = 0.5 + 0.5 * std::cos(double(k - start) * std::numbers::pi / length);
    return weight * tap(from) + (1.0 - weight) * tap(to);
}

// 10 ms to 0 starts a 441-sample glide from the 9559 tap to the 10000 tap;
// the two changes that come during it wait, and only the last one is
// glided to once it is over.
TEST(ProductGraph, ChangesDuringAGlideLeaveOnlyTheLastOneToGlideToAfterwards)
{
    CTestHost host;
    host.configure(1, 1);
    constexpr int Block = 100;
    const size_t changeAt = 123 * Block;
    const auto input = randomSignals(1, changeAt + 3000, 11)[0];
    const auto output = renderChannel(host, input, Block,
                                      {{0, [&] { host.set(AudioDelay, 0.01); }},
                                       {changeAt, [&] { host.set(AudioDelay, 0.0); }},
                                       {changeAt + 100, [&] { host.set(AudioDelay, 0.005); }},
                                       {changeAt + 300, [&] { host.set(AudioDelay, 0.003); }}});
    // 3 ms are 132 samples (132.3): the last glide ends on the 9868 tap.
    for (long k = 0; k < long(output.size()); ++k) {
        const double expected = k < long(changeAt) + 441
                                    ? glided(input, k, long(changeAt), 9559, 10000, 441)
                                    : glided(input, k, long(changeAt) + 441, 10000, 9868, 441);
        ASSERT_NEAR(output[size_t(k)], expected, 1e-9) << k;
    }
    EXPECT_EQ(host.latency(), Latency);
}

// A line going from 5000 to 10000 samples grows its ring of 2100-sample
// blocks from 3 to 5 during the glide. Every sample the ring held keeps its
// distance: the old tap reads the input delayed by exactly 5000 through the
// whole glide, and the samples stored before the growth come out 10000 late
// after it. What the line never held reads as silence: the input is silent
// over the stretch that the new tap reaches first, so that a stale sample
// would show.
TEST(ProductGraph, AGlideThatGrowsTheRingKeepsEveryStoredSamplesDistance)
{
    CTestHost host;
    // Taken by the priming run, while the line is fresh: the line is 5000
    // from the start, in a ring of 3 blocks. (A change at the first render
    // would glide, and a glide never shrinks the ring.)
    host.set(SampleDelay, 5000);
    host.configure(1, 1);
    constexpr int Block = 700;
    const size_t changeAt = 43 * Block;
    auto input = randomSignals(1, changeAt + 12000, 5)[0];
    std::fill(input.begin() + long(changeAt) - 10000, input.begin() + long(changeAt) - 5600, 0.0);
    const auto output = renderChannel(host, input, Block, {{changeAt, [&] { host.set(SampleDelay, 0); }}});
    for (long k = 0; k < long(output.size()); ++k)
        ASSERT_NEAR(output[size_t(k)], glided(input, k, long(changeAt), 5000, 10000, 441), 1e-9) << k;
}

// With the input node gone the bypass has no link to port 1: switched on,
// it fades over 662 samples to the noise floor, exactly +-1e-11 from then
// on, 10000 samples after the render call that brought the switch (its
// time shift). The latency stays that of the delay chain.
TEST(ProductGraph, ABypassWithoutItsDryLinkOutputsTheNoiseFloor)
{
    CTestHost host;
    host.configure(1, 1);
    auto* main = dynamic_cast<CAudioProcess*>(host.getMainProcess());
    ASSERT_NE(main, nullptr);
    // The dry link runs from the input node; the delay chain is then fed by
    // the main input directly.
    main->removeProcess(CString("modMainPre"));
    const size_t switchAt = 4 * HostBlock;
    const size_t switched = switchAt + Latency;
    const auto input = randomSignals(1, switched + 2000, 3)[0];
    const auto output = renderChannel(host, input, HostBlock, {{switchAt, [&] { host.set(Enable, 1.0); }}});
    std::vector<double> wet(output.begin(), output.begin() + long(switched));
    EXPECT_EQ(firstMismatch(input, wet, Latency), -1);
    for (size_t k = switched + 662; k < output.size(); ++k)
        ASSERT_EQ(std::fabs(output[k]), 1e-11) << k;
    EXPECT_EQ(host.latency(), Latency);
}

} // namespace
} // namespace tul::test
