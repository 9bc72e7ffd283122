// The host's own reading of a FLAC stream, beside libFLAC's decoding of it
// (FlacDecoder): its metadata (how far its frames can reach, from its
// STREAMINFO), and its frames' headers as far as they tell where a frame
// may begin and how it is numbered (past damage, and what follows the
// frames that the file holds).
//
// A FLAC stream: "fLaC", then metadata blocks, each a head of 4 bytes (the
// top bit flags the last block, the 7 bits under it are its type, then a
// u24be length) and that many bytes; then the frames. The first block is
// the STREAMINFO (type 0, 34 bytes): u16be least and most block size (in
// samples), u24be least and most frame size (in bytes), then 20 bits of
// rate, 3 of channels - 1, 5 of bits per sample - 1 and 36 of the total of
// samples (0 where the writer did not know it), and an MD5 of 16 bytes.
// Types 1 to 6 are the other blocks FLAC defines (padding, APPLICATION,
// SEEKTABLE, VORBIS_COMMENT, CUESHEET, PICTURE), 7 to 126 are reserved, and
// 127 is invalid (a head of 0xFF would begin as a frame's sync does). Of
// those that the host reads (FlacTags.h):
// - An APPLICATION block (type 2): a 4-byte application ID ("riff", where
//   flac keeps a WAV's chunks), then the application's bytes.
// - A VORBIS_COMMENT block (type 4): FlacTags.h.
// - A CUESHEET block (type 5): a media catalog number of 128 bytes, a u64be
//   count of lead-in samples, a byte whose top bit flags a CD, 258 reserved
//   bytes and a u8 count of tracks; then each track: a u64be offset in
//   samples, a u8 number, an ISRC of 12 bytes, a byte of the track's type
//   and pre-emphasis flags, 13 reserved bytes and a u8 count of index
//   points, then each index point: a u64be offset, a u8 number and 3
//   reserved bytes.
// - A PICTURE block (type 6): FlacTags.h.
// libFLAC's decoding of a block (libsndfile's reading of the metadata)
// fails over a PICTURE or CUESHEET whose lengths and counts do not fill it
// exactly, and over a VORBIS_COMMENT whose vendor string passes its end or
// whose count of comments passes 100000 (a miscount of 0xFFFFFFFF), the
// whole file refused; flac and ffmpeg play its frames.
//
// A frame: a header of 16 bytes at most: 14 bits of sync (0xFFF8 as 15
// bits with a reserved 0 bit), a bit set where the frame is numbered by its
// first sample (its stream's blocks vary in size) rather than by its index;
// 4 bits of block size code and 4 of rate code; 4 of channel assignment (0
// to 7 for 1 to 8 channels apart, 8 to 10 for stereo as left and side, side
// and right, mid and side), 3 of sample size code (0 for the STREAMINFO's,
// 1 for 8 bits, 2 for 12, 4 for 16, 5 for 20, 6 for 24, 7 for 32) and a
// reserved 0 bit; the number, coded as UTF-8 codes a character (1 to 6
// bytes, 7 of a sample number); the block size less 1 in 1 or 2 bytes where
// its code is 6 or 7, and the rate in 1 byte where its code is 12 or in 2
// where it is 13 or 14; then a CRC-8 (polynomial 0x07) of the bytes before
// it. A rate code of 15, a channel assignment above 10, a sample size code
// of 3 and a block size code of 0 are none that a writer puts. A subframe
// for each channel follows, each beginning with a head byte: a 0 bit and 6
// bits of type (0 constant, 1 verbatim, 8 to 12 fixed prediction, 32 to 63
// linear prediction; the others are reserved); then zero bits to a whole
// byte, and a CRC-16 (polynomial 0x8005) of the frame's bytes before it.
// libFLAC decodes the frames (FlacDecoder); the host reads their headers
// alone, to find where a frame begins past damage and where it comes in
// the stream's numbering.

#pragma once

