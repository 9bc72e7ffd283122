// What a WAV, RIFX, RF64 or Wave64 header states before its samples, which
// their readings (WaveHeader, Wave64Header) share: the fmt chunk, read and
// checked as the walk meets it, a fact chunk's frames, and the header before
// the samples as libsndfile is to be shown it. The fmt chunk's layout is in
// WaveHeader.h.
//
// libsndfile's Wave64 reader takes the samples of an extensible fmt chunk
// for integers whatever its sub-format, and its RIFX reader reads none of
// the sub-formats sox writes: the view shows them the plain format tag of
// the sub-format (but integers to Wave64's), the host reads the channel
// mask that libsndfile then leaves, and a sub-format of another tag is
// refused. A format tag that libsndfile does not read is refused with its
// name where the host knows one (libsndfile calls the fmt chunk malformed),
// and so are MPEG samples (format tags 0x50 and 0x55), which libsndfile
// hands to libmpg123, which prints lines of its own on standard error; a
// WAV's extensible fmt chunk is read as it is, its samples those of its
// sub-format's tag.
//
// Coded samples come in blocks (the fmt chunk's block align, but G.721's
// 60 bytes, libsndfile's whatever the chunk says): libsndfile counts a
// block cut short at the end of the samples as a whole one (sox counts the
// pad byte after an odd count of GSM 6.10 blocks in the data size),
// decoded from stale bytes, and the view ends after the whole ones. Their
// last block is padded past the frames the writer means, by less than a
// block, which a fact chunk states (a WAV's u32, a Wave64's u64; one
// before the samples, or else one after them, where a writer that knew the
// count only at the end put it): the frames end there where it falls in
// the last block, of a stated length or an open one. libsndfile refuses
// blocks too small for their format, or of other frames than the fmt chunk
// states, in words that do not say so: the host refuses them in its own, as
// the fmt chunk is read.

#pragma once

#include "Reading/ChunkWalk.h"
#include "Reading/HeaderReading.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tul::host {

class BufferedFile;

// An RF64's ds64 chunk: the RIFF size and the data size, and where the
// latter lies.
struct Ds64 {
    uint64_t riffSize = 0;
    uint64_t dataSize = 0;
    int64_t dataSizeField = 0;
};

// What a WAV, RF64 or Wave64 header states before its samples.
struct WaveHead {
    std::optional<uint32_t> blockAlign; // the fmt chunk's; none before one
    std::optional<int> channels;        // the fmt chunk's; none before one
    uint32_t formatTag = 0;             // the samples': the fmt chunk's, or its sub-format's
    std::optional<uint64_t> factFrames; // a fact chunk's
    std::optional<Ds64> ds64;           // RF64's
    std::vector<HeaderField> shownFields;
    std::optional<uint32_t> channelMask; // where libsndfile is shown a plain tag
};

// How libsndfile's reader of a container takes an extensible fmt chunk:
// WAV's and RF64's as it is; Wave64's takes its samples for integers
// whatever the sub-format; RIFX's reads no sub-format that sox writes, whose
// GUID's first field is big-endian.
enum class ExtensibleReading { AsItIs, IntegersOnly, None };

// The fmt chunk: one, of samples the host reads (FormatTags), whose tag is
// an extensible chunk's sub-format's where that has a plain tag, coded
// samples in blocks that libsndfile decodes, and channels and a rate that
// the host renders.
void readFormat(BufferedFile& file, const Chunk& chunk, ByteOrder order, ExtensibleReading reading, WaveHead& head);

// A fact chunk's count of frames, `countBytes` of it (a WAV's 4, a
// Wave64's 8); none in a chunk too short to hold it.
std::optional<uint64_t> readFact(BufferedFile& file, const Chunk& chunk, int countBytes, ByteOrder order);

// A fact chunk after the samples, which a writer that knows the count only
// at the end appends there: its count stands as one before them does, but
// where one before them states a count already. Only one inside the form's
// stated size counts: the frames of a file are those of its stream, which
// is read no further than that size.
void takeFactAfter(std::optional<uint64_t> frames, WaveHead& head);

// Coded samples (see above): libsndfile is shown their whole blocks,
// and a fact chunk's count is kept for the reader to end their frames at.
void endAtWholeBlocks(HeaderReading& samples, const WaveHead& head);

// The header of a sample chunk's body at `offset`, before the samples are
// settled: what the walk found to show libsndfile before them.
HeaderReading headBefore(Header kind, int64_t offset, const WaveHead& head);

} // namespace tul::host
