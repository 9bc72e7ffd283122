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
    shift_ = 32 - bits;
    fullScale_ = std::ldexp(1.0, bits - 1);
    // A float carries 24 bits of precision: 32-bit integers hold every one
    // of its values, so only 16 and 24 bits are dithered.
    dither_ = integer_ && dither && bits <= 24;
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

int32_t SampleConverter::toInteger(float sample)
{
    double scaled = static_cast<double>(sample) * fullScale_;
    if (dither_ && scaled != std::floor(scaled))
        scaled += tpdfDither();
    const double largest = fullScale_ - 1;
    // Halves round away from zero; a value that rounds outside the range
    // clips to its end.
    const double rounded = std::round(scaled);
    if (rounded > largest || rounded < -fullScale_) {
        ++clipped_;
        return static_cast<int32_t>(rounded > largest ? largest : -fullScale_) * (1 << shift_);
    }
    return static_cast<int32_t>(rounded) * (1 << shift_);
}

void SampleConverter::convert(const float* samples, int64_t frames, int32_t* integers)
{
    for (int64_t frame = 0; frame < frames; ++frame, ++frame_)
        for (int channel = 0; channel < channels_; ++channel) {
            const int64_t index = frame * channels_ + channel;
            const float sample = samples[index];
            if (!std::isfinite(sample)) {
                if (nonFinite_++ == 0) {
                    firstNonFiniteFrame_ = frame_;
                    firstNonFiniteChannel_ = channel + 1;
                }
                if (integer_)
                    integers[index] = 0;
                continue;
            }
            if (integer_)
                integers[index] = toInteger(sample);
        }
}

} // namespace tul::host