#include "Reading/ChunkWalk.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

class BufferedFile;

// Whether the FLAC stream's tag, "fLaC", is at `offset`.
bool flacStreamAt(BufferedFile& file, int64_t offset);

// A frame's format: its channels (1 to 8), bits per sample (up to 32) and
// rate (up to 20 bits), held small: a map holds one for each run of frames.
struct FlacFormat {
    uint8_t channels = 0;
    uint8_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    bool operator==(const FlacFormat& other) const
    {
        return channels == other.channels && bitsPerSample == other.bitsPerSample && sampleRate == other.sampleRate;
    }
};

// A FLAC stream's STREAMINFO, as far as the host reads it: its block sizes
// in samples (the least excludes the last block's), its rate, channels and
// bits per sample, and its total of samples (0 where the writer did not
// know it). The block sizes are hints that the frames need not keep.
struct StreamInfo {
    uint64_t leastBlockSamples = 0;
    uint64_t mostBlockSamples = 0;
    uint64_t sampleRate = 0;
    uint64_t channels = 0;
    uint64_t bitsPerSample = 0;
    uint64_t totalSamples = 0;
    // Its channels, bits and rate, as a frame's format.
    FlacFormat format() const { return {uint8_t(channels), uint8_t(bitsPerSample), uint32_t(sampleRate)}; }
};

// The types of the metadata blocks that the host reads after the
// STREAMINFO (FlacTags.h), and the name of a picture, cue sheet,
// application block or block of Vorbis comments as a line gives it
// ("application block").
constexpr unsigned char FlacApplicationType = 2;
constexpr unsigned char FlacVorbisCommentType = 4;
constexpr unsigned char FlacCueSheetType = 5;
constexpr unsigned char FlacPictureType = 6;
const char* flacBlockName(unsigned char type);

// The fixed fields of a CUESHEET block before its count of tracks, of a
// track before its count of index points (its offset first), and an index
// point's (see the layout above).
constexpr size_t FlacCueSheetHeadBytes = 128 + 8 + 1 + 258;
constexpr size_t FlacCueTrackHeadBytes = 8 + 1 + 12 + 1 + 13;
constexpr size_t FlacCueIndexBytes = 8 + 1 + 3;

// The largest total of samples that a STREAMINFO's 36 bits state.
constexpr uint64_t MostFlacTotal = 0xFFFFFFFFF;

// The most bytes of a frame's header.
constexpr int64_t MostFlacFrameHeaderBytes = 16;

// A FLAC stream's metadata as its reading found it.
struct FlacMetadata {
    int64_t start = 0; // where "fLaC" is, after any ID3 tags
    StreamInfo streamInfo;
    int64_t frames = 0; // where its first frame starts
    // Where its frames must have ended by its STREAMINFO: the reading reaches
    // no further.
    int64_t end = 0;
    // The blocks after the STREAMINFO: each its type and where its bytes
    // start and end, and whether it is damaged: an APPLICATION block shorter
    // than its ID, a PICTURE or CUESHEET block whose fields do not fill it
    // as their lengths and counts say, a VORBIS_COMMENT block whose vendor
    // string, count or a comment passes its end (a tag editor's miscount).
    // A block of a type that FLAC reserves (7 to 126) and a damaged one
    // are passed over by their lengths, as FLAC's decoders pass the first.
    struct Block {
        unsigned char type = 0;
        int64_t body = 0;
        int64_t end = 0;
        bool damaged = false;
        int64_t head() const { return body - 4; }
        bool reserved() const;
        // Why it is passed over, as a line says it after "its metadata
        // block at byte 42": "is of type 12, which FLAC reserves", "is a
        // damaged picture (its fields do not fill its 110 bytes)", "is a
        // damaged block of Vorbis comments (its fields pass its 60 bytes;
        // every comment in it is lost)"; empty for a block that is read.
        std::string passedOver() const;
    };
    std::vector<Block> blocks;
    // The fields that libsndfile, which reads the metadata alone, is shown
    // in place of the file's: a depth of other than 8, 16 or 24 bits as the
    // next of those (libsndfile refuses the others), the type of a block
    // passed over as padding's.
    std::vector<HeaderField> shownFields;
};

