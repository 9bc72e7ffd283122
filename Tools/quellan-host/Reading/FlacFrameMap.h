// A map of a FLAC stream's frames, taken from the whole of its bytes before
// the first frame is rendered (FlacTimeline decides from it where each
// comes).
//
// A frame is the bytes from a header whose CRC-8 holds (flacFrameHeader)
// to where the CRC-16 of the frame's bytes holds: the bytes up to the next
// header, or the file's end, where their CRC-16 holds; else as far as
// libFLAC decodes the frame without an error (bytes that are no frame after
// it, or a next header that is damaged). A frame's bytes are read once by
// the scan, their CRC-16 computed as they pass.
//
// Frames that follow one another in the bytes, flagged alike, of one
// format and numbered one after another (by index: 1 past, in blocks of one
// size but for a shorter last; by sample: at the block size past) are kept
// as one run: a file's frames take a run or a few, whatever their count,
// and where a run's frame of a number lies is found again from marks kept
// every MarkFrames frames. The bytes that hold no frame between runs are
// kept as damage: where they begin, a whole header whose frame fails (its
// number and block size), headers passed over that begin no subframe, and a
// "fLaC" stream head (another stream joined to the file).
//
// A run whose numbering by its steps turns out not to be the stream's (a
// run stepped by sample in a stream numbered by index) is split into its
// frames (split).

#pragma once

#include "Reading/FlacReading.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tul::host {

class BufferedFile;
class FlacDecoder;

// How the numbers of a run's frames step: by 1 (an index), by the block
// size (a sample), or not known (a run of one frame).
enum class FlacStep { None, Index, Sample };

struct FlacRun {
    static constexpr uint64_t MarkFrames = 64;
    int64_t start = 0;
    int64_t end = 0;
    bool variable = false; // its headers' flag of blocks of varying size
    FlacFormat format; // what the headers leave to the STREAMINFO taken from it
    FlacStep step = FlacStep::None;
    uint64_t frames = 0;
    uint64_t firstNumber = 0;
    uint64_t lastNumber = 0;
    uint64_t firstBlock = 0;
    uint64_t lastBlock = 0;
    uint64_t mostBlock = 0;
    uint64_t samples = 0;
    // Every MarkFrames frames (the first's too): the frame's index in the
    // run, its number, where it starts and the samples before it.
    struct Mark {
        uint64_t frame = 0;
        uint64_t number = 0;
        int64_t start = 0;
        uint64_t samplesBefore = 0;
    };
    std::vector<Mark> marks;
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

// A frame as the scan or the walk of a run finds it.
struct FlacFramePlace {
    int64_t start = 0;
    int64_t end = 0;
    FlacFrameHeader header;
};

struct FlacFrameMap {
    // The runs and the damage, each in the order of their bytes, and the
    // order of both.
    std::vector<FlacRun> runs;
    std::vector<FlacDamage> damage;
    struct Item {
        bool run = false;
        size_t index = 0;
    };
    std::vector<Item> order;
};

// Maps the frames of the stream of `metadata` in `file` (to its end), with
// `decoder` deciding a frame whose end the CRC-16 does not find. A stop
// signal ends the scan: it throws the stop's failure.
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

// Splits the run into runs of a frame each.
std::vector<FlacRun> splitFlacRun(BufferedFile& file, const FlacRun& run);

} // namespace tul::host
