#include "ListChunks.h"

#include "AudioMetadata.h"
#include "BufferedFile.h"
#include "Wording.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

namespace tul::host {

namespace {

// A LIST chunk's list type, and the head of each entry after it: an ID
// and a size, the body padded to even as a chunk's.
constexpr int64_t ListTypeBytes = 4;
constexpr int64_t ListEntryHeadBytes = 8;
// The list types whose entries libsndfile reads one by one, following each
// entry's size wherever it leads: past the list's end, or back to an entry
// it has read (a size of 0xFFFFFFF8 to the same one), for ever.
const char* const ParsedListTypes[] = {"INFO", "adtl"};

// The INFO entries that libsndfile keeps, as the title, copyright,
// software, artist, comment, date, genre, album and track number strings;
// it passes over the others.
struct KeptInfoEntry {
    const char* id;
    int kind; // SF_STR_*
};
const KeptInfoEntry KeptInfoEntries[] = {
    {"INAM", SF_STR_TITLE},   {"ICOP", SF_STR_COPYRIGHT}, {"ISFT", SF_STR_SOFTWARE},
    {"IART", SF_STR_ARTIST},  {"ICMT", SF_STR_COMMENT},   {"ICRD", SF_STR_DATE},
    {"IGNR", SF_STR_GENRE},   {"IPRD", SF_STR_ALBUM},     {"ITRK", SF_STR_TRACKNUMBER},
};

// A cue chunk: a u32 count of points, then each point's u32 ID, position,
// the ID of the chunk it lies in, that chunk's start, the block's start
// and the sample's offset. libsndfile passes over a chunk of more than 2500
// points.
constexpr int64_t CueCountBytes = 4;
constexpr int64_t CuePointBytes = 24;
constexpr uint64_t MostCuePoints = 2500;
// An adtl list's labl entry: the u32 ID of its cue point, then its text,
// the cue point's name (of 255 bytes at most in libsndfile's, and a NUL).
constexpr int64_t LabelIdBytes = 4;
constexpr int64_t CueNameBytes = int64_t(sizeof(SF_CUE_POINT::name)) - 1;
// libsndfile reads an INFO entry's text into a buffer of 2048 bytes, with
// room for a NUL, and passes over a longer entry: so does the host, and
// names it.
constexpr uint64_t LongestInfoText = 2046;

// The string kind libsndfile keeps an INFO entry's text as, by the ID at
// the entry's head; none for an entry it passes over.
std::optional<int> keptInfoKind(const unsigned char* entryHead)
{
    for (const KeptInfoEntry& entry : KeptInfoEntries)
        if (std::memcmp(entryHead, entry.id, 4) == 0)
            return entry.kind;
    return std::nullopt;
}

// A LIST chunk's list type; empty for a chunk too short to hold one.
std::string listType(BufferedFile& file, const Chunk& chunk)
{
    unsigned char type[ListTypeBytes];
    if (chunk.size < ListTypeBytes || !readAt(file, chunk.body, type, ListTypeBytes))
        return {};
    return std::string(reinterpret_cast<const char*>(type), ListTypeBytes);
}

// Each entry of a LIST chunk, after its list type, whose head lies within
// the chunk and the file: `visit` gets its head (ID and size) and where
// its body starts. Throws for an entry of a list that libsndfile reads by
// its entries whose body passes the chunk's end.
template <class Visit>
void forEachListEntry(BufferedFile& file, const Chunk& chunk, ByteOrder order, Visit visit)
{
    const std::string type = listType(file, chunk);
    const bool parsed = std::any_of(std::begin(ParsedListTypes), std::end(ParsedListTypes),
                                    [&type](const char* parsedType) { return type == parsedType; });
    for (int64_t at = chunk.body + ListTypeBytes; chunk.end() - at >= ListEntryHeadBytes;) {
        unsigned char head[ListEntryHeadBytes];
        if (!readAt(file, at, head, ListEntryHeadBytes))
            return;
        visit(head, at + ListEntryHeadBytes);
        const uint64_t size = readUnsigned(head + 4, 4, order);
        if (parsed && size > uint64_t(chunk.end() - at - ListEntryHeadBytes))
            throw HeaderError("its LIST chunk holds an entry that passes the chunk's end, which libsndfile may read "
                              "for ever");
        at += ListEntryHeadBytes + int64_t(size + size % 2);
    }
}

// The text of a LIST chunk's entry, `bytes` of it from `at`, up to its
// first NUL.
std::string entryText(BufferedFile& file, int64_t at, int64_t bytes)
{
    std::string text(size_t(bytes), '\0');
    const int64_t held = readUpTo(file, at, reinterpret_cast<unsigned char*>(text.data()), bytes);
    text.resize(size_t(std::max<int64_t>(held, 0)));
    return text.substr(0, text.find('\0'));
}

// Whether an entry holds a text: a body whose first byte is no NUL.
bool holdsText(BufferedFile& file, int64_t body, uint64_t bytes)
{
    unsigned char first = 0;
    return bytes > 0 && readAt(file, body, &first, 1) && first != 0;
}

void readInfoList(BufferedFile& file, const Chunk& chunk, ByteOrder order, std::map<int, std::string>& texts,
                  std::vector<std::string>& unkept)
{
    forEachListEntry(file, chunk, order, [&](const unsigned char* head, int64_t body) {
        const uint64_t bytes = readUnsigned(head + 4, 4, order);
        const std::optional<int> kind = keptInfoKind(head);
        if (kind && bytes <= LongestInfoText)
            texts[*kind] = entryText(file, body, int64_t(bytes));
        else if (const std::string id(reinterpret_cast<const char*>(head), 4);
                 isWriterId(id) && holdsText(file, body, bytes))
            addOnce(unkept, id);
    });
}

// The cue point of an ID in an SF_CUES_VAR record; none when it holds none.
SF_CUE_POINT* cuePointOf(std::vector<char>& cues, int32_t id)
{
    if (cues.empty())
        return nullptr;
    uint32_t count = 0;
    std::memcpy(&count, cues.data(), sizeof count);
    auto* points = reinterpret_cast<SF_CUE_POINT*>(cues.data() + offsetof(SF_CUES, cue_points));
    const auto point = std::find_if(points, points + count, [id](const SF_CUE_POINT& each) { return each.indx == id; });
    return point == points + count ? nullptr : point;
}

void readLabelList(BufferedFile& file, const Chunk& chunk, ByteOrder order, AudioMetadata& metadata)
{
    forEachListEntry(file, chunk, order, [&](const unsigned char* head, int64_t body) {
        const std::string id(reinterpret_cast<const char*>(head), 4);
        const auto bytes = int64_t(readUnsigned(head + 4, 4, order));
        if (id != "labl") {
            // A text or note entry's body starts with its cue point's ID.
            if (isWriterId(id) && bytes > 0)
                addOnce(metadata.unkeptLabelEntries, id);
            return;
        }
        unsigned char cueId[LabelIdBytes];
        if (bytes < LabelIdBytes || !readAt(file, body, cueId, LabelIdBytes))
            return;
        const std::string text =
            entryText(file, body + LabelIdBytes, std::min<int64_t>(bytes - LabelIdBytes, CueNameBytes));
        if (text.empty())
            return;
        if (SF_CUE_POINT* point = cuePointOf(metadata.cues, int32_t(readUnsigned(cueId, LabelIdBytes, order))))
            std::snprintf(point->name, sizeof point->name, "%s", text.c_str());
        else
            addOnce(metadata.unkeptLabelEntries, id);
    });
}

} // namespace

bool isWriterId(const std::string& id)
{
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

std::string chunkName(std::string id)
{
    id.erase(id.find_last_not_of(' ') + 1);
    return id;
}

void readList(BufferedFile& file, const Chunk& chunk, ByteOrder order, bool beforeSamples)
{
    forEachListEntry(file, chunk, order, [&](const unsigned char* head, int64_t) {
        if (beforeSamples && std::memcmp(head, "data", 4) == 0)
            throw HeaderError("its LIST chunk holds an entry named data, which libsndfile takes for the samples");
    });
}

std::vector<char> readCueChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order)
{
    unsigned char count[CueCountBytes];
    if (chunk.size < uint64_t(CueCountBytes) || !readAt(file, chunk.body, count, CueCountBytes))
        return {};
    const uint64_t stated = readUnsigned(count, CueCountBytes, order);
    if (stated > MostCuePoints)
        return {};
    std::vector<SF_CUE_POINT> points;
    const uint64_t held = std::min(stated, (chunk.size - CueCountBytes) / CuePointBytes);
    for (int64_t at = chunk.body + CueCountBytes; points.size() < held; at += CuePointBytes) {
        unsigned char fields[CuePointBytes];
        if (!readAt(file, at, fields, CuePointBytes))
            break;
        SF_CUE_POINT point {};
        point.indx = int32_t(readUnsigned(fields, 4, order));
        point.position = uint32_t(readUnsigned(fields + 4, 4, order));
        point.fcc_chunk = int32_t(readLittleEndian(fields + 8, 4)); // an ID, as its bytes lie
        point.chunk_start = int32_t(readUnsigned(fields + 12, 4, order));
        point.block_start = int32_t(readUnsigned(fields + 16, 4, order));
        point.sample_offset = uint32_t(readUnsigned(fields + 20, 4, order));
        points.push_back(point);
    }
    if (points.empty())
        return {};
    // An SF_CUES_VAR record: the count, then the points.
    const uint32_t pointCount = uint32_t(points.size());
    std::vector<char> cues(offsetof(SF_CUES, cue_points) + points.size() * sizeof(SF_CUE_POINT));
    std::memcpy(cues.data(), &pointCount, sizeof pointCount);
    std::memcpy(cues.data() + offsetof(SF_CUES, cue_points), points.data(), points.size() * sizeof(SF_CUE_POINT));
    return cues;
}

void readListChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order, std::map<int, std::string>& texts,
                   AudioMetadata& metadata)
{
    const std::string type = listType(file, chunk);
    if (type == "INFO")
        readInfoList(file, chunk, order, texts, metadata.unkeptInfoEntries);
    else if (type == "adtl")
        readLabelList(file, chunk, order, metadata);
    else
        addOnce(metadata.unkeptChunks, isWriterId(type) ? "LIST " + chunkName(type) : "LIST");
}

} // namespace tul::host
