// The whole header of a WAV, RF64, Wave64 or AIFF file, read by the host
// itself: where its samples are and how many bytes of them it states, the
// chunks before and after them (RIFX, the big-endian WAV, is read as a WAV
// is; the walk is ChunkWalk's, the LIST and cue chunks' reading
// ListChunks'). libsndfile reads a file whose samples end early as a
// shorter file, reads a Wave64 file's samples to the end of the file and a
// WAV's or AIFF's from the last of two sample chunks; so the host reads the
// header first, refuses what does not hold, and shows libsndfile the file
// through a view that ends where the stated samples end (SoundFileView),
// and that shows it only the chunks that it needs (ShownChunks).
//
// The layouts (chunk sizes count the chunk's body; a chunk is padded to an
// even length, a Wave64 chunk to a multiple of 8):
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
//   Wave64 GUID "riff" u64le size GUID "wave", chunks of GUID u64le size
//          (the 24 bytes of GUID and size included) body; the "fmt " GUID's
//          chunk (as WAV's) before the "data" GUID's, the samples.
//   AIFF   "FORM" u32be size "AIFF" or "AIFC", chunks of "ID" u32be size
//          body. "COMM" (i16be channels, u32be frames, i16be bits, 80-bit
//          extended rate: 18 bytes at least) before or after "SSND", which
//          holds u32be offset, u32be block size, then `offset` bytes before
//          the samples. "COMT" holds u16be count, then each comment: u32be
//          time, i16be marker, u16be length, its text, padded to even.
//   LIST   (WAV, RIFX, RF64) a list type ("INFO" for strings), then entries
//          of "ID" u32 size body, padded to even as a chunk.
//
// A file that begins as one of these and ends before the bytes that tell
// its kind (12, or Wave64's 16) ends inside its header.
//
// The chunks after the samples (a WAV's LIST, bext and cue, an AIFF's MARK,
// NAME and COMT) are those that the form's stated size holds (the RIFF,
// FORM or Wave64 size, an RF64's in its ds64 chunk) when it holds the
// samples, whole in the file; a size left open (-1, as streaming writers
// put it) or that does not hold the samples holds none. A regular file's
// size may be too small for the chunks that follow it: a writer that
// appended a tag without fixing the size, or stopped before it did, left
// them there, and their bytes are there to read. Past the stated size the
// file's whole chunks of writers' IDs are read. Inside the stated size and
// past it, the walk ends at the bytes of anything else: another file
// appended to the first (`cat a.wav b.wav`), whose RIFF or FORM is no chunk
// of the first, or an ID3v1 tag, whose "TAG" and title only happen to read
// as a chunk's head; a tagger that appends them may count them in the
// stated size. A stream is read no further than its form, whatever
// follows, nor than its copy's bound past the samples (BufferedFile::bound);
// only an open length (below) reads a stream to its end. The input is then
// to end after the last of these chunks (HeaderReading::inputEnd),
// libsndfile's view of it too. A chunk whose head the stated size holds and
// whose body the input does not (a stream's chunk that passes the stated
// size, a file cut short) is not read, and is named as lost.
//
// The samples are those of the first sample chunk. A WAV, RF64 or Wave64
// file whose samples come before its fmt chunk is refused, as libsndfile
// refuses a WAV's or Wave64's; an AIFF's COMM chunk may follow SSND, as the
// format allows, and the view then ends after it (with no second SSND before
// it). libsndfile's Wave64
// reader takes the samples of an extensible fmt chunk for integers
// whatever its sub-format, and its RIFX reader reads
// none of the sub-formats sox writes: the view shows them the plain format
// tag of the sub-format (but integers to Wave64's), the host reads the
// channel mask that libsndfile then leaves, and a sub-format of another tag
// is refused. A format tag that libsndfile does not read is refused with
// its name where the host knows one (libsndfile calls the fmt chunk
// malformed), and so are MPEG samples (format tags 0x50 and 0x55), which
// libsndfile hands to libmpg123, which prints lines of its own on standard
// error; a WAV's extensible fmt chunk is read as it is, its samples those
// of its sub-format's tag. An AIFF rate
// must be from 1 Hz to below 2^30 Hz: libsndfile reads a larger one as
// 800000000 Hz, and one not finite as 67108864 Hz.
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
// the last block, of a stated length or an open one. libsndfile refuses blocks too small for their format, or of
// other frames than the fmt chunk states, in words that do not say so: the
// host refuses them in its own, as the fmt chunk is read.
//
// libsndfile is shown the chunks of a header that it needs alone, some of
// them with the sizes it would misread mended, and the host reads the rest
// itself: the table of what each container shows, and why, is
// ShownChunks'.
//
// A header has one format chunk (fmt, COMM), of channels and a rate that the
// host renders (unrenderedFormat): one that it does not is refused as soon
// as the format chunk is read, so that a stream is copied no further than
// its header. An AIFF's CHAN chunks, before COMM (where ffmpeg writes them)
// or after it, are hidden from libsndfile, which sizes its channel map by
// the channels known when it reads one and hands out as many as the header
// states in the end, reading past the map otherwise: the last one, before
// the samples or after them, is the file's layout (Layout), of no channel
// map where it lays out fewer channels than COMM states, or holds no layout
// (layoutFault).
//
// A header that libsndfile does not read (of a format it does not decode:
// 16-bit float, 64-bit integers, IMA ADPCM of 3 channels, an AIFF-C
// compression it does not know) is refused as the reading reaches the
// samples, before a byte of a stream's is copied: libsndfile is shown the
// header before them as the view will show it, ending there
// (SamplesReached). It reads every header that it reads with samples so, of
// no frames, and refuses the others in the words of the whole file's
// refusal. A stream's header is tried so, and a file's that ends before its
// samples, which is then refused in those words too, as the stream is. An
// AIFF whose COMM chunk follows SSND has no header to show before its
// samples: a stream of it is copied through them before libsndfile reads it.
// A FLAC stream is refused at its STREAMINFO (FlacReading).
//
// A writer that cannot seek back to its header (one writing to a pipe)
// states a size that leaves the length open; these are the forms read to
// the end of the file or stream:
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
//     (announcedBytes);
//   - RF64 ds64 data size -1, and ds64 RIFF and data sizes of 0 with a
//     data chunk size of -1, what ffmpeg leaves when writing to a pipe (a
//     finished file states its RIFF size); the view shows the ds64 size as
//     the bytes the file holds after the data chunk's head;
//   - Wave64 data size of 2^63 - 1 or more (counting the chunk's head),
//     past any file: ffmpeg's on a pipe, under a riff size of 2^64 - 1;
//   - AIFF and AIFF-C, with COMM before SSND: an SSND size of 0, too small
//     for the chunk's own offset and block size, which follow it all the
//     same (ffmpeg's on a pipe, with a FORM size and a frame count of 0);
//     and, with a FORM size that holds nothing after them, sox's 0x7F000000
//     bytes of samples cut to whole frames, with as many frames in COMM (an
//     SSND size of 0x7F000008 of 16-bit stereo).
// libsndfile reads these to the end of the view too. Any other size, 0
// included (but an SSND chunk's), is the length the writer meant.

