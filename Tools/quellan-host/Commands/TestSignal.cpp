/*
 * Makes a test signal block by block. Each read() goes on at the frame where the last one stopped,
 * taking one value per frame from sample(). Nothing rewinds the position or the noise state, so a
 * repeat needs a new object.
 */
#include "Commands/TestSignal.h"

#include "System/HostError.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tul::host {

namespace {

// Must be whole: sample() wraps the position every second, and 440.5 would jump half a cycle
// there.
constexpr double SineFrequency = 440.0;
constexpr float Level = 0.5f;

} // namespace

TestSignal::Kind TestSignal::kindFromName(const std::string& name)
{
    if (name == "impulse")
        return Kind::Impulse;
    if (name == "sine")
        return Kind::Sine;
    if (name == "noise")
        return Kind::Noise;
    throw usageError("unknown test signal " + shownWord(name) + " (impulse, sine or noise)");
}

TestSignal::TestSignal(Kind kind, int64_t frames, int sampleRate, int channels)
    : kind_(kind), frames_(frames), sampleRate_(sampleRate), channels_(channels)
{
}

float TestSignal::sample()
{
    switch (kind_) {
    case Kind::Impulse:
        return position_ == 0 ? 1.0f : 0.0f;
    case Kind::Sine:
        // The phase is reduced in whole periods of the rate so that long
        // signals keep their precision.
        return Level * static_cast<float>(std::sin(2.0 * std::numbers::pi * SineFrequency *
                                                   static_cast<double>(position_ % sampleRate_) / sampleRate_));
    case Kind::Noise:
        // xorshift32: small, fast and the same on every machine.
        noiseState_ ^= noiseState_ << 13;
        noiseState_ ^= noiseState_ >> 17;
        noiseState_ ^= noiseState_ << 5;
        // Maps the state to -0.5 up to 0.5; 0x80000000 gives 0. The shifts never turn a nonzero
        // state into zero.
        return Level * static_cast<float>(noiseState_ / 2147483648.0 - 1.0);
    }
    return 0.0f;
}

int64_t TestSignal::read(float* interleaved, int64_t frames)
{
    // With 1000 frames, reads of 512 return 512, 488, then 0; the buffer's rest stays untouched.
    const int64_t count = std::min(frames, frames_ - position_);
    for (int64_t frame = 0; frame < count; ++frame, ++position_) {
        const float value = sample();
        std::fill_n(interleaved + frame * channels_, channels_, value);
    }
    return count;
}

} // namespace tul::host
