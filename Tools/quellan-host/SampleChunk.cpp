#include "SampleChunk.h"

#include "BufferedFile.h"

#include <cstdio>
#include <cstring>

namespace tul::host {

namespace {

// A header of more chunks before its samples is taken for no header: every
// writer puts a handful.
constexpr int MaxChunks = 1000;
constexpr int64_t ChunkHeadBytes = 8;  // WAV, RF64, AIFF: ID and size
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

uint64_t littleEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

uint32_t bigEndian32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// A size as the signed count of a file's bytes: one past any file's length
// stays past it.
int64_t fileBytes(uint64_t size) { return size > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(size); }

// WAV and RF64: the chunks after "RIFF" or "RF64", up to "data".
std::optional<SampleChunk> findWaveSamples(BufferedFile& file, bool rf64)
{
    std::optional<uint64_t> largeDataSize; // RF64's ds64
    int64_t largeDataSizeField = -1;
    uint32_t blockAlign = 0;
    int64_t at = RiffHeadBytes;
    for (int chunk = 0; chunk < MaxChunks; ++chunk) {
        unsigned char head[ChunkHeadBytes];
        if (!readAt(file, at, head, ChunkHeadBytes))
            return std::nullopt;
        const uint32_t size = uint32_t(littleEndian(head + 4, 4));
        const int64_t body = at + ChunkHeadBytes;
        if (std::memcmp(head, "ds64", 4) == 0) {
            unsigned char sizes[16];
            if (!readAt(file, body, sizes, sizeof sizes))
                return std::nullopt;
            largeDataSize = littleEndian(sizes + 8, 8);
            largeDataSizeField = body + 8;
        } else if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char align[2];
            if (!readAt(file, body + BlockAlignOffset, align, sizeof align))
                return std::nullopt;
            blockAlign = uint32_t(littleEndian(align, 2));
        } else if (std::memcmp(head, "data", 4) == 0) {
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
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// Wave64: the GUID chunks after the "riff" and "wave" GUIDs.
std::optional<SampleChunk> findWave64Samples(BufferedFile& file)
{
    int64_t at = WaveHeadBytes;
    for (int chunk = 0; chunk < MaxChunks; ++chunk) {
        unsigned char head[GuidChunkHeadBytes];
        if (!readAt(file, at, head, GuidChunkHeadBytes))
            return std::nullopt;
        const uint64_t size = littleEndian(head + 16, 8);
        if (size < uint64_t(GuidChunkHeadBytes) || size > uint64_t(INT64_MAX - at))
            return std::nullopt;
        if (std::memcmp(head, Wave64Data, sizeof Wave64Data) == 0)
            return SampleChunk {at + GuidChunkHeadBytes, int64_t(size) - GuidChunkHeadBytes};
        at += (int64_t(size) + 7) / 8 * 8;
    }
    return std::nullopt;
}

// AIFF and AIFF-C: the chunks after "FORM", up to "SSND".
std::optional<SampleChunk> findAiffSamples(BufferedFile& file)
{
    int64_t at = RiffHeadBytes;
    for (int chunk = 0; chunk < MaxChunks; ++chunk) {
        unsigned char head[ChunkHeadBytes];
        if (!readAt(file, at, head, ChunkHeadBytes))
            return std::nullopt;
        const uint32_t size = bigEndian32(head + 4);
        const int64_t body = at + ChunkHeadBytes;
        if (std::memcmp(head, "SSND", 4) == 0) {
            unsigned char sound[SoundHeadBytes];
            if (!readAt(file, body, sound, SoundHeadBytes))
                return std::nullopt;
            const int64_t offset = bigEndian32(sound);
            const int64_t bytes = int64_t(size) - SoundHeadBytes - offset;
            return SampleChunk {body + SoundHeadBytes + offset, bytes > 0 ? bytes : 0};
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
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
