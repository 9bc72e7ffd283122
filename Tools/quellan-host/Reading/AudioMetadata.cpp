#include "Reading/AudioMetadata.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/FlacTags.h"
#include "Reading/HeaderReading.h"
#include "Reading/ListChunks.h"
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

// A chunk's ID.
constexpr int IdBytes = 4;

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
// FLAC's own order of 3 to 8 channels, as the channel masks that give it,
// as flac -d writes them into a WAV: front left, right and centre (0x7);
// front left and right, back left and right (0x33); front left, right and
// centre, side left and right (0x607), and the LFE after the centre
// (0x60F); front left, right and centre, LFE, back centre, side left and
// right (0x70F); front left, right and centre, LFE, back left and right,
// side left and right (0x63F).
constexpr int FirstFlacOrdered = 3;
constexpr uint32_t FlacOrderMasks[] = {0x7, 0x33, 0x607, 0x60F, 0x70F, 0x63F};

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
    if (aiff)
        metadata.charset = TextCharset::MacRoman;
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

} // namespace

uint32_t cuePointCount(const std::vector<char>& cues)
{
    uint32_t count = 0;
    if (!cues.empty())
        std::memcpy(&count, cues.data(), sizeof count);
    return count;
}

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

void AudioMetadata::takeFlacTags(FlacTags tags, int channels)
{
    setStringsRead(tags.texts, strings);
    charset = TextCharset::Utf8;
    flacFields = std::move(tags.fields);
    commentsWithoutFields = tags.commentsWithoutFields;
    flacBlocks = std::move(tags.blocks);
    if (tags.channelMask)
        setChannelMask(*tags.channelMask, channels);
    else
        channelMap = flacChannelOrder(channels);
}

FlacTagLimits AudioMetadata::flacTagLimits()
{
    return {MostHeldStringBytes, MostHeldStringBytes, MaxHeldFlacBlockBytes};
}

std::vector<int> AudioMetadata::flacChannelOrder(int channels)
{
    AudioMetadata ordered;
    if (channels >= FirstFlacOrdered && channels < FirstFlacOrdered + int(std::size(FlacOrderMasks)))
        ordered.setChannelMask(FlacOrderMasks[channels - FirstFlacOrdered], channels);
    return ordered.channelMap;
}

std::optional<uint32_t> AudioMetadata::channelMask() const
{
    uint32_t mask = 0;
    int lowest = 0; // the lowest bit that the next channel's may be
    for (const int speaker : channelMap) {
        const auto bit = std::find(std::begin(MaskSpeakers), std::end(MaskSpeakers), speaker);
        const int index = int(bit - std::begin(MaskSpeakers));
        if (bit == std::end(MaskSpeakers) || index < lowest)
            return std::nullopt;
        mask |= uint32_t(1) << index;
        lowest = index + 1;
    }
    if (mask == 0)
        return std::nullopt;
    return mask;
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

} // namespace tul::host
