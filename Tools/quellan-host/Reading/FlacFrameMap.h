// A map of a FLAC stream's frames, taken from the whole of its bytes before
// the first frame is placed (FlacTimeline decides from it where each
// comes).
//
// A frame is the bytes from a header whose CRC-8 holds (flacFrameHeader)
// to where the CRC-16 of the frame's bytes holds: the bytes up to the next
// place where a frame may begin (flacFrameStart), or the file's end, where
// their CRC-16 holds; else as far as libFLAC decodes the frame without an
// error (bytes that are no frame after it, or a next header that is
// damaged). A frame's bytes are read once by the scan, their CRC-16
// computed as they pass. Frames that libFLAC has already decoded one after
// another from the stream's first (a render that decodes as it maps,
// FlacDecoder) are taken as they come, and the scan goes on after them.
//
// Frames that follow one another in the bytes, flagged alike, of one
// format and numbered one after another (by index: 1 past, in blocks of one
// size but for a shorter last; by sample: at the block size past) are kept
// as one run: a file's frames take a run or a few, whatever their count,
// and where a run's frame of a number lies is found again from marks kept
// every MarkFrames frames. A run of one frame holds no more than its place,
// number, block and format (a few tens of bytes), so that a file of frames
// in any order takes little memory too. The bytes that hold no frame
// between runs are kept as damage: where they begin, a whole header whose
// frame fails (its number and block size), headers passed over that begin
// no subframe, and a "fLaC" stream head (another stream joined to the
// file).
//
// A run whose numbering by its steps turns out not to be the stream's (a
// run stepped by sample in a stream numbered by index) is split into its
// frames (splitFlacRun).

#pragma once

#include "Reading/Chunked.h"
#include "Reading/FlacReading.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tul::host {

class BufferedFile;
class FlacDecoder;

// FLAC's CRC-16 (polynomial 0x8005, from `crc`, most significant bit
// first) of `count` bytes, eight at a time: a frame's bytes and its CRC
// after them come to 0.
uint16_t flacCrc16(uint16_t crc, const unsigned char* bytes, int64_t count);

// How the numbers of a run's frames step: by 1 (an index), by the block
// size (a sample), or not known (a run of one frame).
enum class FlacStep : uint8_t { None, Index, Sample };

// A frame as the scan, the decoding or the walk of a run finds it.
struct FlacFramePlace {
    int64_t start = 0;
    int64_t end = 0;
    FlacFrameHeader header;
};

class FlacRun {
public:
    static constexpr uint64_t MarkFrames = 64;
    // Every MarkFrames frames (the first's too): the frame's index in the
    // run, its number, where it starts and the samples before it.
    struct Mark {
        uint64_t frame = 0;
        uint64_t number = 0;
        int64_t start = 0;
        uint64_t samplesBefore = 0;
    };

    FlacRun() = default;
    // A run of the one frame, of `format` (the header's, with what it leaves
    // to the STREAMINFO taken from there).
    FlacRun(const FlacFramePlace& frame, const FlacFormat& format);
    FlacRun(const FlacRun& other);
    FlacRun& operator=(const FlacRun& other);
    FlacRun(FlacRun&&) noexcept = default;
    FlacRun& operator=(FlacRun&&) noexcept = default;

    // How the frame, of `format`, steps from the run's last, where it
    // follows it in the bytes as one of it (None: it does not).
    FlacStep stepTo(const FlacFramePlace& frame, const FlacFormat& format) const;
    // Takes the frame, which steps so from the last.
    void extend(const FlacFramePlace& frame, FlacStep step);

    uint64_t frames() const { return more_ ? more_->frames : 1; }
    uint64_t samples() const { return more_ ? more_->samples : firstBlock; }
    uint64_t lastNumber() const { return more_ ? more_->lastNumber : firstNumber; }
    uint64_t lastBlock() const { return more_ ? more_->lastBlock : firstBlock; }
    uint64_t mostBlock() const { return more_ ? more_->mostBlock : firstBlock; }
    // The last mark at or before the frame numbered `number`.
    Mark markBefore(uint64_t number) const;

