#include "ListChunks.h"

#include "BufferedFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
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
// room for a NUL, and passes over a longer entry.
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

// Each entry of a LIST chunk, after its list type, whose head lies within
// the chunk and the file: `visit` gets its head (ID and size) and where
// its body starts. Throws for an entry of a list that libsndfile reads by
// its entries whose body passes the chunk's end.
template <class Visit>
void forEachListEntry(BufferedFile& file, const Chunk& chunk, ByteOrder order, Visit visit)
{
    unsigned char listType[ListTypeBytes];
    const bool parsed = chunk.size >= ListTypeBytes && readAt(file, chunk.body, listType, ListTypeBytes) &&
                        std::any_of(std::begin(ParsedListTypes), std::end(ParsedListTypes), [&](const char* type) {
                            return std::memcmp(listType, type, ListTypeBytes) == 0;
                        });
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

// A cue chunk's points, as libsndfile hands them out: none of a chunk of
// more than MostCuePoints, which libsndfile passes over, and those of
// another only as far as the chunk and the file hold them.
std::vector<SF_CUE_POINT> readCuePoints(BufferedFile& file, const Chunk& chunk, ByteOrder order)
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
    return points;
}

} // namespace

void readList(BufferedFile& file, const Chunk& chunk, ByteOrder order, bool beforeSamples,
              std::vector<std::string>& unkept)
{
    unsigned char listType[ListTypeBytes];
    const bool info = chunk.size >= ListTypeBytes && readAt(file, chunk.body, listType, ListTypeBytes) &&
                      std::memcmp(listType, "INFO", ListTypeBytes) == 0;
    forEachListEntry(file, chunk, order, [&](const unsigned char* head, int64_t body) {
        if (beforeSamples && std::memcmp(head, "data", 4) == 0)
            throw HeaderError("its LIST chunk holds an entry named data, which libsndfile takes for the samples");
        if (!info)
            return;
        const std::string id(reinterpret_cast<const char*>(head), 4);
        unsigned char first = 0;
        const bool holdsText = readUnsigned(head + 4, 4, order) > 0 && readAt(file, body, &first, 1) && first != 0;
        const bool named = std::all_of(id.begin(), id.end(), [](char c) { return c >= ' ' && c <= '~'; });
        if (holdsText && named && !keptInfoKind(head) &&
            std::find(unkept.begin(), unkept.end(), id) == unkept.end() && unkept.size() < size_t(MaxChunks))
            unkept.push_back(id);
    });
}

void readHiddenChunks(BufferedFile& file, const std::vector<Chunk>& chunks, ByteOrder order,
                      std::vector<std::pair<int, std::string>>& strings, std::vector<char>& cues)
{
    std::vector<SF_CUE_POINT> points;
    std::vector<std::pair<int32_t, std::string>> labels;
    std::map<int, std::string> texts; // by kind, as libsndfile hands them out
    for (const Chunk& chunk : chunks) {
        if (chunk.is("cue ")) {
            points = readCuePoints(file, chunk, order);
            continue;
        }
        unsigned char listType[ListTypeBytes];
        if (chunk.size < ListTypeBytes || !readAt(file, chunk.body, listType, ListTypeBytes))
            continue;
        const bool info = std::memcmp(listType, "INFO", ListTypeBytes) == 0;
        const bool adtl = std::memcmp(listType, "adtl", ListTypeBytes) == 0;
        forEachListEntry(file, chunk, order, [&](const unsigned char* head, int64_t body) {
            const auto bytes = int64_t(readUnsigned(head + 4, 4, order));
            if (bytes > chunk.end() - body)
                return;
            unsigned char id[LabelIdBytes];
            if (info && bytes <= int64_t(LongestInfoText)) {
                if (const std::optional<int> kind = keptInfoKind(head))
                    texts[*kind] = entryText(file, body, bytes);
            } else if (adtl && std::memcmp(head, "labl", 4) == 0 && bytes >= LabelIdBytes &&
                       readAt(file, body, id, LabelIdBytes)) {
                labels.emplace_back(int32_t(readUnsigned(id, LabelIdBytes, order)),
                                    entryText(file, body + LabelIdBytes,
                                              std::min<int64_t>(bytes - LabelIdBytes, CueNameBytes)));
            }
        });
    }
    strings.assign(texts.begin(), texts.end());
    for (const auto& [id, label] : labels)
        for (SF_CUE_POINT& point : points)
            if (point.indx == id)
                std::snprintf(point.name, sizeof point.name, "%s", label.c_str());
    if (points.empty())
        return;
    // An SF_CUES_VAR record: the count, then the points.
    const uint32_t count = uint32_t(points.size());
    cues.resize(offsetof(SF_CUES, cue_points) + points.size() * sizeof(SF_CUE_POINT));
    std::memcpy(cues.data(), &count, sizeof count);
    std::memcpy(cues.data() + offsetof(SF_CUES, cue_points), points.data(),
                points.size() * sizeof(SF_CUE_POINT));
}

} // namespace tul::host
