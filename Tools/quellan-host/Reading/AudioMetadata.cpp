#include "Reading/AudioMetadata.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/FlacTags.h"
#include "Reading/HeaderReading.h"
#include "Reading/ListChunks.h"
#include "Reading/SoundFileView.h"
#include "System/Wording.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>

namespace tul::host {

namespace {

// The broadcast info's coding history is a free text; libsndfile keeps at
// most this much of it.
constexpr size_t MaxCodingHistory = 16 * 1024;
using LargestBroadcastInfo = SF_BROADCAST_INFO_VAR(MaxCodingHistory);
constexpr size_t CueCountBytes = offsetof(SF_CUES, cue_points);
constexpr int MaxLoops = int(std::size(SF_INSTRUMENT {}.loops));
// A smpl chunk: nine u32 fields (manufacturer, product, sample period, MIDI
// unity note, pitch fraction, SMPTE format and offset, count of loops, bytes
// of sampler data), then each loop's six (ID, type, start, last frame,
// fraction of a frame, play count). The pitch fraction counts 2^32 parts of
// a semitone; libsndfile's detune counts cents.
constexpr int64_t SamplerFieldsBytes = 36;
constexpr int64_t UnityNoteOffset = 12;
constexpr int64_t PitchFractionOffset = 16;
constexpr int64_t LoopCountOffset = 28;
constexpr int64_t SamplerLoopBytes = 24;
constexpr int64_t LoopTypeOffset = 4;
constexpr int64_t LoopStartOffset = 8;
constexpr int64_t LoopEndOffset = 12;
constexpr int64_t LoopPlayCountOffset = 20;
constexpr double PitchFractionsPerCent = 4294967296.0 / 100;
// The loop types 0, 1 and 2 as libsndfile's modes; it reads another as none.
constexpr int LoopModes[] = {SF_LOOP_FORWARD, SF_LOOP_ALTERNATING, SF_LOOP_BACKWARD};
// The notes and velocities of MIDI, which libsndfile's instrument from a
// smpl chunk spans.
constexpr char HighestMidiValue = 127;

// The chunks of a WAV that a WAV or RF64 output takes as they are: iXML (a
// field recorder's scene, take and track names), axml (EBU core or ADM
// XML), cart (broadcast cart info) and _PMX (XMP).
const char* const WholeChunks[] = {"iXML", "axml", "cart", "_PMX"};
// The chunks that hold no metadata of their own, never named: the
// containers' structure, the samples and what is said of them (libsndfile
// writes its own fact, PEAK and ds64; a PEAK chunk that holds no peak of each
// channel is named), and padding.
const char* const StructuralChunks[] = {"RIFF", "RIFX", "fmt ", "data", "fact", "PEAK", "ds64", "JUNK", "junk",
                                        "PAD ", "FLLR", "FORM", "FVER", "COMM", "SSND"};
// The chunks whose metadata is read as the items above (an AIFF's by the
// host) and named as those items are: channel map, strings, comments.
const char* const ReadChunks[] = {"CHAN", "NAME", "AUTH", "(c) ", "ANNO", "COMT"};

// A chunk's head in a WAV: its ID and u32le size; where a WAV's RIFF size
// is, and an RF64's in its ds64 chunk, which follows the 12 bytes of the
// file's head.
constexpr int64_t ChunkHeadBytes = 8;
constexpr int IdBytes = 4;
constexpr int64_t FileHeadBytes = 12;
constexpr int64_t RiffSizeOffset = 4;
constexpr int64_t Ds64RiffSizeOffset = FileHeadBytes + ChunkHeadBytes;

// The speakers of an extensible format's channel mask, from its lowest bit,
// as libsndfile maps them; a higher bit is a speaker of no name.
constexpr int MaskSpeakers[] = {
    SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
    SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
    SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT,
    SF_CHANNEL_MAP_SIDE_RIGHT, SF_CHANNEL_MAP_TOP_CENTER, SF_CHANNEL_MAP_TOP_FRONT_LEFT,
    SF_CHANNEL_MAP_TOP_FRONT_CENTER, SF_CHANNEL_MAP_TOP_FRONT_RIGHT, SF_CHANNEL_MAP_TOP_REAR_LEFT,
    SF_CHANNEL_MAP_TOP_REAR_CENTER, SF_CHANNEL_MAP_TOP_REAR_RIGHT,
};
constexpr int MaskBits = 32;

// The AIFF CHAN layout tags that libsndfile maps no channels of, as the
// writers that put them lay out their channels: a tag's low 16 bits count
// them. Where "Ls" and "Rs" name the surrounds, as in the 5.1 layouts that
// libsndfile maps, they are the rear speakers, as there; the side speakers
// of ffmpeg's 7.1, which it writes after them, are "Rls" and "Rrs" of its
// tag (MPEG 7.1 C), and libsndfile's WAV writer gives them the side bits.
constexpr int LayoutChannelsMask = 0xFFFF;
constexpr int MostLaidOutChannels = 8;
struct TaggedLayout {
    uint32_t tag;
    int speakers[MostLaidOutChannels];
};
constexpr uint32_t layoutTag(uint32_t layout, uint32_t channels) { return layout << 16 | channels; }
const TaggedLayout TaggedLayouts[] = {
    // hexagonal: L, R, Lr, Rr, C, rear
    {layoutTag(110, 6),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_CENTER}},
    // octagonal: L, R, Lr, Rr, C, rear, Ls, Rs
    {layoutTag(111, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // MPEG 7.1 A (ffmpeg's 7.1 wide with side speakers): L, R, C, LFE, Ls, Rs, Lc, Rc
    {layoutTag(126, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER}},
    // MPEG 7.1 B: C, Lc, Rc, L, R, Ls, Rs, LFE
    {layoutTag(127, 8),
     {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
      SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_LFE}},
    // MPEG 7.1 C (ffmpeg's 7.1): L, R, C, LFE, Ls, Rs, Rls, Rrs
    {layoutTag(128, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // Emagic's 7.1: L, R, Ls, Rs, C, LFE, Lc, Rc
    {layoutTag(129, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
      SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER}},
    // Audio Unit 7.0: L, R, Ls, Rs, C, Rls, Rrs
    {layoutTag(140, 7),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // AAC 7.0: C, L, R, Ls, Rs, Rls, Rrs
    {layoutTag(143, 7),
     {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // AAC octagonal: C, L, R, Ls, Rs, Rls, Rrs, Cs
    {layoutTag(144, 8),
     {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT, SF_CHANNEL_MAP_REAR_CENTER}},
};
// The tag of a layout of its channel bitmap, whose bits are a WAV channel
// mask's.
constexpr uint32_t LayoutByBitmap = 0x10000;

// An AIFF's text chunks, which the host reads itself: the text up to its
// first NUL. libsndfile reads none longer than its buffer of 8 KiB, and
// refuses the whole file over one, and reads a copyright with a '.' for
// each byte that is no printable ASCII (asAiffReads), which would lose
// every character of UTF-8 but ASCII.
struct AiffText {
    const char* id;
    int kind;
};
const AiffText AiffTexts[] = {
    {"NAME", SF_STR_TITLE}, {"AUTH", SF_STR_ARTIST}, {"(c) ", SF_STR_COPYRIGHT}, {"ANNO", SF_STR_COMMENT}};
// A PEAK chunk: its version and time stamp, then a peak's value and
// position for each channel.
constexpr uint64_t PeakHeadBytes = 8;
constexpr uint64_t PeakChannelBytes = 8;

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
// libsndfile's FLAC writer puts the strings in one block of Vorbis comments,
// each as "name=text" after 4 bytes of its length, the name as StringNames'
// but in one word ("software", "tracknumber"). libFLAC writes a block of at
// most 16777212 bytes, its own vendor string of 32 bytes and 8 of lengths
// and count among them; past that libsndfile writes a file of no frames.
constexpr size_t FlacCommentBytes = 16777212 - 32 - 8;
constexpr size_t FlacCommentHeadBytes = 4;
struct FlacName {
    int kind;
    const char* name;
};
const FlacName FlacNames[] = {
    {SF_STR_TITLE, "title"},   {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"}, {SF_STR_COMMENT, "comment"},     {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},   {SF_STR_LICENSE, "license"},     {SF_STR_TRACKNUMBER, "tracknumber"},
    {SF_STR_GENRE, "genre"},
};
// libsndfile keeps a software string of at most 127 bytes, with " (" its
// name and version ")" appended where the string does not name it already.
constexpr size_t SoftwareBytes = 127;
constexpr char LibraryName[] = "libsndfile";

// The room of a string of the kind in the container, before its software
// string's and a FLAC's limits; SIZE_MAX for no limit.
size_t stringRoom(int majorFormat, int kind)
{
    if (majorFormat == SF_FORMAT_WAV || majorFormat == SF_FORMAT_WAVEX || majorFormat == SF_FORMAT_RF64)
        return WaveStringBytes;
    for (const StringRoom& room : AiffStringRooms)
        if (majorFormat == SF_FORMAT_AIFF && room.kind == kind)
            return room.bytes;
    return SIZE_MAX;
}

// The bytes of a FLAC comment's head: its length and "name=".
size_t flacCommentHeadBytes(int kind)
{
    for (const FlacName& entry : FlacNames)
        if (entry.kind == kind)
            return FlacCommentHeadBytes + std::strlen(entry.name) + 1;
    return FlacCommentHeadBytes + stringName(kind).size() + 1;
}

// What libsndfile appends to a software string that does not name it.
std::string libraryMark() { return std::string(" (") + sf_version_string() + ")"; }

// A software string as it is to be given, for libsndfile to keep it whole,
// its name appended or not: libsndfile cuts it at a byte, not a character.
std::string softwareText(const std::string& text)
{
    const std::string named = text.substr(0, characterCut(text, SoftwareBytes));
    if (named.find(LibraryName) != std::string::npos)
        return named;
    return text.substr(0, characterCut(text, SoftwareBytes - std::min(SoftwareBytes, libraryMark().size())));
}

// The bytes that libsndfile writes of a string as it is given.
size_t writtenBytes(int kind, const std::string& text)
{
    if (kind != SF_STR_SOFTWARE || text.find(LibraryName) != std::string::npos)
        return text.size();
    return std::min(SoftwareBytes, text.size() + libraryMark().size());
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

// A string as a FLAC's Vorbis comments hold it, in UTF-8 by their format:
// the text itself where it is UTF-8, but for the code points U+FFFE and
// U+FFFF, which libFLAC refuses in a comment (a U+FFFD each in their
// place); else each of its bytes read as Latin-1, as Windows software
// writes a WAV's INFO list, and so a byte that no UTF-8 reader takes (a
// lone 0x80, 0xFF, a cut 0xC3) as a character too. libsndfile hands
// libFLAC a string as it is, and writes on with a comment that libFLAC
// refused to make.
std::string vorbisText(const std::string& text)
{
    constexpr char Replacement[] = "\xEF\xBF\xBD";
    constexpr uint32_t FirstRefused = 0xFFFE;
    std::string utf8;
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        const size_t length = readUtf8Character(text, at, code);
        if (length == 0) {
            utf8.clear();
            for (const char byte : text) {
                const auto latin1 = static_cast<unsigned char>(byte);
                if (latin1 < 0x80)
                    utf8 += byte;
                else
                    utf8.append({char(0xC0 | latin1 >> 6), char(0x80 | (latin1 & 0x3F))});
            }
            return utf8;
        }
        if (code >= FirstRefused && code <= FirstRefused + 1)
            utf8 += Replacement;
        else
            utf8.append(text, at, length);
        at += length;
    }
    return utf8;
}

// What a read-back file (`kept`) holds of a string, given to its writer as
// `written` holds it: whole, cut (the bytes it holds), or none; a FLAC's
// holds it as vorbisText. libsndfile's software string carries its own name
// after the text given (its AIFF reader reads it up to the first byte that
// is no printable ASCII, and may read a byte past its end), and its AIFF
// reader reads a copyright as asAiffReads.
struct Keeping {
    bool whole = false;
    size_t cutBytes = 0;
};
Keeping keepingOf(const std::pair<int, std::string>& string, const AudioMetadata& written, const AudioMetadata& kept)
{
    const auto& [kind, input] = string;
    const std::string* keptText = stringOf(kept, kind);
    if (!keptText || keptText->empty())
        return {};
    const std::string got = asAiffReads(kind, *keptText);
    const std::string* given = stringOf(written, kind);
    for (const std::string& form : {input, vorbisText(input)}) {
        const std::string text = asAiffReads(kind, form);
        if (got == text || (kind == SF_STR_SOFTWARE && got.rfind(text, 0) == 0))
            return {true, 0};
        if (kind == SF_STR_SOFTWARE && given && !given->empty() && given->size() < text.size() &&
            got.rfind(*given, 0) == 0 && text.rfind(*given, 0) == 0)
            return {false, given->size()};
        if (got.size() < text.size() && text.compare(0, got.size(), got) == 0)
            return {false, got.size()};
    }
    return {};
}

bool isImpliedMap(const std::vector<int>& map)
{
    if (map.size() == 1)
        return map[0] == SF_CHANNEL_MAP_MONO || map[0] == SF_CHANNEL_MAP_CENTER;
    return map == std::vector<int> {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT};
}

// A cue point's name, which libsndfile copies from a label of any length
// into its 256 bytes, without its end from 256 bytes on.
std::string cueName(const SF_CUE_POINT& point) { return {point.name, strnlen(point.name, sizeof point.name)}; }

const SF_CUE_POINT* cuePoints(const std::vector<char>& cues)
{
    return cues.empty() ? nullptr : reinterpret_cast<const SF_CUE_POINT*>(cues.data() + CueCountBytes);
}

uint32_t cuePointCount(const std::vector<char>& cues)
{
    uint32_t count = 0;
    if (!cues.empty())
        std::memcpy(&count, cues.data(), sizeof count);
    return count;
}

// The name of the cue point `index` of an SF_CUES_VAR record; empty where
// it holds none.
std::string cueNameAt(const std::vector<char>& cues, uint32_t index)
{
    return index < cuePointCount(cues) ? cueName(cuePoints(cues)[index]) : "";
}

// What `kept` holds of the cue points' names, `written` those the writer
// was given (cutFor): whether it holds one without it (or cut otherwise),
// and the longest that it holds cut as written (0 for none). The cue points
// are in the same order in the output, whose container may give them IDs of
// its own (an AIFF marker's are 16-bit).
struct KeptLabels {
    bool lost = false;
    size_t longestCut = 0;
};
KeptLabels keptLabels(const std::vector<char>& cues, const std::vector<char>& written, const std::vector<char>& kept)
{
    KeptLabels labels;
    for (uint32_t i = 0; i < cuePointCount(cues); ++i) {
        const std::string name = cueNameAt(cues, i);
        const std::string writtenName = cueNameAt(written, i);
        const std::string keptName = cueNameAt(kept, i);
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

// Whether a chunk that libsndfile reads as an item gave it: a bext chunk
// the broadcast info, a cue chunk the cue points, a smpl or INST chunk the
// loop points, a MARK chunk the cue points or the loop points' ends, which
// libsndfile takes out of the cue points.
bool gaveItem(const std::string& id, const AudioMetadata& metadata)
{
    return (id == "bext" && !metadata.broadcastInfo.empty()) || (id == "cue " && !metadata.cues.empty()) ||
           ((id == "smpl" || id == "INST") && !metadata.instrument.empty()) ||
           (id == "MARK" && (!metadata.cues.empty() || !metadata.instrument.empty()));
}

// A whole chunk's body as the file holds it; none past what is left of the
// bytes held (`held` of MaxHeldChunkBytes) or where the file fails.
std::optional<std::vector<char>> heldBody(BufferedFile& file, const Chunk& chunk, size_t held)
{
    if (chunk.size > AudioMetadata::MaxHeldChunkBytes - held)
        return std::nullopt;
    std::vector<char> body(size_t(chunk.size));
    if (!readAt(file, chunk.body, reinterpret_cast<unsigned char*>(body.data()), int64_t(chunk.size)))
        return std::nullopt;
    return body;
}

// The strings of a WAV's INFO entries or a FLAC's Vorbis comments as the
// host read them (`texts`, by kind), in place of libsndfile's of each kind:
// libsndfile keeps 32 strings in all, and loses the last of a kind given
// more often than that.
// An empty text leaves its kind none, as it leaves libsndfile's. The
// strings stay in the order of their kinds, as libsndfile hands them out.
void setStringsRead(const std::map<int, std::string>& texts, std::vector<std::pair<int, std::string>>& strings)
{
    for (const auto& [kind, text] : texts) {
        const auto sameKind = [kind = kind](const std::pair<int, std::string>& string) { return string.first == kind; };
        strings.erase(std::remove_if(strings.begin(), strings.end(), sameKind), strings.end());
        if (!text.empty())
            strings.emplace_back(kind, text);
    }
    std::stable_sort(strings.begin(), strings.end(),
                     [](const std::pair<int, std::string>& string, const std::pair<int, std::string>& other) {
                         return string.first < other.first;
                     });
}

// The cue point of an ID in an SF_CUES_VAR record; none when it holds none.
SF_CUE_POINT* cuePointOf(std::vector<char>& cues, int32_t id)
{
    auto* points = cues.empty() ? nullptr : reinterpret_cast<SF_CUE_POINT*>(cues.data() + CueCountBytes);
    const uint32_t count = cuePointCount(cues);
    const auto point = std::find_if(points, points + count, [id](const SF_CUE_POINT& each) { return each.indx == id; });
    return point == points + count ? nullptr : point;
}

// The loop points of a smpl chunk as libsndfile reads them from an ordinary
// file, as an SF_INSTRUMENT record: its unity note and pitch fraction as the
// base note (the note's low byte) and the detune (in cents, rounded), the
// gain 1 and the full ranges of notes and velocities, and every whole loop
// in the chunk (its pad byte counted where its size is odd), the first 16
// kept, whatever count it states but 0 (none then). None of a chunk
// shorter than its fields.
std::vector<char> readSamplerChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order)
{
    const uint64_t bytes = chunk.size + chunk.size % 2;
    unsigned char fields[SamplerFieldsBytes];
    if (bytes < uint64_t(SamplerFieldsBytes) || !readAt(file, chunk.body, fields, SamplerFieldsBytes))
        return {};
    const auto field = [order](const unsigned char* from, int64_t offset) {
        return uint32_t(readUnsigned(from + offset, 4, order));
    };
    SF_INSTRUMENT instrument;
    std::memset(&instrument, 0, sizeof instrument); // its padding too: records are compared as bytes
    instrument.gain = 1;
    instrument.basenote = char(field(fields, UnityNoteOffset));
    instrument.detune = char(std::lround(field(fields, PitchFractionOffset) / PitchFractionsPerCent));
    instrument.velocity_hi = HighestMidiValue;
    instrument.key_hi = HighestMidiValue;
    const uint64_t loops = field(fields, LoopCountOffset) == 0 ? 0 : (bytes - SamplerFieldsBytes) / SamplerLoopBytes;
    for (int i = 0; i < int(std::min<uint64_t>(loops, MaxLoops)); ++i) {
        unsigned char loop[SamplerLoopBytes];
        if (!readAt(file, chunk.body + SamplerFieldsBytes + i * SamplerLoopBytes, loop, SamplerLoopBytes))
            break;
        const uint32_t type = field(loop, LoopTypeOffset);
        instrument.loops[i].mode = type < std::size(LoopModes) ? LoopModes[type] : SF_LOOP_NONE;
        instrument.loops[i].start = field(loop, LoopStartOffset);
        instrument.loops[i].end = field(loop, LoopEndOffset) + 1; // past the last frame
        instrument.loops[i].count = field(loop, LoopPlayCountOffset);
        instrument.loop_count = i + 1;
    }
    const char* record = reinterpret_cast<const char*>(&instrument);
    return std::vector<char>(record, record + sizeof instrument);
}

// What a LIST chunk holds (ListChunks), into the metadata: an INFO list's
// texts into `texts`, an adtl list's labels as the names of their cue
// points, whichever chunk comes first; the entries it does not carry, a
// label of no cue point among them, and a list of another type as unkept.
// A label of a cue point that is not read, where a cue chunk was passed
// over for its count, is taken for a label of that chunk's points.
void takeList(const ListContents& list, std::map<int, std::string>& texts, AudioMetadata& metadata)
{
    if (list.type == "INFO") {
        for (const auto& [kind, text] : list.texts)
            texts[kind] = text;
        for (const std::string& id : list.unkeptEntries)
            addOnce(metadata.unkeptInfoEntries, id);
    } else if (list.type == "adtl") {
        for (const std::string& id : list.unkeptEntries)
            addOnce(metadata.unkeptLabelEntries, id);
        for (const ListContents::Label& label : list.labels) {
            if (SF_CUE_POINT* point = cuePointOf(metadata.cues, label.cuePoint))
                std::snprintf(point->name, sizeof point->name, "%s", label.text.c_str());
            else if (metadata.passedCuePoints > 0)
                metadata.passedCueLabels = true;
            else
                addOnce(metadata.unkeptLabelEntries, "labl");
        }
    } else {
        addOnce(metadata.unkeptChunks, isWriterId(list.type) ? "LIST " + chunkName(list.type) : "LIST");
    }
}

// The text of an AIFF text chunk, whole in the file (AiffTexts), as far as
// MostHeldStringBytes: no output keeps more.
std::string readAiffText(BufferedFile& file, const Chunk& chunk)
{
    std::string text(size_t(std::min<uint64_t>(chunk.size, AudioMetadata::MostHeldStringBytes)), '\0');
    if (!readAt(file, chunk.body, reinterpret_cast<unsigned char*>(text.data()), int64_t(text.size())))
        return {};
    return text.substr(0, text.find('\0'));
}

// Whether a PEAK chunk holds a peak for each of the channels, as libsndfile
// writes one of its own: one that does not holds none that a reader takes.
bool holdsItsPeaks(const Chunk& chunk, int channels)
{
    return chunk.size == PeakHeadBytes + PeakChannelBytes * uint64_t(std::max(channels, 0));
}

// The file's chunks as the host's walk met them (HeaderReading), before the
// samples and after them, shown to libsndfile or hidden from it: the whole
// chunks held, each from where the walk found it, at most
// MaxHeldChunkBytes of them; the LIST chunks read (ListChunks), and a
// WAV's smpl chunks (the last one's loops, as libsndfile keeps them); and
// the others that no item holds named, as is a chunk that the input does
// not hold whole. A chunk that libsndfile reads as an item counts as that
// item where it gave one, and is named where it did not (a bext chunk too
// short for its fields). A cue chunk that holds more points than
// libsndfile reads is counted (passedCuePoints). The cue points of cue
// chunks hidden from libsndfile (an RF64's, whose reader in libsndfile
// passes over them, and those it would misread) are read first, where
// libsndfile gave none, so that the labels name them.
void readChunkList(BufferedFile& file, const HeaderReading& header, int channels, AudioMetadata& metadata)
{
    const bool aiff = header.kind == Header::Aiff;
    const ByteOrder order =
        header.kind == Header::Rifx || header.kind == Header::Aiff ? ByteOrder::Big : ByteOrder::Little;
    const bool wave = header.kind == Header::Wave || header.kind == Header::Rifx || header.kind == Header::Rf64;
    if (metadata.cues.empty())
        for (const Chunk& chunk : header.chunks)
            if (chunk.is("cue ") && isHidden(header.hiddenChunks, chunk))
                if (std::vector<char> cues = readCueChunk(file, chunk, order); !cues.empty())
                    metadata.cues = std::move(cues);
    const auto passedOver = [&](const Chunk& chunk) {
        return wave && chunk.is("cue ") && heldCuePoints(file, chunk, order) > MostCuePoints;
    };
    if (wave)
        metadata.instrument.clear();
    for (const Chunk& chunk : header.chunks) {
        if (!file.holds(chunk.end()))
            continue;
        if (passedOver(chunk))
            metadata.passedCuePoints = heldCuePoints(file, chunk, order);
        else if (wave && chunk.is("smpl"))
            metadata.instrument = readSamplerChunk(file, chunk, order);
    }
    std::map<int, std::string> texts;
    size_t held = 0;
    for (const Chunk& chunk : header.chunks) {
        const std::string id(reinterpret_cast<const char*>(chunk.id), IdBytes);
        const bool badPeak = id == "PEAK" && !holdsItsPeaks(chunk, channels);
        if (chunk.size == 0 || !isWriterId(id) || (isOneOf(id, StructuralChunks) && !badPeak))
            continue;
        if (!file.holds(chunk.end())) {
            addOnce(metadata.unkeptChunks, chunkName(id));
            continue;
        }
        const auto text = std::find_if(std::begin(AiffTexts), std::end(AiffTexts),
                                       [&id](const AiffText& each) { return id == each.id; });
        if (aiff && text != std::end(AiffTexts)) {
            texts[text->kind] = readAiffText(file, chunk);
            continue;
        }
        // libsndfile reads no item of an AIFF's MARK or INST chunk hidden from it.
        const bool unread = aiff && (id == "MARK" || id == "INST") && isHidden(header.hiddenChunks, chunk);
        // A cue chunk of no points (an empty one) carries nothing to keep.
        const bool noCuePoints = wave && id == "cue " && heldCuePoints(file, chunk, order) == 0;
        if (isOneOf(id, ReadChunks) || (gaveItem(id, metadata) && !unread) || passedOver(chunk) || noCuePoints)
            continue;
        if (id == "LIST" && wave) {
            takeList(readListChunk(file, chunk, order, AudioMetadata::MostHeldStringBytes), texts, metadata);
            continue;
        }
        if (isOneOf(id, WholeChunks) && chunk.size > AudioMetadata::MaxHeldChunkBytes - held) {
            addOnce(metadata.unheldChunks, chunkName(id));
            continue;
        }
        if (isOneOf(id, WholeChunks)) {
            if (std::optional<std::vector<char>> body = heldBody(file, chunk, held)) {
                held += body->size();
                metadata.chunks.push_back({id, std::move(*body)});
                continue;
            }
        }
        addOnce(metadata.unkeptChunks, chunkName(id));
    }
    setStringsRead(texts, metadata.strings);
}

// A large count as a line says it: "2,501".
std::string groupedCount(uint64_t count)
{
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// A FLAC's pictures as a line names them: "picture (front cover)", "3
// pictures (front cover and artist)", each kind once.
std::string picturesText(const std::vector<std::string>& kinds)
{
    std::vector<std::string> named;
    for (const std::string& kind : kinds)
        addOnce(named, kind);
    return (kinds.size() == 1 ? "picture" : std::to_string(kinds.size()) + " pictures") + " (" +
           listText(named, " and ") + ")";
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

// Cuts each cue point's name to `bytes` at most, at the start of a
// character.
void cutLabels(std::vector<char>& cues, size_t bytes)
{
    if (cues.empty())
        return;
    auto* points = reinterpret_cast<SF_CUE_POINT*>(cues.data() + CueCountBytes);
    for (uint32_t i = 0; i < cuePointCount(cues); ++i) {
        const std::string name = cueName(points[i]);
        points[i].name[characterCut(name, bytes)] = '\0';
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

// Bytes in memory as libsndfile reads a file (its virtual I/O).
struct MemoryFile {
    const std::string& bytes;
    int64_t position = 0;
    int64_t length() const { return int64_t(bytes.size()); }
};
MemoryFile& memoryOf(void* file) { return *static_cast<MemoryFile*>(file); }
sf_count_t memoryLength(void* file) { return memoryOf(file).length(); }
sf_count_t memorySeek(sf_count_t offset, int whence, void* file)
{
    MemoryFile& memory = memoryOf(file);
    const int64_t moved = seekPosition(memory.position, offset, whence, [&memory] { return memory.length(); });
    if (moved >= 0)
        memory.position = moved;
    return moved;
}
sf_count_t memoryRead(void* to, sf_count_t bytes, void* file)
{
    MemoryFile& memory = memoryOf(file);
    const int64_t count = std::clamp<int64_t>(memory.length() - memory.position, 0, bytes);
    std::memcpy(to, memory.bytes.data() + memory.position, size_t(count));
    memory.position += count;
    return count;
}
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memoryTell(void* file) { return memoryOf(file).position; }

} // namespace

AudioMetadata AudioMetadata::readFrom(SNDFILE* file, int channels)
{
    AudioMetadata metadata;
    std::vector<int> map(static_cast<size_t>(channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
        metadata.channelMap = map;
    metadata.readChunksFrom(file);
    return metadata;
}

void AudioMetadata::readChunksFrom(SNDFILE* file)
{
    broadcastInfo.clear();
    strings.clear();
    cues.clear();
    instrument.clear();
    LargestBroadcastInfo broadcast {};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
        const size_t size = offsetof(LargestBroadcastInfo, coding_history) +
                            std::min<size_t>(broadcast.coding_history_size, MaxCodingHistory);
        const char* bytes = reinterpret_cast<const char*>(&broadcast);
        broadcastInfo.assign(bytes, bytes + size);
    }

    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file, kind); text && *text)
            strings.emplace_back(kind, text);

    uint32_t cueCount = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) {
        // The count comes from the file, whose cue points libsndfile already
        // holds in memory: the record is no larger than they are.
        std::vector<char> record(CueCountBytes + cueCount * sizeof(SF_CUE_POINT));
        if (sf_command(file, SFC_GET_CUE, record.data(), static_cast<int>(record.size())) == SF_TRUE)
            cues = std::move(record);
    }

    SF_INSTRUMENT loops {};
    if (sf_command(file, SFC_GET_INSTRUMENT, &loops, sizeof loops) == SF_TRUE) {
        const char* bytes = reinterpret_cast<const char*>(&loops);
        instrument.assign(bytes, bytes + sizeof loops);
    }
}

void AudioMetadata::readChunksOf(BufferedFile& file, const HeaderReading& header, int channels)
{
    readChunkList(file, header, channels, *this);
}

void AudioMetadata::takeFlacTags(FlacTags tags)
{
    setStringsRead(tags.texts, strings);
    unkeptFields = std::move(tags.unkeptFields);
    pictures = std::move(tags.pictures);
}

void AudioMetadata::setChannelMask(uint32_t mask, int channels)
{
    channelMap.clear();
    if (mask == 0)
        return;
    channelMap.assign(static_cast<size_t>(channels), SF_CHANNEL_MAP_INVALID);
    size_t channel = 0;
    for (int bit = 0; bit < MaskBits && channel < channelMap.size(); ++bit)
        if (mask >> bit & 1)
            channelMap[channel++] = bit < int(std::size(MaskSpeakers)) ? MaskSpeakers[bit] : SF_CHANNEL_MAP_INVALID;
}

std::vector<int> AudioMetadata::channelMapOfLayout(uint32_t tag, uint32_t bitmap, const std::string& headerAfterCommon,
                                                  int channels)
{
    static SF_VIRTUAL_IO calls = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory {headerAfterCommon};
    SF_INFO info {};
    std::string failure;
    if (SNDFILE* file = SoundFileView::openVirtual(calls, SFM_READ, info, &memory, failure)) {
        const std::vector<int> map = readFrom(file, channels).channelMap;
        sf_close(file);
        if (!map.empty())
            return map;
    }
    AudioMetadata bitmapped;
    if (tag == LayoutByBitmap) {
        bitmapped.setChannelMask(bitmap, channels);
        return bitmapped.channelMap;
    }
    for (const TaggedLayout& layout : TaggedLayouts) {
        if (layout.tag != tag)
            continue;
        std::vector<int> map(size_t(channels), SF_CHANNEL_MAP_INVALID);
        std::copy_n(layout.speakers, std::min<int>(channels, int(tag & LayoutChannelsMask)), map.begin());
        return map;
    }
    return {};
}

void AudioMetadata::addComments(const std::vector<std::string>& comments)
{
    for (const std::string& text : comments) {
        if (text.empty())
            continue;
        const auto comment = std::find_if(strings.begin(), strings.end(), [](const std::pair<int, std::string>& string) {
            return string.first == SF_STR_COMMENT;
        });
        if (comment == strings.end())
            strings.emplace_back(SF_STR_COMMENT, text.substr(0, MostHeldStringBytes));
        else if (comment->second.size() < MostHeldStringBytes)
            comment->second += ("\n" + text).substr(0, MostHeldStringBytes - comment->second.size());
    }
}

AudioMetadata AudioMetadata::cutFor(int majorFormat, const WrittenRoom& room) const
{
    AudioMetadata written = *this;
    size_t flacRoom = FlacCommentBytes;
    for (auto& [kind, text] : written.strings) {
        if (majorFormat == SF_FORMAT_FLAC)
            text = vorbisText(text);
        size_t most = stringRoom(majorFormat, kind);
        if (majorFormat == SF_FORMAT_FLAC) {
            const size_t head = flacCommentHeadBytes(kind);
            most = flacRoom > head ? flacRoom - head : 0;
        }
        if (const auto found = room.stringBytes.find(kind); found != room.stringBytes.end())
            most = std::min(most, found->second);
        text.resize(characterCut(text, most));
        if (kind == SF_STR_SOFTWARE)
            text = softwareText(text);
        if (majorFormat == SF_FORMAT_FLAC && !text.empty())
            flacRoom -= std::min(flacRoom, flacCommentHeadBytes(kind) + writtenBytes(kind, text));
    }
    // A string cut to nothing is left out, as an empty one is.
    written.strings.erase(std::remove_if(written.strings.begin(), written.strings.end(),
                                         [](const std::pair<int, std::string>& string) { return string.second.empty(); }),
                          written.strings.end());
    if (!room.cuePoints)
        written.cues.clear();
    // libsndfile writes cue labels into an AIFF alone.
    if (majorFormat == SF_FORMAT_AIFF)
        cutLabels(written.cues, std::min(room.labelBytes, MaxAiffLabelBytes));
    cutCodingHistory(written.broadcastInfo, room.codingHistoryBytes);
    return written;
}

bool AudioMetadata::keepsEachString(const AudioMetadata& kept) const
{
    return std::all_of(strings.begin(), strings.end(), [&](const std::pair<int, std::string>& string) {
        return keepingOf(string, *this, kept).whole;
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
    for (const auto& [kind, text] : strings)
        sf_set_string(file, kind, text.c_str());
    const int major = majorFormat(file);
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
        if (const Keeping keeping = keepingOf(string, written, kept); !keeping.whole && keeping.cutBytes == 0)
            missing.push_back(stringName(string.first));
    if (passedCuePoints > 0)
        missing.push_back("cue points (" + groupedCount(passedCuePoints) + ", more than the " +
                          groupedCount(MostCuePoints) + " read)" + (passedCueLabels ? " and their labels" : ""));
    if (!cues.empty() && kept.cues.empty())
        missing.push_back("cue points");
    else if (keptLabels(cues, written.cues, kept.cues).lost)
        missing.push_back("cue labels");
    if (losesLoops(instrument, kept.instrument))
        missing.push_back("loop points");
    if (!unkeptInfoEntries.empty())
        missing.push_back(entriesText("INFO", unkeptInfoEntries));
    if (!unkeptLabelEntries.empty())
        missing.push_back(entriesText("adtl", unkeptLabelEntries));
    if (!unkeptFields.empty())
        missing.push_back(std::string("FLAC field") + (unkeptFields.size() == 1 ? " " : "s ") +
                          listText(unkeptFields, " and "));
    if (!pictures.empty())
        missing.push_back(picturesText(pictures));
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
        if (const size_t bytes = keepingOf(string, written, kept).cutBytes; bytes > 0)
            cuts.push_back(stringName(string.first) + " to " + countText(bytes, "byte"));
    const size_t history = codingHistoryBytes(written.broadcastInfo);
    if (!kept.broadcastInfo.empty() && history < codingHistoryBytes(broadcastInfo))
        cuts.push_back("coding history to " + countText(history, "byte"));
    if (const size_t labelBytes = keptLabels(cues, written.cues, kept.cues).longestCut; labelBytes > 0)
        cuts.push_back("cue labels to " + countText(labelBytes, "byte"));
    return listText(cuts, " and ");
}

std::string AudioMetadata::unheldChunksText() const { return unheldChunks.empty() ? "" : chunksText(unheldChunks); }

} // namespace tul::host
