// Where the samples of a WAV, RF64, Wave64 or AIFF file are and how many
// bytes its header announces, read from the header itself: libsndfile reads
// a file whose samples end early as a shorter file, and so cannot tell a
// file cut short from a whole one.
//
// The layouts (chunk sizes count the chunk's body; a chunk is padded to an
// even length, a Wave64 chunk to a multiple of 8):
//
//   WAV    "RIFF" u32le size "WAVE", chunks of "ID" u32le size body, the
//          samples in "data"
//   RF64   "RF64" u32le -1 "WAVE", first "ds64" u32le size: u64le RIFF size,
//          u64le data size, ...; the "data" chunk's u32le size is -1 and the
//          ds64 size counts
//   Wave64 GUID "riff" u64le size GUID "wave", chunks of GUID u64le size
//          (the 24 bytes of GUID and size included), the samples in the
//          "data" GUID's chunk
//   AIFF   "FORM" u32be size "AIFF" or "AIFC", chunks of "ID" u32be size
//          body; "SSND" holds u32be offset, u32be block size, then `offset`
//          bytes before the samples
//
// A writer that cannot seek back to its header (one writing to a pipe)
// states a size that leaves the length open; these are the forms read to
// the end of the file or stream:
//   - WAV data size 0xFFFFFFFF, the -1 that streaming writers put (ffmpeg
//     among them), and 0x7FFFF000 cut to whole frames (the fmt chunk's block
//     align), what sox puts when writing to a pipe;
//   - RF64 ds64 data size -1.
// Any other size, 0 included, is the length the writer meant.

#pragma once

#include <cstdint>
#include <optional>

namespace tul::host {

class BufferedFile;

struct SampleChunk {
    int64_t offset = 0;           // where the samples start in the file
    std::optional<int64_t> bytes; // as the header announces them; none when it leaves the length open
    // Where an RF64 header's open data size lies (its 8 bytes in the ds64
    // chunk), for stating the length the file has; -1 for none.
    int64_t openSizeField = -1;
};

// The sample chunk of the file's header; none for a file of another kind,
// or one whose header ends before its samples (which libsndfile refuses).
std::optional<SampleChunk> findSampleChunk(BufferedFile& file);

} // namespace tul::host