// Reads the metadata blocks of the FLAC stream at `start` ("fLaC" there) up
// to the one flagged last, which the file holds, and gives what they state
// and where the frames must have ended by its STREAMINFO (FlacMetadata::end):
// a stream is to be read no further, whatever follows them. Throws
// HeaderError for a first block that is no STREAMINFO (one too short, or
// another block before it or in place of it, in words that say which),
// a STREAMINFO of channels or a rate that the host does not render
// (unrenderedFormat's words, before any block after it is read), a second
// STREAMINFO, a block of the invalid type 127, more blocks than MaxChunks,
// and blocks that the file ends inside.
FlacMetadata readFlacMetadata(BufferedFile& file, int64_t start);

// A frame's header as the host reads it: whether it is flagged as one of
// blocks of varying size (numbered by its first sample; else by its index,
// or by sample in a stream written before that flag), its number, its
// samples and its own bytes, and its format, its bits and rate 0 where
// the header leaves them to the STREAMINFO.
struct FlacFrameHeader {
    bool numberedBySample = false;
    uint64_t number = 0;
    uint64_t blockSamples = 0;
    int64_t bytes = 0;
    FlacFormat format;
    // Its format with what it leaves to `info` taken from there.
    FlacFormat formatIn(const StreamInfo& info) const;
};

// The most bytes that a frame of `blockSamples` samples of `format` takes:
// its header, each channel's subframe head (a byte and a count of wasted
// bits of up to 32 bits) and its samples written verbatim at one bit more
// than the format's (a side channel's), zero bits to a whole byte and the
// CRC-16. An encoder writes a subframe verbatim where a coding of it would
// take more.
int64_t mostFlacFrameBytes(const FlacFormat& format, uint64_t blockSamples);

// The fewest bytes that a frame of `format` takes: a header of 6 bytes
// (the sync and codes, a number of one byte and the CRC-8), each channel's
// subframe head and a constant of one byte, and the CRC-16.
int64_t leastFlacFrameBytes(const FlacFormat& format);

// The header of a frame that begins the `held` bytes, where they hold a
// whole one that FLAC defines (its CRC-8 right).
std::optional<FlacFrameHeader> flacFrameHeader(const unsigned char* bytes, int64_t held);

// Whether a subframe's head byte is one that FLAC defines: a 0 bit, then
// a type of constant (0), verbatim (1), fixed (8 to 12) or linear (32 to 63)
// prediction.
bool flacSubframeHead(unsigned char head);

// What the `held` bytes at `bytes` begin with, where a frame may begin: a
// whole header that FLAC defines (`header`) whose first subframe's head is
// one FLAC defines too, or that the stream's end follows at once (the held
// bytes reach it: `heldToEnd`), a frame; a whole header followed by
// anything else; or no whole header.
enum class FlacStart { None, Header, Frame };
FlacStart flacFrameStart(const unsigned char* bytes, int64_t held, bool heldToEnd, FlacFrameHeader& header);

// Where a frame may begin from `from` on, before `end`, in the bytes that
// `read` gives (as many of those asked for at an offset as there are):
// the first whole header that FLAC defines whose first subframe's head is
// one FLAC defines too (none: `at` is -1), and whether whole headers were
// passed over before it whose bytes after them are no subframe. A stop
// signal ends the search: it throws the stop's failure (StopSignals.h).
struct FlacFrameSearch {
    int64_t at = -1;
    FlacFrameHeader header;
    bool passedHeaders = false;
};
FlacFrameSearch findFlacFrame(const std::function<int64_t(int64_t, unsigned char*, int64_t)>& read, int64_t from,
                              int64_t end);

} // namespace tul::host
