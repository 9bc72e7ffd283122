// Where each frame of a FLAC stream comes in its render: the one place that
// decides, from the frames that libFLAC decodes and the bytes that hold no
// frame that decodes (FlacDecoder), which frames are the file's, where each
// comes, the silence in place of those that are damaged or lost, and where
// the render ends. It sees no libFLAC call: whatever libFLAC writes of its
// own in place of damage, the decoder leaves out, so that every silence
// comes from here.
//
// The rule: frames that decode one after another render one after another,
// in the order of their numbers, whatever the STREAMINFO says; silence
// stands only where bytes show damage or a frame's bytes are gone between
// frames the file holds, and never more than the file's bytes could have
// held.
//
// Numbers. A frame is numbered by its index, or by its first sample (a
// stream of blocks of varying size: its header says so; or a stream written
// before that flag, numbered by sample under the flag of fixed blocks). The
// numbering is told by the numbers themselves: where the second of two
// frames that follow one another in the bytes is numbered at the first's
// block size past it (not 1 past it), the stream is numbered by sample. A
// frame numbered by index follows the one before it where it is numbered 1
// past it, whatever their block sizes (a writer may vary them under the
// flag of fixed blocks); where frames numbered by index are missing, each
// stands for the block size of the stream's first frame.
//
// - The render begins with the file's first frame where no bytes come
//   before it (a file cut at its start between frames by a stream copy
//   keeps its frames' numbers), else at sample 0 with silence for the
//   damaged bytes before it, as far as they could have held.
// - A frame numbered where the file's frames end is the file's, whatever
//   is held.
// - A frame numbered past them whose bytes follow damage (bytes that hold
//   no frame, or frames of another format) that could hold the frames it
//   skips, at half the bytes that a sample of the file's frames takes, is
//   the file's, with silence in place of those frames.
// - Any other frame numbered past them is held: it is placed when the
//   frames it skips come (frames swapped), or once LeastOwnRunFrames
//   frames numbered one after another are held, or where the stream ends
//   with them (frames whose bytes are gone), with silence for the frames
//   skipped, as far as the file's bytes could hold them at twice the
//   rate of its frames (FlacFrames::moved beyond). A held frame that the
//   file's frames pass is left out as a stray.
// - A frame numbered as the file's last is a repeat, left out; a run of
//   LeastOwnRunFrames numbered back, none of them numbered where the
//   file's frames end, is another stream joined to the file: the render
//   ends where it begins. A shorter run numbered back is left out.
// - A frame of other channels, bits or rate than the STREAMINFO's is passed
//   over (silence in its place where it takes one); a run of
//   LeastOwnRunFrames of them, or one that the stream ends with, is a change
//   of format: the render ends where it begins.
// - At the stream's end, where the total stated is more than the file's
//   frames reach: silence up to it where the bytes after the last of them
//   could hold it (a damaged or cut last frame, its bytes there), else the
//   frames end there, and what follows them is told (FlacAfterFrames). A
//   total is never a bound of the render: frames past it are rendered.
//
// Used by one thread at a time.

#pragma once

#include "Reading/FlacReading.h"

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

// Why frames of the render are silence: their bytes are damaged, gone
// (between frames the file holds), frames of another format, or the last
// frame's, which the file ends inside.
enum class FlacGap { Damaged, Missing, OtherFormat, CutShort };

// A piece of the render: silence (id < 0), or a frame's samples by the
// decoder's name for them.
struct FlacPiece {
    int64_t frames = 0;
    int64_t id = -1;
};

// What a decoding has decided: the frames of the render so far (silence
// counted), whether any frame of the file's decoded, the stretches of the
// render that are silence (first frame, count and why, in order; the format
// of frames of another format), the runs moved earlier (where each comes in
// the render, and the sample it is numbered at), the frames left out (the
// samples they are numbered at: repeats, and strays numbered where other
// frames of the file are or past them), the sample the render begins at
// where it is not 0, and where the render ends: a change of format (the
// format the frames change to), frames numbered back (the sample the first
// of them is numbered at), or the stream's end (what follows the frames).
// `ended` once the decoding is over.
struct FlacFrames {
    int64_t decoded = 0;
    bool anyFrame = false;
    struct Stretch {
        int64_t first = 0;
        int64_t frames = 0;
        FlacGap why = FlacGap::Damaged;
        FlacFormat format;
    };
    std::vector<Stretch> silenced;
    struct Moved {
        int64_t at = 0;
        uint64_t numbered = 0;
    };
    std::vector<Moved> moved;
    std::vector<uint64_t> repeated;
    std::vector<uint64_t> strays;
    struct OtherFormat {
        int64_t at = 0;
        FlacFormat format;
    };
    std::vector<OtherFormat> otherFormats;
    uint64_t startsAt = 0;
    std::optional<FlacFormat> change;
    std::optional<uint64_t> numberedBack;
    FlacAfterFrames after = FlacAfterFrames::Nothing;
    bool ended = false;
};

