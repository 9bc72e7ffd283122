// The host's conversion of the plug-in's floats to integer samples, on its
// own. It converts groups of 64 whole steps in packed operations and any
// group with another sample one sample at a time; a converter given one
// frame per call never forms a group, so it is the plain loop that a whole
// call must match: integers, dither, counts and the first NaN's place.

#include "Writing/SampleConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using tul::host::SampleConverter;
using tul::host::SampleFormat;

namespace {

struct Converted {
    std::vector<int32_t> integers;
    int64_t clipped;
    int64_t nonFinite;
    int64_t firstNonFiniteFrame;
    int firstNonFiniteChannel;
};

Converted convert(SampleFormat format, int channels, bool dither, const std::vector<float>& samples, bool frameByFrame)
{
    SampleConverter converter(format, channels, dither);
    std::vector<int32_t> integers(samples.size());
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    if (frameByFrame)
        for (int64_t frame = 0; frame < frames; ++frame)
            converter.convert(samples.data() + frame * channels, 1, integers.data() + frame * channels);
    else
        converter.convert(samples.data(), frames, integers.data());
    return {integers, converter.clippedSamples(), converter.nonFiniteSamples(), converter.firstNonFiniteFrame(),
            converter.firstNonFiniteChannel()};
}

} // namespace

TEST(HostSampleConverter, GroupsOfWholeStepsConvertAsTheSampleBySampleLoopDoes)
{
    constexpr float Step24 = 1.0f / 8388608;
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    // Each value other than a whole step in range makes its group go sample
    // by sample: fractions (dithered or rounded, halves among them), the
    // range's ends and one step past them, values far outside, NaN, the
    // infinities; and some that are whole steps after all (-0, the ends).
    const float others[] = {0.3f * Step24, 0.5f * Step24, -0.5f * Step24, 1e-40f, -0.0f, 1.0f, -1.0f,
                            1.0f - Step24, 1.0f + Step24, 1e30f, -1e30f, std::nanf(""), Infinity, -Infinity,
                            32767.5f / 32768, -32768.5f / 32768};
    // Runs of two groups of whole 24-bit steps with one of the values above
    // at the first, second, middle or last place of the first group, or at
    // the first or last of the second.
    // Every other run has whole 16-bit steps only.
    constexpr int Group = 64;
    const int places[] = {0, 1, Group / 2, Group - 1, Group, 2 * Group - 1};
    std::vector<float> samples;
    uint64_t state = 1;
    int run = 0;
    for (const float other : others)
        for (const int place : places) {
            for (int k = 0; k < 2 * Group; ++k) {
                state = (state * 1103515245 + 12345) % 2147483648;
                const int64_t whole = int64_t(state % 16777216) - 8388608;
                const int64_t step = run % 2 ? whole - whole % 256 : whole;
                samples.push_back(k == place ? other : static_cast<float>(step) * Step24);
            }
            ++run;
        }
    samples.resize(samples.size() - 3); // a count that is not a multiple of a group or of the channels

    for (const SampleFormat format : {SampleFormat::Pcm16, SampleFormat::Pcm24, SampleFormat::Pcm32})
        for (const bool dither : {true, false})
            for (const int channels : {1, 2, 5}) {
                SCOPED_TRACE(::testing::Message() << "format " << int(format) << ", dither " << dither << ", "
                                                  << channels << " channels");
                std::vector<float> framed(samples.begin(),
                                          samples.begin() + static_cast<long>(samples.size() / channels * channels));
                const Converted grouped = convert(format, channels, dither, framed, false);
                const Converted plain = convert(format, channels, dither, framed, true);
                EXPECT_EQ(grouped.integers, plain.integers);
                EXPECT_EQ(grouped.clipped, plain.clipped);
                EXPECT_EQ(grouped.nonFinite, plain.nonFinite);
                EXPECT_EQ(grouped.firstNonFiniteFrame, plain.firstNonFiniteFrame);
                EXPECT_EQ(grouped.firstNonFiniteChannel, plain.firstNonFiniteChannel);
                EXPECT_GT(plain.clipped, 0);
                EXPECT_GT(plain.nonFinite, 0);
            }
}

TEST(HostSampleConverter, WholeStepsKeepTheirValueLeftJustified)
{
    // Two whole groups and a rest: the ends of the range, zero and its
    // negative, single steps and steps spread over the range.
    std::vector<float> samples = {-1.0f, 0.0f, -0.0f, 1.0f / 8388608, -1.0f / 8388608};
    std::vector<int32_t> expected = {-8388608, 0, 0, 1, -1};
    for (int32_t step = 8388607; samples.size() < 2 * 64 + 3; step -= 131071) {
        samples.push_back(static_cast<float>(step) / 8388608);
        expected.push_back(step);
    }
    const Converted converted = convert(SampleFormat::Pcm24, 1, true, samples, false);
    ASSERT_EQ(converted.integers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(converted.integers[i], expected[i] * 256) << "sample " << i;
    EXPECT_EQ(converted.clipped, 0);
    EXPECT_EQ(converted.nonFinite, 0);
}

// A sample counts as clipped when the integer it is written as, read back as
// float (over 2^(bits-1)), is not the sample. 32-bit full scale, 1.0 (what
// a 32-bit input at its largest value reads as), is written as 2^31 - 1,
// which rounds back to 1.0 in a float's 24 bits: not counted. 16 and 24-bit
// full scale is written as 2^15 - 1 and 2^23 - 1, which a float holds as
// they are: counted. Each sample 200 times, so that groups of 64 go by the
// converter's group path too.
TEST(HostSampleConverter, ClippingCountsTheSamplesItChanges)
{
    constexpr float AboveOne = 1.0f + 0x1p-23f; // the next float above 1.0
    struct Case {
        SampleFormat format;
        float sample;
        int32_t integer; // left-justified
        bool counted;
    };
    const Case cases[] = {
        {SampleFormat::Pcm32, 1.0f, INT32_MAX, false},
        {SampleFormat::Pcm32, -1.0f, INT32_MIN, false},
        {SampleFormat::Pcm32, AboveOne, INT32_MAX, true},
        {SampleFormat::Pcm32, -AboveOne, INT32_MIN, true},
        {SampleFormat::Pcm24, 1.0f, 8388607 * 256, true},
        {SampleFormat::Pcm24, -1.0f, INT32_MIN, false},
        {SampleFormat::Pcm16, 1.0f, 32767 * 65536, true},
        {SampleFormat::Pcm16, -32769.0f / 32768, INT32_MIN, true}, // a whole step past the end
    };
    constexpr int Count = 200;
    for (const Case& c : cases)
        for (const bool dither : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << ", sample " << c.sample << ", dither "
                                              << dither);
            const Converted converted = convert(c.format, 1, dither, std::vector<float>(Count, c.sample), false);
            EXPECT_EQ(converted.integers, std::vector<int32_t>(Count, c.integer));
            EXPECT_EQ(converted.clipped, c.counted ? Count : 0);
        }
}
