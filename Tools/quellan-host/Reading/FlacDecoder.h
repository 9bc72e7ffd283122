// libFLAC's decoding of the FLAC stream in a BufferedFile, as the flac tool
// decodes a damaged file that it is told to decode on past its errors: every
// frame that decodes, and libFLAC's silence where a frame is damaged or
// lost. libFLAC puts that silence in place of the frames that a frame's
// number skips past those before it (up to 50 of them; a gap of more is cut
// to 50) and of a frame whose CRC-16 fails, and also of the frame it finds
// after those, whole as it may be; a damaged frame that nothing follows has
// none. The decoder passes over a frame of other channels, bits or rate
// than the STREAMINFO's (libFLAC would hand it on), putting silence in its
// place where the frame after it is numbered past the frames before.
//
// The decoding tells the file's own frames from a stray or forged frame
// after a cut by what follows a break in them (silence in place of damage,
// a frame numbered elsewhere than where the one before ended): the frames
// after it are the file's once LeastOwnRunFrames of them follow one another,
// or where they end at the total the STREAMINFO states and the bytes before
// them could hold the frames they skip (endsTheFrames); a lone frame, or a
// short run that nothing follows, is no part of the file, which ends where
// its own frames end. What the decoding found is the frames it has told
// the file's own so far (FlacFrames).
//
// Used by one thread at a time.

#pragma once

#include "Reading/FlacReading.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace tul::host {

class BufferedFile;

// The file's own frames, as far as a decoding has told them: how many
// frames of samples they decode to (silence in place of damaged ones
// counted), the sample at which their numbering starts (past 0 where the
// first frames are damaged: libFLAC puts no silence in their place) and
// ends (the STREAMINFO's total where they are all there), and the offset
// of the byte after the last of them; and the stretches of their decoding
// that are silence in place of frames damaged or lost (first frame and
// count, in order).
struct FlacFrames {
    int64_t decoded = 0;
    uint64_t firstSample = 0;
    uint64_t endSample = 0;
    int64_t endOffset = 0;
    std::vector<std::pair<int64_t, int64_t>> silenced;
};

class FlacDecoder {
public:
    // A run of frames after a break is the file's own once it holds this
    // many: a stray frame after a cut is one, or a few forged after it.
    static constexpr int64_t LeastOwnRunFrames = 4;

    // A decoding of the stream whose metadata is `metadata` (its "fLaC" at
    // metadata.start), as far as the file's end (BufferedFile::endAt);
    // without `keepSamples`, read() counts frames and decodes no samples
    // into floats.
    FlacDecoder(BufferedFile& file, const FlacMetadata& metadata, bool keepSamples);
    ~FlacDecoder();
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    // Decodes the next frames, at most `frames`, into `interleaved` as
    // floats of -1 to 1 (nullptr: passes them); fewer only where the
    // stream ends, or where the file's reading failed (BufferedFile's
    // failure()). A stop signal ends the decoding: it throws the stop's
    // failure.
    int64_t read(float* interleaved, int64_t frames);
    // The file's own frames, as far as the decoding has told them.
    const FlacFrames& found() const { return own_; }

private:
    // A frame that libFLAC handed on: its number (its first sample), its
    // samples, the offset after the bytes libFLAC had read by then, where
    // its decoding starts in read()'s frames, and whether all its samples
    // are 0 or it is passed over.
    struct Write {
        uint64_t number = 0;
        int64_t samples = 0;
        int64_t endOffset = 0;
        int64_t decodedAt = 0;
        bool silent = false;
        bool passedOver = false;
    };
    // Frames of decoding held for read(): of silence, or of the samples at
    // the front of samples_.
    struct Held {
        int64_t frames = 0;
        bool silence = false;
    };

    // libFLAC's calls, defined with the decoding.
    struct Calls;
    friend struct Calls;

    // The stream's bytes at position_ on, at most `count`: libFLAC goes
    // back after a frame that fails to look for the next frame's header
    // among its bytes, as it does in a file; the last KeptBytes it read at
    // least are kept for it, so that the file is not read again where it
    // goes back across a block of its buffer.
    int64_t readBytes(unsigned char* to, int64_t count);
    static constexpr int64_t KeptBytes = 256 * 1024;
    // A frame that libFLAC hands on, of the STREAMINFO's channels, bits
    // and rate or not, with libFLAC's decode position after it and its
    // samples in `buffer` by channel.
    void write(uint64_t number, int64_t samples, bool ofTheStream, int64_t endOffset, const int32_t* const buffer[]);
    // One step of libFLAC's (a frame, and the silence it puts before it),
    // its writes told apart once it returns.
    void step();
    // Holds `frames` frames of silence, or the frame's samples.
    void holdSilence(int64_t frames);
    void holdSamples(const int32_t* const buffer[], int64_t frames);
    // Tells what a write of a step was: a frame that decoded, or silence in
    // place of damage (every write of a step before its last, and a last of
    // no sample but 0 where libFLAC met an error in the step or wrote
    // silence before it: libFLAC hands on silence in place of the frame it
    // finds after a failed one, and after a gap in the frames' numbers).
    void tell(const Write& write, bool lastOfStep);
    void addFrame(const Write& write);
    // Whether a run after a break that is short of LeastOwnRunFrames, or
    // silence, is the file's all the same: it ends at the total the
    // STREAMINFO states, and its bytes and those before it could hold the
    // frames it skips.
    bool endsTheFrames(const Write& write) const;
    void addSilence(const Write& write);
    // Makes the frames and silence up to the end of `write` the file's.
    void addToOwn(const Write& write);

    BufferedFile& file_;
    int64_t start_;
    int64_t end_; // the file's length
    int64_t framesStart_;
    StreamInfo info_;
    bool keepSamples_;
    float scale_;
    void* decoder_ = nullptr; // libFLAC's FLAC__StreamDecoder, a type of no name
    int64_t position_ = 0; // libFLAC's next byte, from the stream's start
    std::vector<unsigned char> kept_;
    int64_t keptFrom_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_; // of a write, which libFLAC's calls cannot throw
    // The step's errors and writes, and its write not yet told.
    int stepErrors_ = 0;
    int stepWrites_ = 0;
    std::optional<Write> pending_;
    // Held for read(): the pieces and the samples of those that hold any.
    std::deque<Held> held_;
    std::vector<float> samples_;
    size_t samplesRead_ = 0;
    int64_t decoded_ = 0; // every frame of decoding held so far
    // Where the frames and silence so far end in the stream's numbering,
    // whether a frame was passed over since, and whether a break (silence,
    // a frame passed over, a frame numbered elsewhere) came since the last
    // frame.
    uint64_t chainEnd_ = 0;
    bool afterPassedOver_ = false;
    bool broken_ = false;
    bool anyFrame_ = false;
    // Where the last frame ended, and the fewest bytes of a frame of the
    // file's that followed another.
    int64_t lastFrameEnd_ = 0;
    int64_t leastFrameBytes_ = INT64_MAX;
    // The frames since the last break, and whether they are the file's.
    int64_t runFrames_ = 0;
    bool runOwn_ = true;
    // Silence since the file's own frames, theirs once a run of the file's
    // follows it.
    std::vector<std::pair<int64_t, int64_t>> silenceAfterOwn_;
    FlacFrames own_;
};

} // namespace tul::host
