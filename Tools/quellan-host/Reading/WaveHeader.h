// The reading of a WAV, RIFX or RF64 header (HeaderReading): its chunks
// walked to the samples of the first data chunk, after the fmt chunk
// (WaveHead) and an RF64's ds64 chunk, and on to the chunks after them.
//
// The layouts (chunk sizes count the chunk's body; a chunk is padded to an
// even length):
//
//   WAV    "RIFF" u32le size "WAVE", chunks of "ID" u32le size body. The
//          "fmt " chunk (u16le format tag, u16le channels, u32le rate,
//          u32le bytes a second, u16le block align, u16le bits: 16 bytes at
//          least) comes before the samples, in "data". The extensible
//          format (tag 0xFFFE) has 24 bytes more: u16le cbSize, u16le valid
//          bits, u32le channel mask, and the sub-format's GUID, whose first
//          u32le is the format tag it stands for.
//   RIFX   "RIFX" u32be size "WAVE", and all of a WAV's sizes and fields
//          big-endian; in the GUID of an extensible format's sub-format
//          (as sox writes it) the tag is a u16be followed by two zero
//          bytes, and the rest is a WAV's.
//   RF64   "RF64" u32le -1 "WAVE", chunks as in WAV; a "ds64" chunk before
//          "data" (u64le RIFF size, u64le data size, ...: 16 bytes at
//          least) states the data size, which the data chunk's own u32le
//          size (-1 by the format's rule) does not.
//   LIST   (WAV, RIFX, RF64) a list type ("INFO" for strings), then entries
//          of "ID" u32 size body, padded to even as a chunk.
//
// A writer that cannot seek back to its header (one writing to a pipe)
// states a size that leaves the length open (see HeaderReading.h); these
// are the WAV's and RF64's forms read to the end of the file or stream:
//   - WAV data size 0xFFFFFFFF, the -1 that streaming writers put (ffmpeg
//     among them); and, with a RIFF size that holds nothing after them (one
//     that ends the form with them, one that ends before them, 0, or -1),
//     0x7FFFF000 cut to whole frames (the fmt chunk's block align), what sox
//     puts when writing to a pipe, and the round sizes 0x7FFFFFFF and
//     0x80000000 (0x80000024 after a header of 44 bytes is what arecord puts
//     on standard output, whose header it never fixes; a file it opens
//     itself it does). A finished file states a RIFF size that counts the
//     chunks after its samples: one that does states the length. A finished
//     file of a round size states the RIFF size that ends with its samples,
//     as arecord does: an input that ends before them is named
//     (HeaderReading::announcedBytes), but one of no whole frame, the
//     placeholder of a recording that stopped before its first;
//   - RF64 ds64 data size -1, and ds64 RIFF and data sizes of 0 with a
//     data chunk size of -1, what ffmpeg leaves when writing to a pipe (a
//     finished file states its RIFF size); the view shows the ds64 size as
//     the bytes the file holds after the data chunk's head.
// libsndfile reads a WAV's data size as it stands, a placeholder short of
// the samples that follow it (sox's of a recording past 2 GiB, ffmpeg's -1
// of one past 4 GiB) as that many bytes: the view shows it the bytes that
// an open length holds, and, where they pass 4 GiB, an RF64's head and ds64
// chunk in place of the WAV's head (HeaderReading::shownHead).

#pragma once

#include "Reading/ChunkWalk.h"
#include "Reading/HeaderReading.h"

#include <optional>

namespace tul::host {

class BufferedFile;

// WAV, RIFX and RF64: the first "data" chunk, after "fmt " and RF64's
// "ds64". Every chunk but it is kept for the metadata, and libsndfile is
// shown those it needs alone (showsLibsndfile), an RF64's of odd size with
// its pad byte counted.
std::optional<HeaderReading> findWaveSamples(BufferedFile& file, Header header, const SamplesReached& reached);

} // namespace tul::host