#pragma once

#include "Reading/ChunkWalk.h"
#include "Reading/ShownChunks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

class BufferedFile;

// The header as the host reads it: where its samples are, what libsndfile
// is shown of it, and what it is not shown.
struct HeaderReading {
    int64_t offset = 0; // where the samples start in the file
    // As the header states them, or all the file holds after `offset` when
    // it leaves the length open; the file holds them all.
    int64_t bytes = 0;
    bool openLength = false;
    // Where the bytes libsndfile needs end: the samples' (coded samples'
    // whole blocks), or an AIFF COMM chunk's that follows them.
    int64_t end = 0;
    // Where the input is to end for every reading after the header's: after
    // the last chunk read after the samples (above).
    int64_t inputEnd = 0;
    // Coded samples' (ADPCM, GSM 6.10 and the like, in a WAV, RIFX or
    // Wave64): the bytes of a block as libsndfile decodes it, and the
    // frames a fact chunk states; 0 and none for other samples.
    int64_t blockBytes = 0;
    std::optional<uint64_t> factFrames;
    // An AIFF's: the frames its COMM chunk states, which libsndfile does not
    // count (it counts those of the samples); none of other kinds.
    std::optional<uint64_t> commonFrames;
    // Of an open length that a finished file of that length states as well
    // (a WAV's round size under a RIFF size that ends with the samples): the
    // bytes stated, which an input that ends before them is named as ending
    // before; 0 for any other.
    int64_t announcedBytes = 0;
    std::vector<HeaderField> shownFields;
    // An extensible fmt chunk's channel mask, where libsndfile is shown the
    // plain format tag and so reads no mask.
    std::optional<uint32_t> channelMask;
    // An AIFF's layout, of its last CHAN chunk (above): its tag and channel
    // bitmap, and the bytes of an AIFF header that holds COMM, then that
    // layout, then no samples, for libsndfile to map a tag that it knows
    // from, as it maps the layout after COMM. None where there is none, or
    // where the chunk holds no layout or one of fewer channels than COMM
    // states, which `layoutFault` then says ("its CHAN chunk lays out 2
    // channels, its COMM chunk states 6").
    struct Layout {
        uint32_t tag;
        uint32_t bitmap;
        std::string afterCommon;
    };
    std::optional<Layout> layout;
    std::string layoutFault;
    // The kind of header, which says how its chunks lie.
    Header kind = Header::None;
    // The chunks of a WAV, RIFX, RF64 or AIFF header but its sample chunk,
    // before the samples and after them, in the file's order: those that
    // the file holds whole (above), and last a chunk whose head the form
    // holds and whose body the input does not, if there is one. None of a
    // Wave64 header, whose chunks libsndfile does not list either.
    std::vector<Chunk> chunks;
    // The stretches of the file that libsndfile is not shown: the chunks
    // before the samples and after them that it does not need
    // (ShownChunks), whose cue points, strings, labels and loops the host
    // reads itself.
    HiddenStretches hiddenChunks;
};

