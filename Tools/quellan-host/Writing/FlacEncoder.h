// A FLAC output written by libFLAC's stream encoder through a BufferedFile,
// at compression level 5 (flac's default, and libsndfile's): "fLaC", the
// STREAMINFO and the metadata blocks given (FlacBlocks) as it starts, the
// frames as samples come, and at the end the STREAMINFO again with the
// total of samples, the least and most frame sizes and the MD5 of the
// samples, as flac's own files state them.
//
// libFLAC checks each allocation of its own and says where one failed, so
// that a want of memory is a failure like any other: a null encoder, a
// list of blocks that it could not copy, and the states of an encoder
// whose allocation failed (its memory allocation error; its framing error,
// which its bit writer gives where it cannot grow, as the blocks given
// pass none of its limits, FlacBlocks::MostBlockBytes, and a frame is far
// below them) are a Shortage::Memory. A write that the file fails is the
// encoder's client error: the file's failure (BufferedFile::failure) says
// why.

#pragma once

#include "System/HostError.h"

#include <FLAC/stream_encoder.h>

#include <cstdint>

namespace tul::host {

class BufferedFile;

class FlacEncoder {
public:
    // Makes the encoder of `bitsPerSample` (16 or 24) and starts it on the
    // file, which it writes from where it stands; check failed().
    FlacEncoder(BufferedFile& file, int sampleRate, int channels, int bitsPerSample, FLAC__StreamMetadata** blocks,
                unsigned blockCount);
    ~FlacEncoder();
    FlacEncoder(const FlacEncoder&) = delete;
    FlacEncoder& operator=(const FlacEncoder&) = delete;

    // Encodes the frames' samples, interleaved, right-justified in 32 bits.
    // False where the encoder failed, now or before.
    bool write(const int32_t* interleaved, int64_t frames);
    // Encodes the last frame and writes the STREAMINFO again. False where
    // the encoder failed.
    bool finish();
    // Whether the encoder failed, and why: libFLAC's state in its words,
    // and a want of memory where its allocation failed.
    bool failed() const { return failed_; }
    const SystemReason& failure() const { return failure_; }

private:
    // Takes the encoder's state as the failure; `what` says which call
    // failed ("did not start").
    bool fail(const char* what, const char* state, bool shortOfMemory);
    bool failWithState(const char* what);

    FLAC__StreamEncoder* encoder_ = nullptr;
    int channels_;
    bool failed_ = false;
    SystemReason failure_;
};

} // namespace tul::host
