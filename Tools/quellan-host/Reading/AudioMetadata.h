// What a file carries besides its samples: through libsndfile the channel map
// (a WAV's channel mask), the broadcast info (a "bext" chunk), the strings
// (title, artist and the like), the cue points with their labels and the loop
// points (an AIFF's INST and MARK; a WAV's "smpl" chunk, which the host reads
// itself as libsndfile does); and whole the chunks of a WAV that hold XML and
// the like, which a WAV or RF64 output takes as they are. Read from the input,
// written to the output (libsndfile's items before its first sample, the whole
// chunks after its last), and read back from the finished output to name what
// its container could not hold. The input's other chunks, beyond its structure
// and padding, are named as lost whatever the output: what the input holds is
// what the host's own walk of its chunks finds (HeaderReading), which
// libsndfile's reading of the items above does not decide. A writer is
// given the items as its container's libsndfile reader reads them back
// (cutFor): strings and cue labels cut, and no more of them than the
// header's buffer holds.

#pragma once

#include "Reading/FlacTags.h"
#include "Reading/TextCharsets.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sf_private_tag;

namespace tul::host {

class BufferedFile;
struct HeaderReading;

struct AudioMetadata {
    // A chunk as a WAV holds it: its ID and its body, without the pad byte.
    struct Chunk {
        std::string id;
        std::vector<char> body;
        bool operator==(const Chunk& other) const { return id == other.id && body == other.body; }
    };

    std::vector<int> channelMap;              // SF_CHANNEL_MAP_*, one per channel; empty when none
    std::vector<char> broadcastInfo;          // an SF_BROADCAST_INFO_VAR record; empty when none
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and its text
    // The character set of the strings and cue labels where they are not
    // UTF-8: an AIFF's Mac Roman, a FLAC's UTF-8 (read as Windows-1252
    // where they are not), every other file's Windows-1252; in what a
    // writer is given (cutFor), the one set that the output holds them in.
    TextCharset charset = TextCharset::Windows1252;
    std::vector<char> cues;                   // an SF_CUES_VAR record, names and all; empty when none
    std::vector<char> instrument;             // an SF_INSTRUMENT record (loop points); empty when none
    // The WAV chunks that a WAV or RF64 output takes whole (iXML, axml,
    // cart, _PMX), in the file's order, at most MaxHeldChunkBytes of them.
    std::vector<Chunk> chunks;
    // The IDs of a WAV's INFO entries that libsndfile keeps no string for
    // ("ITCH", "ISRC"): no output keeps them.
    std::vector<std::string> unkeptInfoEntries;
    // The IDs of the entries of a WAV's LIST adtl chunks other than the
    // labels of its cue points ("ltxt", "note", a "labl" of no cue point),
    // and of the chunks that no output keeps ("acid", "umid", an AIFF's
    // "APPL", a LIST of another list type as "LIST exif"), each once: no
    // output keeps them.
    std::vector<std::string> unkeptLabelEntries;
    std::vector<std::string> unkeptChunks;
    // A FLAC's fields, those that give its strings among them (their kind
    // set) beside those that libsndfile keeps no string for, those after
    // the first of a name that it keeps and those of no text ("ISRC",
    // "ARTIST after the first", "ALBUMARTIST="), the count of its comments
    // that hold no field, and its pictures, cue sheets and application
    // blocks (FlacTags): a FLAC output carries the fields and blocks held,
    // each under its own name; no other output keeps the fields that no
    // string holds, nor the blocks.
    std::vector<FlacField> flacFields;
    uint64_t commentsWithoutFields = 0;
    std::vector<FlacBlock> flacBlocks;
    // The points a WAV's cue chunk holds where they are more than
    // libsndfile reads (MostCuePoints), which no output keeps; 0 for none.
    // Whether labels name points that are not read then.
    uint64_t passedCuePoints = 0;
    bool passedCueLabels = false;
    // The IDs of the whole chunks left out by MaxHeldChunkBytes, each once:
    // the host's limit, not a container's.
    std::vector<std::string> unheldChunks;
    // The frames by which the output's audio comes later than the input's,
    // and the items that could not be moved with it (movedLater): "cue
    // points", "loop points", "cue sheet".
    int64_t movedFrames = 0;
    std::vector<std::string> unmovedItems;

