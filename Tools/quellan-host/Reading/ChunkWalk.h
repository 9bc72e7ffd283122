// The chunks of a WAV, RIFX, RF64, Wave64 or AIFF file, met in order from
// the first, and the kind of header a file begins: what the header's own
// reading (HeaderReading) and the reading of its lists (ListChunks) walk.
// The layouts are described in WaveHeader.h, Wave64Header.h and
// AiffHeader.h.

#pragma once

#include "Reading/ByteOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace tul::host {

class BufferedFile;

// A header the host refuses; what() says why, for "cannot read NAME: ...".
class HeaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a line says that the input is cut short: "the file ends", or "the
// stream ends" for the copy of a stream.
std::string inputEnds(const BufferedFile& file);
// A header cut short, in those words.
HeaderError endsInHeader(const BufferedFile& file);
// Samples cut short, in those words: "the file ends before the samples its
// header announces".
std::string endsBeforeSamples(const BufferedFile& file);

// A header of more chunks before its samples is no header that a writer
// made: every writer puts a handful.
constexpr int MaxChunks = 1000;
constexpr int64_t FormHeadBytes = 12;        // "RIFF", "RF64" or "FORM", size, form type
constexpr int64_t TagBytes = 4;              // the form's tag; the form type follows its size
constexpr int64_t Wave64HeadBytes = 40;      // "riff" GUID, size, "wave" GUID
constexpr int64_t Wave64ChunkHeadBytes = 24; // GUID and size

// The bytes at an offset; false when the file ends before them.
bool readAt(BufferedFile& file, int64_t offset, unsigned char* to, int64_t bytes);
// As many of the bytes at an offset as the file holds.
int64_t readUpTo(BufferedFile& file, int64_t offset, unsigned char* to, int64_t bytes);

// The kinds of header the host reads, told by the first 12 bytes (16 of
// Wave64); Cut for bytes that end before they tell it, having begun as one.
enum class Header { None, Cut, Wave, Rifx, Rf64, Wave64, Aiff };

// The kind of header the bytes at `offset` begin.
Header headerAt(BufferedFile& file, int64_t offset);

// A field of the header as libsndfile is shown it.
struct HeaderField {
    int64_t offset;
    int bytes;
    uint64_t value;
    ByteOrder order = ByteOrder::Little;
};

// How a container lays out its chunks.
struct ChunkLayout {
    int64_t first;       // where the first chunk starts
    int idBytes;         // 4, or a Wave64 GUID's 16
    int sizeBytes;       // 4 or 8
    ByteOrder order;     // of sizes and fields: big in AIFF and RIFX
    bool sizeCountsHead; // Wave64: the size counts the ID and itself
    int64_t align;       // a chunk, from its head, is padded to a multiple of this
};

inline constexpr ChunkLayout WaveChunks = {FormHeadBytes, 4, 4, ByteOrder::Little, false, 2};
inline constexpr ChunkLayout RifxChunks = {FormHeadBytes, 4, 4, ByteOrder::Big, false, 2};
inline constexpr ChunkLayout Wave64Chunks = {Wave64HeadBytes, 16, 8, ByteOrder::Little, true, 8};
inline constexpr ChunkLayout AiffChunks = {FormHeadBytes, 4, 4, ByteOrder::Big, false, 2};

// A chunk as the walk meets it; its body may pass the end of the file.
struct Chunk {
    unsigned char id[16];
    int idBytes;
    int64_t head;  // where it starts
    int64_t body;  // where its body starts
    uint64_t size; // its body's bytes, as stated
    bool is(const void* tag) const { return std::memcmp(id, tag, size_t(idBytes)) == 0; }
    template <size_t Count> bool isOneOf(const char* const (&tags)[Count]) const
    {
        return std::any_of(tags, tags + Count, [this](const char* tag) { return is(tag); });
    }
    // Where its body ends, or one past any file's end.
    int64_t end() const { return size > uint64_t(INT64_MAX - body) ? INT64_MAX : body + int64_t(size); }
};

// Whether an ID is four printable characters, as writers name their chunks
// and entries.
bool isWriterId(const std::string& id);
// Whether an ID is one of `ids`.
template <size_t Count> bool isOneOf(const std::string& id, const char* const (&ids)[Count])
{
    return std::any_of(ids, ids + Count, [&id](const char* other) { return id == other; });
}

// Whether the head of a chunk that the walk meets after the samples is the
// start of bytes that are no chunk of the form, whose bytes only happen to
// read as a chunk's head: another file appended to the form (its RIFF,
// RIFX, RF64, FORM or Wave64 riff head), or an ID3v1 tag ("TAG" first). A
// writer that appends them may count them in the form's stated size (a
// tagger that fixes it) or not: a tag is the last 128 bytes of the form
// that ends at `formEnd`, of a chunk inside it, or else of the file.
bool isForeignHead(BufferedFile& file, const Chunk& chunk, int64_t formEnd);

// The chunks of a file in order, from the first.
class ChunkWalk {
public:
    ChunkWalk(BufferedFile& file, const ChunkLayout& layout) : file_(file), layout_(layout), next_(layout.first) {}

    // The next chunk; none when the file ends before its head does. Throws
    // past MaxChunks, and for a Wave64 size smaller than the chunk's head.
    std::optional<Chunk> next();
    // The head of a chunk at `offset`, as the walk would meet it there (a
    // Wave64 size counting the head), without moving on; none when the file
    // ends before it does.
    std::optional<Chunk> at(int64_t offset) const;
    // Takes the chunk's body as `size` bytes, whatever its head states: the
    // next chunk follows them.
    void resize(Chunk& chunk, uint64_t size);
    // The chunk's size as libsndfile is to be shown it: counting its pad
    // byte.
    HeaderField paddedSize(const Chunk& chunk) const;
    // Where the next chunk starts: where the chunk's body ends, padded from
    // the chunk's head (a chunk right after one whose pad byte was left out
    // starts at an odd offset, and its own pad byte follows an odd body); or
    // right after an odd body whose pad byte a writer left out, where a
    // chunk of a writer's ID (isWriterId) stands there and none after the
    // pad byte (of 4-byte IDs; a stream's bytes past its bound are not
    // looked at).
    int64_t paddedEnd(const Chunk& chunk) const;

private:
    // The walk goes on after the chunk, from where the next one starts,
    // found once it is asked for: a stream is copied no further before.
    void followChunk(const Chunk& chunk) { last_ = chunk; }
    bool writersChunkAt(int64_t offset) const;

    BufferedFile& file_;
    const ChunkLayout& layout_;
    int64_t next_;
    std::optional<Chunk> last_; // the chunk the walk goes on after
    int64_t lastHeadEnd_ = 0; // where the last head read ends
    int count_ = 0;
};

} // namespace tul::host
