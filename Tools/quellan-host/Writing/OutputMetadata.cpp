// The writer's half of the metadata (AudioMetadata.h): what libsndfile's
// writer of an output's container is given, the whole chunks appended to
// a finished WAV or RF64, and what the output read back lacks or holds cut.

#include "Reading/AudioMetadata.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"
#include "Reading/FlacReading.h"
#include "Reading/ListChunks.h"
#include "Reading/TextCharsets.h"
#include "System/Wording.h"
#include "Writing/FlacBlocks.h"

#include <FLAC/format.h>
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tul::host {

namespace {

constexpr size_t CueCountBytes = offsetof(SF_CUES, cue_points);
constexpr int MaxLoops = int(std::size(SF_INSTRUMENT {}.loops));

// A chunk's head in a WAV: its ID and u32le size; where a WAV's RIFF size
// is, and an RF64's in its ds64 chunk, which follows the 12 bytes of the
// file's head.
constexpr int64_t ChunkHeadBytes = 8;
constexpr int IdBytes = 4;
constexpr int64_t FileHeadBytes = 12;
constexpr int64_t RiffSizeOffset = 4;
constexpr int64_t Ds64RiffSizeOffset = FileHeadBytes + ChunkHeadBytes;

// The strings by the names a warning gives them.
struct StringName {
    int kind;
    const char* name;
};
const StringName StringNames[] = {
    {SF_STR_TITLE, "title"},   {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "software name"},
    {SF_STR_ARTIST, "artist"}, {SF_STR_COMMENT, "comment"},     {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},   {SF_STR_LICENSE, "license"},     {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

std::string stringName(int kind)
{
    for (const StringName& entry : StringNames)
        if (entry.kind == kind)
            return entry.name;
    return "string " + std::to_string(kind);
}

// The most bytes of a string that libsndfile's reader of a container reads
// back of what its writer writes whole, as found with libsndfile 1.2.0: the
// first guess, where another version's reader may take less, which the
// writer's dry run then finds (AudioFileWriter::fitted). Its
// AIFF reader (of AIFF-C too) reads a NAME, AUTH, "(c) " or ANNO chunk into
// a buffer of 8 KiB, with a little less room for some kinds than for
// others, and refuses the whole file over a longer one; its WAV and RF64
// readers read an INFO entry into 2048 bytes, the text with its NUL, and
// pass over a longer one. A kind that a container's writer does not write
// has no room here: its loss is named.
struct StringRoom {
    int kind;
    size_t bytes;
};
const StringRoom AiffStringRooms[] = {
    {SF_STR_TITLE, 8189},
    {SF_STR_ARTIST, 8190},
    {SF_STR_COPYRIGHT, 8191},
    {SF_STR_COMMENT, 8189},
};
constexpr size_t WaveStringBytes = 2045;
// A FLAC output's one block of Vorbis comments (FlacBlocks): libFLAC's
// vendor string after its u32le length, a u32le count of comments, then
// each comment after its u32le length.
constexpr size_t FlacCommentHeadBytes = 4;
// The text of the channel mask's field (FlacChannelMaskName), as flac
// writes it ("0x060F"), after the name.
constexpr char ChannelMaskText[] = "=0x%04X";
// libsndfile's writers keep a software string of at most 127 bytes, and
// append " (libsndfile-1.2.0)", their name and version, to one that does
// not name the library: they are given a stand-in that names it
// (softwareStandIn), which they keep as it is, and the finished file's
// string takes its place (AudioMetadata::keepSoftware).
constexpr size_t SoftwareBytes = 127;
constexpr char LibraryName[] = "libsndfile";
constexpr char StandInFill = '-';
// libsndfile's AIFF writer puts the software string in an APPL chunk after
// this signature.
constexpr char SoftwareSignature[] = "m3ga";
constexpr int64_t SignatureBytes = 4;

// The character set of the container's strings: an AIFF's (an AIFF-C's
// too) text chunks Mac Roman, a FLAC's Vorbis comments UTF-8, the INFO
// entries of a WAV, RF64 or Wave64 Windows-1252.
TextCharset charsetOf(int majorFormat)
{
    if (majorFormat == SF_FORMAT_AIFF)
        return TextCharset::MacRoman;
    return majorFormat == SF_FORMAT_FLAC ? TextCharset::Utf8 : TextCharset::Windows1252;
}

// The room of a string of the kind in the container, before a FLAC's
// limits; SIZE_MAX for no limit.
size_t stringRoom(int majorFormat, int kind)
{
    if (kind == SF_STR_SOFTWARE && majorFormat != SF_FORMAT_FLAC)
        return SoftwareBytes;
    if (majorFormat == SF_FORMAT_WAV || majorFormat == SF_FORMAT_WAVEX || majorFormat == SF_FORMAT_RF64)
        return WaveStringBytes;
    for (const StringRoom& room : AiffStringRooms)
        if (majorFormat == SF_FORMAT_AIFF && room.kind == kind)
            return room.bytes;
    return SIZE_MAX;
}

// The name of a FLAC comment that holds the string of the kind: the field's
// that libsndfile reads it from ("TITLE").
std::string flacNameOf(int kind)
{
    const char* name = flacFieldName(kind);
    return name ? name : stringName(kind);
}

// The bytes of a FLAC comment's head: its length and "NAME=".
size_t flacCommentHeadBytes(int kind) { return FlacCommentHeadBytes + flacNameOf(kind).size() + 1; }

// Whether a FLAC output holds the string of the kind as the field that it
// came from (held, and kept whole whatever its length).
bool givenByField(const AudioMetadata& metadata, int kind)
{
    return std::any_of(metadata.flacFields.begin(), metadata.flacFields.end(), [kind](const FlacField& field) {
        return field.kind == kind && !field.comment.empty();
    });
}

// The stand-in that libsndfile's writer of the container is given for a
// software string (cut to SoftwareBytes): "libsndfile", and as many bytes
// after it as the string takes there, whose place the string takes. Its
// WAV and RF64 writers end an INFO entry's text with a NUL. Its AIFF
// writer puts none in the APPL chunk after a text of even length (the
// pad byte after an odd one is its NUL), and its reader reads on past the
// text into what its buffer held before: a text of even length takes a
// byte more there, a NUL. A text shorter than the stand-in has NULs after
// it in its place.
std::string softwareStandIn(bool aiff, const std::string& text)
{
    const size_t bytes = text.size() + (aiff && text.size() % 2 == 0 ? 1 : 0);
    std::string standIn = LibraryName;
    standIn.resize(std::max(standIn.size(), bytes), StandInFill);
    return standIn;
}

// The text of a string of the kind; none where there is none.
const std::string* stringOf(const AudioMetadata& metadata, int kind)
{
    const auto string = std::find_if(metadata.strings.begin(), metadata.strings.end(),
                                     [kind](const std::pair<int, std::string>& each) { return each.first == kind; });
    return string == metadata.strings.end() ? nullptr : &string->second;
}

// A string as libsndfile's AIFF reader reads its text: a copyright's each
// byte that is no printable ASCII a '.', another kind's text as it is.
std::string asAiffReads(int kind, std::string text)
{
    if (kind == SF_STR_COPYRIGHT)
        for (char& byte : text)
            if (byte < ' ' || byte > '~')
                byte = '.';
    return text;
}

// What a read-back file (`kept`) holds of a string of the kind, whose text
// as its container holds it whole is `text` (heldText): whole, cut (the
// bytes it holds), or none. libsndfile's AIFF reader reads a software
// string up to its first byte that is no printable ASCII (cut there), and
// a copyright as asAiffReads.
struct Keeping {
    bool whole = false;
    size_t cutBytes = 0;
};
Keeping keepingOf(int kind, const std::string& text, const AudioMetadata& kept)
{
    const std::string* keptText = stringOf(kept, kind);
    if (!keptText || keptText->empty())
        return {};
    const std::string got = asAiffReads(kind, *keptText);
    const std::string held = asAiffReads(kind, text);
    if (got == held)
        return {true, 0};
    if (got.size() < held.size() && held.compare(0, got.size(), got) == 0)
        return {false, got.size()};
    return {};
}

// A text of the character set `from` as a container of the set `to` holds
// it whole.
std::string heldIn(const std::string& text, TextCharset from, TextCharset to)
{
    return heldText(utf8Text(text, from), to);
}

// A cue point's name, which libsndfile copies from a label of any length
// into its 256 bytes, without its end from 256 bytes on.
std::string cueName(const SF_CUE_POINT& point) { return {point.name, strnlen(point.name, sizeof point.name)}; }

const SF_CUE_POINT* cuePoints(const std::vector<char>& cues)
{
    return cues.empty() ? nullptr : reinterpret_cast<const SF_CUE_POINT*>(cues.data() + CueCountBytes);
}

// The name of the cue point `index` of an SF_CUES_VAR record; empty where
// it holds none.
std::string cueNameAt(const std::vector<char>& cues, uint32_t index)
{
    return index < cuePointCount(cues) ? cueName(cuePoints(cues)[index]) : "";
}

// What `kept` holds of the names of the input's cue points, in its
// container's character set (heldIn), `written` those the writer was given
// (cutFor): whether it holds one without it (or cut otherwise), and the
// longest that it holds cut as written (0 for none). The cue points are in
// the same order in the output, whose container may give them IDs of its
// own (an AIFF marker's are 16-bit).
struct KeptLabels {
    bool lost = false;
    size_t longestCut = 0;
};
KeptLabels keptLabels(const AudioMetadata& input, const AudioMetadata& written, const AudioMetadata& kept)
{
    KeptLabels labels;
    for (uint32_t i = 0; i < cuePointCount(input.cues); ++i) {
        const std::string name = heldIn(cueNameAt(input.cues, i), input.charset, written.charset);
        const std::string writtenName = cueNameAt(written.cues, i);
        const std::string keptName = cueNameAt(kept.cues, i);
        if (name.empty() || keptName == name)
            continue;
        if (!keptName.empty() && keptName == writtenName && name.compare(0, writtenName.size(), writtenName) == 0)
            labels.longestCut = std::max(labels.longestCut, keptName.size());
        else
            labels.lost = true;
    }
    return labels;
}

int loopCount(const SF_INSTRUMENT& instrument) { return std::clamp(instrument.loop_count, 0, MaxLoops); }

// Whether the instrument's loop points are in `kept`, as libsndfile reads
// them back.
bool losesLoops(const std::vector<char>& instrument, const std::vector<char>& kept)
{
    const auto* loops = instrument.empty() ? nullptr : reinterpret_cast<const SF_INSTRUMENT*>(instrument.data());
    const auto* keptLoops = kept.empty() ? nullptr : reinterpret_cast<const SF_INSTRUMENT*>(kept.data());
    if (!loops || loopCount(*loops) == 0)
        return false;
    if (!keptLoops || loopCount(*keptLoops) != loopCount(*loops))
        return true;
    for (int i = 0; i < loopCount(*loops); ++i) {
        const auto& loop = loops->loops[i];
        const auto& keptLoop = keptLoops->loops[i];
        if (loop.mode != keptLoop.mode || loop.start != keptLoop.start || loop.end != keptLoop.end ||
            loop.count != keptLoop.count)
            return true;
    }
    return false;
}

// A large count as a line says it: "2,501".
std::string groupedCount(uint64_t count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// A FLAC's pictures, cue sheets and application blocks as a line names
// them, a list item for each type that they hold, in that order: "picture
// (front cover)", "3 pictures (front cover and artist)", "cue sheet", "2
// application blocks (riff)", each kind once.
std::vector<std::string> flacBlockItems(const std::vector<const FlacBlock*>& blocks)
{
    std::vector<std::string> items;
    for (const unsigned char type : {FlacPictureType, FlacCueSheetType, FlacApplicationType}) {
        std::vector<std::string> kinds;
        size_t count = 0;
        for (const FlacBlock* block : blocks) {
            if (block->type != type)
                continue;
            ++count;
            if (!block->kind.empty())
                addOnce(kinds, block->kind);
        }
        if (count == 0)
            continue;
        const std::string name = flacBlockName(type);
        items.push_back((count == 1 ? name : std::to_string(count) + " " + name + "s") +
                        (kinds.empty() ? "" : " (" + listText(kinds, " and ") + ")"));
    }
    return items;
}

// The blocks held (`blocks`) that `kept` does not hold, each as often as it
// is missing.
std::vector<const FlacBlock*> missingFlacBlocks(const std::vector<FlacBlock>& blocks,
                                                const std::vector<FlacBlock>& kept)
{
    std::vector<const FlacBlock*> left;
    for (const FlacBlock& block : kept)
        left.push_back(&block);
    std::vector<const FlacBlock*> missing;
    for (const FlacBlock& block : blocks) {
        if (!block.held)
            continue;
        const auto same = std::find_if(left.begin(), left.end(), [&block](const FlacBlock* keptBlock) {
            return keptBlock->type == block.type && keptBlock->body == block.body;
        });
        if (same == left.end())
            missing.push_back(&block);
        else
            left.erase(same);
    }
    return missing;
}

// Adds to the list of what is missing the FLAC fields that no string holds
// and that `kept` does not hold as a FLAC output holds them
// (FlacField::vorbisComment), each as often as it is missing (a field that
// gives a string is named by the string's name): "FLAC fields ISRC and
// ARTIST after the first",
// each name once, the first MostNames of them and a count of the others
// ("and 200 more"), and "FLAC field of no name" ("2 FLAC fields of no
// name").
void appendMissingFields(const std::vector<FlacField>& fields, TextCharset charset,
                         const std::vector<FlacField>& kept, std::vector<std::string>& missing)
{
    std::unordered_map<std::string, size_t> left;
    for (const FlacField& field : kept)
        ++left[field.comment];
    std::vector<std::string> names;
    std::unordered_set<std::string> named;
    uint64_t moreNames = 0;
    uint64_t withoutName = 0;
    for (const FlacField& field : fields) {
        if (field.kind != 0)
            continue;
        if (!field.comment.empty()) {
            const auto same = left.find(field.vorbisComment(charset));
            if (same != left.end() && same->second > 0) {
                --same->second;
                continue;
            }
        }
        if (field.shown.empty()) {
            ++withoutName;
        } else if (named.insert(field.shown).second) {
            if (names.size() < MostNames)
                names.push_back(field.shown);
            else
                ++moreNames;
        }
    }
    if (moreNames > 0)
        names.push_back(std::to_string(moreNames) + " more");
    if (!names.empty())
        missing.push_back(std::string("FLAC field") + (names.size() == 1 ? " " : "s ") + listText(names, " and "));
    if (withoutName > 0)
        missing.push_back(withoutName == 1 ? "FLAC field of no name"
                                           : countText(withoutName, "FLAC field") + " of no name");
}

// A list's entries by their IDs: "INFO entry ITCH", "adtl entries ltxt and note".
std::string entriesText(const std::string& listType, std::vector<std::string> ids)
{
    for (std::string& id : ids)
        id = chunkName(id);
    return listType + (ids.size() == 1 ? " entry " : " entries ") + listText(ids, " and ");
}

// The open file's container, as libsndfile's major format.
int majorFormat(SNDFILE* file)
{
    SF_INFO info {};
    return sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info) == 0 ? info.format & SF_FORMAT_TYPEMASK : 0;
}

// Puts each cue point's name, in the character set `from`, in the set `to`
// (heldText), in `bytes` at most.
void holdLabels(std::vector<char>& cues, TextCharset from, TextCharset to, size_t bytes)
{
    if (cues.empty())
        return;
    auto* points = reinterpret_cast<SF_CUE_POINT*>(cues.data() + CueCountBytes);
    for (uint32_t i = 0; i < cuePointCount(cues); ++i) {
        const std::string name = heldText(utf8Text(cueName(points[i]), from), to, bytes);
        std::snprintf(points[i].name, sizeof points[i].name, "%s", name.c_str());
    }
}

// The coding history of an SF_BROADCAST_INFO_VAR record, as far as its size
// and the record go.
size_t codingHistoryBytes(const std::vector<char>& broadcastInfo)
{
    constexpr size_t HistoryOffset = offsetof(SF_BROADCAST_INFO, coding_history);
    if (broadcastInfo.size() < HistoryOffset)
        return 0;
    const auto* record = reinterpret_cast<const SF_BROADCAST_INFO*>(broadcastInfo.data());
    return std::min<size_t>(record->coding_history_size, broadcastInfo.size() - HistoryOffset);
}
std::string codingHistory(const std::vector<char>& broadcastInfo)
{
    constexpr size_t HistoryOffset = offsetof(SF_BROADCAST_INFO, coding_history);
    return std::string(broadcastInfo.data() + std::min(HistoryOffset, broadcastInfo.size()),
                       codingHistoryBytes(broadcastInfo));
}

// Cuts the coding history of an SF_BROADCAST_INFO_VAR record to `bytes` at
// most, at the start of a character.
void cutCodingHistory(std::vector<char>& broadcastInfo, size_t bytes)
{
    const size_t cut = characterCut(codingHistory(broadcastInfo), bytes);
    if (broadcastInfo.empty() || cut == codingHistoryBytes(broadcastInfo))
        return;
    auto* record = reinterpret_cast<SF_BROADCAST_INFO*>(broadcastInfo.data());
    record->coding_history_size = uint32_t(cut);
    broadcastInfo.resize(offsetof(SF_BROADCAST_INFO, coding_history) + cut);
}

// The bytes a chunk takes in a WAV: its head, its body and a pad byte after
// a body of odd length.
int64_t chunkBytes(const AudioMetadata::Chunk& chunk)
{
    const auto size = int64_t(chunk.body.size());
    return ChunkHeadBytes + size + size % 2;
}

// Chunks by their names as a line lists them: "iXML chunk", "iXML and acid
// chunks".
std::string chunksText(const std::vector<std::string>& names)
{
    return listText(names, " and ") + (names.size() == 1 ? " chunk" : " chunks");
}

// A cue sheet's track offset (FlacReading.h).
constexpr int TrackOffsetBytes = 8;

// Moves the tracks of a CUESHEET block's body, the lead-out's too, `frames`
// later: each track's u64be offset in samples (its index points are
// offsets from their track's). False, the body left, where an offset would
// pass the 64 bits. The body is one that fills its block (not damaged).
bool moveCueSheet(std::vector<char>& body, uint64_t frames)
{
    auto* const bytes = reinterpret_cast<unsigned char*>(body.data());
    const auto forEachTrack = [&](auto visit) {
        const unsigned tracks = body.size() > FlacCueSheetHeadBytes ? bytes[FlacCueSheetHeadBytes] : 0;
        for (size_t at = FlacCueSheetHeadBytes + 1, track = 0;
             track < tracks && at + FlacCueTrackHeadBytes < body.size(); ++track) {
            visit(bytes + at);
            at += FlacCueTrackHeadBytes + 1 + bytes[at + FlacCueTrackHeadBytes] * FlacCueIndexBytes;
        }
    };
    bool movable = true;
    forEachTrack([&](unsigned char* offset) { movable = movable && readBigEndian64(offset) <= UINT64_MAX - frames; });
    if (movable)
        forEachTrack([&](unsigned char* offset) {
            writeUnsigned(offset, readBigEndian64(offset) + frames, TrackOffsetBytes, ByteOrder::Big);
        });
    return movable;
}

// Where the software string's stand-in (softwareStandIn) lies in a
// finished WAV, RF64 or AIFF, before its samples, where libsndfile's
// writer puts the strings given before the first frame: the body of the
// ISFT entry of its LIST INFO chunk, or of its APPL chunk after the
// signature; none where it holds neither.
std::optional<ListEntry> softwareField(BufferedFile& file, Header header)
{
    const bool aiff = header == Header::Aiff;
    ChunkWalk walk(file, aiff ? AiffChunks : WaveChunks);
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (chunk->is(aiff ? "SSND" : "data"))
            break;
        if (!aiff && chunk->is("LIST"))
            if (const std::optional<ListEntry> entry = findListEntry(file, *chunk, ByteOrder::Little, "INFO", "ISFT"))
                return entry;
        unsigned char signature[SignatureBytes];
        if (aiff && chunk->is("APPL") && chunk->size >= uint64_t(SignatureBytes) &&
            readAt(file, chunk->body, signature, SignatureBytes) &&
            std::memcmp(signature, SoftwareSignature, SignatureBytes) == 0)
            return ListEntry {chunk->body + SignatureBytes, chunk->size - uint64_t(SignatureBytes)};
    }
    return std::nullopt;
}

} // namespace

bool AudioMetadata::isImpliedMap(const std::vector<int>& map)
{
    if (map.size() == 1)
        return map[0] == SF_CHANNEL_MAP_MONO || map[0] == SF_CHANNEL_MAP_CENTER;
    return map == std::vector<int> {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT};
}

AudioMetadata AudioMetadata::cutFor(int majorFormat, const WrittenRoom& room) const
{
    AudioMetadata written = *this;
    written.charset = charsetOf(majorFormat);
    const bool flac = majorFormat == SF_FORMAT_FLAC;
    const size_t labelBytes = std::min(room.labelBytes, MaxAiffLabelBytes);
    // The most bytes of a string of the kind in a container of libsndfile's.
    const auto mostBytes = [&](int kind) {
        const auto found = room.stringBytes.find(kind);
        return std::min(stringRoom(majorFormat, kind),
                        found == room.stringBytes.end() ? SIZE_MAX : found->second);
    };
    // The strings and cue labels in one set: UTF-8 where one of them needs
    // it (libsndfile writes cue labels into an AIFF alone).
    const bool labels = majorFormat == SF_FORMAT_AIFF;
    const bool needsUtf8 =
        std::any_of(strings.begin(), strings.end(),
                    [&](const std::pair<int, std::string>& string) {
                        return !heldInSet(utf8Text(string.second, charset), written.charset, mostBytes(string.first));
                    }) ||
        (labels && std::any_of(cuePoints(cues), cuePoints(cues) + cuePointCount(cues), [&](const SF_CUE_POINT& point) {
             return !heldInSet(utf8Text(cueName(point), charset), written.charset, labelBytes);
         }));
    if (needsUtf8)
        written.charset = TextCharset::Utf8;
    // A FLAC's strings that no field gives share the block's room with
    // every field and the channel mask's.
    size_t flacRoom = flac ? flacCommentRoom() : 0;
    for (const std::string& comment : flacComments(false))
        flacRoom -= std::min(flacRoom, FlacCommentHeadBytes + comment.size());
    for (auto& [kind, text] : written.strings) {
        const std::string utf8 = utf8Text(text, charset);
        if (flac && givenByField(*this, kind)) {
            text = heldText(utf8, written.charset);
        } else if (flac) {
            const size_t head = flacCommentHeadBytes(kind);
            text = heldText(utf8, written.charset, std::min(mostBytes(kind), flacRoom > head ? flacRoom - head : 0));
            if (!text.empty())
                flacRoom -= std::min(flacRoom, head + text.size());
        } else {
            text = heldText(utf8, written.charset, mostBytes(kind));
        }
    }
    // A string cut to nothing is left out, as an empty one is.
    written.strings.erase(std::remove_if(written.strings.begin(), written.strings.end(),
                                         [](const std::pair<int, std::string>& string) { return string.second.empty(); }),
                          written.strings.end());
    if (!room.cuePoints)
        written.cues.clear();
    if (labels)
        holdLabels(written.cues, charset, written.charset, labelBytes);
    cutCodingHistory(written.broadcastInfo, room.codingHistoryBytes);
    return written;
}

size_t AudioMetadata::flacCommentRoom()
{
    return FlacBlocks::MostBlockBytes - 2 * FlacCommentHeadBytes - std::strlen(FLAC__VENDOR_STRING);
}

std::vector<std::string> AudioMetadata::flacComments(bool withStrings) const
{
    std::vector<std::string> comments;
    for (const FlacField& field : flacFields)
        if (!field.comment.empty())
            comments.push_back(field.vorbisComment(charset));
    if (withStrings)
        for (const auto& [kind, text] : strings)
            if (!givenByField(*this, kind))
                comments.push_back(flacNameOf(kind) + "=" + heldText(utf8Text(text, charset), TextCharset::Utf8));
    // The channel mask where the map is not FLAC's own order, and a mask
    // gives it.
    if (!isImpliedMap(channelMap) && channelMap != flacChannelOrder(int(channelMap.size())))
        if (const std::optional<uint32_t> mask = channelMask()) {
            char text[sizeof ChannelMaskText + 8];
            std::snprintf(text, sizeof text, ChannelMaskText, unsigned(*mask));
            comments.push_back(FlacChannelMaskName + std::string(text));
        }
    return comments;
}

bool AudioMetadata::keepsEachString(const AudioMetadata& kept) const
{
    return std::all_of(strings.begin(), strings.end(), [&](const std::pair<int, std::string>& string) {
        return keepingOf(string.first, string.second, kept).whole;
    });
}

void AudioMetadata::writeTo(SNDFILE* file) const
{
    // What the container cannot hold is refused here or silently dropped by
    // libsndfile: the finished file is read back to tell.
    if (!channelMap.empty())
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap.data()),
                   static_cast<int>(channelMap.size() * sizeof(int)));
    if (!broadcastInfo.empty())
        sf_command(file, SFC_SET_BROADCAST_INFO, const_cast<char*>(broadcastInfo.data()),
                   static_cast<int>(broadcastInfo.size()));
    const int major = majorFormat(file);
    for (const auto& [kind, text] : strings)
        sf_set_string(file, kind,
                      (kind == SF_STR_SOFTWARE ? softwareStandIn(major == SF_FORMAT_AIFF, text) : text).c_str());
    if (!cues.empty())
        sf_command(file, SFC_SET_CUE, const_cast<char*>(cues.data()), static_cast<int>(cues.size()));
    // libsndfile writes loop points into a WAV's smpl chunk alone: its AIFF
    // writer writes no INST chunk, and with them set leaves out the MARK
    // chunk of the cue points too.
    if (!instrument.empty() && (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX))
        sf_command(file, SFC_SET_INSTRUMENT, const_cast<char*>(instrument.data()),
                   static_cast<int>(instrument.size()));
}

