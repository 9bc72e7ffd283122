// Where each frame of a FLAC stream comes in its render: the one place that
// decides, from the frames that libFLAC decodes and the bytes that hold no
// frame that decodes (FlacDecoder), which frames are the file's, where each
// comes, the silence in place of those that are damaged or lost, and where
// the render ends. It sees no libFLAC call: whatever libFLAC writes of its
// own in place of damage, the decoder leaves out, so that every silence
// comes from here.
//
// A frame comes at its number: its first sample, where it is numbered by
// sample (a stream of blocks of varying size), else its index times the
// block size of the stream's first frame numbered by index that decodes
// (every block of such a stream but the last is of that size, whatever
// the STREAMINFO states). Its place in the render is that sample, from
// sample 0 on: silence stands in for every frame that the numbers say is
// missing, the first ones too.
//
// - A frame numbered where the file's frames before it end is the file's.
// - A frame numbered past them is the file's where the bytes since the
//   file's frames could hold the samples it skips, at half the bytes that a
//   sample of the file's frames takes (on average; of its own, before any):
//   damage keeps its bytes (a flipped bit, a lost disk block's zeros).
//   Frames numbered past them or before them that follow one another are
//   also the file's once LeastOwnRunFrames of them do (a hole that took
//   its bytes, another stream joined); a shorter run of them that another
//   break or the end follows is a stray or forged frame after a cut, no
//   part of the file: the frames after it are judged as though it were not
//   there.
// - A run of LeastOwnRunFrames numbered before the frames before it is
//   another stream joined to the file: the render ends where it begins.
// - The silence before a run taken for its length reaches no further than
//   the total stated, or where none is, than the samples that the file's
//   bytes could hold at twice that rate. A run numbered past that follows
//   the damage, with the silence that the bytes before it could hold at
//   the file's rate: it is moved earlier (FlacFrames::moved).
// - A frame of other channels, bits or rate than the STREAMINFO's is passed
//   over, as damage; a run of LeastOwnRunFrames of them, or one that the
//   stream ends with, is a change of format: the render ends where it
//   begins.
// - At the stream's end, where the total stated is more than the file's
//   frames reach: silence up to it where the bytes after the last of them
//   could hold it (a damaged last frame, its bytes there), else the frames
//   end there, and what follows them is told (FlacAfterFrames); where no
//   total is stated, a last frame whose decoding runs into the file's end
//   that holds about its bytes is damaged, not cut.
//
// Used by one thread at a time.

#pragma once

#include "Reading/FlacReading.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace tul::host {

// A frame's format as libFLAC decodes it.
struct FlacFormat {
    uint64_t channels = 0;
    uint64_t bitsPerSample = 0;
    uint64_t sampleRate = 0;
    bool operator==(const FlacFormat& other) const
    {
        return channels == other.channels && bitsPerSample == other.bitsPerSample && sampleRate == other.sampleRate;
    }
};

// A frame that libFLAC decoded, from byte `start` to `end`, its header as
// the host reads it, its format, and the decoder's name for its samples.
struct FlacFrameEvent {
    int64_t start = 0;
    int64_t end = 0;
    FlacFrameHeader header;
    FlacFormat format;
    int64_t id = 0;
};

// What bytes that hold no frame that decodes begin with: a frame header
// whose frame does not decode, one whose frame the file ends inside, or no
// header.
enum class FlacBytesStart { None, NoFrame, CutFrame };

// Bytes from `from` to `to` that hold no frame that decodes, what they
// begin with (its header), and whether they hold whole headers of no frame
// after their start.
struct FlacDamageEvent {
    int64_t from = 0;
    int64_t to = 0;
    FlacBytesStart start = FlacBytesStart::None;
    FlacFrameHeader header;
    bool passedHeaders = false;
};

// What follows the file's frames where they end before the total stated,
// or where none is stated: nothing of a frame (the file's end, zeros, a
// tag, stray frames), a frame that the file ends inside, a frame header
// followed by bytes that are no frame, or the header of the frame that
// would come next, whose frame does not decode. As far as the first frame
// that decodes after them.
enum class FlacAfterFrames { Nothing, CutFrame, NoFrame, DamagedFrame };

// A piece of the render: silence (id < 0), or a frame's samples by the
// decoder's name for them.
struct FlacPiece {
    int64_t frames = 0;
    int64_t id = -1;
};

