// The product's main graph end to end, played through the wrapper by the
// tests' host binding: the priming run publishes the latency, the delay chain delays the input by
// 10000 - "sample-delay", the bypass passes the dry input delayed by the
// same 10000 samples, a new amount glides, and steady renders allocate
// nothing.

#include "../WrapperTestSupport.h"

#include "Core/CMemoryBlockPoolAllocator.h"

#include <cmath>
#include <random>

namespace tul::test {
namespace {

constexpr char SampleDelay[] = "plugin.modMain.modQuellan.sample-delay";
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

} // namespace
} // namespace tul::test