std::vector<AudioMetadata::Chunk> AudioMetadata::appendChunksTo(BufferedFile& file) const
{
    std::vector<Chunk> appended;
    unsigned char head[FileHeadBytes + IdBytes];
    if (chunks.empty() || file.seek(0, SEEK_SET) != 0 || file.read(head, sizeof head) != int64_t(sizeof head) ||
        std::memcmp(head + FileHeadBytes - IdBytes, "WAVE", IdBytes) != 0)
        return appended;
    const bool rf64 = std::memcmp(head, "RF64", IdBytes) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", IdBytes) != 0)
        return appended;
    if (rf64 && std::memcmp(head + FileHeadBytes, "ds64", IdBytes) != 0)
        return appended;
    int64_t end = file.length();
    if (end < 0)
        return appended;
    const unsigned char pad = 0;
    file.seek(end, SEEK_SET);
    if (end % 2)
        end += file.write(&pad, 1);
    for (const Chunk& chunk : chunks) {
        const auto size = int64_t(chunk.body.size());
        const int64_t bytes = chunkBytes(chunk);
        if (!rf64 && end - ChunkHeadBytes + bytes > int64_t(UINT32_MAX))
            continue;
        unsigned char chunkHead[ChunkHeadBytes];
        std::memcpy(chunkHead, chunk.id.data(), IdBytes);
        writeLittleEndian(chunkHead + IdBytes, uint64_t(size), 4);
        file.write(chunkHead, ChunkHeadBytes);
        file.write(chunk.body.data(), size);
        if (size % 2)
            file.write(&pad, 1);
        end += bytes;
        appended.push_back(chunk);
    }
    unsigned char riffSize[8];
    writeLittleEndian(riffSize, uint64_t(end - ChunkHeadBytes), sizeof riffSize);
    file.seek(rf64 ? Ds64RiffSizeOffset : RiffSizeOffset, SEEK_SET);
    file.write(riffSize, rf64 ? 8 : 4);
    return appended;
}

