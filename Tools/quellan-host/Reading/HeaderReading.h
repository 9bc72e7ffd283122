// The whole header of a WAV, RF64, Wave64 or AIFF file, read by the host
// itself: where its samples are and how many bytes of them it states, the
// chunks before and after them (RIFX, the big-endian WAV, is read as a WAV
// is; the walk is ChunkWalk's, the LIST and cue chunks' reading
// ListChunks'). libsndfile reads a Wave64 file's samples to the end of the
// file and a WAV's or AIFF's from the last of two sample chunks; so the host
// reads the header first, refuses what does not hold, and shows libsndfile
// the file through a view that ends where the stated samples end
// (SoundFileView), and that shows it only the chunks that it needs
// (ShownChunks).
//
// Each container's reading is a file of its own, whose header gives its
// layout: WaveHeader (WAV, RIFX and RF64), Wave64Header and AiffHeader (AIFF
// and AIFF-C). What a WAV's and a Wave64's header state before the samples
// (the fmt chunk, coded samples' blocks) is WaveHead's; the steps that every
// container's reading takes are HeaderSteps'.
//
// A file that begins as one of these and ends before the bytes that tell
// its kind (12, or Wave64's 16) ends inside its header. One that ends
// inside the samples its header states (a download cut short) holds the
// rest of it as its samples, read to its end as an open length is (below)
// and named as ending before them (HeaderReading::announcedBytes), its
// chunks after them lost with no word of them; but an AIFF whose COMM chunk
// was to follow the samples ends before them.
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
// it).
//
// libsndfile is shown the chunks of a header that it needs alone, some of
// them with the sizes it would misread mended, and the host reads the rest
// itself: the table of what each container shows, and why, is
// ShownChunks'.
//
// A header has one format chunk (fmt, COMM), of channels and a rate that the
// host renders (unrenderedFormat): one that it does not is refused as soon
// as the format chunk is read, so that a stream is copied no further than
// its header.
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
// states a size that leaves the length open; the forms read to the end of
// the file or stream are listed in the header of each container's reading.
// libsndfile is shown the bytes they hold (past 4 GiB, a WAV's as RF64, an
// AIFF's as ffmpeg's open size of 0, which it reads to the end of the view;
// see each container's reading). Any other size, 0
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
    // they run to its end; the file holds them all.
    int64_t bytes = 0;
    // Whether they run to the end of the input: the header leaves their
    // length open, or the input ends before the length it states
    // (announcedBytes).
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
    // Of samples that run to the input's end where a finished file states
    // their length (a stated length that the input ends before, a file cut
    // short; a WAV's round size under a RIFF size that ends with the
    // samples, which a finished file of that length states as well): the
    // bytes stated, which an input that ends before them is named as ending
    // before; 0 for any other.
    int64_t announcedBytes = 0;
    std::vector<HeaderField> shownFields;
    // An extensible fmt chunk's channel mask, where libsndfile is shown the
    // plain format tag and so reads no mask.
    std::optional<uint32_t> channelMask;
    // An AIFF's layout, of its last CHAN chunk (AiffHeader.h): its tag and
    // channel bitmap, and the bytes of an AIFF header that holds COMM, then
    // that layout, then no samples, for libsndfile to map a tag that it
    // knows from, as it maps the layout after COMM. None where there is none,
    // or where the chunk holds no layout or one of fewer channels than COMM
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
    // The pad bytes that libsndfile is shown where their writer left them
    // out, after the chunks it is shown (ShownChunks).
    ShownPads shownPads;
    // The bytes that libsndfile is shown in place of the file's first
    // `replacedHead`: an RF64's head and ds64 chunk in place of a WAV's
    // head, where the samples of an open length pass what the WAV's 32-bit
    // data size states (WaveHeader.h); empty where it is shown the file's.
    std::string shownHead;
    int64_t replacedHead = 0;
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
// before an AIFF's COMM chunk after the samples, whose sizes or fields do
// not hold, whose chunks are out of order, or whose format the host does
// not render, and what `reached` throws. The reading's reach is the
// returned samples' offset and input end, and `reached` as it goes.
std::optional<HeaderReading> readHeader(BufferedFile& file,
                                        const SamplesReached& reached = [](const HeaderReading*,
                                                                           std::optional<int64_t>) {});

} // namespace tul::host
