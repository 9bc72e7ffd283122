// What an input begins as when its first bytes are no header whose chunks
// the host reads (HeaderReading): FLAC, MPEG audio, or one of those headers
// after ID3v2 tags; and how far a FLAC stream's frames can reach, from its
// STREAMINFO and from its last frame's header.

#pragma once

#include "AudioFormat.h"
#include "ChunkWalk.h"

#include <cstdint>
#include <optional>

namespace tul::host {

class BufferedFile;

// The most ID3v2 tags that an input may begin with, a file's and a
// stream's alike: a writer puts one, two where taggers of two versions met,
// and an endless run of tags (empty ones take 10 bytes each) is no reason to
// read on.
constexpr int MostId3Tags = 16;

// What an input begins as whose first bytes are no header of these kinds,
// after the ID3v2 tags that MP3 and FLAC writers may put first (a version
// of 2 to 4; a version 4 tag's footer, which its size does not count,
// skipped): a FLAC stream, which libsndfile reads from where it starts; a
// header of these kinds, which the host reads only at the start; MPEG
// audio (a frame or an ID3 tag first); more than MostId3Tags tags; or
// another kind.
struct ForeignStart {
    enum Kind { Other, Flac, Mpeg, HeaderAfterTags, TooManyTags };
    Kind kind = Other;
    Container container = Container::Wav; // of the header after the tags
    int mpegLayer = 0; // MPEG audio's, 1 to 3, from the frame after the tags; 0 when none tells
    int64_t afterTags = 0; // where what follows the tags starts
};
ForeignStart foreignStart(BufferedFile& file);

// The refusal of a FLAC stream whose STREAMINFO does not state its total
// of samples (a writer to a pipe leaves it 0), or that has none.
extern const char* const FlacLengthUnstated;

// A FLAC stream's STREAMINFO, as far as the host reads it: its block sizes
// in samples (the least excludes the last block's), its channels, its bits
// per sample and its total of samples (0 where the writer did not know it).
struct StreamInfo {
    uint64_t leastBlockSamples = 0;
    uint64_t mostBlockSamples = 0;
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
// a stream's STREAMINFO that states no total (a file's frames can be
// counted), a second STREAMINFO, a block of a reserved or invalid type, more
// blocks than MaxChunks, and blocks that the file ends inside.
FlacMetadata readFlacMetadata(BufferedFile& file, int64_t start);

// The samples of a FLAC stream up to the end of its last frame by that
// frame's header (its number and block size, its CRC-8 checked), found
// among the last bytes of the file as it ends (BufferedFile::endAt): how far
// a writer's frames went, whatever its STREAMINFO states. None where no
// header there agrees with the first frame's, as when more than a frame's
// bytes follow the frames.
std::optional<uint64_t> samplesByLastFrame(BufferedFile& file, const FlacMetadata& metadata);

} // namespace tul::host
