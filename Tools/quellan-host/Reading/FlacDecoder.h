// libFLAC's decoding of the frames of a FLAC stream in a BufferedFile, one
// frame at a time wherever it starts: for the map of the frames
// (FlacFrameMap), where a frame ends, and for the render, the frames of its
// timeline (FlacTimeline) in its order, with silence between.
//
// libFLAC is shown "fLaC", the stream's STREAMINFO (its total left unstated,
// its MD5 unset: the host decides where the frames end) and then, from
// wherever a frame is to be decoded, the file's bytes. Each frame is
// decoded after a flush, so that libFLAC writes no silence of its own for
// numbers it finds skipped (it tells a frame's sample from its number by
// the STREAMINFO's block sizes, which the frames need not keep); a flush
// costs next to nothing beside a frame's decoding. A frame decodes where libFLAC writes it, numbered
// and sized as its header says, and meets no error.
//
// A render holds the samples of one frame at a time, whatever the reads'
// sizes. Used by one thread at a time.

#pragma once

#include "Reading/FlacReading.h"
#include "Reading/FlacTimeline.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tul::host {

class BufferedFile;

// What libFLAC makes of the metadata of the FLAC stream whose bytes `read`
// gives from its start (as many as it asks for, fewer at the end), every
// block read as libsndfile's reading reads them: whole, short of memory, or
// refused. libsndfile's refusal of a FLAC's metadata says "unknown error"
// for a want of memory as for damage: libFLAC's own reading of the same
// bytes tells which (whole, it was the memory that libsndfile's reading
// needed).
enum class FlacMetadataReading { Whole, ShortOfMemory, Refused };
FlacMetadataReading readFlacMetadataWithLibFlac(const std::function<int64_t(unsigned char*, int64_t)>& read);

class FlacDecoder {
public:
    FlacDecoder(BufferedFile& file, const FlacMetadata& metadata);
    ~FlacDecoder();
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    // Where the frame that starts at byte `at` ends, where it decodes; else
    // whether its decoding asked for bytes past the file's end, and where
    // it stood at its first error.
    struct FrameEnd {
        std::optional<int64_t> end;
        bool reachedEnd = false;
        int64_t errorAt = 0;
    };
    FrameEnd frameEnd(int64_t at);

    // Renders the pieces of `timeline`, which outlives the decoding, from
    // the first.
    void render(const FlacTimeline& timeline);
    // Decodes the render's next frames, at most `frames`, into `interleaved`
    // as floats of -1 to 1; fewer only at its end, or where the file's
    // reading failed (BufferedFile's failure()). A stop signal ends the
    // decoding: it throws the stop's failure; a want of memory in libFLAC
    // throws std::bad_alloc.
    int64_t read(float* interleaved, int64_t frames);
    // The stretches of the render whose frames, whole by their CRCs, libFLAC
    // did not decode: silence in their place.
    const std::vector<FlacFrames::Stretch>& undecoded() const { return undecoded_; }

private:
    // libFLAC's calls, defined with the decoding.
    struct Calls;
    friend struct Calls;

    // Decodes the frame that starts at `at` into samples_, its header
    // `header`; false where it does not decode. `end` is where it ends.
    bool decode(int64_t at, const FlacFrameHeader& header, int64_t& end);
    // One step of libFLAC's from `at`, after a flush.
    void step(int64_t at);
    // The bytes libFLAC is shown from `position_` on, at most `count`: the
    // head (stream tag and STREAMINFO) just before the frames, then the
    // file's bytes.
    int64_t readBytes(unsigned char* to, int64_t count);
    // Takes the next frame of the render into samples_.
    bool nextFrame();

    BufferedFile& file_;
    int64_t framesStart_;
    int64_t end_; // the file's length
    StreamInfo info_;
    float scale_;
    std::array<unsigned char, 42> head_ {}; // "fLaC" and the STREAMINFO shown to libFLAC
    void* decoder_ = nullptr; // libFLAC's FLAC__StreamDecoder, a type of no name
    int64_t position_ = 0; // libFLAC's next byte, the head's bytes those before the frames
    bool stopped_ = false;
    std::exception_ptr failure_; // of a write, which libFLAC's calls cannot throw
    // What a step met: its errors (where the first came), whether it asked
    // for bytes past the file's end before any, the samples of the frame it is to write, and
    // whether it wrote it, ending where.
    int stepErrors_ = 0;
    int64_t stepErrorAt_ = 0;
    bool stepReachedEnd_ = false;
    uint64_t wantedSamples_ = 0;
    bool wrote_ = false;
    int64_t wroteEnd_ = 0;
    // The render: its timeline, the piece being read and what is left of
    // it, the frame's samples and what is left of them.
    const FlacTimeline* timeline_ = nullptr;
    size_t piece_ = 0;
    uint64_t pieceLeft_ = 0;
    int64_t nextAt_ = 0;
    int64_t rendered_ = 0;
    std::vector<float> samples_;
    size_t samplesRead_ = 0;
    uint64_t frameLeft_ = 0;
    bool silence_ = false;
    std::vector<FlacFrames::Stretch> undecoded_;
};

} // namespace tul::host
