#include "Writing/FlacBlocks.h"

#include "Reading/ByteOrder.h"
#include "Reading/FlacReading.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tul::host {

namespace {

// Each comment of a block of Vorbis comments takes its u32le length.
constexpr size_t CommentLengthBytes = 4;

// The application IDs under which flac keeps the chunks of the WAV (RF64
// too), AIFF and Wave64 files it encodes.
const char* const ForeignIds[] = {"riff", "aiff", "w64 "};

// The fields of a block's body in their order (FlacReading.h), each where
// the body holds it: a field past its end reads as none, and fails the
// reading.
class BodyFields {
public:
    explicit BodyFields(const std::vector<char>& body)
        : at_(reinterpret_cast<const unsigned char*>(body.data())), end_(at_ + body.size())
    {
    }
    // A big-endian number of `bytes`.
    uint64_t number(int bytes)
    {
        const unsigned char* field = take(size_t(bytes));
        return field ? readBigEndian(field, bytes) : 0;
    }
    // `count` bytes; null past the end.
    const unsigned char* take(uint64_t count)
    {
        if (!held_ || count > uint64_t(end_ - at_)) {
            held_ = false;
            return nullptr;
        }
        const unsigned char* field = at_;
        at_ += count;
        return field;
    }
    size_t left() const { return size_t(end_ - at_); }
    // Whether every field read so far was held.
    bool held() const { return held_; }

private:
    const unsigned char* at_;
    const unsigned char* end_;
    bool held_ = true;
};

// A pointer of libFLAC's, or its answer, which is null or false where its
// allocation failed.
template <class Made> Made madeOrThrow(Made made)
{
    if (!made)
        throw std::bad_alloc();
    return made;
}

// libFLAC's copies of a field's bytes (the setters take them as their own).
FLAC__byte* bytesOf(const unsigned char* field) { return const_cast<FLAC__byte*>(field); }

// A cue sheet's fields into the object (FlacReading.h): its catalog
// number, lead-in and CD flag, then each track (offset, number, ISRC, the
// flags of data and pre-emphasis in the top bits of a byte) and its index
// points (offset, number). The reserved bits are libFLAC's to write.
bool readCueSheet(BodyFields& fields, FLAC__StreamMetadata& object)
{
    FLAC__StreamMetadata_CueSheet& sheet = object.data.cue_sheet;
    constexpr size_t CatalogBytes = sizeof sheet.media_catalog_number - 1;
    constexpr size_t SheetReservedBytes = 258;
    constexpr size_t IsrcBytes = sizeof sheet.tracks->isrc - 1;
    constexpr size_t TrackReservedBytes = 13;
    constexpr size_t IndexReservedBytes = 3;
    if (const unsigned char* catalog = fields.take(CatalogBytes))
        std::memcpy(sheet.media_catalog_number, catalog, CatalogBytes);
    sheet.lead_in = fields.number(8);
    sheet.is_cd = fields.number(1) >> 7;
    fields.take(SheetReservedBytes);
    const auto tracks = unsigned(fields.number(1));
    madeOrThrow(FLAC__metadata_object_cuesheet_resize_tracks(&object, tracks));
    for (unsigned index = 0; index < tracks && fields.held(); ++index) {
        FLAC__StreamMetadata_CueSheet_Track& track = sheet.tracks[index];
        track.offset = fields.number(8);
        track.number = FLAC__byte(fields.number(1));
        if (const unsigned char* isrc = fields.take(IsrcBytes))
            std::memcpy(track.isrc, isrc, IsrcBytes);
        const auto flags = unsigned(fields.number(1));
        track.type = flags >> 7;
        track.pre_emphasis = flags >> 6 & 1;
        fields.take(TrackReservedBytes);
        const auto points = unsigned(fields.number(1));
        madeOrThrow(FLAC__metadata_object_cuesheet_track_resize_indices(&object, index, points));
        for (unsigned point = 0; point < points && fields.held(); ++point) {
            track.indices[point].offset = fields.number(8);
            track.indices[point].number = FLAC__byte(fields.number(1));
            fields.take(IndexReservedBytes);
        }
    }
    return fields.held() && fields.left() == 0;
}

// A picture's fields into the object: its type, MIME type, description,
// sizes and data. A MIME type or description that holds a zero byte is
// none that libFLAC writes whole: `zeroByte` says so.
bool readPicture(BodyFields& fields, FLAC__StreamMetadata& object, bool& zeroByte)
{
    FLAC__StreamMetadata_Picture& picture = object.data.picture;
    picture.type = FLAC__StreamMetadata_Picture_Type(fields.number(4));
    const auto text = [&](std::string& read) {
        const uint64_t bytes = fields.number(4);
        if (const unsigned char* field = fields.take(bytes))
            read.assign(reinterpret_cast<const char*>(field), size_t(bytes));
        zeroByte = zeroByte || read.find('\0') != std::string::npos;
    };
    std::string mimeType;
    std::string description;
    text(mimeType);
    text(description);
    picture.width = FLAC__uint32(fields.number(4));
    picture.height = FLAC__uint32(fields.number(4));
    picture.depth = FLAC__uint32(fields.number(4));
    picture.colors = FLAC__uint32(fields.number(4));
    const auto dataBytes = FLAC__uint32(fields.number(4));
    const unsigned char* data = fields.take(dataBytes);
    if (!fields.held() || fields.left() != 0 || zeroByte)
        return false;
    madeOrThrow(FLAC__metadata_object_picture_set_mime_type(&object, mimeType.data(), true));
    madeOrThrow(FLAC__metadata_object_picture_set_description(
        &object, reinterpret_cast<FLAC__byte*>(description.data()), true));
    madeOrThrow(FLAC__metadata_object_picture_set_data(&object, bytesOf(data), dataBytes, true));
    return true;
}

// The PICTURE, CUESHEET or APPLICATION block as libFLAC's object, as the
// input holds it; none where its fields do not fill it (the input's
// reading passed over such a block: FlacMetadata::Block::damaged), or, with
// `why`, where libFLAC would not write it whole. Throws std::bad_alloc
// where libFLAC's allocation fails.
FlacBlocks::Block objectOf(const FlacBlock& held, std::string& why)
{
    FlacBlocks::Block block(madeOrThrow(FLAC__metadata_object_new(FLAC__MetadataType(held.type))));
    BodyFields fields(held.body);
    bool zeroByte = false;
    bool read = false;
    switch (held.type) {
    case FlacApplicationType:
        if (const unsigned char* id = fields.take(sizeof block->data.application.id)) {
            std::memcpy(block->data.application.id, id, sizeof block->data.application.id);
            const size_t bytes = fields.left();
            madeOrThrow(FLAC__metadata_object_application_set_data(block.get(), bytesOf(fields.take(bytes)),
                                                                   unsigned(bytes), true));
            read = true;
        }
        break;
    case FlacCueSheetType:
        read = readCueSheet(fields, *block);
        break;
    case FlacPictureType:
        read = readPicture(fields, *block, zeroByte);
        break;
    default:
        break;
    }
    if (zeroByte)
        why = "its MIME type or description holds a zero byte";
    return read ? std::move(block) : nullptr;
}

// A CD's cue sheet (a body that fills its block, `read` as libFLAC read
// it) as a cue sheet that is not a CD's, as the format states one: its
// flag of a CD cleared, its lead-in 0 (a CD's alone has meaning) and its
// lead-out, the last track, which ends the body, numbered 255 (a CD's is
// 170).
std::vector<char> notCdSheet(std::vector<char> body, const FLAC__StreamMetadata_CueSheet& read)
{
    constexpr size_t LeadInAt = sizeof read.media_catalog_number - 1; // after the catalog number
    constexpr int LeadInBytes = 8;
    constexpr size_t FlagsAt = LeadInAt + LeadInBytes;
    constexpr unsigned char CdFlag = 0x80;
    constexpr size_t TrackNumberAt = 8; // after the track's offset
    constexpr unsigned char NotCdLeadOut = 255;
    auto* const bytes = reinterpret_cast<unsigned char*>(body.data());
    writeUnsigned(bytes + LeadInAt, 0, LeadInBytes, ByteOrder::Big);
    bytes[FlagsAt] = static_cast<unsigned char>(bytes[FlagsAt] & ~CdFlag);
    const FLAC__StreamMetadata_CueSheet_Track& leadOut = read.tracks[read.num_tracks - 1];
    const size_t leadOutAt = body.size() - FlacCueTrackHeadBytes - 1 - leadOut.num_indices * FlacCueIndexBytes;
    bytes[leadOutAt + TrackNumberAt] = NotCdLeadOut;
    return body;
}

// Whether the block keeps flac's copy of the chunks of the file it encoded.
bool isForeign(const FlacBlock& block)
{
    return block.type == FlacApplicationType && block.body.size() >= 4 &&
           std::any_of(std::begin(ForeignIds), std::end(ForeignIds),
                       [&block](const char* id) { return std::memcmp(block.body.data(), id, 4) == 0; });
}

} // namespace

