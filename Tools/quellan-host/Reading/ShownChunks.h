// What libsndfile is shown of a header that the host has read itself
// (HeaderReading): which chunks it sees, which are hidden from it, and the
// sizes it is shown in place of those it would misread. SoundFileView then
// shows it the file so.
//
// libsndfile walks a header's chunks by their sizes, but reads those of a
// few kinds field by field, wherever their fields lead: the entries of
// every LIST chunk by their sizes (an INFO or adtl list's as its items, one
// of another type from its first entry's ID read as a size), a cue chunk's
// points as many as it states, a fact, smpl or acid chunk by fields that
// may pass its end or miss its pad byte, a list of type data as the
// samples. Such a chunk can send it one byte off, past the samples or back
// to a chunk it has read, for ever (a wavl list whose first entry's ID
// reads as 0xFFFFFFF8). So it is shown the chunks it needs alone, and the
// host reads the rest itself (AudioMetadata) or names it:
//
//   container       shown before the samples     shown before or after them
//   WAV, RIFX       fmt                          bext; cue (1)
//   RF64            fmt, ds64 (2)                bext (2)
//   Wave64          fmt                          none (3)
//   AIFF, AIFF-C    COMM (6)                     APPL (2), MARK (4), INST (5)
//
//   (1) one that holds the points it states, which libsndfile reads on
//       into the chunks after it otherwise; not before samples past its
//       header buffer (below). Its RF64 reader passes over cue chunks:
//       the host reads those.
//   (2) shown with its pad byte counted in its size, where the chunk is of
//       odd size, before the samples or after them: libsndfile's RF64
//       reader does not skip the pad byte after any chunk, nor does its
//       reader of an AIFF's APPL chunk, which reads it by fields of its
//       own. Its RF64 reader does not skip the pad byte after samples of
//       odd length either: that byte is hidden (samplesPad). Where the
//       writer left the pad byte out (ChunkWalk::paddedEnd), an RF64's
//       chunk is shown its size as it stands, and an APPL chunk is hidden,
//       which its reader misreads then (it holds nothing that the host
//       takes of libsndfile's reading). Its other readers skip a pad byte
//       after an odd chunk, there or not: a chunk shown that its writer
//       left the pad byte out of is shown with one (padsLeftOut), which
//       the file does not hold.
//   (3) the host takes nothing of libsndfile's reading of a Wave64 header
//       but its format.
//   (4) one whose markers lie inside it: libsndfile reads as many as it
//       states while it has not passed the chunk's end, and goes back from
//       where the last one ends to the chunk's end, one that passes it too;
//       not before samples past its header buffer (below).
//   (5) one of its 20 bytes, where no MARK chunk is hidden: libsndfile
//       reads another size as none, and takes the markers of the loops for
//       frames where it reads no MARK chunk (HeaderReading hides every
//       INST chunk then).
//   (6) as far as its fields go (MostCommonBytes), the bytes after them
//       hidden: libsndfile reads the whole chunk into a buffer of 8 KiB,
//       and refuses a file of a longer one (an AIFF-C compression name
//       followed by padding) that sox and ffmpeg read.
//
// An AIFF's text chunks (NAME, AUTH, "(c) ", ANNO) and COMT comments, which
// libsndfile reads into a buffer of 8 KiB and refuses the whole file over
// one longer, are the host's to read, as its CHAN layouts are: libsndfile
// sizes its channel map by the channels known when it reads the chunk,
// which precede COMM where ffmpeg writes it, and maps no layout of a channel
// bitmap (HeaderReading::Layout). Its PEAK chunks, which libsndfile refuses
// of another size than their channels' and before COMM, hold nothing the
// host takes, as a WAV's.
//
// libsndfile keeps the bytes of a header that it reads field by field (a
// cue chunk's points) in a buffer that it grows by doubling up to 100 KiB,
// and reads nothing more once the buffer is full ("No 'data' chunk
// marker"): the buffer may end 51200 bytes in, the least it doubles to.
// Where the samples start past it, the cue chunks before them are hidden
// from libsndfile too, and the host reads their cue points itself; so are an
// AIFF's MARK chunks before them, which the host names.

#pragma once

#include "Reading/ChunkWalk.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tul::host {

// The stretches of a file (from, to) that libsndfile is not shown, in the
// file's order.
using HiddenStretches = std::vector<std::pair<int64_t, int64_t>>;

// Where a chunk lies in its header, for what libsndfile is shown of it.
struct ChunkPlace {
    bool afterSamples = false;
    // Where the samples start, where the walk knows it yet; 0 where not.
    int64_t samplesAt = 0;
};

// The most bytes of an AIFF COMM chunk that libsndfile reads: its 18 bytes
// of fields, AIFF-C's compression type, and the compression's name, a byte
// of length and up to 255 bytes of text.
constexpr uint64_t MostCommonBytes = 18 + 4 + 1 + 255;

// Whether libsndfile is shown a chunk of a header of `kind` (the table
// above), whole in the file.
bool showsLibsndfile(BufferedFile& file, const Chunk& chunk, Header kind, const ChunkPlace& place);

// The size a chunk that libsndfile is shown is to read as: counting its pad
// byte where the chunk is odd and libsndfile's reader of it does not skip
// that byte (the table's (2)); none where it reads the size as it is.
std::optional<HeaderField> shownPaddedSize(BufferedFile& file, const ChunkWalk& walk, const Chunk& chunk,
                                           Header kind, const ChunkPlace& place);

// Shows libsndfile a chunk, whole in the file, as the table says: hidden
// where it is not shown (an APPL chunk without its pad byte too), else with
// the size it is to read as (shownPaddedSize), or as far as its fields go
// with the rest hidden (the table's (6)).
void showChunk(BufferedFile& file, const ChunkWalk& walk, const Chunk& chunk, Header kind, const ChunkPlace& place,
               HiddenStretches& hidden, std::vector<HeaderField>& fields);

// The pad bytes that libsndfile is shown where their writer left them out
// (the table's (2)): the offsets of the bytes it is shown a zero byte
// before, in the file's order.
using ShownPads = std::vector<int64_t>;

// The pad bytes to show libsndfile among the chunks of a header that it
// reads as `kind` (an RF64's reader skips none): after each of odd size
// that it is shown (no hidden stretch holds its last byte) and whose
// writer left the pad byte out (ChunkWalk::paddedEnd), the next chunk's
// first byte would be taken for it.
ShownPads padsLeftOut(const ChunkWalk& walk, const std::vector<Chunk>& chunks, const HiddenStretches& hidden,
                      Header kind);

// Hides a chunk from libsndfile up to where the next one starts, in one
// stretch with the hidden chunk before it where they meet.
void hideChunk(const ChunkWalk& walk, const Chunk& chunk, HiddenStretches& hidden);

// Whether the chunk lies in a hidden stretch.
bool isHidden(const HiddenStretches& hidden, const Chunk& chunk);

// The pad byte after samples that end at `samplesEnd`, the next chunk at
// `paddedEnd` (ChunkWalk::paddedEnd), which libsndfile's reader of `kind`
// takes for the first byte of the chunk after them (the table's (2)), to
// hide from it; none for other readers and samples without one.
std::optional<std::pair<int64_t, int64_t>> samplesPad(Header kind, int64_t samplesEnd, int64_t paddedEnd);

// Whether an AIFF's MARK chunk, whole in the file, holds the markers that
// libsndfile reads of it (the table's (4)).
bool holdsItsMarkers(BufferedFile& file, const Chunk& chunk);

} // namespace tul::host
