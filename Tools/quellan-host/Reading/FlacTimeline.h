// Where each frame of a FLAC stream comes in its render: the one place that
// decides, from the map of the whole file's frames (FlacFrameMap), which
// frames are the stream's, where each comes, the silence where none is,
// and where the render begins and ends. Every decision sees the frames
// before and after it.
//
// The rule: every frame of the stream's format is rendered once, at the
// sample its number gives, unless its bytes equal those of the frame
// already rendered there (a repeat, left out); silence stands only for
// samples that no frame fills between the frames the file holds, never
// more than the bytes could hold where the file does not confirm it, and
// never more than MostSilenceTimes the samples of the frames rendered,
// whatever the total stated.
//
// Numbers. A frame flagged as one of blocks of varying size is numbered by
// its first sample. Frames under the flag of fixed blocks are numbered by
// index, or by sample in a stream written before that flag: told from the
// whole file, by whether more of its frames that follow one another step by
// the block size than by 1, and those are at least one pair in
// LeastSampleStepShare (frames with no pair to tell it, or a few that a
// shuffle puts a block apart by chance, are numbered as their flag says).
// A frame numbered by index stands at the block sizes of the frames
// numbered before it, each index that no frame has at the block size most
// of the stream's frames have.
//
// - A frame is confirmed (confirm) where it is one of a run of two or more
//   (frames that follow one another in the bytes, numbered one after
//   another); where a frame of the stream's starts where it ends, or ends
//   where it starts, anywhere in the file; where it ends at the total
//   stated; or where it stands in order between its neighbours in the
//   bytes (after the one before ends, before the one after starts). A lone
//   frame after all the others, in the bytes and in the samples, stands in
//   order only where the gap before it is shorter than the frames before it
//   (those that reach furthest): else it is a stray, and follows them
//   (moved).
// - Confirmed frames are taken first, in the order of the bytes, then the
//   others.
// - A lone frame not confirmed whose neighbours in the bytes leave exactly
//   its block free between them (or, first in the bytes, before the next),
//   where no frame taken stands, is taken there where its own number is
//   none the stream's frames could have (past those taken, or on their
//   samples): a writer numbered it wrongly.
// - A frame that falls on samples already taken, with bytes equal to those
//   taken there, is a repeat. Other bytes there: a lone frame is a stray,
//   left out (of two lone frames, the first in the bytes stands: nothing
//   else in the file tells which is the stream's); a run where fewer lone
//   frames stand takes their place (they are strays), and where more
//   frames or a run stand begins another
//   stream joined to the file, as do the frames after a "fLaC" stream head
//   that do not go on from those before it; that stream and every byte
//   after its start are left out.
// - The render begins at the lowest sample taken, or lower where damage
//   before the file's first frame could hold frames: a damaged frame whose
//   header is whole there, from its number; bytes without one, where the
//   stream's blocks are of one size, as far as they could hold at the most
//   bytes a frame takes (bound). A stream whose blocks vary begins at its
//   first whole frame, as does a stream copied from partway (no bytes
//   before its first frame).
// - Samples between the frames taken that no frame fills are silence, in
//   whole before a confirmed frame; before one not confirmed, no more than
//   the damage there or the bytes of all the stream's frames could hold,
//   the frame brought earlier beyond that (moved), as it is past
//   MostSilenceTimes the samples of the frames rendered.
// - A total stated past the frames: silence up to it as far as a damaged or
//   cut last frame there could hold. A total is never a bound of the
//   render: every frame past it is rendered.
// - Frames of another format than the STREAMINFO's are never rendered:
//   silence where they stand in place of the stream's, left out where they
//   stand among them, a change of format where the file ends with them.
//
// The render's pieces are not held: a walk (next) gives them in order, the
// construction's walk recording what the render holds (found), so that the
// timeline's memory is a few bytes a unit beside the map's runs, whatever
// the order of the frames.

#pragma once

#include "Reading/Chunked.h"
#include "Reading/FlacFrameMap.h"
#include "Reading/FlacReading.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tul::host {

class BufferedFile;

// What bytes that hold no frame after the stream's last frame begin with:
// nothing of a frame (the file's end, zeros, a tag, stray frames), a frame
// that the file ends inside, a frame header followed by bytes that are no
// frame, or the header of the frame that would come next, whose frame does
// not decode.
enum class FlacAfterFrames { Nothing, CutFrame, NoFrame, DamagedFrame };

// Why frames of the render are silence: their bytes are damaged, gone
// (between frames the file holds), frames of another format, or the last
// frame's, which the file ends inside.
enum class FlacGap { Damaged, Missing, OtherFormat, CutShort };

// A piece of the render: silence, or frames of a run of the map from the
// frame numbered `number`, which starts at byte `start`.
struct FlacPiece {
    uint64_t samples = 0;
    std::optional<size_t> run;
    uint64_t number = 0;
    int64_t start = 0;
};

