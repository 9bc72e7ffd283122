#include "Reading/ListChunks.h"

#include "Reading/BufferedFile.h"
#include "System/Wording.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

namespace tul::host {

namespace {

// A LIST chunk's list type, and the head of each entry after it: an ID
// and a size, the body padded to even as a chunk's.
constexpr int64_t ListTypeBytes = 4;
constexpr int64_t ListEntryHeadBytes = 8;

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
// and the sample's offset.
constexpr int64_t CueCountBytes = 4;
constexpr int64_t CuePointBytes = 24;
// An adtl list's labl entry: the u32 ID of its cue point, then its text,
// the cue point's name (of 255 bytes at most in libsndfile's, and a NUL).
constexpr int64_t LabelIdBytes = 4;
constexpr int64_t CueNameBytes = int64_t(sizeof(SF_CUE_POINT::name)) - 1;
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

// Each entry of a LIST chunk after its list type, walked with the pad byte
// after an odd body (`padded`) or without: `visit` gets the head (ID and
// size) of each whose head lies within the chunk and the file, where its
// body starts, and whether the chunk holds the body; the walk ends at one
// that it does not. Returns whether the entries end at the chunk's end:
// every body within it, and no bytes after the last but its pad byte.
template <class Visit>
bool forEachListEntry(BufferedFile& file, const Chunk& chunk, ByteOrder order, bool padded, Visit visit)
{
    int64_t at = chunk.body + ListTypeBytes;
    while (chunk.end() - at >= ListEntryHeadBytes) {
        unsigned char head[ListEntryHeadBytes];
        if (!readAt(file, at, head, ListEntryHeadBytes))
            return false;
        const uint64_t size = readUnsigned(head + 4, 4, order);
        const bool held = size <= uint64_t(chunk.end() - at - ListEntryHeadBytes);
        visit(head, at + ListEntryHeadBytes, held);
        if (!held)
            return false;
        at += ListEntryHeadBytes + int64_t(size + (padded ? size % 2 : 0));
    }
    return at >= chunk.end();
}

// Whether a list's entries end at its end walked so.
bool endsAtItsEnd(BufferedFile& file, const Chunk& chunk, ByteOrder order, bool padded)
{
    return forEachListEntry(file, chunk, order, padded, [](const unsigned char*, int64_t, bool) {});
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

void readInfoEntry(BufferedFile& file, const std::string& id, const unsigned char* head, int64_t body,
                   uint64_t bytes, uint64_t mostTextBytes, ListContents& list)
{
    if (const std::optional<int> kind = keptInfoKind(head))
        list.texts[*kind] = entryText(file, body, int64_t(std::min(bytes, mostTextBytes)));
    else if (isWriterId(id) && holdsText(file, body, bytes))
        addOnce(list.unkeptEntries, id);
}

void readLabelEntry(BufferedFile& file, const std::string& id, int64_t body, uint64_t bytes, ByteOrder order,
                    ListContents& list)
{
    if (id != "labl") {
        // A text or note entry's body starts with its cue point's ID.
        if (isWriterId(id) && bytes > 0)
            addOnce(list.unkeptEntries, id);
        return;
    }
    unsigned char cueId[LabelIdBytes];
    if (bytes < uint64_t(LabelIdBytes) || !readAt(file, body, cueId, LabelIdBytes))
        return;
    std::string text =
        entryText(file, body + LabelIdBytes, std::min<int64_t>(int64_t(bytes) - LabelIdBytes, CueNameBytes));
    if (!text.empty())
        list.labels.push_back({int32_t(readUnsigned(cueId, LabelIdBytes, order)), std::move(text)});
}

// The count of points a cue chunk states; 0 for a chunk too short to state
// one.
uint64_t statedCuePoints(BufferedFile& file, const Chunk& chunk, ByteOrder order)
{
    unsigned char count[CueCountBytes];
    if (chunk.size < uint64_t(CueCountBytes) || !readAt(file, chunk.body, count, CueCountBytes))
        return 0;
    return readUnsigned(count, CueCountBytes, order);
}

} // namespace

std::string chunkName(std::string id)
{
    id.erase(id.find_last_not_of(' ') + 1);
    return shownWord(id, false);
}

uint64_t heldCuePoints(BufferedFile& file, const Chunk& chunk, ByteOrder order)
{
    const uint64_t room = chunk.size < uint64_t(CueCountBytes) ? 0 : (chunk.size - CueCountBytes) / CuePointBytes;
    return std::min(statedCuePoints(file, chunk, order), room);
}

bool holdsItsCuePoints(BufferedFile& file, const Chunk& chunk, ByteOrder order)
{
    return chunk.size >= uint64_t(CueCountBytes) &&
           statedCuePoints(file, chunk, order) <= (chunk.size - CueCountBytes) / CuePointBytes;
}

std::vector<char> readCueChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order)
{
    const uint64_t held = heldCuePoints(file, chunk, order);
    if (held > MostCuePoints)
        return {};
    std::vector<SF_CUE_POINT> points;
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

ListContents readListChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order, uint64_t mostTextBytes)
{
    ListContents list;
    list.type = listType(file, chunk);
    if (list.type != "INFO" && list.type != "adtl")
        return list;
    const bool padded = endsAtItsEnd(file, chunk, order, true) || !endsAtItsEnd(file, chunk, order, false);
    forEachListEntry(file, chunk, order, padded, [&](const unsigned char* head, int64_t body, bool held) {
        const std::string id(reinterpret_cast<const char*>(head), 4);
        const uint64_t bytes = readUnsigned(head + 4, 4, order);
        if (!held) {
            if (isWriterId(id))
                addOnce(list.unkeptEntries, id);
        } else if (list.type == "INFO") {
            readInfoEntry(file, id, head, body, bytes, mostTextBytes, list);
        } else {
            readLabelEntry(file, id, body, bytes, order, list);
        }
    });
    return list;
}

std::optional<ListEntry> findListEntry(BufferedFile& file, const Chunk& chunk, ByteOrder order, const char* type,
                                       const char* id)
{
    std::optional<ListEntry> found;
    if (listType(file, chunk) != type)
        return found;
    forEachListEntry(file, chunk, order, true, [&](const unsigned char* head, int64_t body, bool held) {
        if (!found && held && std::memcmp(head, id, 4) == 0)
            found = ListEntry {body, readUnsigned(head + 4, 4, order)};
    });
    return found;
}

} // namespace tul::host