void AudioMetadata::keepSoftware(BufferedFile& file) const
{
    const std::string* software = stringOf(*this, SF_STR_SOFTWARE);
    if (!software)
        return;
    const Header header = headerAt(file, 0);
    if (header != Header::Wave && header != Header::Rf64 && header != Header::Aiff)
        return;
    const std::string standIn = softwareStandIn(header == Header::Aiff, *software);
    const std::optional<ListEntry> field = softwareField(file, header);
    std::string held(standIn.size(), '\0');
    if (!field || field->size < held.size() ||
        !readAt(file, field->body, reinterpret_cast<unsigned char*>(held.data()), int64_t(held.size())) ||
        held != standIn)
        return;
    std::string text = *software;
    text.resize(standIn.size(), '\0');
    file.seek(field->body, SEEK_SET);
    file.write(text.data(), int64_t(text.size()));
}

AudioMetadata AudioMetadata::movedLater(int64_t frames) const
{
    AudioMetadata moved = *this;
    moved.movedFrames = frames;
    if (frames <= 0)
        return moved;
    // A cue point's and a loop's frames are u32: one that would pass them
    // leaves out the items of its kind.
    const auto movable = [frames](uint32_t frame) { return uint64_t(frame) + uint64_t(frames) <= UINT32_MAX; };
    if (!moved.cues.empty()) {
        auto* const points = reinterpret_cast<SF_CUE_POINT*>(moved.cues.data() + CueCountBytes);
        auto* const end = points + cuePointCount(moved.cues);
        if (std::all_of(points, end, [&](const SF_CUE_POINT& point) { return movable(point.sample_offset); })) {
            // A position is the frame in the order of play, which is the
            // sample offset's where no playlist reorders them; another
            // (0, which libsndfile gives an AIFF's marker) is left.
            for (SF_CUE_POINT* point = points; point != end; ++point) {
                if (point->position == point->sample_offset)
                    point->position += uint32_t(frames);
                point->sample_offset += uint32_t(frames);
            }
        } else {
            moved.cues.clear();
            moved.unmovedItems.push_back("cue points");
        }
    }
    if (!moved.instrument.empty()) {
        auto& loops = reinterpret_cast<SF_INSTRUMENT*>(moved.instrument.data())->loops;
        const int count = loopCount(*reinterpret_cast<const SF_INSTRUMENT*>(moved.instrument.data()));
        if (std::all_of(loops, loops + count, [&](const auto& loop) { return movable(loop.start) && movable(loop.end); })) {
            for (int i = 0; i < count; ++i) {
                loops[i].start += uint32_t(frames);
                loops[i].end += uint32_t(frames);
            }
        } else {
            moved.instrument.clear();
            moved.unmovedItems.push_back("loop points");
        }
    }
    const auto unmovedSheet = std::remove_if(moved.flacBlocks.begin(), moved.flacBlocks.end(), [&](FlacBlock& block) {
        return block.type == FlacCueSheetType && block.held && !moveCueSheet(block.body, uint64_t(frames));
    });
    if (unmovedSheet != moved.flacBlocks.end())
        moved.unmovedItems.push_back("cue sheet");
    moved.flacBlocks.erase(unmovedSheet, moved.flacBlocks.end());
    return moved;
}