class FlacTimeline {
public:
    // A run of frames after a break is the file's once it holds this many:
    // a stray frame is one, or a few forged after it; so is a run numbered
    // back that is another stream joined.
    static constexpr size_t LeastOwnRunFrames = 4;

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
    // frame is decided once it is the file's: a frame that is not held
    // (held) once a later one is decided never comes.
    std::deque<FlacPiece> takePieces();
    // Whether the frame of the decoder's name `id` may still come.
    bool held(int64_t id) const;
    const FlacFrames& found() const { return found_; }

private:
    // A frame taken, and what came before it since the stream's start:
    // the bytes of damage and of frames of another format, and the format
    // of the last of those.
    struct Held {
        FlacFrameEvent event;
        int64_t damageBefore = 0;
        int64_t otherBefore = 0;
        FlacFormat otherFormat;
        uint64_t number() const { return event.header.number; }
    };
    // The bytes that hold no frame of the stream's between the file's frames
    // and a frame, and why the frames they skip are silence.
    struct Gap {
        int64_t bytes = 0;
        FlacGap why = FlacGap::Missing;
        FlacFormat format;
    };

    // The numbering, once told: whether by sample; and the samples of a
    // number's step.
    bool numberingKnown() const { return bySample_.has_value(); }
    // The number that follows `frame`'s.
    uint64_t nextNumber(const Held& frame) const;
    // The samples from number `from` to number `to` (to >= from), and the
    // stream's sample of a number.
    uint64_t samplesBetween(uint64_t from, uint64_t to) const;
    uint64_t sampleOf(uint64_t number) const { return samplesBetween(0, number); }
    // Tells the numbering from frames held before it is known, `frame`
    // the latest; then takes the frames held.
    void tellNumbering(const Held& frame);
    void takeUnnumbered();

    // A frame of the stream's format, the numbering known.
    void consider(const Held& frame);
    void begin(const Held& frame);
    void behind(const Held& frame);
    void ahead(const Held& frame);
    // Leaves out the run numbered back, as repeats.
    void leaveOutBehind();
    // Takes the held frames numbered one after another up to `last` (an
    // index in held_) as the file's, with the frames they skip.
    void takeRun(size_t last);
    // Places the held frames numbered where the file's frames end, and
    // leaves out those that the file's frames passed.
    void placeHeld();
    // The index in held_ of the first frame of the run of frames numbered
    // one after another that ends with held_[last].
    size_t runStart(size_t last) const;

    // Whether a header is of the frame that would follow the file's frames:
    // numbered where they end, and of no more samples than the stream's
    // blocks where it is numbered by index.
    bool nextFrame(const FlacFrameHeader& header) const;
    // Whether `bytes` could hold `samples` (at half the bytes a sample of the
    // file's frames takes, or `frame`'s before any).
    bool couldHold(int64_t bytes, uint64_t samples, const FlacFrameEvent& frame) const;
    double bytesPerSample(const FlacFrameEvent& frame) const;
    // The most samples that the file's bytes could hold at twice the rate
    // of its frames (of `frame` before any).
    double mostSamples(const FlacFrameEvent& frame) const;
    // The gap between the file's frames and `frame`.
    Gap gapBefore(const Held& frame) const;
    void addSilence(uint64_t samples, const Gap& gap);
    void addFrame(const Held& frame);
    void finish();

    StreamInfo info_;
    int64_t framesStart_;
    int64_t fileEnd_;
    std::optional<bool> bySample_;
    uint64_t blockSamples_ = 0; // of a stream numbered by index: its first frame's
    std::vector<Held> unnumbered_; // held until the numbering is told
    // The file's frames (found_.anyFrame once any came): the number that
    // follows them, the last one's number, where they end in bytes, and the
    // bytes and samples they took.
    uint64_t expected_ = 0;
    uint64_t lastNumber_ = 0;
    int64_t bytesEnd_;
    int64_t ownBytes_ = 0;
    uint64_t ownSamples_ = 0;
    // The bytes that hold no frame of the stream (damage, frames of another
    // format) since its start, and as far as the file's frames reach (those
    // before the latest of them to come).
    int64_t damageBytes_ = 0;
    int64_t otherBytes_ = 0;
    FlacFormat lastOtherFormat_;
    int64_t placedDamage_ = 0;
    int64_t placedOther_ = 0;
    // The frames numbered past the file's frames, and the run numbered back.
    std::vector<Held> held_;
    std::vector<Held> behind_;
    // The frames of another format met since the last of the stream's.
    size_t otherFrames_ = 0;
    FlacFormat otherFormat_;
    // The frame being taken, and whether it is the file's (placed, or held
    // until the numbering is told).
    int64_t arriving_ = -1;
    bool arrivingOwn_ = false;
    // What follows the file's frames, as far as a frame that decodes: the
    // first header after them, and where it is one of a frame.
    bool afterFrame_ = false;
    std::optional<FlacBytesStart> afterFirst_;
    std::optional<FlacFrameHeader> afterHeader_;
    FlacFrames found_;
    std::deque<FlacPiece> pieces_;
};

} // namespace tul::host
