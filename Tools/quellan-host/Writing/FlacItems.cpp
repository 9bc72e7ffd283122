// What a FLAC output carries that libsndfile's writer does not write
// (AudioMetadata::addFlacItemsTo): the input's other Vorbis comments, its
// pictures, cue sheets and application blocks and its channel mask, added
// through libFLAC's metadata interface to the finished file that
// libsndfile wrote ("fLaC", the STREAMINFO, a block of Vorbis comments
// where it had strings, then the frames; FlacReading.h). libsndfile writes
// no padding, so the metadata grows: libFLAC writes the new metadata blocks
// into memory (its rewrite of the file into a temporary one, from a file
// that ends where the frames begin), the frames are moved up by the bytes
// they grew by, and the new blocks are written before them. The file is
// written twice at most where a rewrite through a temporary file would copy
// it twice.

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

// libFLAC's reads of a stream in memory, its handle a MemoryStream.
struct MemoryStream {
    std::string bytes;
    int64_t at = 0;
};
MemoryStream& streamOf(FLAC__IOHandle handle) { return *static_cast<MemoryStream*>(handle); }
size_t memoryRead(void* to, size_t size, size_t count, FLAC__IOHandle handle)
{
    MemoryStream& stream = streamOf(handle);
    const auto left = size_t(int64_t(stream.bytes.size()) - std::min(stream.at, int64_t(stream.bytes.size())));
    const size_t items = size == 0 ? 0 : std::min(count, left / size);
    std::memcpy(to, stream.bytes.data() + stream.at, items * size);
    stream.at += int64_t(items * size);
    return items;
}
int memorySeek(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
    MemoryStream& stream = streamOf(handle);
    const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? stream.at : int64_t(stream.bytes.size());
    if (from + offset < 0)
        return -1;
    stream.at = from + offset;
    return 0;
}
FLAC__int64 memoryTell(FLAC__IOHandle handle) { return streamOf(handle).at; }
int memoryEnd(FLAC__IOHandle handle)
{
    return streamOf(handle).at >= int64_t(streamOf(handle).bytes.size());
}
const FLAC__IOCallbacks MemoryStreamCalls = {memoryRead, nullptr, memorySeek, memoryTell, memoryEnd, nullptr};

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

// A PICTURE, CUESHEET or APPLICATION block (FlacBlock) as libFLAC's
// object, read by libFLAC from a stream in memory of a STREAMINFO and the
// block alone; none where it does not read it. The input's reading passed
// over a block whose fields do not fill it (FlacMetadata::Block::damaged):
// libFLAC allocates what a block's lengths state.
Object objectOf(const FlacBlock& block)
{
    constexpr unsigned char LastBlockFlag = 0x80;
    constexpr unsigned char StreamInfoBytes = 34;
    const auto head = [](unsigned char flags, size_t bytes) {
        unsigned char fields[BlockHeadBytes] = {flags};
        writeUnsigned(fields + 1, bytes, int(BlockHeadBytes) - 1, ByteOrder::Big);
        return std::string(reinterpret_cast<const char*>(fields), BlockHeadBytes);
    };
    MemoryStream stream;
    stream.bytes = "fLaC" + head(0, StreamInfoBytes) + std::string(StreamInfoBytes, '\0') +
                   head(LastBlockFlag | block.type, block.body.size()) +
                   std::string(block.body.data(), block.body.size());
    const std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter> chain(FLAC__metadata_chain_new());
    const std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter> iterator(FLAC__metadata_iterator_new());
    if (!chain || !iterator || !FLAC__metadata_chain_read_with_callbacks(chain.get(), &stream, MemoryStreamCalls))
        return nullptr;
    FLAC__metadata_iterator_init(iterator.get(), chain.get());
    if (!FLAC__metadata_iterator_next(iterator.get()))
        return nullptr;
    const FLAC__StreamMetadata* read = FLAC__metadata_iterator_get_block(iterator.get());
    if (read->type != FLAC__MetadataType(block.type))
        return nullptr;
    return Object(FLAC__metadata_object_clone(read));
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
           std::any_of(flacBlocks.begin(), flacBlocks.end(), [](const FlacBlock& block) { return block.held; });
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

    // The comments, then the other blocks after them, in order.
    if (const std::optional<uint32_t> mask = statedChannelMask(*this)) {
        char text[sizeof ChannelMaskText + 8];
        std::snprintf(text, sizeof text, ChannelMaskText, unsigned(*mask));
        appendComment(*comments, FlacChannelMaskName + std::string(text));
    }
    for (const FlacField& field : flacFields)
        if (!field.comment.empty())
            appendComment(*comments, field.vorbisComment(charset));
    for (const FlacBlock& held : flacBlocks) {
        if (!held.held)
            continue;
        if (Object block = objectOf(held)) {
            if (!FLAC__metadata_iterator_insert_block_after(iterator.get(), block.get()))
                return additionFailure("no memory");
            block.release();
        }
    }

    // The new metadata, written by libFLAC into memory from a file that
    // ends at the frames; then the frames moved up to make room for it.
    // Nothing grew where libFLAC took no comment and read no block.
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