int64_t AudioMetadata::appendedChunkBytes() const
{
    int64_t bytes = 0;
    for (const Chunk& chunk : chunks)
        bytes += chunkBytes(chunk);
    return bytes;
}

std::string AudioMetadata::missingFrom(const AudioMetadata& written, const AudioMetadata& kept) const
{
    std::vector<std::string> missing;
    if (!channelMap.empty() && kept.channelMap != channelMap && !isImpliedMap(channelMap))
        missing.push_back("channel map");
    if (!broadcastInfo.empty() && kept.broadcastInfo.empty())
        missing.push_back("broadcast info");
    for (const auto& string : strings)
        if (const Keeping keeping = keepingOf(string.first, heldIn(string.second, charset, written.charset), kept);
            !keeping.whole && keeping.cutBytes == 0)
            missing.push_back(stringName(string.first));
    if (passedCuePoints > 0)
        missing.push_back("cue points (" + groupedCount(passedCuePoints) + ", more than the " +
                          groupedCount(MostCuePoints) + " read)" + (passedCueLabels ? " and their labels" : ""));
    if (!cues.empty() && kept.cues.empty())
        missing.push_back("cue points");
    else if (keptLabels(*this, written, kept).lost)
        missing.push_back("cue labels");
    if (losesLoops(instrument, kept.instrument))
        missing.push_back("loop points");
    if (!unkeptInfoEntries.empty())
        missing.push_back(entriesText("INFO", unkeptInfoEntries));
    if (!unkeptLabelEntries.empty())
        missing.push_back(entriesText("adtl", unkeptLabelEntries));
    appendMissingFields(flacFields, charset, kept.flacFields, missing);
    if (commentsWithoutFields > 0)
        missing.push_back(commentsWithoutFields == 1 ? "FLAC comment without \"=\""
                                                     : countText(commentsWithoutFields, "FLAC comment") +
                                                           " without \"=\"");
    for (const std::string& blocks : flacBlockItems(missingFlacBlocks(flacBlocks, kept.flacBlocks)))
        missing.push_back(blocks);
    std::vector<std::string> lostChunks;
    for (const Chunk& chunk : chunks)
        if (std::find(kept.chunks.begin(), kept.chunks.end(), chunk) == kept.chunks.end())
            addOnce(lostChunks, chunkName(chunk.id));
    for (const std::string& name : unkeptChunks)
        addOnce(lostChunks, name);
    if (!lostChunks.empty())
        missing.push_back(chunksText(lostChunks));
    return listText(missing, " and ");
}

