// The plug-in's float samples as the samples of the output's format, with
// what the conversion did to them counted:
// - integer formats take full scale as 1.0 = 2^(bits-1) steps, round to the
//   nearest step and clip to the format's range, counting each sample that
//   clipping changed: whose integer, read back as float, is not the sample
//   (so 32-bit full scale, 1.0, written as 2^31 - 1, which reads back as
//   1.0, is not counted; 16-bit's, written as 32767, is);
// - reducing to 16 or 24 bits adds TPDF dither (the sum of two uniform
//   values of one step each, triangular over two steps) to every sample
//   that is not already a whole number of steps, so that audio the plug-in
//   passes through unchanged, and digital silence, stay exact;
// - a NaN or an infinity is counted, its first frame and channel kept, and
//   an integer format writes 0 for it; a float format keeps it as it is.
// The dither noise comes from a fixed seed, so a render gives the same bytes
// every time.

#pragma once

#include "Reading/AudioFormat.h"

#include <cstdint>

namespace tul::host {

class SampleConverter {
public:
    // Integers are written left-justified in 32 bits (libsndfile's integer
    // interface), or right-justified (libFLAC's).
    enum class Justified { Left, Right };
    SampleConverter(SampleFormat format, int channels, bool dither, Justified justified = Justified::Left);

    // Integer formats: writes the frames' samples to `integers`, which does
    // not overlap them, as integers of the format's width, justified in 32
    // bits as the converter was made. Float formats: only checks them
    // (`integers` is unused).
    void convert(const float* samples, int64_t frames, int32_t* integers);

    int64_t clippedSamples() const { return clipped_; }
    int64_t nonFiniteSamples() const { return nonFinite_; }
    // Frames count from 0 in the output, channels from 1; -1 when there
    // was none.
    int64_t firstNonFiniteFrame() const { return firstNonFiniteFrame_; }
    int firstNonFiniteChannel() const { return firstNonFiniteChannel_; }

private:
    // The integer format, which convert() copies for its loop to keep in
    // registers.
    struct Steps {
        double fullScale = 0; // steps of full scale, 2^(bits-1)
        int64_t largest = 0;  // fullScale - 1
        int64_t smallest = 0; // -fullScale
        int shift = 0;        // 32 - bits left-justified, else 0
        bool dither = false;
        // 16 and 24 bits: the scale, the range's ends and every step
        // between them are exact floats, and samples convert in groups.
        bool inGroups = false;
    };

    // The integer of the sample at `index` of the samples being converted.
    int32_t toSteps(float sample, int64_t index, const Steps& steps);
    // Converts the groups of samples from `index` on while every sample of
    // a group is a whole number of steps inside the range, and returns where
    // it stopped: at the first group with another sample (written, but not
    // as toSteps writes it), or where less than a group is left. The samples
    // and the integers do not overlap.
    static int64_t convertWholeGroups(const float* __restrict samples, int64_t index, int64_t count,
                                      int32_t* __restrict integers, const Steps& steps);
    // The integer of a sample scaled to steps, below 2^32 steps, and at or
    // above (a clip, or a NaN or infinity at `index` of the samples being
    // converted).
    int32_t toInteger(double scaled, const Steps& steps);
    int32_t outsideSplit(double scaled, int64_t index, const Steps& steps);
    double tpdfDither();
    // Counts a NaN or infinity at `index` of the samples being converted.
    void noteNonFinite(int64_t index);

    bool integer_;
    Steps steps_;
    int channels_;
    int64_t frame_ = 0;
    uint64_t noiseState_ = 0x9E3779B97F4A7C15u;
    int64_t clipped_ = 0;
    int64_t nonFinite_ = 0;
    int64_t firstNonFiniteFrame_ = -1;
    int firstNonFiniteChannel_ = -1;
};

} // namespace tul::host