    // The most bytes of whole chunks held: the XML that recorders and
    // editors write runs to kilobytes, an ADM description of a long
    // object-based mix to megabytes. A chunk past it is named with it.
    static constexpr size_t MaxHeldChunkBytes = 16 << 20;
    // The most bytes of a FLAC's pictures, cue sheets and application
    // blocks held: a cover runs to a few MiB, a block holds 16 MiB at most.
    // A block past it is named with it.
    static constexpr size_t MaxHeldFlacBlockBytes = 16 << 20;
    // The longest cue label written into an AIFF: libsndfile's AIFF writer
    // breaks the file from marker names of 254 bytes on.
    static constexpr size_t MaxAiffLabelBytes = 253;
    // The most bytes held of a string of the input (an AIFF's text chunk, its
    // COMT comments joined, a WAV's INFO entry), read no further: more than
    // any output keeps, a FLAC's one block of comments the most (16 MiB less
    // their heads).
    static constexpr size_t MostHeldStringBytes = size_t(16) << 20;

    // How much of the items that fill libsndfile's header buffer a writer
    // is given (cutFor): the longest cue label (an AIFF's, which its writer
    // alone writes), the longest coding history of the broadcast info (the
    // input's, to which libsndfile's writer appends a line of its own), and
    // whether the cue points at all; and the most bytes of a string of each
    // kind (SF_STR_*) where its container's reader takes fewer than the
    // first guess (cutFor's), by kind.
    struct WrittenRoom {
        size_t labelBytes = MaxAiffLabelBytes;
        size_t codingHistoryBytes = SIZE_MAX;
        bool cuePoints = true;
        std::map<int, size_t> stringBytes;
    };

    // What libsndfile reads of the file: the channel map and the items of
    // readChunksFrom.
    static AudioMetadata readFrom(sf_private_tag* file, int channels);
    // Replaces the broadcast info, strings, cue points and loop points with
    // the file's, as libsndfile reads them: what a file may carry in chunks
    // after its samples.
    void readChunksFrom(sf_private_tag* file);
    // Adds what the host reads itself of the chunks that its walk of the
    // file's header met (HeaderReading), before the samples and after them:
    // the cue points of cue chunks hidden from libsndfile where it gave
    // none, the strings of a WAV's INFO entries (in place of libsndfile's,
    // which are as many or fewer) and an AIFF's text chunks, the labels of
    // its adtl lists as the names of the cue points, its loop points (in
    // place of libsndfile's, as it reads them), the whole chunks, and the
    // names of all that no output keeps (a PEAK chunk that does not hold the
    // peaks of the `channels` among them), and an AIFF's character set.
    // Call it once, after libsndfile's reading.
    void readChunksOf(BufferedFile& file, const HeaderReading& header, int channels);
    // Takes what the host reads itself of a FLAC's Vorbis comments and
    // other blocks (readFlacTags, flacTagLimits): its strings in place of
    // libsndfile's, a DESCRIPTION as the comment where it has none, every
    // field (those that give the strings marked) and the blocks, and as the
    // channel map of its `channels` the mask of its
    // WAVEFORMATEXTENSIBLE_CHANNEL_MASK field, else FLAC's own order
    // (flacChannelOrder). Call it once, after libsndfile's reading.
    void takeFlacTags(FlacTags tags, int channels);
    // How much of a FLAC's comments and blocks is read: each text as far
    // as MostHeldStringBytes, the fields as far as a FLAC's block of
    // comments holds them (MostHeldStringBytes), the pictures, cue sheets
    // and application blocks as far as MaxHeldFlacBlockBytes.
    static FlacTagLimits flacTagLimits();
    // The channel map of FLAC's own order of `channels` from 3 to 8, as
    // flac -d gives it (5.1 of side speakers); empty for others, whose
    // order says nothing more than their count.
    static std::vector<int> flacChannelOrder(int channels);
    // The channel mask that gives the channel map (setChannelMask): a
    // speaker bit of each channel, from the lowest up; none where the map
    // is empty, or has a channel of no speaker bit or out of that order.
    std::optional<uint32_t> channelMask() const;
    // The channel map of an extensible format's channel mask, as libsndfile
    // reads it from a WAV: a channel for each speaker bit from the lowest.
    void setChannelMask(uint32_t mask, int channels);
    // The channel map of an AIFF's CHAN layout (HeaderReading::Layout),
    // `channels` long: a tag's that libsndfile maps as it reads it of the
    // layout after COMM (`headerAfterCommon`), a channel bitmap's as a WAV's
    // channel mask, a tag's of another layout that writers put (ffmpeg's 7.1
    // among them) as they lay it out; empty for another. In
    // ChannelLayouts.cpp.
    static std::vector<int> channelMapOfLayout(uint32_t tag, uint32_t bitmap, const std::string& headerAfterCommon,
                                               int channels);
    // Adds comments to the comment string, after any it has, a line each,
    // as far as MostHeldStringBytes.
    void addComments(const std::vector<std::string>& comments);

