// The built-in test signals, the same in every channel and in every run:
// - impulse: one sample of full scale at frame 0, then silence;
// - sine: 440 Hz at half of full scale, starting at phase 0;
// - noise: uniform white noise at half of full scale from a fixed seed.

#pragma once

#include "Reading/FrameSource.h"

#include <string>

namespace tul::host {

class TestSignal : public FrameSource {
public:
    enum class Kind { Impulse, Sine, Noise };

    // "impulse", "sine" or "noise"; anything else throws a usage error.
    static Kind kindFromName(const std::string& name);

    TestSignal(Kind kind, int64_t frames, int sampleRate, int channels);

    AudioFormat format() const override { return {sampleRate_, channels_, SampleFormat::Float32}; }
    int64_t frames() const override { return frames_; }
    int64_t read(float* interleaved, int64_t frames) override;

private:
    float sample();

    Kind kind_;
    int64_t frames_;
    int sampleRate_;
    int channels_;
    int64_t position_ = 0;
    uint32_t noiseState_ = 0x12345678u;
};

} // namespace tul::host
