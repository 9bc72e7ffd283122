// What a FLAC output carries that libsndfile's writer does not write
// (AudioMetadata::addFlacItemsTo): the input's other Vorbis comments, its
// pictures and its channel mask, added through libFLAC's metadata
// interface to the finished file that libsndfile wrote ("fLaC", the
// STREAMINFO, a block of Vorbis comments where it had strings, then the
// frames; FlacReading.h). libsndfile writes no padding, so the metadata
// grows: libFLAC writes the new metadata blocks into memory (its rewrite of
// the file into a temporary one, from a file that ends where the frames
// begin), the frames are moved up by the bytes they grew by, and the new
// blocks are written before them. The file is written twice at most where
// a rewrite through a temporary file would copy it twice.

#include "Reading/AudioMetadata.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace tul::host {

namespace {

// A metadata block's length is a u24: a block of Vorbis comments holds
// 16 MiB less a byte at most. Each comment takes its u32le length and its
// bytes.
constexpr uint32_t MostBlockBytes = (uint32_t(1) << 24) - 1;
constexpr uint32_t CommentLengthBytes = 4;
// A metadata block's head, and the stream's tag "fLaC" before the first.
constexpr int64_t BlockHeadBytes = 4;
constexpr int64_t StreamTagBytes = 4;
// The text of the channel mask's field (FlacChannelMaskName), as flac
// writes it ("0x060F"), after the name.
constexpr char ChannelMaskText[] = "=0x%04X";

// libFLAC's calls on a BufferedFile, its handle.
BufferedFile& fileOf(FLAC__IOHandle handle) { return *static_cast<BufferedFile*>(handle); }
size_t readCall(void* to, size_t size, size_t count, FLAC__IOHandle handle)
{
    return size == 0 ? 0 : size_t(std::max<int64_t>(fileOf(handle).read(to, int64_t(size * count)), 0)) / size;
}
size_t writeCall(const void* from, size_t size, size_t count, FLAC__IOHandle handle)
{
    return size == 0 ? 0 : size_t(std::max<int64_t>(fileOf(handle).write(from, int64_t(size * count)), 0)) / size;
}
int seekCall(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
    return fileOf(handle).seek(offset, whence) < 0 ? -1 : 0;
}
FLAC__int64 tellCall(FLAC__IOHandle handle) { return fileOf(handle).tell(); }
int endCall(FLAC__IOHandle handle)
{
    BufferedFile& file = fileOf(handle);
    return file.tell() >= file.length();
}
const FLAC__IOCallbacks FileCalls = {readCall, writeCall, seekCall, tellCall, endCall, nullptr};

// libFLAC's writes into memory, its handle a std::string.
size_t memoryWrite(const void* from, size_t size, size_t count, FLAC__IOHandle handle)
{
    static_cast<std::string*>(handle)->append(static_cast<const char*>(from), size * count);
    return count;
}
const FLAC__IOCallbacks MemoryCalls = {nullptr, memoryWrite, nullptr, nullptr, nullptr, nullptr};

struct ChainDeleter {
    void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
};
struct IteratorDeleter {
    void operator()(FLAC__Metadata_Iterator* iterator) const { FLAC__metadata_iterator_delete(iterator); }
};
struct ObjectDeleter {
    void operator()(FLAC__StreamMetadata* object) const { FLAC__metadata_object_delete(object); }
};
using Object = std::unique_ptr<FLAC__StreamMetadata, ObjectDeleter>;

// Appends a comment to a block of Vorbis comments where the block holds it
// and libFLAC takes it as a field ("NAME=text", the name printable ASCII
// but '=', the text UTF-8); the line of what the output does not keep
// names the others.
void appendComment(FLAC__StreamMetadata& block, const std::string& comment)
{
    if (comment.size() > MostBlockBytes || block.length + CommentLengthBytes + comment.size() > MostBlockBytes)
        return;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = FLAC__uint32(comment.size());
    entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(comment.data())); // copied
    FLAC__metadata_object_vorbiscomment_append_comment(&block, entry, true);
}

// The fields of a PICTURE block's body (FlacTags.h) as libFLAC's object;
// none where they do not fill it exactly.
Object pictureOf(const std::vector<char>& body)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    size_t at = 0;
    const auto number = [&](uint32_t& value) {
        if (body.size() - at < 4)
            return false;
        value = uint32_t(readBigEndian(bytes + at, 4));
        at += 4;
        return true;
    };
    const auto text = [&](std::string& value) {
        uint32_t length = 0;
        if (!number(length) || body.size() - at < length)
            return false;
        value.assign(body.data() + at, length);
        at += length;
        return true;
    };
    uint32_t type = 0;
    std::string mimeType;
    std::string description;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t colours = 0;
    std::string data;
    if (!number(type) || !text(mimeType) || !text(description) || !number(width) || !number(height) ||
        !number(depth) || !number(colours) || !text(data) || at != body.size())
        return nullptr;
    Object picture(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
    if (!picture)
        return nullptr;
    FLAC__StreamMetadata_Picture& fields = picture->data.picture;
    // The type as its 32 bits: one of no name of the format's (21 on) is
    // carried too.
    static_assert(sizeof fields.type == sizeof type, "a picture's type is 32 bits");
    std::memcpy(&fields.type, &type, sizeof type);
    fields.width = width;
    fields.height = height;
    fields.depth = depth;
    fields.colors = colours;
    if (!FLAC__metadata_object_picture_set_mime_type(picture.get(), mimeType.data(), true) ||
        !FLAC__metadata_object_picture_set_description(
            picture.get(), reinterpret_cast<FLAC__byte*>(description.data()), true) ||
        !FLAC__metadata_object_picture_set_data(picture.get(), reinterpret_cast<FLAC__byte*>(data.data()),
                                                FLAC__uint32(data.size()), true))
        return nullptr;
    return picture;
}

