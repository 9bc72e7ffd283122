// libFLAC's decoding of the frames of a FLAC stream in a BufferedFile, one
// frame at a time wherever it starts: for the map of the frames
// (FlacFrameMap), where a frame ends, and for the render, the frames of its
// timeline (FlacTimeline) in its order, with silence between.
//
// libFLAC is shown "fLaC", the stream's STREAMINFO (its total left unstated,
// its MD5 unset: the host decides where the frames end) and then, from
// wherever a frame is to be decoded, the file's bytes. A frame decodes
// where libFLAC writes it, numbered and sized as its header says, and meets
// no error. A frame that follows the one libFLAC wrote last in the bytes
// and in libFLAC's own numbering (the next of a run, numbered by sample, or
// by index at the STREAMINFO's one block size) is decoded on from there, so
// that a run's bytes are read once, in order; any other is decoded after a
// flush, so that libFLAC writes no silence of its own for numbers it finds
// skipped (it writes it over the buffers of the frame after it). Where
// libFLAC writes such silence all the same, the frame is decoded again
// after a flush, and every frame after it so. libFLAC reads no further than
// the run it decodes (or the file's end): the bytes of frames out of order
// are read once too.
//
// A render reads ahead of the map where it can (readAhead): from the
// stream's first frame, right after its metadata and numbered 0, it decodes
// the frames in the order of their bytes while each follows the one before
// as the next of one run, taking each into the map as it decodes, and gives
// each once the next has decoded: a file whose frames are all in order is
// read once, and decoded once. Where the run ends (the file's end, a frame
// that does not follow, an error), the map is finished from there and the
// timeline decides the rest (render(timeline, from)).
//
// A render holds the samples of one frame at a time (and the next, while it
// reads ahead), whatever the reads' sizes. Used by one thread at a time.

#pragma once

#include "Reading/FlacFrameMap.h"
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

    // Begins to read ahead of the map, its frames taken into `mapper`: where
    // the stream's first frame starts right after its metadata, numbered 0,
    // of the STREAMINFO's format, and decodes. Whether it did.
    bool readAhead(FlacFrameMapper& mapper);
    // Whether it reads ahead still; where it stopped, the map goes on from
    // mappedUpTo(), and the samples given so far are given().
    bool readingAhead() const { return mapper_ != nullptr; }
    int64_t mappedUpTo() const { return aheadEnd_; }
    int64_t given() const { return rendered_; }
    // The byte where the frames given so far end.
    int64_t givenUpTo() const { return aheadStart_; }
    // The samples of the stream's first frame, where it reads ahead.
    uint64_t firstBlock() const { return firstBlock_; }

    // Renders the pieces of `timeline`, which outlives the decoding, from
    // the first, or from its sample `from` (the end of the frames read
    // ahead, which its first piece begins with, ending at byte `at`).
    void render(const FlacTimeline& timeline, int64_t from = 0, int64_t at = 0);
    // Decodes the render's next frames, at most `frames`, into `interleaved`
    // as floats of -1 to 1; fewer only at its end, where the reading ahead
    // stops, or where the file's reading failed (BufferedFile's failure()).
    // A stop signal ends the decoding: it throws the stop's failure; a want
    // of memory in libFLAC throws std::bad_alloc.
    int64_t read(float* interleaved, int64_t frames);
    // The stretches of the render whose frames, whole by their CRCs, libFLAC
    // did not decode: silence in their place.
    const std::vector<FlacFrames::Stretch>& undecoded() const { return undecoded_; }

private:
    // libFLAC's calls, defined with the decoding.
    struct Calls;
    friend struct Calls;

    // Decodes the frame that starts at `at`, its header `header`, reading
    // no further than `limit`, its samples into decoded_ where `convert`;
    // false where it does not decode. `end` is where it ends.
    bool decode(int64_t at, const FlacFrameHeader& header, int64_t limit, bool convert, int64_t& end);
    // One step of libFLAC's from `at`: on from the frame it wrote last, or
    // after a flush.
    void step(int64_t at, bool goOn, int64_t limit);
    // Whether libFLAC, having written its last frame, takes the frame of
    // `header` at `at` for the next, without a gap of its own numbering.
    bool followsLast(int64_t at, const FlacFrameHeader& header) const;
    // The bytes libFLAC is shown from `position_` on, at most `count`: the
    // head (stream tag and STREAMINFO) just before the frames, then the
    // file's bytes up to the step's limit.
    int64_t readBytes(unsigned char* to, int64_t count);
    // The header of the frame at `at`.
    std::optional<FlacFrameHeader> headerAt(int64_t at);
    // Takes the next frame of the render into samples_.
    bool nextFrame();
    bool nextFrameAhead();
    // The walk's next piece, where the one read is done.
    bool nextPiece();

    BufferedFile& file_;
    int64_t framesStart_;
    int64_t end_; // the file's length
    StreamInfo info_;
    float scale_;
    std::array<unsigned char, 42> head_ {}; // "fLaC" and the STREAMINFO shown to libFLAC
    void* decoder_ = nullptr; // libFLAC's FLAC__StreamDecoder, a type of no name
    int64_t position_ = 0; // libFLAC's next byte, the head's bytes those before the frames
    int64_t limit_ = 0; // the step's bytes end here
    bool stopped_ = false;
    std::exception_ptr failure_; // of a write, which libFLAC's calls cannot throw
    // What a step met: its errors (where the first came), whether it asked
    // for bytes past the file's end before any, the samples of the frame it
    // is to write, and whether it wrote it, ending where.
    int stepErrors_ = 0;
    int64_t stepErrorAt_ = 0;
    bool stepReachedEnd_ = false;
    uint64_t wantedSamples_ = 0;
    bool convert_ = false;
    int stepWrites_ = 0;
    bool wrote_ = false;
    int64_t wroteEnd_ = 0;
    // The last frame libFLAC wrote, where libFLAC stands right after it,
    // and whether libFLAC's numbering of the frames is the stream's (it
    // wrote no silence of its own).
    std::optional<FlacFrameHeader> last_;
    bool libraryNumbers_ = true;
    // The samples libFLAC wrote last, as floats.
    std::vector<float> decoded_;
    // The render: its timeline and walk, the piece being read and what is
    // left of it, the frame's samples and what is left of them.
    const FlacTimeline* timeline_ = nullptr;
    FlacTimeline::Walk walk_;
    FlacPiece piece_;
    uint64_t pieceLeft_ = 0;
    int64_t nextAt_ = 0;
    int64_t rendered_ = 0;
    std::vector<float> samples_;
    size_t samplesRead_ = 0;
    uint64_t frameLeft_ = 0;
    bool silence_ = false;
    std::vector<FlacFrames::Stretch> undecoded_;
    // Reading ahead: the map it feeds (none once it stops), the frame
    // decoded ahead (its samples, where it starts and ends).
    FlacFrameMapper* mapper_ = nullptr;
    std::vector<float> ahead_;
    int64_t aheadStart_ = 0;
    int64_t aheadEnd_ = 0;
    uint64_t firstBlock_ = 0;
};

} // namespace tul::host
