// Where the frames of a render come from: an audio file or a built-in test
// signal. Frames are interleaved 32-bit floats.

#pragma once

#include "Reading/AudioFormat.h"
#include "Reading/AudioMetadata.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tul::host {

// Thrown by a source whose frames turn out, as it reads them, other than
// frames() said: frames() and warnings() now give them, and the next read
// starts again from the first frame. A source recounts once at most.
struct FramesRecounted : std::exception {
    const char* what() const noexcept override { return "the input's frames were counted again"; }
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual AudioFormat format() const = 0;
    virtual int64_t frames() const = 0;
    // What the source carries besides its samples.
    virtual AudioMetadata metadata() const { return {}; }
    // What a render reports of the source, one warning line each.
    virtual std::vector<std::string> warnings() const { return {}; }
    // Reads up to `frames` frames; returns how many were read, fewer only
    // past frames(): a source that ends before throws, naming itself, or
    // recounts its frames (FramesRecounted).
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
};

} // namespace tul::host