    int64_t start = 0;
    int64_t end = 0;
    uint64_t firstNumber = 0;
    FlacFormat format;
    uint32_t firstBlock = 0;
    bool variable = false; // its headers' flag of blocks of varying size
    FlacStep step = FlacStep::None;

private:
    // What a run of more than one frame holds besides.
    struct More {
        uint64_t frames = 1;
        uint64_t samples = 0;
        uint64_t lastNumber = 0;
        uint32_t lastBlock = 0;
        uint32_t mostBlock = 0;
        std::vector<Mark> marks; // from the second
    };
    std::unique_ptr<More> more_;
};

// Bytes from `from` to `to` that hold no frame.
struct FlacDamage {
    int64_t from = 0;
    int64_t to = 0;
    // A whole header at `from`, of a frame that fails its CRC-16 or that
    // the file ends inside (`cut`), or whose first subframe's head is none
    // FLAC defines (`noSubframe`).
    std::optional<FlacFrameHeader> header;
    bool cut = false;
    bool noSubframe = false;
    // Whether whole headers were passed over whose bytes after them begin
    // no subframe.
    bool passedHeaders = false;
    // Where a "fLaC" with the head of a STREAMINFO block lies among them.
    std::optional<int64_t> streamHead;
};

// The file's bytes read a window at a time, for a scan that passes them in
// order: the system reads each of the file's blocks once. A window is read
// again from where a scan asks for bytes before it.
class FlacScanBytes {
public:
    static constexpr int64_t WindowBytes = 64 * 1024;

    FlacScanBytes(BufferedFile& file, int64_t end) : file_(file), end_(end) {}
    int64_t end() const { return end_; }
    // The bytes from `at` on, `count` of them or as many as the file holds
    // from there: where they are, and how many the window holds from there
    // (more where it holds more).
    std::pair<const unsigned char*, int64_t> at(int64_t at, int64_t count);

private:
    BufferedFile& file_;
    int64_t end_;
    std::vector<unsigned char> bytes_;
    int64_t from_ = 0;
    int64_t held_ = 0;
};

struct FlacFrameMap {
    // The runs and the damage, each in the order of their bytes.
    Chunked<FlacRun> runs;
    std::vector<FlacDamage> damage;
};

// The map of the stream of `metadata` in `file`, made as its frames are
// found: those that libFLAC decodes one after another from the stream's
// first, then the scan of the rest (finish), with `decoder` deciding a
// frame whose end the CRC-16 does not find. A stop signal ends the scan:
// it throws the stop's failure.
class FlacFrameMapper {
public:
    FlacFrameMapper(BufferedFile& file, const FlacMetadata& metadata, FlacDecoder& decoder);
    // Takes a frame that follows the last taken in the bytes, kept in the
    // last run where it is the next of it.
    void take(const FlacFramePlace& frame);
    // Whether the frame (its end not known yet) is the next of the last
    // run taken.
    bool follows(const FlacFramePlace& frame) const;
    // Maps the bytes from `from` (the stream's first frame, or the end of
    // the last taken) to the file's end; the map.
    FlacFrameMap finish(int64_t from);

private:
    void damage(const FlacDamage& damage);
    void cutLast(bool cut);

    BufferedFile& file_;
    const FlacMetadata& metadata_;
    FlacDecoder& decoder_;
    FlacFrameMap map_;
    bool lastIsRun_ = false;
};

// Maps the frames of the stream of `metadata` in `file`, from its first to
// the file's end (FlacFrameMapper::finish).
FlacFrameMap mapFlacFrames(BufferedFile& file, const FlacMetadata& metadata, FlacDecoder& decoder);

// The frames of `run` from its frame numbered `number` on, one at a time,
// as the file holds them (a walk from the mark before it).
class FlacRunWalk {
public:
    FlacRunWalk(BufferedFile& file, const FlacRun& run, uint64_t number);
    // The frame the walk stands at, and whether it stands past the run.
    const FlacFramePlace& frame() const { return frame_; }
    bool ended() const { return ended_; }
    // The samples of the run before the frame.
    uint64_t samplesBefore() const { return samplesBefore_; }
    void next();

private:
    // Reads the frame that starts at `start`, the walk's next.
    void arrive(int64_t start);

    BufferedFile& file_;
    const FlacRun& run_;
    FlacScanBytes scan_;
    uint64_t index_ = 0;
    uint64_t samplesBefore_ = 0;
    FlacFramePlace frame_;
    bool ended_ = false;
};

// Splits the run into runs of a frame each, after `into`'s last.
void splitFlacRun(BufferedFile& file, const FlacRun& run, Chunked<FlacRun>& into);

} // namespace tul::host