// Moves the bytes of the file from `from` to `end` up by `by` bytes, from
// the last: those below the bytes moved are read before they are written
// over. False where the file fails.
bool moveUp(BufferedFile& file, int64_t from, int64_t end, int64_t by)
{
    std::vector<char> block(BufferedFile::BlockBytes);
    for (int64_t at = end; at > from;) {
        const int64_t bytes = std::min<int64_t>(at - from, int64_t(block.size()));
        at -= bytes;
        if (file.seek(at, SEEK_SET) < 0 || file.read(block.data(), bytes) != bytes)
            return false;
        if (file.seek(at + by, SEEK_SET) < 0 || file.write(block.data(), bytes) != bytes)
            return false;
    }
    return true;
}

// The channel mask that a FLAC output is to state in a field: that of a
// channel map other than FLAC's own order, where a mask gives it; none for
// FLAC's own order.
std::optional<uint32_t> statedChannelMask(const AudioMetadata& metadata)
{
    const std::vector<int>& map = metadata.channelMap;
    if (AudioMetadata::isImpliedMap(map) || map == AudioMetadata::flacChannelOrder(int(map.size())))
        return std::nullopt;
    return metadata.channelMask();
}

// Why the metadata is not added, as the output's line says it.
std::string additionFailure(const std::string& reason) { return "libFLAC does not add its metadata (" + reason + ")"; }

// The failure of a chain's call, in libFLAC's words.
std::string chainFailure(FLAC__Metadata_Chain* chain)
{
    return additionFailure(FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)]);
}

} // namespace

bool AudioMetadata::hasFlacItems() const
{
    return statedChannelMask(*this) ||
           std::any_of(flacFields.begin(), flacFields.end(),
                       [](const FlacField& field) { return !field.comment.empty(); }) ||
           std::any_of(pictures.begin(), pictures.end(), [](const FlacPicture& picture) { return picture.held; });
}

std::string AudioMetadata::addFlacItemsTo(BufferedFile& file) const
{
    if (!hasFlacItems())
        return {};
    const std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter> chain(FLAC__metadata_chain_new());
    const std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter> iterator(FLAC__metadata_iterator_new());
    if (!chain || !iterator)
        return additionFailure("no memory");
    if (file.seek(0, SEEK_SET) < 0 || !FLAC__metadata_chain_read_with_callbacks(chain.get(), &file, FileCalls))
        return file.failed() ? std::string() : chainFailure(chain.get());

    // Where the frames begin, by the blocks that libsndfile wrote; and its
    // block of comments, or a new one after the STREAMINFO.
    int64_t frames = StreamTagBytes;
    FLAC__StreamMetadata* comments = nullptr;
    FLAC__metadata_iterator_init(iterator.get(), chain.get());
    do {
        FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(iterator.get());
        frames += BlockHeadBytes + block->length;
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && !comments)
            comments = block;
    } while (FLAC__metadata_iterator_next(iterator.get()));
    FLAC__metadata_iterator_init(iterator.get(), chain.get());
    if (comments) {
        while (FLAC__metadata_iterator_get_block(iterator.get()) != comments)
            FLAC__metadata_iterator_next(iterator.get());
    } else {
        Object block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
        if (!block || !FLAC__metadata_iterator_insert_block_after(iterator.get(), block.get()))
            return additionFailure("no memory");
        comments = block.release();
    }

    // The comments, then the pictures after them, in order.
    if (const std::optional<uint32_t> mask = statedChannelMask(*this)) {
        char text[sizeof ChannelMaskText + 8];
        std::snprintf(text, sizeof text, ChannelMaskText, unsigned(*mask));
        appendComment(*comments, FlacChannelMaskName + std::string(text));
    }
    for (const FlacField& field : flacFields)
        if (!field.comment.empty())
            appendComment(*comments, field.vorbisComment(charset));
    for (const FlacPicture& picture : pictures) {
        if (!picture.held)
            continue;
        if (Object block = pictureOf(picture.block)) {
            if (!FLAC__metadata_iterator_insert_block_after(iterator.get(), block.get()))
                return additionFailure("no memory");
            block.release();
        }
    }

    // The new metadata, written by libFLAC into memory from a file that
    // ends at the frames; then the frames moved up to make room for it.
    // Nothing grew where libFLAC took no comment and no picture parsed.
    if (!FLAC__metadata_chain_check_if_tempfile_needed(chain.get(), false))
        return {};
    std::string metadata;
    const int64_t end = file.length();
    file.endAt(frames);
    const bool rewritten = FLAC__metadata_chain_write_with_callbacks_and_tempfile(chain.get(), false, &file,
                                                                                   FileCalls, &metadata, MemoryCalls);
    file.endAt(-1);
    if (!rewritten)
        return file.failed() ? std::string() : chainFailure(chain.get());
    const int64_t growth = int64_t(metadata.size()) - frames;
    if (end < frames || growth < 0)
        return additionFailure("its blocks would end past the frames' start");
    if (!moveUp(file, frames, end, growth) || file.seek(0, SEEK_SET) != 0)
        return {};
    file.write(metadata.data(), int64_t(metadata.size()));
    return {};
}

} // namespace tul::host
