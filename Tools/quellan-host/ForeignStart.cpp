#include "ForeignStart.h"

#include "BufferedFile.h"
#include "ByteOrder.h"
#include "ChunkWalk.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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
// Types 1 to 6 are the other blocks FLAC defines, 7 to 126 are reserved,
// and 127 is invalid (a head of 0xFF would begin as a frame's sync does).
constexpr int64_t FlacTagBytes = 4;
constexpr int64_t BlockHeadBytes = 4;
constexpr unsigned char LastBlockFlag = 0x80;
constexpr unsigned char StreamInfoType = 0;
constexpr unsigned char LastDefinedType = 6;
constexpr unsigned char InvalidType = 127;
constexpr int64_t StreamInfoBytes = 34;
constexpr int64_t MostBlockOffset = 2;
constexpr int64_t SampleFieldsOffset = 10;
constexpr int64_t TotalFieldOffset = SampleFieldsOffset + 3; // its last 5 bytes

// The STREAMINFO block whose head is at `at`, of `type` and `length`.
FlacMetadata readStreamInfo(BufferedFile& file, int64_t at, unsigned char type, int64_t length)
{
    if (type != StreamInfoType || length < StreamInfoBytes)
        throw HeaderError(FlacLengthUnstated);
    unsigned char fields[StreamInfoBytes];
    if (!readAt(file, at + BlockHeadBytes, fields, StreamInfoBytes))
        throw endsInHeader(file);
    const uint64_t sampleFields = readBigEndian64(fields + SampleFieldsOffset);
    FlacMetadata metadata;
    StreamInfo& info = metadata.streamInfo;
    info.leastBlockSamples = readBigEndian(fields, 2);
    info.mostBlockSamples = readBigEndian(fields + MostBlockOffset, 2);
    info.channels = (sampleFields >> 41 & 0x7) + 1;
    info.bitsPerSample = (sampleFields >> 36 & 0x1F) + 1;
    info.totalSamples = sampleFields & MostFlacTotal;
    metadata.totalField.offset = at + BlockHeadBytes + TotalFieldOffset;
    metadata.totalField.value = readBigEndian(fields + TotalFieldOffset, 5);
    // A stream is read as it arrives: its frames cannot be counted before.
    if (info.totalSamples == 0 && file.isStream())
        throw HeaderError(FlacLengthUnstated);
    return metadata;
}

// Refuses a block after the first of a type that no writer puts there.
void checkBlockType(unsigned char type, int64_t at)
{
    const std::string block = "its metadata block at byte " + std::to_string(at);
    if (type == StreamInfoType)
        throw HeaderError(block + " is a second STREAMINFO");
    if (type == InvalidType)
        throw HeaderError(block + " is of type 127, which FLAC rules out");
    if (type > LastDefinedType)
        throw HeaderError(block + " is of type " + std::to_string(type) + ", which FLAC reserves");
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

// The most bytes that `frames` frames of `samples` samples in all take. An
// encoder writes a subframe's samples verbatim where a coding of them would
// take more: at their bits each, one more in the side channel of stereo
// decorrelation (every channel is counted so here).
uint64_t mostBytes(const StreamInfo& info, uint64_t frames, uint64_t samples)
{
    const uint64_t frameBytes =
        FrameHeadBytes + FrameCrcBytes + FramePaddingBytes + info.channels * SubframeHeadBytes;
    return frames * frameBytes + (samples * info.channels * (info.bitsPerSample + 1) + 7) / 8;
}

// The most samples a block holds by the STREAMINFO: at least 1, and at
// least the least block size.
uint64_t mostBlockSamples(const StreamInfo& info)
{
    return std::max({info.mostBlockSamples, info.leastBlockSamples, uint64_t(1)});
}

// The most bytes that the frames of a stream take by its STREAMINFO. Every
// frame but the last holds at least the least block size (at least 1
// sample), which bounds the frames' count; the last holds at most a block,
// which may pass a total stated too small (libsndfile decodes that frame
// and reads as far as the total). The bound is twice the most bytes of all
// that: a stream whose stated least block size is too large, or whose
// coding passes verbatim, still has all its frames read, and a tail after
// them is copied no further than twice the samples' bytes. A total of
// 2^36 samples of 8 channels of 32 bits keeps it below 2^45.
int64_t mostFrameBytes(const StreamInfo& info)
{
    // A file's total left unstated is bounded as the largest, its frames
    // counted (AudioFileReader).
    const uint64_t total = info.totalSamples ? info.totalSamples : MostFlacTotal;
    const uint64_t leastBlock = std::max<uint64_t>(info.leastBlockSamples, 1);
    const uint64_t frames = (total + leastBlock - 1) / leastBlock;
    return int64_t(2 * mostBytes(info, frames, total + mostBlockSamples(info)));
}

// A frame's header, after the sync (14 bits of 1s but the last, and a
// reserved 0 bit: 0xFFF8 as 15 bits): a bit set where the frame is numbered
// by its first sample (its stream's blocks vary in size) rather than by its
// index; 4 bits of block size code and 4 of rate code; 4 of channel
// assignment, 3 of sample size code and a reserved 0 bit; the number, coded
// as UTF-8 codes a character (1 to 6 bytes, 7 of a sample number); the
// block size less 1 in 1 or 2 bytes where its code is 6 or 7, and the rate
// in 1 byte where its code is 12 or in 2 where it is 13 or 14; then a CRC-8
// (polynomial 0x07) of the bytes before it. A rate code of 15, a channel
// assignment above 10, a sample size code of 3 and a block size code of 0
// are none that a writer puts.
struct FrameHeader {
    bool numberedBySample = false;
    uint64_t number = 0;
    uint64_t blockSamples = 0;
    unsigned rateCode = 0;
    unsigned sampleSizeCode = 0;
    uint64_t channels = 0;

    // Whether a later frame's header could be of the same stream as this.
    bool sameStreamAs(const FrameHeader& first) const
    {
        return numberedBySample == first.numberedBySample && rateCode == first.rateCode &&
               sampleSizeCode == first.sampleSizeCode && channels == first.channels;
    }
};

uint8_t crc8(const unsigned char* bytes, int64_t count)
{
    unsigned crc = 0;
    for (int64_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1) & 0xFF;
    }
    return uint8_t(crc);
}

