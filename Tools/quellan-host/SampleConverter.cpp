#include "SampleConverter.h"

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

SampleConverter::SampleConverter(SampleFormat format, int channels, bool dither)
    : integer_(isIntegerFormat(format)), channels_(channels)
{
    const int bits = bitsOf(format);
    steps_.fullScale = std::ldexp(1.0, bits - 1);
    steps_.largest = (int64_t(1) << (bits - 1)) - 1;
    steps_.smallest = -steps_.largest - 1;
    steps_.shift = 32 - bits;
    // A float carries 24 bits of precision: 32-bit integers hold every one
    // of its values, so only 16 and 24 bits are dithered.
    steps_.dither = integer_ && dither && bits <= 24;
}

// xorshift64*: small, fast and the same on every machine.
double SampleConverter::tpdfDither()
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
    int64_t whole = static_cast<int64_t>(scaled);
    if (static_cast<double>(whole) != scaled) {
        if (steps.dither) {
            scaled += tpdfDither();
            whole = static_cast<int64_t>(scaled);
        }
        // Halves round away from zero.
        const double fraction = scaled - static_cast<double>(whole);
        if (fraction >= 0.5)
            ++whole;
        else if (fraction <= -0.5)
            --whole;
    }
    // A value that rounds outside the range clips to its end.
    if (whole > steps.largest || whole < steps.smallest) [[unlikely]] {
        ++clipped_;
        whole = whole > steps.largest ? steps.largest : steps.smallest;
    }
    return static_cast<int32_t>(whole) * (1 << steps.shift);
}

int32_t SampleConverter::outsideSplit(double scaled, int64_t index, const Steps& steps)
{
    if (std::isnan(scaled) || std::isinf(scaled)) {
        noteNonFinite(index);
        return 0;
    }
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

void SampleConverter::convert(const float* samples, int64_t frames, int32_t* integers)
{
    const int64_t count = frames * channels_;
    if (integer_) {
        const Steps steps = steps_;
        for (int64_t index = 0; index < count; ++index) {
            // Exact: a float times a power of two.
            const double scaled = static_cast<double>(samples[index]) * steps.fullScale;
            integers[index] =
                std::fabs(scaled) < SplitSteps ? toInteger(scaled, steps) : outsideSplit(scaled, index, steps);
        }
    } else {
        for (int64_t index = 0; index < count; ++index)
            if (!std::isfinite(samples[index])) [[unlikely]]
                noteNonFinite(index);
    }
    frame_ += frames;
}

} // namespace tul::host