    // The writer's half, in Writing/OutputMetadata.cpp.
    // What the writer of the container (its major format, SF_FORMAT_*:
    // libsndfile's, or the host's own for a FLAC) is to be given, so that
    // its reader reads back every item as written: the strings and an
    // AIFF's cue labels, read in `charset`, in one character set, that of
    // the container (heldText: a WAV's, RF64's or Wave64's Windows-1252, an
    // AIFF's Mac Roman, where each character of each of them has a byte
    // there; a FLAC's, and else, UTF-8), so that the host reads back the
    // input's text and a reader reads them all in one set; each string
    // cut, at the start of a character, to the most that the container's
    // reader takes of its kind as libsndfile 1.2.0 reads it (an AIFF text
    // chunk's 8 KiB buffer, a WAV INFO entry's 2 KiB), and to the room's; a
    // FLAC's that no field gives (flacComments) to what its block of
    // comments has left for it after the fields and the channel mask, in
    // the order of the strings (none where nothing is left); the software
    // string of libsndfile's writers to the 127 bytes that they keep of
    // it; an AIFF's cue labels to the room's, and the coding history; no
    // cue points where the room has none. The room's limits are for a
    // header that libsndfile does not read back otherwise (AudioFileWriter).
    AudioMetadata cutFor(int majorFormat, const WrittenRoom& room) const;
    // The bytes of comments, each with its u32le length, that a FLAC
    // output's block of Vorbis comments holds: the most bytes of a block
    // that libFLAC's encoder writes (16777212) less its vendor string, its
    // length and the count.
    static size_t flacCommentRoom();
    // Whether `kept`, read back from a file written with these items, holds
    // each string whole (an AIFF's copyright as its reader reads it).
    bool keepsEachString(const AudioMetadata& kept) const;
    // Sets what libsndfile writes of it, the software string's stand-in in
    // its place (keepSoftware); call before the first sample is written.
    void writeTo(sf_private_tag* file) const;
    // Appends the whole chunks to a finished WAV or RF64 (nothing to another
    // container) after all that libsndfile wrote, and counts them in its
    // RIFF size (an RF64's in its ds64 chunk); returns those appended.
    // libsndfile's own chunk calls would pad each to a multiple of 4 bytes
    // and stop at a header of 100 KiB; appended here, each is the input's to
    // the byte. A chunk that would take a WAV past the 4 GiB of its sizes is
    // left out.
    std::vector<Chunk> appendChunksTo(BufferedFile& file) const;
    // The bytes that appendChunksTo adds to a file that ends even: the
    // chunks with their heads and pad bytes.
    int64_t appendedChunkBytes() const;
    // Puts the software string in a finished WAV, RF64 or AIFF as it is:
    // libsndfile's writers append their name and version to one that does
    // not name the library, and writeTo gives them a stand-in of the
    // string's length that names it, which they keep as it is. The
    // string takes the stand-in's place in the INFO entry or APPL chunk,
    // NULs after it where it is the shorter, one inside an AIFF's chunk
    // whatever its length, which libsndfile's AIFF reader reads up to.
    // Nothing to another container.
    void keepSoftware(BufferedFile& file) const;
    // The Vorbis comments of a FLAC output, in order: each field held
    // (FlacField::vorbisComment), under its own name, in the input's order;
    // where `withStrings`, each string that no field gives, under the name
    // of the field that libsndfile reads it from ("TITLE=text", in UTF-8);
    // then a WAVEFORMATEXTENSIBLE_CHANNEL_MASK field, as flac writes it,
    // where the channel map is not FLAC's own order (flacChannelOrder) and
    // a mask gives it.
    std::vector<std::string> flacComments(bool withStrings = true) const;
    // The metadata of an output whose audio comes `frames` later than the
    // input's (a render's latency that it does not compensate): its cue
    // points (their sample offsets, and their positions where those state
    // the same frame), loop points and the tracks of its cue sheets (their
    // offsets, the lead-out's too: the output's end where it was the
    // input's) as many frames later. The items of a kind of which one
    // cannot be stated so late (a cue point's or a loop's frame past 32
    // bits) are left out and named in unmovedItems.
    AudioMetadata movedLater(int64_t frames) const;
    // The items this holds and `kept` lacks, as a list for a line: "channel
    // map, broadcast info, date, cue points, INFO entries ITCH and ISRC,
    // FLAC fields ALBUMARTIST and ISRC, 2 pictures (front cover and back
    // cover), cue sheet, application block (riff) and iXML and acid
    // chunks", each string by its name, the FLAC
    // fields by their names (the first MostNames, "and 200 more"; "FLAC
    // field of no name", "FLAC comment without "=""), and the
    // cue points passed over with their count ("cue points (2,501, more
    // than the 2,500 read) and their labels"); empty when none. A channel map that only
    // says what the channel count implies (mono, or left and right) is not
    // counted. Cue labels are counted where the cue points are kept
    // without them. An item that `kept` holds as the writer was
    // given it (`written`, cutFor), cut, is not counted: cutsFrom names it.
    // The whole chunks and FLAC blocks left out by MaxHeldChunkBytes and
    // MaxHeldFlacBlockBytes are not counted: unheldChunksText and
    // unheldFlacBlocksText name them.
    std::string missingFrom(const AudioMetadata& written, const AudioMetadata& kept) const;
    // The items that `kept` holds cut, as the writer was given them
    // (`written`), with the bytes kept, as a list for a line: "title to 2045
    // bytes, coding history to 9588 bytes and cue labels to 253 bytes" (the
    // longest label kept cut); empty when none.
    std::string cutsFrom(const AudioMetadata& written, const AudioMetadata& kept) const;
    // The whole chunks left out by MaxHeldChunkBytes as a line lists them:
    // "iXML chunk", "iXML and axml chunks"; empty when none.
    std::string unheldChunksText() const;
    // The FLAC blocks left out by MaxHeldFlacBlockBytes as a line lists
    // them: "picture (back cover)", "2 pictures (leaflet page) and
    // application block (riff)"; empty when none.
    std::string unheldFlacBlocksText() const;
    // FLAC blocks as a line lists them, each type once: "picture (front
    // cover)", "3 pictures (front cover and artist), cue sheet and 2
    // application blocks (riff)".
    static std::string flacBlocksText(const std::vector<const FlacBlock*>& blocks);

    bool hasChannelMap() const { return !channelMap.empty(); }
    // Whether a channel map says no more than its channel count: mono, or
    // left and right. In Writing/OutputMetadata.cpp.
    static bool isImpliedMap(const std::vector<int>& map);
    bool empty() const
    {
        return channelMap.empty() && broadcastInfo.empty() && strings.empty() && cues.empty() &&
               instrument.empty() && chunks.empty() && unkeptInfoEntries.empty() && unkeptLabelEntries.empty() &&
               unkeptChunks.empty() && flacFields.empty() && commentsWithoutFields == 0 && flacBlocks.empty() &&
               passedCuePoints == 0 && unheldChunks.empty() && unmovedItems.empty();
    }
};

// The count of cue points of an SF_CUES_VAR record (AudioMetadata::cues); 0
// for none.
uint32_t cuePointCount(const std::vector<char>& cues);

} // namespace tul::host