// The header of a frame that begins the `held` bytes, if one does.
std::optional<FrameHeader> frameHeaderOf(const unsigned char* bytes, int64_t held)
{
    constexpr int64_t CodesBytes = 4;
    if (held <= CodesBytes || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8 || (bytes[3] & 1))
        return std::nullopt;
    FrameHeader header;
    header.numberedBySample = bytes[1] & 1;
    const unsigned blockCode = bytes[2] >> 4;
    const unsigned channelCode = bytes[3] >> 4;
    header.rateCode = bytes[2] & 0xF;
    header.sampleSizeCode = bytes[3] >> 1 & 7;
    if (blockCode == 0 || header.rateCode == 15 || channelCode > 10 || header.sampleSizeCode == 3)
        return std::nullopt;
    header.channels = channelCode < 8 ? channelCode + 1 : 2;
    // The number's first byte has as many leading 1 bits as the number has
    // bytes (none for 1 byte), each byte after it 10 and 6 bits.
    int64_t at = CodesBytes;
    int numberBytes = 0;
    while (numberBytes < 8 && ((bytes[at] << numberBytes) & 0x80))
        ++numberBytes;
    if (numberBytes == 1 || numberBytes > (header.numberedBySample ? 7 : 6))
        return std::nullopt;
    header.number = bytes[at] & (0x7F >> numberBytes);
    const int64_t numberEnd = at + std::max(numberBytes, 1);
    if (held < numberEnd)
        return std::nullopt;
    for (++at; at < numberEnd; ++at) {
        if ((bytes[at] & 0xC0) != 0x80)
            return std::nullopt;
        header.number = header.number << 6 | (bytes[at] & 0x3F);
    }
    const int blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    const int rateBytes = header.rateCode == 12 ? 1 : header.rateCode == 13 || header.rateCode == 14 ? 2 : 0;
    if (held <= at + blockBytes + rateBytes)
        return std::nullopt;
    if (blockBytes)
        header.blockSamples = readBigEndian(bytes + at, blockBytes) + 1;
    else
        header.blockSamples = blockCode == 1 ? 192 : blockCode <= 5 ? 576u << (blockCode - 2) : 256u << (blockCode - 8);
    at += blockBytes + rateBytes;
    if (bytes[at] != crc8(bytes, at))
        return std::nullopt;
    return header;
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

FlacMetadata readFlacMetadata(BufferedFile& file, int64_t start)
{
    const int64_t first = start + FlacTagBytes;
    FlacMetadata metadata;
    int64_t at = first;
    for (int blocks = 1;; ++blocks) {
        unsigned char head[BlockHeadBytes];
        if (!readAt(file, at, head, BlockHeadBytes))
            throw endsInHeader(file);
        // Bytes that are no metadata may read as a run of blocks of 4 bytes
        // each, across gigabytes: no writer puts more than a handful.
        if (blocks > MaxChunks)
            throw HeaderError("its header has more than " + std::to_string(MaxChunks) +
                              " metadata blocks before its frames");
        const unsigned char type = head[0] & ~LastBlockFlag;
        const auto length = int64_t(readBigEndian(head + 1, 3));
        if (at == first)
            metadata = readStreamInfo(file, at, type, length);
        else
            checkBlockType(type, at);
        at += BlockHeadBytes + length;
        if (head[0] & LastBlockFlag)
            break;
    }
    if (!file.holds(at))
        throw endsInHeader(file);
    metadata.start = start;
    metadata.frames = at;
    const StreamInfo& info = metadata.streamInfo;
    // The frames follow: the STREAMINFO, no longer the header's bound, says
    // how far the stream is read.
    metadata.end = at + mostFrameBytes(info);
    return metadata;
}

std::optional<uint64_t> samplesByLastFrame(BufferedFile& file, const FlacMetadata& metadata)
{
    unsigned char firstBytes[FrameHeadBytes];
    const std::optional<FrameHeader> first =
        frameHeaderOf(firstBytes, readUpTo(file, metadata.frames, firstBytes, FrameHeadBytes));
    const int64_t end = file.length();
    if (!first || first->channels != metadata.streamInfo.channels || end < metadata.frames)
        return std::nullopt;
    // The last frame and as many bytes again after it (an ID3v1 tag that a
    // tagger appended); a sync pattern in a frame's samples passes the
    // header's checks by chance once in thousands.
    const auto searched = int64_t(2 * mostBytes(metadata.streamInfo, 1, mostBlockSamples(metadata.streamInfo)));
    const int64_t from = std::max(metadata.frames, end - searched);
    std::vector<unsigned char> tail(size_t(end - from));
    const int64_t held = readUpTo(file, from, tail.data(), int64_t(tail.size()));
    for (int64_t at = held - 1; at >= 0; --at) {
        const std::optional<FrameHeader> last = frameHeaderOf(tail.data() + at, held - at);
        if (!last || !last->sameStreamAs(*first))
            continue;
        // Every block of a stream numbered by index but the last is of the
        // first's size.
        return (last->numberedBySample ? last->number : last->number * first->blockSamples) + last->blockSamples;
    }
    return std::nullopt;
}

} // namespace tul::host