// Told by the reading of a header as it reaches its samples, once the file
// holds their start and before it is asked for a byte of them: the header
// before them as libsndfile is to be shown it (its kind, its offset, the
// fields it shows and the chunks it hides before the samples; its end at
// their start, so that it holds none of them), or none where it holds no
// format chunk yet (an AIFF's COMM chunk after SSND); and where they end,
// or none for a length left open (they run to the end of the input). An
// RF64's open ds64 size is shown as the bytes that head holds after the
// data chunk's head: none. The bound of a stream's copy moves by it, and a
// stream whose head libsndfile does not read is refused then, before its
// samples are copied (AudioFileReader::open).
using SamplesReached = std::function<void(const HeaderReading* head, std::optional<int64_t> samplesEnd)>;

// The reading of the file's header; none for a file of another kind.
// Throws HeaderError for a header of these kinds that ends inside itself or
// before the samples it states, whose sizes or fields do not hold, whose
// chunks are out of order, or whose format the host does not render, and
// what `reached` throws. The reading's reach is the returned samples'
// offset and input end, and `reached` as it goes.
std::optional<HeaderReading> readHeader(BufferedFile& file,
                                        const SamplesReached& reached = [](const HeaderReading*,
                                                                           std::optional<int64_t>) {});

// The texts of an AIFF file's COMT chunks (among the header's chunks), in
// order, which libsndfile does not read, until they hold `mostBytes` (a
// comment of 64 KiB at most past them): a chunk may state 65535 comments of
// as many bytes. None for a file of another kind. A comment that passes its
// chunk's end is left out.
std::vector<std::string> readAiffComments(BufferedFile& file, const HeaderReading& header, size_t mostBytes);

} // namespace tul::host
