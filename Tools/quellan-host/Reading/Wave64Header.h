// The reading of a Wave64 header (HeaderReading): its chunks walked to the
// samples of the first chunk of the "data" GUID, after the fmt chunk
// (WaveHead), and on to the chunks after them.
//
// The layout (a chunk is padded to a multiple of 8):
//
//   Wave64 GUID "riff" u64le size GUID "wave", chunks of GUID u64le size
//          (the 24 bytes of GUID and size included) body; the "fmt " GUID's
//          chunk (as WAV's, in WaveHeader.h) before the "data" GUID's, the
//          samples.
//
// A writer that cannot seek back to its header (one writing to a pipe)
// states a size that leaves the length open (see HeaderReading.h); the
// Wave64 form read to the end of the file or stream:
//   - Wave64 data size of 2^63 - 1 or more (counting the chunk's head),
//     past any file: ffmpeg's on a pipe, under a riff size of 2^64 - 1.

#pragma once

#include "Reading/HeaderReading.h"

#include <optional>

namespace tul::host {

class BufferedFile;

// Wave64: the first chunk of the "data" GUID, after the "fmt " GUID's.
// libsndfile is shown these alone: the host takes nothing else of its
// reading of a Wave64 header.
std::optional<HeaderReading> findWave64Samples(BufferedFile& file, const SamplesReached& reached);

} // namespace tul::host
