#include "Writing/SampleConverter.h"

#include <cmath>

namespace tul::host {

namespace {

int bitsOf(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16:
        return 16;
    case SampleFormat::Pcm24:
        return 24;
    default:
        return 32;
    }
}

} // namespace

SampleConverter::SampleConverter(SampleFormat format, int channels, bool dither, Justified justified)
    : integer_(isIntegerFormat(format)), channels_(channels)
{
    const int bits = bitsOf(format);
    steps_.fullScale = std::ldexp(1.0, bits - 1);
    steps_.largest = (int64_t(1) << (bits - 1)) - 1;
    steps_.smallest = -steps_.largest - 1;
    steps_.shift = justified == Justified::Left ? 32 - bits : 0;
    // A float carries 24 bits of precision: 32-bit integers hold every one
    // of its values, so only 16 and 24 bits are dithered.
    steps_.dither = integer_ && dither && bits <= 24;
    steps_.inGroups = integer_ && bits <= 24;
}

// xorshift64*: small, fast and the same on every machine.
inline double SampleConverter::tpdfDither()
{
    auto uniform = [this] {
        noiseState_ ^= noiseState_ >> 12;
        noiseState_ ^= noiseState_ << 25;
        noiseState_ ^= noiseState_ >> 27;
        return static_cast<double>((noiseState_ * 0x2545F4914F6CDD1Du) >> 11) * 0x1p-53;
    };
    return uniform() + uniform() - 1.0;
}

// The samples are scaled to steps and split at 2^32 steps: below, where
// nearly all of them are, the whole part fits an int64_t and the fraction
// beside it is exact, so rounding needs no library call. At or above, a
// float's 24 bits leave at least 2^9 steps between its values: every one is
// whole (nothing to dither) and clips, or is a NaN or an infinity.
constexpr double SplitSteps = 0x1p32;

inline int32_t SampleConverter::toInteger(double scaled, const Steps& steps)
{
    const double sampleSteps = scaled; // before the dither
    int64_t whole = static_cast<int64_t>(scaled);
    if (static_cast<double>(whole) != scaled) {
        if (steps.dither) {
            scaled += tpdfDither();
            whole = static_cast<int64_t>(scaled);
        }
        // Halves round away from zero. Without branches: the fraction is
        // noise, which no prediction follows.
        const double fraction = scaled - static_cast<double>(whole);
        whole += static_cast<int64_t>(fraction >= 0.5) - static_cast<int64_t>(fraction <= -0.5);
    }
    // A value that rounds outside the range clips to its end, and counts
    // where the end read back as float is not the sample: 32-bit full scale
    // (2^31 steps) is written as 2^31 - 1, which a float rounds back to 2^31.
    if (whole > steps.largest || whole < steps.smallest) [[unlikely]] {
        whole = whole > steps.largest ? steps.largest : steps.smallest;
        clipped_ += static_cast<double>(static_cast<float>(whole)) != sampleSteps;
    }
    return static_cast<int32_t>(whole) * (1 << steps.shift);
}

int32_t SampleConverter::outsideSplit(double scaled, int64_t index, const Steps& steps)
{
    if (std::isnan(scaled) || std::isinf(scaled)) {
        noteNonFinite(index);
        return 0;
    }
    // Past every format's end read back as float (2^31 steps at most).
    ++clipped_;
    return static_cast<int32_t>(scaled > 0 ? steps.largest : steps.smallest) * (1 << steps.shift);
}

void SampleConverter::noteNonFinite(int64_t index)
{
    if (nonFinite_++ == 0) {
        firstNonFiniteFrame_ = frame_ + index / channels_;
        firstNonFiniteChannel_ = static_cast<int>(index % channels_) + 1;
    }
}

inline int32_t SampleConverter::toSteps(float sample, int64_t index, const Steps& steps)
{
    // Exact: a float times a power of two.
    const double scaled = static_cast<double>(sample) * steps.fullScale;
    return std::fabs(scaled) < SplitSteps ? toInteger(scaled, steps) : outsideSplit(scaled, index, steps);
}

// Samples that are whole numbers of steps inside the range (what a plug-in
// that passes integer audio through gives back) need no rounding, dither or
// clip: a group of them converts in packed operations. The float product is
// the exact one, as in toSteps, or an infinity, which fails the test. A group
// is long, so that its one test of the whole group costs little beside it.
constexpr int GroupSamples = 64;

int64_t SampleConverter::convertWholeGroups(const float* __restrict samples, int64_t index, int64_t count,
                                            int32_t* __restrict integers, const Steps& steps)
{
    // Locals, which the stores below cannot change, and the group's loop of
    // a fixed count, with no exit and no store that may overlap the samples:
    // it vectorises, at -O2 too.
    const float scale = static_cast<float>(steps.fullScale);
    const float largest = static_cast<float>(steps.largest);
    const float smallest = static_cast<float>(steps.smallest);
    const int32_t factor = 1 << steps.shift;
    for (; index + GroupSamples <= count; index += GroupSamples) {
        int32_t notWhole = 0;
        for (int k = 0; k < GroupSamples; ++k) {
            const float scaled = samples[index + k] * scale;
            // Clamped so that the conversion is defined for every value; a
            // NaN clamps to the smallest step. A value that was clamped or
            // has a fraction differs from its integer.
            const float atLeastSmallest = scaled > smallest ? scaled : smallest;
            const float clamped = atLeastSmallest < largest ? atLeastSmallest : largest;
            const int32_t whole = static_cast<int32_t>(clamped);
            notWhole |= static_cast<float>(whole) != scaled;
            integers[index + k] = whole * factor;
        }
        if (notWhole)
            break;
    }
    return index;
}

void SampleConverter::convert(const float* samples, int64_t frames, int32_t* integers)
{
    const int64_t count = frames * channels_;
    if (integer_) {
        const Steps steps = steps_;
        int64_t index = 0;
        // A group with any other sample goes sample by sample, in order, so
        // that the dither and the counts are those of the plain loop.
        if (steps.inGroups)
            while ((index = convertWholeGroups(samples, index, count, integers, steps)) + GroupSamples <= count)
                for (const int64_t end = index + GroupSamples; index < end; ++index)
                    integers[index] = toSteps(samples[index], index, steps);
        for (; index < count; ++index)
            integers[index] = toSteps(samples[index], index, steps);
    } else {
        for (int64_t index = 0; index < count; ++index)
            if (!std::isfinite(samples[index])) [[unlikely]]
                noteNonFinite(index);
    }
    frame_ += frames;
}

} // namespace tul::host