std::string AudioMetadata::cutsFrom(const AudioMetadata& written, const AudioMetadata& kept) const
{
    std::vector<std::string> cuts;
    for (const auto& string : strings)
        if (const size_t bytes =
                keepingOf(string.first, heldIn(string.second, charset, written.charset), kept).cutBytes;
            bytes > 0)
            cuts.push_back(stringName(string.first) + " to " + countText(bytes, "byte"));
    const size_t history = codingHistoryBytes(written.broadcastInfo);
    if (!kept.broadcastInfo.empty() && history < codingHistoryBytes(broadcastInfo))
        cuts.push_back("coding history to " + countText(history, "byte"));
    if (const size_t labelBytes = keptLabels(*this, written, kept).longestCut; labelBytes > 0)
        cuts.push_back("cue labels to " + countText(labelBytes, "byte"));
    return listText(cuts, " and ");
}

std::string AudioMetadata::unheldChunksText() const { return unheldChunks.empty() ? "" : chunksText(unheldChunks); }

std::string AudioMetadata::unheldFlacBlocksText() const
{
    std::vector<const FlacBlock*> unheld;
    for (const FlacBlock& block : flacBlocks)
        if (!block.held)
            unheld.push_back(&block);
    return flacBlocksText(unheld);
}

std::string AudioMetadata::flacBlocksText(const std::vector<const FlacBlock*>& blocks)
{
    return listText(flacBlockItems(blocks), " and ");
}

} // namespace tul::host