FlacBlocks::FlacBlocks(const AudioMetadata& written)
{
    addComments(written);
    for (size_t index = 0; index < written.flacBlocks.size(); ++index) {
        const FlacBlock& held = written.flacBlocks[index];
        if (!held.held)
            continue;
        if (isForeign(held)) {
            leftOut_.push_back({index, Reason::Foreign, {}});
            continue;
        }
        if (held.body.size() > MostBlockBytes) {
            leftOut_.push_back({index, Reason::Refused,
                                "its encoder writes no block of more than " + std::to_string(MostBlockBytes) +
                                    " bytes"});
            continue;
        }
        std::string why;
        Block block = objectOf(held, why);
        if (block && why.empty())
            why = refusal(*block);
        if (!why.empty() && block && addAsNotCd(index, held, *block, why))
            continue;
        if (!why.empty())
            leftOut_.push_back({index, Reason::Refused, std::move(why)});
        else if (block)
            add(std::move(block));
    }
}

void FlacBlocks::addComments(const AudioMetadata& written)
{
    Block block(madeOrThrow(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT)));
    size_t room = AudioMetadata::flacCommentRoom();
    // A comment that libFLAC does not take as a field ("NAME=text", the
    // name printable ASCII but '=', the text UTF-8), or that the block has
    // no room left for, is left out: the line of what the output does not
    // keep names it.
    for (const std::string& comment : written.flacComments()) {
        const auto* const bytes = reinterpret_cast<const FLAC__byte*>(comment.data());
        if (CommentLengthBytes + comment.size() > room ||
            !FLAC__format_vorbiscomment_entry_is_legal(bytes, uint32_t(comment.size())))
            continue;
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        entry.length = FLAC__uint32(comment.size());
        entry.entry = const_cast<FLAC__byte*>(bytes); // copied
        if (!FLAC__metadata_object_vorbiscomment_append_comment(block.get(), entry, true))
            throw std::bad_alloc();
        room -= CommentLengthBytes + comment.size();
    }
    add(std::move(block));
}

