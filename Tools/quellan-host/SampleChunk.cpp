#include "SampleChunk.h"

#include "BufferedFile.h"
#include "ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tul::host {

namespace {

// A header of more chunks before its samples is taken for no header: every
// writer puts a handful.
constexpr int MaxChunks = 1000;
constexpr int64_t RiffHeadBytes = 12;  // "RIFF" or "RF64" or "FORM", size, form type
constexpr int64_t GuidChunkHeadBytes = 24; // Wave64: GUID and size
constexpr int64_t WaveHeadBytes = 40;  // Wave64: "riff" GUID, size, "wave" GUID
// The fmt chunk's block align (bytes a frame) lies 12 bytes into its body.
constexpr int64_t BlockAlignOffset = 12;
// An AIFF sample chunk's body starts with its offset and block size.
constexpr int64_t SoundHeadBytes = 8;

// The open lengths (see the header).
constexpr uint32_t OpenSize = 0xFFFFFFFF;
constexpr uint32_t SoxOpenSize = 0x7FFFF000;
constexpr uint64_t OpenSize64 = UINT64_MAX;

const unsigned char Wave64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                      0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const unsigned char Wave64Data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// The bytes at an offset; false when the file ends before them.
bool readAt(BufferedFile& file, int64_t offset, unsigned char* to, int64_t bytes)
{
    return file.seek(offset, SEEK_SET) == offset && file.read(to, bytes) == bytes;
}

// A size as the signed count of a file's bytes: one past any file's length
// stays past it.
int64_t fileBytes(uint64_t size) { return size > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(size); }

// How a container lays out its chunks.
struct ChunkLayout {
    int64_t first;       // where the first chunk starts
    int idBytes;         // 4, or a Wave64 GUID's 16
    int sizeBytes;       // 4 or 8
    bool bigEndian;      // AIFF
    bool sizeCountsHead; // Wave64: the size counts the ID and itself
    int64_t align;       // a chunk is padded to a multiple of this
};

const ChunkLayout WaveChunks = {RiffHeadBytes, 4, 4, false, false, 2};
const ChunkLayout Wave64Chunks = {WaveHeadBytes, 16, 8, false, true, 8};
const ChunkLayout AiffChunks = {RiffHeadBytes, 4, 4, true, false, 2};

// Calls visit(id, body, bodyBytes) on each chunk in turn until it returns
// the sample chunk; none when the file ends first or the chunks are too
// many, or a size is past any file.
template <class Visit>
std::optional<SampleChunk> findInChunks(BufferedFile& file, const ChunkLayout& layout, Visit visit)
{
    int64_t at = layout.first;
    for (int chunk = 0; chunk < MaxChunks; ++chunk) {
        unsigned char head[GuidChunkHeadBytes];
        const int headBytes = layout.idBytes + layout.sizeBytes;
        if (!readAt(file, at, head, headBytes))
            return std::nullopt;
        uint64_t size = layout.bigEndian ? readBigEndian32(head + layout.idBytes)
                                         : readLittleEndian(head + layout.idBytes, layout.sizeBytes);
        if (layout.sizeCountsHead) {
            if (size < uint64_t(headBytes))
                return std::nullopt;
            size -= uint64_t(headBytes);
        }
        const int64_t body = at + headBytes;
        if (size > uint64_t(INT64_MAX - body - layout.align))
            return std::nullopt;
        if (std::optional<SampleChunk> samples = visit(head, body, int64_t(size)))
            return samples;
        at = (body + int64_t(size) + layout.align - 1) / layout.align * layout.align;
    }
    return std::nullopt;
}

// WAV and RF64: the "data" chunk, its size read with the fmt chunk's block
// align and RF64's ds64 chunk before it.
std::optional<SampleChunk> findWaveSamples(BufferedFile& file, bool rf64)
{
    std::optional<uint64_t> largeDataSize;
    int64_t largeDataSizeField = -1;
    uint32_t blockAlign = 0;
    return findInChunks(file, WaveChunks, [&](const unsigned char* id, int64_t body,
                                              int64_t size) -> std::optional<SampleChunk> {
        unsigned char field[8];
        if (std::memcmp(id, "ds64", 4) == 0 && readAt(file, body + 8, field, 8)) {
            largeDataSize = readLittleEndian(field, 8);
            largeDataSizeField = body + 8;
        } else if (std::memcmp(id, "fmt ", 4) == 0 && readAt(file, body + BlockAlignOffset, field, 2)) {
            blockAlign = uint32_t(readLittleEndian(field, 2));
        } else if (std::memcmp(id, "data", 4) == 0) {
            SampleChunk samples;
            samples.offset = body;
            const bool soxOpen = blockAlign != 0 && size == SoxOpenSize - SoxOpenSize % blockAlign;
            if (rf64 && size == OpenSize && largeDataSize) {
                if (*largeDataSize == OpenSize64)
                    samples.openSizeField = largeDataSizeField;
                else
                    samples.bytes = fileBytes(*largeDataSize);
            } else if (rf64 || (size != OpenSize && !soxOpen)) {
                samples.bytes = size;
            }
            return samples;
        }
        return std::nullopt;
    });
}

// Wave64: the chunk of the "data" GUID.
std::optional<SampleChunk> findWave64Samples(BufferedFile& file)
{
    return findInChunks(file, Wave64Chunks, [](const unsigned char* id, int64_t body,
                                                int64_t size) -> std::optional<SampleChunk> {
        if (std::memcmp(id, Wave64Data, sizeof Wave64Data) != 0)
            return std::nullopt;
        return SampleChunk {body, size};
    });
}

// AIFF and AIFF-C: the "SSND" chunk, whose samples start after its offset.
std::optional<SampleChunk> findAiffSamples(BufferedFile& file)
{
    return findInChunks(file, AiffChunks, [&](const unsigned char* id, int64_t body,
                                              int64_t size) -> std::optional<SampleChunk> {
        unsigned char sound[SoundHeadBytes];
        if (std::memcmp(id, "SSND", 4) != 0 || !readAt(file, body, sound, SoundHeadBytes))
            return std::nullopt;
        const int64_t offset = readBigEndian32(sound);
        return SampleChunk {body + SoundHeadBytes + offset, std::max<int64_t>(size - SoundHeadBytes - offset, 0)};
    });
}

} // namespace

std::optional<SampleChunk> findSampleChunk(BufferedFile& file)
{
    unsigned char head[16];
    if (!readAt(file, 0, head, sizeof head))
        return std::nullopt;
    const bool wave = std::memcmp(head + 8, "WAVE", 4) == 0;
    if (std::memcmp(head, "RIFF", 4) == 0 && wave)
        return findWaveSamples(file, false);
    if (std::memcmp(head, "RF64", 4) == 0 && wave)
        return findWaveSamples(file, true);
    if (std::memcmp(head, Wave64Riff, sizeof Wave64Riff) == 0)
        return findWave64Samples(file);
    if (std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 ||
                                              std::memcmp(head + 8, "AIFC", 4) == 0))
        return findAiffSamples(file);
    return std::nullopt;
}

} // namespace tul::host
