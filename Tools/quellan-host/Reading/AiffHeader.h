// The reading of an AIFF or AIFF-C header (HeaderReading): its chunks
// walked to the samples of the first SSND chunk, with the one COMM chunk
// before or after it, and on to the chunks after them; and the texts of its
// COMT chunks, which libsndfile does not read.
//
// The layout (chunk sizes count the chunk's body; a chunk is padded to an
// even length):
//
//   AIFF   "FORM" u32be size "AIFF" or "AIFC", chunks of "ID" u32be size
//          body. "COMM" (i16be channels, u32be frames, i16be bits, 80-bit
//          extended rate: 18 bytes at least) before or after "SSND", which
//          holds u32be offset, u32be block size, then `offset` bytes before
//          the samples. "COMT" holds u16be count, then each comment: u32be
//          time, i16be marker, u16be length, its text, padded to even.
//
// An AIFF rate must be from 1 Hz to below 2^30 Hz: libsndfile reads a
// larger one as 800000000 Hz, and one not finite as 67108864 Hz.
//
// An AIFF's CHAN chunks, before COMM (where ffmpeg writes them) or after
// it, are hidden from libsndfile, which sizes its channel map by the
// channels known when it reads one and hands out as many as the header
// states in the end, reading past the map otherwise: the last one, before
// the samples or after them, is the file's layout (HeaderReading::Layout),
// of no channel map where it lays out fewer channels than COMM states, or
// holds no layout (layoutFault).
//
// A writer that cannot seek back to its header (one writing to a pipe)
// states a size that leaves the length open (see HeaderReading.h); the
// AIFF's forms read to the end of the file or stream:
//   - AIFF and AIFF-C, with COMM before SSND: an SSND size of 0, too small
//     for the chunk's own offset and block size, which follow it all the
//     same (ffmpeg's on a pipe, with a FORM size and a frame count of 0);
//     and, with a FORM size that holds nothing after them, sox's 0x7F000000
//     bytes of samples cut to whole frames, with as many frames in COMM (an
//     SSND size of 0x7F000008 of 16-bit stereo).
// libsndfile reads an SSND size as it stands (sox's placeholder short of
// the samples of a stream past 2 GiB as that many bytes), and one of 0 to
// the end of what it is shown, whatever COMM states: the view shows it the
// bytes that an open length holds (with the offset and block size), and 0
// where they pass 4 GiB, which no AIFF size states.

#pragma once

#include "Reading/HeaderReading.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

class BufferedFile;

// AIFF and AIFF-C: the first "SSND" chunk, and one "COMM" before or after
// it (a stream's looked for within its copy's bound past the samples).
// libsndfile is shown what ShownChunks shows of the chunks before them and
// after them; the last CHAN chunk among them, wherever it lies, is the
// file's layout.
std::optional<HeaderReading> findAiffSamples(BufferedFile& file, const SamplesReached& reached);

// The texts of an AIFF file's COMT chunks (among the header's chunks), in
// order, which libsndfile does not read, until they hold `mostBytes` (a
// comment of 64 KiB at most past them): a chunk may state 65535 comments of
// as many bytes. None for a file of another kind. A comment that passes its
// chunk's end is left out.
std::vector<std::string> readAiffComments(BufferedFile& file, const HeaderReading& header, size_t mostBytes);

} // namespace tul::host