// What a decoding has decided: the frames of the render so far (silence
// counted), whether any frame of the file's decoded, the stretches of the
// render that are silence in place of damaged or lost frames (first frame
// and count, in order), the runs moved earlier (where each comes in the
// render, and the sample it is numbered at), and where the render ends: a
// change of format (the format the frames change to), frames numbered back
// (the sample the first of them is numbered at), or the stream's end
// (what follows the frames). `ended` once the decoding is over.
struct FlacFrames {
    int64_t decoded = 0;
    bool anyFrame = false;
    std::vector<std::pair<int64_t, int64_t>> silenced;
    struct Moved {
        int64_t at = 0;
        uint64_t numbered = 0;
    };
    std::vector<Moved> moved;
    std::optional<FlacFormat> change;
    std::optional<uint64_t> numberedBack;
    FlacAfterFrames after = FlacAfterFrames::Nothing;
    bool ended = false;
};

class FlacTimeline {
public:
    // A run of frames after a break is the file's once it holds this many:
    // a stray frame after a cut is one, or a few forged after it.
    static constexpr int64_t LeastOwnRunFrames = 4;

    // The stream of `info`, whose frames start at byte `framesStart` of a
    // file of `fileEnd` bytes.
    FlacTimeline(const StreamInfo& info, int64_t framesStart, int64_t fileEnd);

    // The stream's events, in the order of its bytes; none after end(),
    // and none is needed once ended().
    void frame(const FlacFrameEvent& frame);
    void damage(const FlacDamageEvent& damage);
    void end();
    bool ended() const { return found_.ended; }

    // The pieces decided since the last call, in the render's order. A
    // frame is decided once it is the file's: one that has not come by the
    // time a later frame does never comes.
    std::deque<FlacPiece> takePieces();
    // The first frame, by the decoder's name, that may still come: none
    // before it not yet taken will (INT64_MAX where none is held).
    int64_t firstUndecided() const { return run_.empty() ? INT64_MAX : run_.front().event.id; }
    const FlacFrames& found() const { return found_; }

private:
    struct Held {
        FlacFrameEvent event;
        uint64_t first = 0; // in the stream's numbering
    };

    // Whether a header is of the frame that would follow the file's frames:
    // numbered where they end, and of no more samples than the stream's
    // blocks where it is numbered by index.
    bool nextFrame(const FlacFrameHeader& header) const;
    // Whether `bytes` could hold `samples` (above), the file's frames'
    // bytes counted, or those of `frame` before any.
    bool couldHold(int64_t bytes, uint64_t samples, const FlacFrameEvent& frame) const;
    // The bytes that a sample of the file's frames takes, or of `frame`'s
    // before any.
    double bytesPerSample(const FlacFrameEvent& frame) const;
    // Whether the frame that the file ends inside, where no total is stated,
    // is the file's last frame damaged rather than cut: it follows the
    // file's frames and the bytes from it to the file's end are about its
    // own (from half to twice what its samples take at the file's rate), as
    // they stay where a flipped bit leads its decoding into the file's end.
    bool damagedLastFrame() const;
    void takeRun();
    void addSilence(uint64_t samples);
    void addFrame(const Held& frame);
    void finish();

    StreamInfo info_;
    int64_t framesStart_;
    int64_t fileEnd_;
    uint64_t blockSamples_ = 0; // of a stream numbered by index; 0 before its first frame
    // Where the file's frames end, in the stream's numbering and in bytes,
    // and the bytes and samples they took.
    uint64_t numberedEnd_ = 0;
    int64_t bytesEnd_;
    int64_t ownBytes_ = 0;
    uint64_t ownSamples_ = 0;
    // The run after a break not yet the file's, and the frames of another
    // format met since the last of the stream's.
    std::vector<Held> run_;
    int64_t otherFrames_ = 0;
    FlacFormat otherFormat_;
    // What follows the file's frames, as far as a frame that decodes: the
    // first header after them, and where it is one of a frame.
    bool afterFrame_ = false;
    std::optional<FlacBytesStart> afterFirst_;
    std::optional<FlacFrameHeader> afterHeader_;
    FlacFrames found_;
    std::deque<FlacPiece> pieces_;
};

} // namespace tul::host
