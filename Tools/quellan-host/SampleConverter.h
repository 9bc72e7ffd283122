// The plug-in's float samples as the samples of the output's format, with
// what the conversion did to them counted:
// - integer formats take full scale as 1.0 = 2^(bits-1) steps, round to the
//   nearest step and clip to the format's range, counting each sample that
//   did not fit;
// - reducing to 16 or 24 bits adds TPDF dither (the sum of two uniform
//   values of one step each, triangular over two steps) to every sample
//   that is not already a whole number of steps, so that audio the plug-in
//   passes through unchanged, and digital silence, stay exact;
// - a NaN or an infinity is counted, its first frame and channel kept, and
//   an integer format writes 0 for it; a float format keeps it as it is.
// The dither noise comes from a fixed seed, so a render gives the same bytes
// every time.

#pragma once

#include "AudioFormat.h"

#include <cstdint>

namespace tul::host {

class SampleConverter {
public:
    SampleConverter(SampleFormat format, int channels, bool dither);

    // Integer formats: writes the frames' samples to `integers` as integers
    // of the format's width, left-justified in 32 bits (libsndfile's integer
    // interface). Float formats: only checks them (`integers` is unused).
    void convert(const float* samples, int64_t frames, int32_t* integers);

    int64_t clippedSamples() const { return clipped_; }
    int64_t nonFiniteSamples() const { return nonFinite_; }
    // Frames count from 0 in the output, channels from 1; -1 when there
    // was none.
    int64_t firstNonFiniteFrame() const { return firstNonFiniteFrame_; }
    int firstNonFiniteChannel() const { return firstNonFiniteChannel_; }

private:
    int32_t toInteger(float sample);
    double tpdfDither();

    bool integer_;
    int shift_ = 0;         // 32 - bits
    double fullScale_ = 0;  // steps of full scale
    bool dither_;
    int channels_;
    int64_t frame_ = 0;
    uint64_t noiseState_ = 0x9E3779B97F4A7C15u;
    int64_t clipped_ = 0;
    int64_t nonFinite_ = 0;
    int64_t firstNonFiniteFrame_ = -1;
    int firstNonFiniteChannel_ = -1;
};

} // namespace tul::host
