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

// The bytes of a comment in which its '=' is looked for first: more than
// any field's name that writers put, a word of a few letters. A comment
// without one there is read whole.
constexpr int64_t MostNameBytes = 256;

// The most hexadecimal digits of a channel mask of 32 bits.
constexpr size_t MostMaskDigits = 8;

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

// `bytes` of the file from `at`, as far as it holds them.
std::string bytesAt(BufferedFile& file, int64_t at, uint64_t bytes)
{
    std::string read(size_t(bytes), '\0');
    read.resize(size_t(
        std::max<int64_t>(readUpTo(file, at, reinterpret_cast<unsigned char*>(read.data()), int64_t(bytes)), 0)));
    return read;
}

// A comment of `bytes` from `at`: its name and its '=' (looked for in its
// first MostNameBytes, else in all of it as far as `mostTextBytes`), then
// its text as far as `mostTextBytes`, up to its first NUL; one without '='
// as far as it was read.
std::string commentAt(BufferedFile& file, int64_t at, uint64_t bytes, uint64_t mostTextBytes)
{
    std::string head = bytesAt(file, at, std::min<uint64_t>(bytes, MostNameBytes));
    if (head.find('=') == std::string::npos && bytes > uint64_t(MostNameBytes))
        head = bytesAt(file, at, std::min(bytes, mostTextBytes));
    const size_t equals = head.find('=');
    if (equals == std::string::npos)
        return head;
    const std::string text = bytesAt(file, at + int64_t(equals) + 1, std::min(bytes - equals - 1, mostTextBytes));
    return head.substr(0, equals + 1) + text.substr(0, text.find('\0'));
}

// The channel mask of a field's text: "0x" and 1 to 8 hexadecimal digits,
// as flac writes it ("0x003F"); none for another text.
std::optional<uint32_t> channelMaskOf(const std::string& text)
{
    const bool hexadecimal = text.size() > 2 && text.size() <= 2 + MostMaskDigits && text[0] == '0' &&
                             (text[1] == 'x' || text[1] == 'X') &&
                             std::all_of(text.begin() + 2, text.end(),
                                         [](char digit) { return std::isxdigit(static_cast<unsigned char>(digit)); });
    if (!hexadecimal)
        return std::nullopt;
    return uint32_t(std::stoul(text.substr(2), nullptr, 16));
}

// The field of the name among `fields`; none.
template <size_t Count> const KeptField* fieldNamed(const std::string& name, const KeptField (&fields)[Count])
{
    const auto field = std::find_if(std::begin(fields), std::end(fields),
                                    [&name](const KeptField& each) { return sameName(name, each.name); });
    return field == std::end(fields) ? nullptr : field;
}

// What the comments read so far have given: the names met of the fields
// kept or stood in for (KeptFields, StandInFields) and of the channel
// mask, and the first field of each stand-in (its index among the fields)
// and its text, by the kind it stands in for.
struct CommentsMet {
    std::vector<std::string> names;
    std::map<int, std::pair<size_t, std::string>> standIns;
};

// What the comments and blocks held so far take of their most bytes.
struct HeldBytes {
    uint64_t fields = 0;
    uint64_t blocks = 0;
};

// A field into the tags, giving the string of `kind` (0 for none): its
// comment held where the fields held so far leave room for it.
void addField(const std::string& comment, std::string shown, int kind, uint64_t mostFieldBytes, FlacTags& tags,
              HeldBytes& held)
{
    const uint64_t bytes = LengthBytes + comment.size();
    const bool holds = bytes <= mostFieldBytes - std::min(held.fields, mostFieldBytes);
    held.fields += holds ? bytes : 0;
    tags.fields.push_back({holds ? comment : std::string(), std::move(shown), kind});
}

