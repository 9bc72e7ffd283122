#include "Reading/ChunkWalk.h"

#include "Reading/BufferedFile.h"
#include "System/Wording.h"

#include <cstdio>

namespace tul::host {

namespace {

const unsigned char Wave64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                      0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

struct FormHead {
    const char* tag;
    const char* formType;
    Header header;
};
const FormHead FormHeads[] = {
    {"RIFF", "WAVE", Header::Wave}, {"RIFX", "WAVE", Header::Rifx}, {"RF64", "WAVE", Header::Rf64},
    {"FORM", "AIFF", Header::Aiff}, {"FORM", "AIFC", Header::Aiff},
};
// The tags that begin a form of these containers, whatever its form type
// (RIFF holds AVI and WebP too), and ID3v1's tag: the last 128 bytes of a
// file, "TAG" and a title first.
const char* const FormTags[] = {"RIFF", "RIFX", "RF64", "FORM"};
constexpr int64_t Id3v1Bytes = 128;
constexpr size_t Id3v1TagBytes = 3;

// Whether the `held` bytes of `head` agree with the `count` bytes expected
// at `at`, as far as they go.
bool agrees(const unsigned char* head, int64_t held, int64_t at, const void* expected, int64_t count)
{
    return std::memcmp(head + at, expected, size_t(std::clamp<int64_t>(held - at, 0, count))) == 0;
}

// The header that `held` bytes (at most those of Wave64's GUID) begin.
Header headerOf(const unsigned char* head, int64_t held)
{
    if (held < TagBytes)
        return Header::None;
    if (agrees(head, held, 0, Wave64Riff, sizeof Wave64Riff))
        return held < int64_t(sizeof Wave64Riff) ? Header::Cut : Header::Wave64;
    constexpr int64_t FormTypeOffset = FormHeadBytes - TagBytes;
    for (const FormHead& form : FormHeads)
        if (agrees(head, held, 0, form.tag, TagBytes) && agrees(head, held, FormTypeOffset, form.formType, TagBytes))
            return held < FormHeadBytes ? Header::Cut : form.header;
    return Header::None;
}

} // namespace

std::string inputEnds(const BufferedFile& file) { return file.isStream() ? "the stream ends" : "the file ends"; }

HeaderError endsInHeader(const BufferedFile& file) { return HeaderError(inputEnds(file) + " inside its header"); }

std::string endsBeforeSamples(const BufferedFile& file)
{
    return inputEnds(file) + " before the samples its header announces";
}

bool readAt(BufferedFile& file, int64_t offset, unsigned char* to, int64_t bytes)
{
    return file.seek(offset, SEEK_SET) == offset && file.read(to, bytes) == bytes;
}

int64_t readUpTo(BufferedFile& file, int64_t offset, unsigned char* to, int64_t bytes)
{
    return file.seek(offset, SEEK_SET) == offset ? file.read(to, bytes) : 0;
}

Header headerAt(BufferedFile& file, int64_t offset)
{
    unsigned char head[sizeof Wave64Riff];
    return headerOf(head, readUpTo(file, offset, head, sizeof head));
}

bool isWriterId(const std::string& id)
{
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

bool isForeignHead(BufferedFile& file, const Chunk& chunk, int64_t formEnd)
{
    const std::string id(reinterpret_cast<const char*>(chunk.id), TagBytes);
    if (isOneOf(id, FormTags) || headerOf(chunk.id, chunk.idBytes) == Header::Wave64)
        return true;
    if (id.compare(0, Id3v1TagBytes, "TAG") != 0)
        return false;
    // A stream's length is known once its copy reaches its end: asked last.
    const int64_t length = file.length();
    return chunk.head == (chunk.head < formEnd && formEnd < length ? formEnd : length) - Id3v1Bytes;
}

std::optional<Chunk> ChunkWalk::next()
{
    if (last_)
        next_ = paddedEnd(*last_);
    last_.reset();
    // A head past a stream's bound is read from a stream that goes on past
    // it, and fails for the bound. A stream that ends within a block of the
    // last head read (a chunk's size, not the stream, passes the bound) ends
    // inside its header there, as the same bytes in a file do; a longer
    // look would copy what the bound is there to spare.
    const int headBytes = layout_.idBytes + layout_.sizeBytes;
    if (next_ > INT64_MAX - headBytes ||
        (file_.isStream() && next_ + headBytes > file_.bound() &&
         !file_.holds(std::min(file_.bound(), lastHeadEnd_ + int64_t(BufferedFile::BlockBytes)))))
        return std::nullopt;
    std::optional<Chunk> chunk = at(next_);
    if (!chunk)
        return std::nullopt;
    lastHeadEnd_ = chunk->body;
    if (++count_ > MaxChunks)
        throw HeaderError("its header has more than " + std::to_string(MaxChunks) + " chunks before its samples");
    if (layout_.sizeCountsHead) {
        if (chunk->size < uint64_t(headBytes))
            throw HeaderError("its chunk at byte " + std::to_string(chunk->head) + " states " +
                              countText(chunk->size, "byte") + ", fewer than the " + std::to_string(headBytes) +
                              " of its own head");
        chunk->size -= uint64_t(headBytes);
    }
    followChunk(*chunk);
    return chunk;
}

std::optional<Chunk> ChunkWalk::at(int64_t offset) const
{
    const int headBytes = layout_.idBytes + layout_.sizeBytes;
    unsigned char head[Wave64ChunkHeadBytes];
    if (offset > INT64_MAX - headBytes || !readAt(file_, offset, head, headBytes))
        return std::nullopt;
    Chunk chunk {};
    chunk.idBytes = layout_.idBytes;
    std::memcpy(chunk.id, head, size_t(layout_.idBytes));
    chunk.head = offset;
    chunk.body = offset + headBytes;
    chunk.size = readUnsigned(head + layout_.idBytes, layout_.sizeBytes, layout_.order);
    return chunk;
}
void ChunkWalk::resize(Chunk& chunk, uint64_t size)
{
    chunk.size = size;
    followChunk(chunk);
}

HeaderField ChunkWalk::paddedSize(const Chunk& chunk) const
{
    return {chunk.head + layout_.idBytes, layout_.sizeBytes, chunk.size + 1, layout_.order};
}

int64_t ChunkWalk::paddedEnd(const Chunk& chunk) const
{
    const int64_t end = chunk.end();
    if (end > INT64_MAX - layout_.align)
        return INT64_MAX;
    // Padded from its own head, as writers pad a chunk by its size: one that
    // follows a chunk whose pad byte was left out starts at an odd offset.
    const int64_t padded = chunk.head + (end - chunk.head + layout_.align - 1) / layout_.align * layout_.align;
    const int64_t headBytes = layout_.idBytes + layout_.sizeBytes;
    const bool looked = padded > end && layout_.idBytes == TagBytes &&
                        !(file_.isStream() && padded > file_.bound() - headBytes);
    return looked && !writersChunkAt(padded) && writersChunkAt(end) ? end : padded;
}

bool ChunkWalk::writersChunkAt(int64_t offset) const
{
    const std::optional<Chunk> chunk = at(offset);
    return chunk && isWriterId(std::string(reinterpret_cast<const char*>(chunk->id), TagBytes));
}

} // namespace tul::host
