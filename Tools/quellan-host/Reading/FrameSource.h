// Where the frames of a render come from: an audio file or a built-in test
// signal. Frames are interleaved 32-bit floats.

#pragma once

#include "Reading/AudioFormat.h"
#include "Reading/AudioMetadata.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tul::host {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual AudioFormat format() const = 0;
    // The source's frames; where they are not settled, the count it states,
    // which its frames need not keep (a FLAC's total, 0 where it states
    // none).
    virtual int64_t frames() const = 0;
    virtual bool settled() const { return true; }
    // Settles the frames where they are not (a FLAC's, mapped from the
    // whole file), before the first read.
    virtual void settle() {}
    // What the source carries besides its samples.
    virtual AudioMetadata metadata() const { return {}; }
    // What a render reports of the source, one warning line each.
    virtual std::vector<std::string> warnings() const { return {}; }
    // Reads up to `frames` frames, settled first; returns how many were
    // read, fewer only past frames(): a source that ends before throws,
    // naming itself.
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
};

} // namespace tul::host