// The comments of a VORBIS_COMMENT block from `at` to `end`, as far as the
// block holds them, into the tags.
void readComments(BufferedFile& file, int64_t at, int64_t end, const FlacTagLimits& limits, FlacTags& tags,
                  CommentsMet& met, HeldBytes& held)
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
        const std::string whole = commentAt(file, body, *length, limits.mostTextBytes);
        const size_t equals = whole.find('=');
        if (equals == std::string::npos) {
            ++tags.commentsWithoutFields;
            continue;
        }
        const std::string name = whole.substr(0, equals);
        const std::string text = whole.substr(equals + 1);
        const bool first = std::none_of(met.names.begin(), met.names.end(), [&name](const std::string& metName) {
            return sameName(name, metName.c_str());
        });
        if (first && !tags.channelMask && sameName(name, FlacChannelMaskName)) {
            if ((tags.channelMask = channelMaskOf(text))) {
                met.names.push_back(FlacChannelMaskName);
                continue;
            }
        }
        // A field of no text is kept as a field: a string of no text is
        // none. Whether a stand-in gives its string is known once every
        // comment is read.
        const KeptField* kept = text.empty() || !first ? nullptr : fieldNamed(name, KeptFields);
        const KeptField* standIn = text.empty() || !first ? nullptr : fieldNamed(name, StandInFields);
        const std::string shown = name.empty() ? "" : shownWord(name, false) + (first ? "" : " after the first");
        if (kept || standIn)
            met.names.push_back(kept ? kept->name : standIn->name);
        if (kept)
            tags.texts[kept->kind] = text;
        else if (standIn)
            met.standIns[standIn->kind] = {tags.fields.size(), text};
        addField(whole, shown, kept ? kept->kind : 0, limits.mostFieldBytes, tags, held);
    }
}

// A PICTURE, CUESHEET or APPLICATION block that is not damaged: what a
// line names it by (a picture's type's kind, an application's ID), and its
// body held where the blocks held so far leave room for it.
FlacBlock readBlock(BufferedFile& file, const FlacMetadata::Block& block, uint64_t mostBlockBytes, HeldBytes& held)
{
    FlacBlock read;
    read.type = block.type;
    unsigned char head[LengthBytes];
    const bool named = block.type != FlacCueSheetType && block.end - block.body >= LengthBytes &&
                       readAt(file, block.body, head, LengthBytes);
    if (named && block.type == FlacPictureType) {
        const uint64_t kind = readBigEndian(head, LengthBytes);
        read.kind = kind < std::size(PictureKinds) ? PictureKinds[kind] : "type " + std::to_string(kind);
    } else if (named) {
        // An ID padded with spaces ("w64 ") is named without them.
        std::string id(reinterpret_cast<const char*>(head), LengthBytes);
        id.erase(id.find_last_not_of(' ') + 1);
        read.kind = shownWord(id, false);
    }
    const auto bytes = uint64_t(block.end - block.body);
    if (bytes > mostBlockBytes - std::min(held.blocks, mostBlockBytes))
        return read;
    read.body.resize(size_t(bytes));
    read.held = readAt(file, block.body, reinterpret_cast<unsigned char*>(read.body.data()), int64_t(bytes));
    if (!read.held)
        read.body.clear();
    held.blocks += read.body.size();
    return read;
}

} // namespace

const char* flacFieldName(int kind)
{
    const auto field = std::find_if(std::begin(KeptFields), std::end(KeptFields),
                                    [kind](const KeptField& each) { return each.kind == kind; });
    return field == std::end(KeptFields) ? nullptr : field->name;
}

std::string FlacField::vorbisComment(TextCharset charset) const
{
    const size_t equals = comment.find('=');
    if (equals == std::string::npos)
        return comment;
    return comment.substr(0, equals + 1) + heldText(utf8Text(comment.substr(equals + 1), charset), TextCharset::Utf8);
}

FlacTags readFlacTags(BufferedFile& file, const FlacMetadata& metadata, const FlacTagLimits& limits)
{
    FlacTags tags;
    CommentsMet met;
    HeldBytes held;
    for (const FlacMetadata::Block& block : metadata.blocks) {
        if (block.damaged)
            continue;
        if (block.type == FlacVorbisCommentType)
            readComments(file, block.body, block.end, limits, tags, met, held);
        else if (block.type == FlacPictureType || block.type == FlacCueSheetType || block.type == FlacApplicationType)
            tags.blocks.push_back(readBlock(file, block, limits.mostBlockBytes, held));
    }
    for (const auto& [kind, standIn] : met.standIns) {
        const auto& [field, text] = standIn;
        if (tags.texts.count(kind) == 0) {
            tags.texts[kind] = text;
            tags.fields[field].kind = kind;
        }
    }
    return tags;
}

} // namespace tul::host
