#include "Reading/FlacTags.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"
#include "Reading/FlacReading.h"
#include "System/Wording.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>

namespace tul::host {

namespace {

// The metadata blocks' types (see FlacReading.h).
constexpr unsigned char VorbisCommentType = 4;
constexpr unsigned char PictureType = 6;
constexpr int64_t LengthBytes = 4;

// The fields that libsndfile keeps as strings, by their names.
struct KeptField {
    const char* name;
    int kind; // SF_STR_*
};
const KeptField KeptFields[] = {
    {"TITLE", SF_STR_TITLE},   {"COPYRIGHT", SF_STR_COPYRIGHT}, {"SOFTWARE", SF_STR_SOFTWARE},
    {"ARTIST", SF_STR_ARTIST}, {"COMMENT", SF_STR_COMMENT},     {"DATE", SF_STR_DATE},
    {"ALBUM", SF_STR_ALBUM},   {"LICENSE", SF_STR_LICENSE},     {"TRACKNUMBER", SF_STR_TRACKNUMBER},
    {"GENRE", SF_STR_GENRE},
};
// The fields in which ffmpeg writes a comment and the software that wrote
// the file (a WAV's ICMT and ISFT), taken for them where there are none.
const KeptField StandInFields[] = {{"DESCRIPTION", SF_STR_COMMENT}, {"ENCODER", SF_STR_SOFTWARE}};

// The bytes of a comment in which its '=' is looked for: more than any
// field's name that writers put, a word of a few letters.
constexpr int64_t MostNameBytes = 256;

// The picture types' kinds as a line names them.
const char* const PictureKinds[] = {
    "other", "file icon", "other file icon", "front cover", "back cover", "leaflet page", "medium",
    "lead artist", "artist", "conductor", "band", "composer", "lyricist", "recording location",
    "during recording", "during performance", "screen capture", "bright coloured fish", "illustration",
    "band logo", "publisher logo",
};

// Whether a field's name is `other` (in capitals), whatever its case.
bool sameName(const std::string& name, const char* other)
{
    return name.size() == std::strlen(other) &&
           std::equal(name.begin(), name.end(), other, [](char one, char two) {
               return std::toupper(static_cast<unsigned char>(one)) == two;
           });
}

// A u32le at `at`, where the block holds it before `end`.
std::optional<uint64_t> lengthAt(BufferedFile& file, int64_t at, int64_t end)
{
    unsigned char bytes[LengthBytes];
    if (end - at < LengthBytes || !readAt(file, at, bytes, LengthBytes))
        return std::nullopt;
    return readLittleEndian(bytes, LengthBytes);
}

// A comment's text: `bytes` of it from `at`, as far as `mostBytes`, up to
// its first NUL.
std::string commentText(BufferedFile& file, int64_t at, int64_t bytes, uint64_t mostBytes)
{
    std::string text(size_t(std::min<uint64_t>(uint64_t(bytes), mostBytes)), '\0');
    text.resize(size_t(std::max<int64_t>(
        readUpTo(file, at, reinterpret_cast<unsigned char*>(text.data()), int64_t(text.size())), 0)));
    return text.substr(0, text.find('\0'));
}

// The field of the name among `fields`; none.
template <size_t Count> const KeptField* fieldNamed(const std::string& name, const KeptField (&fields)[Count])
{
    const auto field = std::find_if(std::begin(fields), std::end(fields),
                                    [&name](const KeptField& each) { return sameName(name, each.name); });
    return field == std::end(fields) ? nullptr : field;
}

// What the comments read so far have given: the names met of the fields
// kept or stood in for (KeptFields, StandInFields), and the first text of
// each stand-in, by the kind it stands in for.
struct CommentsMet {
    std::vector<std::string> names;
    std::map<int, std::pair<std::string, std::string>> standIns; // its name and text
};

// The comments of a VORBIS_COMMENT block from `at` to `end`, as far as the
// block holds them, into the tags.
void readComments(BufferedFile& file, int64_t at, int64_t end, uint64_t mostTextBytes, FlacTags& tags,
                  CommentsMet& met)
{
    const std::optional<uint64_t> vendor = lengthAt(file, at, end);
    if (!vendor || *vendor > uint64_t(end - at - LengthBytes))
        return;
    at += LengthBytes + int64_t(*vendor);
    const std::optional<uint64_t> count = lengthAt(file, at, end);
    at += LengthBytes;
    for (uint64_t comment = 0; count && comment < *count; ++comment) {
        const std::optional<uint64_t> length = lengthAt(file, at, end);
        if (!length || *length > uint64_t(end - at - LengthBytes))
            return;
        const int64_t body = at + LengthBytes;
        at = body + int64_t(*length);
        std::string head(size_t(std::min<int64_t>(int64_t(*length), MostNameBytes)), '\0');
        if (!readAt(file, body, reinterpret_cast<unsigned char*>(head.data()), int64_t(head.size())))
            return;
        // A comment without its '=' holds no value; one whose name is longer
        // than a writer's is named as far as it was read.
        const size_t equals = head.find('=');
        if (equals == std::string::npos) {
            if (int64_t(*length) > MostNameBytes)
                addOnce(tags.unkeptFields, shownWord(head, false));
            continue;
        }
        const std::string name = head.substr(0, equals);
        const int64_t textAt = body + int64_t(equals) + 1;
        const std::string text = commentText(file, textAt, at - textAt, mostTextBytes);
        if (text.empty())
            continue;
        const KeptField* kept = fieldNamed(name, KeptFields);
        const KeptField* standIn = fieldNamed(name, StandInFields);
        const bool first = std::none_of(met.names.begin(), met.names.end(), [&name](const std::string& metName) {
            return sameName(name, metName.c_str());
        });
        if ((!kept && !standIn) || !first) {
            addOnce(tags.unkeptFields, shownWord(name, false) + (first ? "" : " after the first"));
            continue;
        }
        met.names.push_back(kept ? kept->name : standIn->name);
        if (kept)
            tags.texts[kept->kind] = text;
        else
            met.standIns[standIn->kind] = {shownWord(name, false), text};
    }
}

// The kind of the picture of a PICTURE block from `at`: its type's.
std::string pictureKind(BufferedFile& file, int64_t at, int64_t end)
{
    unsigned char type[LengthBytes];
    if (end - at < LengthBytes || !readAt(file, at, type, LengthBytes))
        return PictureKinds[0];
    const uint64_t kind = readBigEndian(type, LengthBytes);
    return kind < std::size(PictureKinds) ? PictureKinds[kind] : "type " + std::to_string(kind);
}

} // namespace

FlacTags readFlacTags(BufferedFile& file, const FlacMetadata& metadata, uint64_t mostTextBytes)
{
    FlacTags tags;
    CommentsMet met;
    for (const FlacMetadata::Block& block : metadata.blocks) {
        if (block.type == VorbisCommentType)
            readComments(file, block.body, block.end, mostTextBytes, tags, met);
        else if (block.type == PictureType)
            tags.pictures.push_back(pictureKind(file, block.body, block.end));
    }
    for (const auto& [kind, standIn] : met.standIns) {
        if (tags.texts.count(kind) == 0)
            tags.texts[kind] = standIn.second;
        else
            addOnce(tags.unkeptFields, standIn.first);
    }
    return tags;
}

} // namespace tul::host
