// The host's own reading of a FLAC stream, beside libsndfile's decoding of
// it: its metadata (how far its frames can reach, from its STREAMINFO), and
// its frames' headers and bits as far as they tell where a frame ends and
// whether it decodes (how many samples its whole frames hold where
// libsndfile's decoding of them failed, and whether it lost frames).
//
// A FLAC stream: "fLaC", then metadata blocks, each a head of 4 bytes (the
// top bit flags the last block, the 7 bits under it are its type, then a
// u24be length) and that many bytes; then the frames. The first block is
// the STREAMINFO (type 0, 34 bytes): u16be least and most block size (in
// samples), u24be least and most frame size (in bytes), then 20 bits of
// rate, 3 of channels - 1, 5 of bits per sample - 1 and 36 of the total of
// samples (0 where the writer did not know it), and an MD5 of 16 bytes.
// Types 1 to 6 are the other blocks FLAC defines, 7 to 126 are reserved,
// and 127 is invalid (a head of 0xFF would begin as a frame's sync does).
//
// A frame, its bits the highest of each byte first:
// - A header of 16 bytes at most: 14 bits of sync (0xFFF8 as 15 bits with a
//   reserved 0 bit), a bit set where the frame is numbered by its first
//   sample (its stream's blocks vary in size) rather than by its index; 4
//   bits of block size code and 4 of rate code; 4 of channel assignment (0
//   to 7 for 1 to 8 channels apart, 8 to 10 for stereo as left and side,
//   side and right, mid and side), 3 of sample size code (0 for the
//   STREAMINFO's, 1 for 8 bits, 2 for 12, 4 for 16, 5 for 20, 6 for 24, 7
//   for 32) and a reserved 0 bit; the number, coded as UTF-8 codes a
//   character (1 to 6 bytes, 7 of a sample number); the block size less 1
//   in 1 or 2 bytes where its code is 6 or 7, and the rate in 1 byte where
//   its code is 12 or in 2 where it is 13 or 14; then a CRC-8 (polynomial
//   0x07) of the bytes before it. A rate code of 15, a channel assignment
//   above 10, a sample size code of 3 and a block size code of 0 are none
//   that a writer puts.
// - A subframe for each channel, of the frame's bits per sample (one more
//   in the side channel): a 0 bit, 6 bits of type (0 constant, 1 verbatim,
//   8 to 12 fixed prediction of order 0 to 4, 32 to 63 linear prediction of
//   order 1 to 32; the others are reserved), a bit set where wasted bits
//   follow in unary (k 0 bits and a 1 for k + 1 of them, which the samples
//   then lack). A constant subframe holds one sample, a verbatim one all;
//   a fixed one its order's warm-up samples, a linear one those, 4 bits of
//   coefficient precision less 1 (15 is invalid), 5 of shift and its
//   order's coefficients; both then a residual: 2 bits of coding (0 for
//   Rice parameters of 4 bits, 1 for 5 bits; 2 and 3 reserved), 4 of
//   partition order, and 2^order partitions of the block's samples (the
//   first less the warm-up), each a parameter and its samples, each a
//   unary quotient and the parameter's bits; a parameter of all 1s
//   escapes to 5 bits of a sample size and the samples in it.
// - Zero bits to a whole byte, and a CRC-16 (polynomial 0x8005) of the
//   frame's bytes before it.

#pragma once

#include "Reading/ChunkWalk.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tul::host {

class BufferedFile;

// Whether the FLAC stream's tag, "fLaC", is at `offset`.
bool flacStreamAt(BufferedFile& file, int64_t offset);

// The refusal of a FLAC stream whose STREAMINFO does not state its total
// of samples (a writer to a pipe leaves it 0), or that has none.
extern const char* const FlacLengthUnstated;

// A FLAC stream's STREAMINFO, as far as the host reads it: its block sizes
// in samples (the least excludes the last block's), its rate, channels and
// bits per sample, and its total of samples (0 where the writer did not
// know it).
struct StreamInfo {
    uint64_t leastBlockSamples = 0;
    uint64_t mostBlockSamples = 0;
    uint64_t sampleRate = 0;
    uint64_t channels = 0;
    uint64_t bitsPerSample = 0;
    uint64_t totalSamples = 0;
};

// The largest total of samples that a STREAMINFO's 36 bits state.
constexpr uint64_t MostFlacTotal = 0xFFFFFFFFF;

// A FLAC stream's metadata as its reading found it.
struct FlacMetadata {
    int64_t start = 0; // where "fLaC" is, after any ID3 tags
    StreamInfo streamInfo;
    // The 5 bytes of the STREAMINFO whose low 36 bits are the total.
    HeaderField totalField {0, 5, 0, ByteOrder::Big};
    int64_t frames = 0; // where its first frame starts
    // Where its frames must have ended by its STREAMINFO: the reading reaches
    // no further.
    int64_t end = 0;

