#include "ForeignStart.h"

#include "BufferedFile.h"
#include "ByteOrder.h"
#include "ChunkWalk.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tul::host {

const char* const FlacLengthUnstated = "its header does not state how many frames it holds";

namespace {

// An ID3v2 tag, which MP3 and FLAC writers put before the stream: "ID3", a
// version, a revision and flags, then its size after these 10 bytes in 4
// bytes of 7 bits each, the highest first. A version 4 tag whose flags have
// 0x10 set ends in a footer of 10 bytes more, which the size does not count.
constexpr int64_t Id3HeadBytes = 10;
constexpr int64_t Id3VersionOffset = 3;
constexpr int64_t Id3FlagsOffset = 5;
constexpr int64_t Id3SizeOffset = 6;
constexpr unsigned char Id3FooterFlag = 0x10;
constexpr int64_t Id3FooterBytes = 10;

// What follows ID3v2 tags (see ForeignStart); none after more than
// MostId3Tags of them.
std::optional<int64_t> afterId3Tags(BufferedFile& file)
{
    int64_t at = 0;
    unsigned char head[Id3HeadBytes];
    for (int tags = 0; readAt(file, at, head, Id3HeadBytes) && std::memcmp(head, "ID3", 3) == 0 &&
                       head[Id3VersionOffset] >= 2 && head[Id3VersionOffset] <= 4;
         ++tags) {
        if (tags == MostId3Tags)
            return std::nullopt;
        int64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 7 | (head[Id3SizeOffset + i] & 0x7F);
        const bool footer = head[Id3VersionOffset] == 4 && (head[Id3FlagsOffset] & Id3FooterFlag);
        at += Id3HeadBytes + size + (footer ? Id3FooterBytes : 0);
    }
    return at;
}

// Whether the bytes begin as MPEG audio: a frame's 11 bits of sync, or an
// ID3 tag (which MP3 files put first).
bool beginsAsMpeg(BufferedFile& file, int64_t offset)
{
    unsigned char head[3];
    return readAt(file, offset, head, sizeof head) &&
           ((head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) || std::memcmp(head, "ID3", 3) == 0);
}

// The layer of the MPEG audio frame at `offset`, from the 2 bits after its
// sync and version (3 for layer I, 2 for II, 1 for III); 0 for none, or
// for the 0 of a frame of no layer (AAC's).
int mpegLayerAt(BufferedFile& file, int64_t offset)
{
    unsigned char head[2];
    if (!readAt(file, offset, head, sizeof head) || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0)
        return 0;
    const int layerBits = head[1] >> 1 & 3;
    return layerBits ? 4 - layerBits : 0;
}

// A FLAC stream: "fLaC", then metadata blocks, each a head of 4 bytes (the
// top bit flags the last block, the 7 bits under it are its type, then a
// u24be length) and that many bytes; then the frames. The first block is
// the STREAMINFO (type 0, 34 bytes): u16be least and most block size (in
// samples), u24be least and most frame size (in bytes), then 20 bits of
// rate, 3 of channels - 1, 5 of bits per sample - 1 and 36 of the total of
// samples (0 where the writer did not know it), and an MD5 of 16 bytes.
constexpr int64_t FlacTagBytes = 4;
constexpr int64_t BlockHeadBytes = 4;
constexpr unsigned char LastBlockFlag = 0x80;
constexpr unsigned char StreamInfoType = 0;
constexpr int64_t StreamInfoBytes = 34;
constexpr int64_t SampleFieldsOffset = 10;

struct StreamInfo {
    uint64_t leastBlockSamples = 0;
    uint64_t channels = 0;
    uint64_t bitsPerSample = 0;
    uint64_t totalSamples = 0;
};

StreamInfo readStreamInfo(const unsigned char* fields)
{
    const uint64_t sampleFields = readBigEndian64(fields + SampleFieldsOffset);
    StreamInfo info;
    info.leastBlockSamples = readBigEndian(fields, 2);
    info.channels = (sampleFields >> 41 & 0x7) + 1;
    info.bitsPerSample = (sampleFields >> 36 & 0x1F) + 1;
    info.totalSamples = sampleFields & 0xFFFFFFFFF;
    return info;
}

// A frame: a header of 16 bytes at most (its sync and codes, a coded frame
// or sample number of up to 7 bytes, a block size and a rate of up to 2
// bytes each, a CRC-8), a subframe for each channel, zero bits to a whole
// byte, and a CRC-16. A subframe is a head of 1 byte and a count of wasted
// bits of up to 32 bits, then its samples.
constexpr uint64_t FrameHeadBytes = 16;
constexpr uint64_t FrameCrcBytes = 2;
constexpr uint64_t FramePaddingBytes = 1;
constexpr uint64_t SubframeHeadBytes = 1 + 4;

// The most bytes that the frames of a stream take by its STREAMINFO. An
// encoder writes a subframe's samples verbatim where a coding of them
// would take more: at their bits each, one more in the side channel of
// stereo decorrelation (every channel is counted so here). Every frame but
// the last holds at least the least block size (at least 1 sample), which
// bounds the frames' count. The bound is twice all that: a stream whose
// stated least block size is too large, or whose coding passes verbatim,
// still has all its frames read, and a tail after them is copied no
// further than twice the samples' bytes. A total of 2^36 samples of 8
// channels of 32 bits keeps it below 2^44.
int64_t mostFrameBytes(const StreamInfo& info)
{
    const uint64_t blockSamples = std::max<uint64_t>(info.leastBlockSamples, 1);
    const uint64_t frames = (info.totalSamples + blockSamples - 1) / blockSamples;
    const uint64_t frameBytes =
        FrameHeadBytes + FrameCrcBytes + FramePaddingBytes + info.channels * SubframeHeadBytes;
    const uint64_t sampleBytes = (info.totalSamples * info.channels * (info.bitsPerSample + 1) + 7) / 8;
    return int64_t(2 * (frames * frameBytes + sampleBytes));
}

} // namespace

