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

// Thrown by a source whose frames, settled partway through a reading (a
// FLAC read ahead of its map), are not those it gave: frames() and
// warnings() now give them, and the next read starts again from the first
// frame. A source settles once at most.
struct FramesRecounted : std::exception {
    const char* what() const noexcept override { return "the input's frames were counted again"; }
};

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
    // whole file); a reading begun by prepare() starts again from the
    // first frame, where its frames settled as it went too.
    virtual void settle() {}
    // Readies the source for a reading from its first frame: settles it, or
    // begins a reading that settles its frames as it goes (a FLAC decoded
    // as its frames are mapped), where that can be.
    virtual void prepare() { settle(); }
    // What the source carries besides its samples.
    virtual AudioMetadata metadata() const { return {}; }
    // What a render reports of the source, one warning line each.
    virtual std::vector<std::string> warnings() const { return {}; }
    // Reads up to `frames` frames, settled first (but after prepare());
    // returns how many were read, fewer only past frames(): a source that
    // ends before throws, naming itself. Unsettled, it reads the frames it
    // holds, fewer only at their end, where they are settled; it throws
    // FramesRecounted where they settle as other than those it gave.
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
};

} // namespace tul::host