    // The field as it reads with `total` for the total.
    HeaderField totalShownAs(uint64_t total) const
    {
        return {totalField.offset, totalField.bytes, (totalField.value & ~MostFlacTotal) | total, totalField.order};
    }
};

// Reads the metadata blocks of the FLAC stream at `start` ("fLaC" there) up
// to the one flagged last, which the file holds, and gives what they state
// and where the frames must have ended by its STREAMINFO (FlacMetadata::end):
// a stream is to be read no further, whatever follows them. Throws
// HeaderError for a first block that is no STREAMINFO (FlacLengthUnstated),
// a STREAMINFO of channels or a rate that the host does not render
// (unrenderedFormat's words, before any block after it is read), a stream's
// STREAMINFO that states no total (a file's frames can be counted), a
// second STREAMINFO, a block of a reserved or invalid type, more blocks
// than MaxChunks, and blocks that the file ends inside.
FlacMetadata readFlacMetadata(BufferedFile& file, int64_t start);

// The frames of a stream where libsndfile's decoding of them failed after
// `decodedSamples` samples, or decoded samples past the frames that chain
// (FrameChain: libFLAC puts silence in place of the frames it loses, which
// that count holds, and without a failure in place of those that a frame
// numbered past a gap in their numbering skips): the samples of the whole
// frames from the first, each where the one before it ends and numbered
// after it, up to the decoded ones, and what begins where they end. The
// first frame of the stream that decodes past them, found anywhere in the
// file however long the bytes after them, tells what failed. Numbered on
// from them (a block on at most), it follows a frame damaged in the
// middle: the decoding holds, but that a frame that decodes past the
// decoded samples was lost. Numbered further on, it is a stray or forged
// frame after a cut: the frames end at the cut. A stop signal ends the
// reading: it throws the stop's failure (StopSignals.h).
struct WholeFrames {
    uint64_t samples = 0;
    // Frames go on after a damaged one: libsndfile's decoding holds.
    bool damaged = false;
    bool lostFrame = false;
    // A frame numbered further on followed them: the frames end at a cut.
    bool strayFrame = false;
    // A frame that the file ends inside (cut short), a frame's header
    // followed by bytes that are no frame, or neither (the file's end,
    // zeros, an ID3v1 tag).
    enum class Next { Other, CutFrame, NoFrame };
    Next next = Next::Other;
};
WholeFrames wholeFrames(BufferedFile& file, const FlacMetadata& metadata, uint64_t decodedSamples);

struct FrameHeader;

// The frames of a stream as its decoding reads their bytes, followed by
// their headers (those of the stream's rate, bits and channels whose CRC-8
// is right) from the first frame's on: each numbered where the one before
// it ends, as far as they go so. A decoding of the stream's samples up to
// reach() holds the file's frames, with silence nowhere in place of a gap
// in their numbering (which libFLAC fills without a failure): a frame lost,
// or one numbered past a gap, ends the chain there. Costs a pass over the
// bytes read for the 0xFF that begins a header, and reads none itself.
class FrameChain {
public:
    // A chain of no frame where the first frame's header is none of the
    // STREAMINFO's channels.
    FrameChain(BufferedFile& file, const FlacMetadata& metadata);
    ~FrameChain();
    FrameChain(const FrameChain&) = delete;
    FrameChain& operator=(const FrameChain&) = delete;

    // Follows the headers among the `count` bytes at `offset` in the file,
    // read after those before: bytes read again are passed over, and bytes
    // left unread end the chain where it stands.
    void follow(int64_t offset, const unsigned char* bytes, int64_t count);
    // The sample at which the frames chained so far end.
    uint64_t reach() const { return reach_; }

private:
    // Where the looking at candidates in `held` bytes, from `from` to
    // `limit`, stopped: at a header that the bytes end inside, unless they
    // end the file, or past the last looked at.
    struct Stop {
        int64_t at = 0;
        bool inHeader = false;
    };
    Stop lookAt(const unsigned char* bytes, int64_t held, int64_t from, int64_t limit, bool fileEnd);

    StreamInfo info_;
    std::unique_ptr<FrameHeader> first_;
    int64_t framesStart_ = 0;
    int64_t end_ = 0;  // the file's length
    int64_t next_ = 0; // the offset of the next byte to come
    // The bytes from a header that the bytes read so far end inside.
    std::vector<unsigned char> pending_;
    uint64_t reach_ = 0;
    bool lost_ = false;
};

// The sample at which the stream's frames end by the last of them, where
// the file ends with a whole frame of the stream (its CRC-16 right) that
// begins within the most bytes a frame takes of its end; none where it ends
// with anything else (a frame cut short, bytes that are no frame, a tag).
// Reads no more than that frame's bytes: the frames before it are not
// looked at.
std::optional<uint64_t> lastFrameEnd(BufferedFile& file, const FlacMetadata& metadata);

} // namespace tul::host