ForeignStart foreignStart(BufferedFile& file)
{
    const std::optional<int64_t> afterTags = afterId3Tags(file);
    if (!afterTags)
        return {ForeignStart::TooManyTags};
    const int64_t start = *afterTags;
    unsigned char flac[FlacTagBytes];
    if (readAt(file, start, flac, sizeof flac) && std::memcmp(flac, "fLaC", sizeof flac) == 0)
        return {ForeignStart::Flac, Container::Wav, 0, start};
    switch (headerAt(file, start)) {
    case Header::Wave:
    case Header::Rifx:
        return {ForeignStart::HeaderAfterTags, Container::Wav};
    case Header::Rf64:
        return {ForeignStart::HeaderAfterTags, Container::Rf64};
    case Header::Wave64:
        return {ForeignStart::HeaderAfterTags, Container::W64};
    case Header::Aiff:
        return {ForeignStart::HeaderAfterTags, Container::Aiff};
    case Header::None:
    case Header::Cut:
        break;
    }
    if (beginsAsMpeg(file, 0) || beginsAsMpeg(file, start))
        return {ForeignStart::Mpeg, Container::Wav, mpegLayerAt(file, start)};
    return {ForeignStart::Other};
}

int64_t readFlacMetadata(BufferedFile& file, int64_t start)
{
    const int64_t first = start + FlacTagBytes;
    StreamInfo info;
    int64_t at = first;
    for (bool last = false; !last;) {
        unsigned char head[BlockHeadBytes];
        if (!readAt(file, at, head, BlockHeadBytes))
            throw endsInHeader(file);
        last = head[0] & LastBlockFlag;
        const auto length = int64_t(readBigEndian(head + 1, 3));
        if (at == first) {
            unsigned char fields[StreamInfoBytes];
            if ((head[0] & ~LastBlockFlag) != StreamInfoType || length < StreamInfoBytes)
                throw HeaderError(FlacLengthUnstated);
            if (!readAt(file, at + BlockHeadBytes, fields, StreamInfoBytes))
                throw endsInHeader(file);
            info = readStreamInfo(fields);
            if (info.totalSamples == 0)
                throw HeaderError(FlacLengthUnstated);
        }
        at += BlockHeadBytes + length;
    }
    if (!file.holds(at))
        throw endsInHeader(file);
    return at + mostFrameBytes(info);
}

} // namespace tul::host