// Frames named by the samples they are numbered at: the first few, and how
// many in all.
struct FlacNumbered {
    static constexpr size_t MostShown = 8;
    std::vector<uint64_t> shown;
    uint64_t count = 0;
    void add(uint64_t sample);
};

// What the render's timeline holds, for its lines: its frames (silence
// counted), whether any frame of the stream's is rendered, the stretches
// of the render that are silence (first frame, count and why, in order;
// the format of frames of another format), the frames brought earlier
// (where each comes in the render, and the sample it is numbered at), the
// repeats and strays left out, the frames of another format left out
// among the stream's (after which frame of the render, how many, of which
// format), the sample the render begins at, another stream joined (at
// which byte, numbered from which sample), a change of format that ends
// the file, and what follows the stream's frames.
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
    // Lone frames numbered wrongly, rendered in the gap their neighbours in
    // the bytes leave for them.
    std::vector<Moved> slotted;
    FlacNumbered repeated;
    FlacNumbered strays;
    struct OtherFormat {
        int64_t at = 0;
        uint64_t frames = 0;
        FlacFormat format;
    };
    std::vector<OtherFormat> otherFormats;
    uint64_t startsAt = 0;
    struct AnotherStream {
        int64_t at = 0;
        uint64_t numbered = 0;
    };
    std::optional<AnotherStream> anotherStream;
    std::optional<FlacFormat> change;
    FlacAfterFrames after = FlacAfterFrames::Nothing;
};

class FlacTimeline {
public:
    // The silence between frames is no more than this many times their
    // samples, whatever the total stated.
    static constexpr uint64_t MostSilenceTimes = 16;
    // Under the flag of fixed blocks, frames are numbered by sample where
    // more byte-adjacent pairs step by the block size than by 1, and those
    // are at least one pair in this many: a few pairs that a shuffle puts
    // a block apart by chance do not tell it.
    static constexpr uint64_t LeastSampleStepShare = 10;

    // Decides the render of `map`, the frames of the stream of `metadata`
    // in `file` (whose bytes it reads again to compare frames and to find
    // where a frame of a run starts). A stop signal ends the deciding: it
    // throws the stop's failure.
    FlacTimeline(BufferedFile& file, const FlacMetadata& metadata, FlacFrameMap map);

    // The runs the pieces name: the map's runs of the stream's format, some
    // split into their frames.
    const Chunked<FlacRun>& runs() const { return units_; }
    const FlacFrames& found() const { return found_; }

    // Whether the render begins with frames of the run that starts at byte
    // `start`, `samples` of them at least (a reading ahead of the map gave
    // them).
    bool beginsWith(int64_t start, uint64_t samples) const;

    // The pieces of the render in its order, one at a time: a walk's next
    // piece, none past the last.
    class Walk;
    std::optional<FlacPiece> next(Walk& walk) const;

private:
    // A stretch of a unit taken at the samples from `at`: its frames from
    // the one numbered `number`.
    struct Taken {
        uint32_t unit = 0;
        uint64_t at = 0;
        uint64_t samples = 0;
        uint64_t number = 0;
        uint64_t end() const { return at + samples; }
    };

public:
    class Walk {
    private:
        friend class FlacTimeline;
        size_t rank = 0;
        std::map<uint64_t, Taken>::const_iterator part;
        bool started = false;
        uint64_t reached = 0; // the sample the render stands at
        uint64_t silence = 0; // between frames, so far
        std::optional<Taken> before;
        std::optional<Taken> pending; // a piece whose silence came before it
        bool ended = false;
        FlacFrames* record = nullptr; // the construction's walk
    };

private:
    // The steps, in their order.
    void takeRuns(FlacFrameMap& map);
    void tellNumbering();
    void tellPositions();
    void sortByPosition();
    void confirm();
    // The sample a lone frame numbered wrongly stands at, in the gap its
    // neighbours in the bytes leave for it.
    std::optional<uint64_t> slotOf(size_t unit) const;
    // The first unit whose bytes start at or after `byte`, where a unit
    // is before it too.
    std::optional<size_t> unitBetweenFrom(int64_t byte) const;
    // Whether the unit's first sample is the one after the previous unit's.
    bool goesOn(size_t unit) const;
    void findStreamHead();
    void take();
    void begin();
    void end();

