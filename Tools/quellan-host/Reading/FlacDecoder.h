// libFLAC's decoding of the FLAC stream in a BufferedFile, one frame at a
// time, each frame in its place as the stream's timeline decides it
// (FlacTimeline): every frame that decodes, silence in place of those that
// are damaged or lost, and the render's end.
//
// libFLAC is shown "fLaC", the stream's STREAMINFO (its total left unstated,
// its MD5 unset: the host decides where the frames end) and the stream's
// frames. A step of its decoding that writes one frame and meets no error
// gives that frame, at the bytes from where the step began to libFLAC's
// decode position after it. Any other step is the host's to handle, and
// what libFLAC wrote in it is left out (its silence in place of a frame
// that fails or of the frames that a frame's number skips, its decoding of
// a frame it found past damage): where it wrote several frames and met no
// error, the frame where the step began is whole, numbered past a gap, and
// is decoded again from there; where it met an error, the bytes from where
// the step began to the next place where a frame may begin
// (findFlacFrame) hold no frame, and libFLAC decodes on from that place,
// flushed. A frame that then fails is passed over the same way. The steps
// give the same frames and damage whatever libFLAC writes of its own.
//
// Used by one thread at a time.

#pragma once

#include "Reading/FlacReading.h"
#include "Reading/FlacTimeline.h"

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <vector>

namespace tul::host {

class BufferedFile;

class FlacDecoder {
public:
    // A decoding of the stream whose metadata is `metadata`, as far as the
    // file's end (BufferedFile::endAt); without `keepSamples`, read()
    // counts frames and decodes no samples into floats.
    FlacDecoder(BufferedFile& file, const FlacMetadata& metadata, bool keepSamples);
    ~FlacDecoder();
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    // Decodes the next frames, at most `frames`, into `interleaved` as
    // floats of -1 to 1 (nullptr: passes them); fewer only where the
    // render ends, or where the file's reading failed (BufferedFile's
    // failure()). A stop signal ends the decoding: it throws the stop's
    // failure.
    int64_t read(float* interleaved, int64_t frames);
    // What the decoding has decided so far.
    const FlacFrames& found() const { return timeline_.found(); }

private:
    // A frame that libFLAC wrote in a step: its samples and format, and
    // libFLAC's decode position after it.
    struct Write {
        uint64_t blockSamples = 0;
        FlacFormat format;
        int64_t end = 0;
    };
    // Frames of decoding held for read(): of silence, or of the samples at
    // the front of samples_.
    struct Held {
        int64_t frames = 0;
        bool silence = false;
    };
    // A frame's samples, by the name the timeline knows it by, until the
    // timeline decides it.
    struct Undecided {
        int64_t id = 0;
        std::vector<float> samples;
    };

    // libFLAC's calls, defined with the decoding.
    struct Calls;
    friend struct Calls;

    // The bytes libFLAC is shown from `position_` on, at most `count`: the
    // head (stream tag and STREAMINFO) just before the frames, then the
    // file's bytes. The last KeptBytes read at least are kept, so that the
    // file is not read again where a step starts again among them.
    int64_t readBytes(unsigned char* to, int64_t count);
    static constexpr int64_t KeptBytes = 256 * 1024;
    // The file's bytes at `at`, as many of `count` as it holds: those kept
    // first, then those read.
    int64_t bytesAt(int64_t at, unsigned char* to, int64_t count);
    // The header of a frame at `at`, where a whole one is there.
    std::optional<FlacFrameHeader> headerAt(int64_t at);
    // A frame that libFLAC writes, its samples in `buffer` by channel.
    void write(const Write& frame, const int32_t* const buffer[]);
    // One step of libFLAC's, told as above.
    void step();
    // The bytes from the step's start to where a frame may begin hold no
    // frame that decodes; libFLAC is to start again there.
    void damaged(const std::optional<FlacFrameHeader>& header);
    // Holds the pieces that the timeline has decided.
    void takePieces();

    BufferedFile& file_;
    int64_t framesStart_;
    int64_t end_; // the file's length
    StreamInfo info_;
    bool keepSamples_;
    float scale_;
    std::array<unsigned char, 42> head_ {}; // "fLaC" and the STREAMINFO shown to libFLAC
    void* decoder_ = nullptr; // libFLAC's FLAC__StreamDecoder, a type of no name
    // libFLAC's next byte, as an offset in the file (the head's bytes are
    // those before the frames), and the most it is given at a call.
    int64_t position_ = 0;
    int64_t readLimit_ = 0;
    std::vector<unsigned char> kept_;
    int64_t keptFrom_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_; // of a write, which libFLAC's calls cannot throw
    // Where the step starts, where libFLAC is to start again, and what the
    // step met: its errors (where the first came), its writes (the last
    // one's samples kept), and whether libFLAC asked for bytes past the
    // file's end before any error.
    int64_t stepStart_ = 0;
    std::optional<int64_t> restartAt_;
    bool startedAgainHere_ = false;
    int stepErrors_ = 0;
    int64_t stepErrorAt_ = 0;
    int stepWrites_ = 0;
    Write lastWrite_;
    std::vector<float> lastSamples_;
    bool stepReachedEnd_ = false;
    FlacTimeline timeline_;
    int64_t nextId_ = 0;
    std::deque<Undecided> undecided_;
    // Held for read(): the pieces and the samples of those that hold any.
    std::deque<Held> held_;
    std::vector<float> samples_;
    size_t samplesRead_ = 0;
};

} // namespace tul::host