std::string FlacBlocks::refusal(const FLAC__StreamMetadata& block) const
{
    const char* violation = nullptr;
    if (block.type == FLAC__METADATA_TYPE_CUESHEET &&
        !FLAC__format_cuesheet_is_legal(&block.data.cue_sheet, block.data.cue_sheet.is_cd, &violation))
        return violation;
    if (block.type != FLAC__METADATA_TYPE_PICTURE)
        return {};
    const FLAC__StreamMetadata_Picture& picture = block.data.picture;
    if (!FLAC__format_picture_is_legal(&picture, &violation))
        return violation;
    // libFLAC's encoder takes one picture of each kind of file icon, the
    // standard one a PNG of 32x32 pixels.
    const auto type = picture.type;
    if (type == FLAC__STREAM_METADATA_PICTURE_TYPE_FILE_ICON_STANDARD ||
        type == FLAC__STREAM_METADATA_PICTURE_TYPE_FILE_ICON) {
        const bool second = std::any_of(pointers_.begin(), pointers_.end(), [type](const FLAC__StreamMetadata* taken) {
            return taken->type == FLAC__METADATA_TYPE_PICTURE && taken->data.picture.type == type;
        });
        if (second)
            return "a stream holds one picture of its kind";
        const bool png = std::strcmp(picture.mime_type, "image/png") == 0 || std::strcmp(picture.mime_type, "-->") == 0;
        if (type == FLAC__STREAM_METADATA_PICTURE_TYPE_FILE_ICON_STANDARD &&
            (!png || picture.width != 32 || picture.height != 32))
            return "a file icon of its kind is a PNG of 32x32 pixels";
    }
    return {};
}

bool FlacBlocks::addAsNotCd(size_t index, const FlacBlock& held, const FLAC__StreamMetadata& read, std::string& why)
{
    const FLAC__StreamMetadata_CueSheet& sheet = read.data.cue_sheet;
    if (read.type != FLAC__METADATA_TYPE_CUESHEET || !sheet.is_cd || sheet.num_tracks == 0)
        return false;
    FlacBlock notCd = held;
    notCd.body = notCdSheet(held.body, sheet);
    std::string notCdWhy;
    Block block = objectOf(notCd, notCdWhy);
    if (!block)
        return false;
    notCdWhy = refusal(*block);
    if (!notCdWhy.empty()) {
        why = std::move(notCdWhy);
        return false;
    }
    add(std::move(block));
    notCd_.push_back({index, std::move(why), std::move(notCd.body)});
    return true;
}

void FlacBlocks::add(Block block)
{
    blocks_.push_back(std::move(block));
    pointers_.push_back(blocks_.back().get());
}

} // namespace tul::host