    // The sample at which a frame of `unit` numbered `number` stands.
    uint64_t positionOf(const FlacRun& unit, uint64_t number) const;
    uint64_t positionOfIndex(uint64_t index) const;
    uint64_t positionOfHeader(const FlacFrameHeader& header) const;
    bool bySample(const FlacRun& unit) const { return unit.variable || bySample_; }
    // The number of the frame of `unit` at sample `at`, where one starts
    // there.
    std::optional<uint64_t> numberAt(size_t unit, uint64_t at) const;
    // The pieces taken that cover samples from `from` to `to`, in order.
    std::vector<Taken> takenWithin(uint64_t from, uint64_t to) const;
    // Whether unit `one` comes before `other` in the order of their first
    // samples (and of their bytes).
    bool ranksBefore(size_t one, size_t other) const;
    // The first rank whose unit stands at `at` or later, and the unit's.
    size_t rankFrom(uint64_t at) const;
    size_t rankOf(size_t unit) const;
    Taken whole(size_t unit) const;
    // Takes the samples of `unit` that no frame taken covers, and compares
    // those it covers: false where a frame there has other bytes (given in
    // `others`, where it is asked for).
    bool takeUnit(size_t unit, std::vector<Taken>* others = nullptr);
    void addTaken(const Taken& taken);
    bool sameBytes(size_t unit, const Taken& taken, uint64_t from, uint64_t to) const;
    // Where the frame of `unit` numbered `number` starts, and where the
    // frame at sample `to` starts (its end where `to` is its end).
    int64_t startOf(size_t unit, uint64_t number) const;
    int64_t byteAt(size_t unit, uint64_t to) const;
    void addRepeats(size_t unit, uint64_t from, uint64_t to);
    // The samples that `bytes` could hold, as whole blocks of the stream's
    // (its common block, or its largest where blocks vary), each at the
    // most bytes a frame of it takes.
    uint64_t bound(int64_t bytes) const;
    // Whether the stream's blocks vary in size (numbered by sample).
    bool variableBlocks() const;
    // Why the samples between two frames taken are silence.
    FlacGap gapBetween(const Taken& before, const Taken& after, FlacFormat& format) const;
    // The samples that the damage right before `unit` in the bytes could
    // hold.
    uint64_t damageBefore(const FlacRun& unit) const;
    // The next piece taken after the walk's, in the order of the samples.
    std::optional<Taken> nextTaken(Walk& walk) const;
    FlacPiece silence(Walk& walk, uint64_t samples, FlacGap why, const FlacFormat& format = {}) const;
    FlacPiece piece(Walk& walk, const Taken& taken) const;
    bool excluded(const FlacRun& unit) const { return cut_ && unit.start >= *cut_; }

    // A set of ranks (a bit each, and a bit for each word of those below
    // that holds any), where the next and the previous one set is found in
    // a few steps however many there are.
    class RankSet {
    public:
        static constexpr size_t None = SIZE_MAX;
        explicit RankSet(size_t size = 0);
        void set(size_t rank);
        void clear(size_t rank);
        bool test(size_t rank) const { return levels_[0][rank / 64] >> (rank % 64) & 1; }
        size_t next(size_t from) const { return nextAt(0, from); }
        size_t previous(size_t before) const { return previousAt(0, before); }

    private:
        size_t nextAt(size_t level, size_t from) const;
        size_t previousAt(size_t level, size_t before) const;
        std::vector<std::vector<uint64_t>> levels_;
    };

    BufferedFile& file_;
    StreamInfo info_;
    FlacFormat format_;
    int64_t framesStart_;
    std::vector<FlacDamage> damage_; // the map's, in the order of their bytes
    Chunked<FlacRun> units_; // the stream's runs, in the order of their bytes
    Chunked<FlacRun> others_; // runs of another format
    std::vector<uint64_t> positions_; // each unit's first sample
    std::vector<bool> confirmed_;
    // A lone frame after all the others that the frames before it do not
    // confirm: it follows them.
    std::optional<size_t> lastStray_;
    // The units in the order of their first samples (and of their bytes).
    std::vector<uint32_t> byPosition_;
    bool bySample_ = false;
    uint64_t commonBlock_ = 1;
    uint64_t mostBlock_ = 1;
    // The lowest and furthest samples the frames taken cover.
    uint64_t lowestTaken_ = UINT64_MAX;
    uint64_t furthestTaken_ = 0;
    int64_t frameBytes_ = 0;
    // Of a stream numbered by index: the stretches of indices its frames
    // have (from which index, how many, of which block size but the last's,
    // and the sample the first stands at), in the order of the indices.
    struct Indices {
        uint64_t first = 0;
        uint64_t count = 0;
        uint64_t block = 0;
        uint64_t lastBlock = 0;
        uint64_t at = 0;
    };
    std::vector<Indices> indices_;
    // Where the stream's bytes end: another stream's start.
    std::optional<int64_t> cut_;
    // What is taken: units whole, at their own first sample (by rank), and
    // the other pieces by their first sample.
    RankSet takenWhole_;
    std::map<uint64_t, Taken> takenParts_;
    // The samples that damaged frames' headers number, in their order.
    std::vector<std::pair<uint64_t, uint64_t>> claims_;
    uint64_t origin_ = 0;
    uint64_t mostSilence_ = 0;
    // The silence after the last frame, and why.
    uint64_t endSilence_ = 0;
    FlacGap endWhy_ = FlacGap::Damaged;
    FlacFrames found_;
};

} // namespace tul::host
