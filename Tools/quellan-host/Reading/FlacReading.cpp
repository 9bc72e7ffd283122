#include "Reading/FlacReading.h"

#include "Reading/AudioFormat.h"
#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"
#include "System/StopSignals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

namespace {

// The metadata (see the header's layout).
constexpr int64_t FlacTagBytes = 4;
constexpr int64_t BlockHeadBytes = 4;
constexpr unsigned char LastBlockFlag = 0x80;
constexpr unsigned char StreamInfoType = 0;
constexpr unsigned char LastDefinedType = 6;
constexpr unsigned char InvalidType = 127;
constexpr int64_t StreamInfoBytes = 34;
constexpr int64_t MostBlockOffset = 2;
constexpr int64_t SampleFieldsOffset = 10;

// The refusal of a stream whose first metadata block, at `at`, of `type`
// and `length`, is no STREAMINFO that states the stream's format: one too
// short, or one of another type, before a STREAMINFO (which FLAC puts
// first) or in a stream of none.
HeaderError noStreamInfo(BufferedFile& file, int64_t at, unsigned char type, int64_t length)
{
    if (type == StreamInfoType)
        return HeaderError("its STREAMINFO states " + std::to_string(length) + " bytes, fewer than the " +
                           std::to_string(StreamInfoBytes) + " it takes");
    const std::string first = "a metadata block of type " + std::to_string(type);
    for (int blocks = 0; blocks < MaxChunks; ++blocks) {
        unsigned char head[BlockHeadBytes];
        if (!readAt(file, at, head, BlockHeadBytes))
            break;
        if ((head[0] & ~LastBlockFlag) == StreamInfoType)
            return HeaderError("its STREAMINFO, which states the stream's format, comes after " + first +
                               ", where FLAC puts it first");
        if (head[0] & LastBlockFlag)
            break;
        at += BlockHeadBytes + int64_t(readBigEndian(head + 1, 3));
    }
    return HeaderError("it has no STREAMINFO, the metadata block that states the stream's format (its first is " +
                       first + ")");
}

// The STREAMINFO block whose head is at `at`, of `type` and `length`.
FlacMetadata readStreamInfo(BufferedFile& file, int64_t at, unsigned char type, int64_t length)
{
    if (type != StreamInfoType || length < StreamInfoBytes)
        throw noStreamInfo(file, at, type, length);
    unsigned char fields[StreamInfoBytes];
    if (!readAt(file, at + BlockHeadBytes, fields, StreamInfoBytes))
        throw endsInHeader(file);
    const uint64_t sampleFields = readBigEndian64(fields + SampleFieldsOffset);
    FlacMetadata metadata;
    StreamInfo& info = metadata.streamInfo;
    info.leastBlockSamples = readBigEndian(fields, 2);
    info.mostBlockSamples = readBigEndian(fields + MostBlockOffset, 2);
    info.sampleRate = sampleFields >> 44;
    info.channels = (sampleFields >> 41 & 0x7) + 1;
    info.bitsPerSample = (sampleFields >> 36 & 0x1F) + 1;
    info.totalSamples = sampleFields & MostFlacTotal;
    // Nothing after the STREAMINFO changes its format: a stream that the
    // host does not render is let go before its frames are copied.
    if (const std::optional<std::string> unrendered =
            unrenderedFormat(int64_t(info.channels), int64_t(info.sampleRate)))
        throw HeaderError(*unrendered);
    // libsndfile reads depths of 8, 16 and 24 bits: it is shown the next of
    // those (the bits field straddles the STREAMINFO's bytes 12 and 13), and
    // the reader takes the depth from here.
    constexpr uint64_t Depths[] = {8, 16, 24};
    const uint64_t shownBits = *std::lower_bound(std::begin(Depths), std::end(Depths) - 1, info.bitsPerSample);
    if (shownBits != info.bitsPerSample) {
        constexpr int64_t BitsFieldOffset = SampleFieldsOffset + 2;
        const uint64_t field = readBigEndian(fields + BitsFieldOffset, 2);
        const uint64_t shown = (field & ~uint64_t(0x1F0)) | (shownBits - 1) << 4;
        metadata.shownFields.push_back({at + BlockHeadBytes + BitsFieldOffset, 2, shown, ByteOrder::Big});
    }
    return metadata;
}

// Refuses a block after the first of a type that no writer puts there: a
// second STREAMINFO, or the type that FLAC rules out.
void checkBlockType(unsigned char type, int64_t at)
{
    const std::string block = "its metadata block at byte " + std::to_string(at);
    if (type == StreamInfoType)
        throw HeaderError(block + " is a second STREAMINFO");
    if (type == InvalidType)
        throw HeaderError(block + " is of type 127, which FLAC rules out");
}

// A PICTURE's fields between its description and its data's length: its
// width, height, colour depth and count of indexed colours.
constexpr uint64_t PictureSizeBytes = 4 * 4;
constexpr uint64_t ApplicationIdBytes = 4;

// Whether the fields of an APPLICATION, CUESHEET or PICTURE block fill it
// exactly as their lengths and counts say, as libFLAC's decoding of the
// block asks, and whether a VORBIS_COMMENT block holds its vendor string,
// its count and each comment it counts (bytes after them are passed over,
// as libFLAC passes them): reads those lengths and counts alone, a few
// bytes each, as the block holds them.
bool fieldsFill(BufferedFile& file, const FlacMetadata::Block& block)
{
    int64_t at = block.body;
    const auto skip = [&](uint64_t bytes) {
        if (bytes > uint64_t(block.end - at))
            return false;
        at += int64_t(bytes);
        return true;
    };
    // A u8 count or a u32 length, read where the block holds it.
    const auto number = [&](int bytes, uint64_t& value, ByteOrder order = ByteOrder::Big) {
        unsigned char field[4];
        if (block.end - at < bytes || !readAt(file, at, field, bytes))
            return false;
        value = readUnsigned(field, bytes, order);
        at += bytes;
        return true;
    };
    uint64_t count = 0;
    switch (block.type) {
    case FlacApplicationType:
        return skip(ApplicationIdBytes);
    case FlacVorbisCommentType:
        // Its vendor string and count of comments, then each comment: a
        // u32le length and its bytes. A count past what the block holds
        // stops at the first comment that it does not hold.
        if (!number(4, count, ByteOrder::Little) || !skip(count) || !number(4, count, ByteOrder::Little))
            return false;
        for (uint64_t comment = 0; comment < count; ++comment) {
            uint64_t bytes = 0;
            if (!number(4, bytes, ByteOrder::Little) || !skip(bytes))
                return false;
        }
        return true;
    case FlacCueSheetType:
        if (!skip(FlacCueSheetHeadBytes) || !number(1, count))
            return false;
        for (uint64_t track = 0; track < count; ++track) {
            uint64_t indexPoints = 0;
            if (!skip(FlacCueTrackHeadBytes) || !number(1, indexPoints) || !skip(indexPoints * FlacCueIndexBytes))
                return false;
        }
        return at == block.end;
    case FlacPictureType:
        // Its type, its MIME type's and description's lengths and bytes,
        // its sizes, its data's length and bytes.
        return skip(4) && number(4, count) && skip(count) && number(4, count) && skip(count) &&
               skip(PictureSizeBytes) && number(4, count) && skip(count) && at == block.end;
    default:
        return true;
    }
}

// A frame's parts: a header of 16 bytes at most, and the CRC-16 at its end.
constexpr int64_t FrameHeadBytes = MostFlacFrameHeaderBytes;
constexpr int64_t FrameCrcBytes = 2;

// The most bytes that a frame of `blockSamples` samples takes by the
// STREAMINFO, twice mostFlacFrameBytes', as the stream's frames are bounded
// below.
int64_t mostFrameBytes(const StreamInfo& info, uint64_t blockSamples)
{
    return 2 * mostFlacFrameBytes(info.format(), blockSamples);
}

// The most samples a block holds by the STREAMINFO: at least 1, and at
// least the least block size.
uint64_t mostBlockSamples(const StreamInfo& info)
{
    return std::max({info.mostBlockSamples, info.leastBlockSamples, uint64_t(1)});
}

// The most bytes that the frames of a stream take by its STREAMINFO,
// whatever total it states (every frame the stream holds is rendered, a
// total stated too small too): its largest total. Every frame but the last
// holds at least 16 samples, FLAC's least block size, or the least the
// STREAMINFO states where that is fewer (a hint that may be wrong either
// way), which bounds the frames' count; the last holds at most a block.
// The bound is twice the most bytes of all that, at their samples' bits
// each written verbatim. 2^36 samples of 8 channels of 32 bits keep it
// below 2^45.
int64_t mostStreamBytes(const StreamInfo& info)
{
    constexpr uint64_t LeastFlacBlock = 16;
    const uint64_t total = MostFlacTotal;
    const uint64_t leastBlock = std::clamp<uint64_t>(info.leastBlockSamples, 1, LeastFlacBlock);
    const uint64_t frames = (total + leastBlock - 1) / leastBlock;
    return int64_t(frames) * mostFrameBytes(info, 0) + mostFrameBytes(info, total + mostBlockSamples(info));
}

// A table of a byte's CRC at a time: every 0xFF byte of a scan is a
// candidate header whose CRC-8 is checked.
uint8_t crc8(const unsigned char* bytes, int64_t count)
{
    static const std::array<uint8_t, 256> Table = [] {
        std::array<uint8_t, 256> table {};
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned crc = byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1) & 0xFF;
            table[byte] = uint8_t(crc);
        }
        return table;
    }();
    unsigned crc = 0;
    for (int64_t i = 0; i < count; ++i)
        crc = Table[crc ^ bytes[i]];
    return uint8_t(crc);
}

} // namespace

bool FlacMetadata::Block::reserved() const { return type > LastDefinedType; }

std::string FlacMetadata::Block::passedOver() const
{
    if (reserved())
        return "is of type " + std::to_string(type) + ", which FLAC reserves";
    const std::string bytes = std::to_string(end - body) + " bytes";
    if (damaged && type == FlacVorbisCommentType)
        return "is a damaged " + std::string(flacBlockName(type)) + " (its fields pass its " + bytes +
               "; every comment in it is lost)";
    if (damaged)
        return "is a damaged " + std::string(flacBlockName(type)) + " (its fields do not fill its " + bytes + ")";
    return {};
}

bool flacSubframeHead(unsigned char head)
{
    const unsigned type = head >> 1 & 0x3F;
    return (head & 0x80) == 0 && (type <= 1 || (type >= 8 && type <= 12) || type >= 32);
}

const char* flacBlockName(unsigned char type)
{
    switch (type) {
    case FlacApplicationType:
        return "application block";
    case FlacVorbisCommentType:
        return "block of Vorbis comments";
    case FlacCueSheetType:
        return "cue sheet";
    case FlacPictureType:
        return "picture";
    default:
        return "metadata block";
    }
}

bool flacStreamAt(BufferedFile& file, int64_t offset)
{
    unsigned char tag[FlacTagBytes];
    return readAt(file, offset, tag, sizeof tag) && std::memcmp(tag, "fLaC", sizeof tag) == 0;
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
        if (at == first) {
            metadata = readStreamInfo(file, at, type, length);
        } else {
            checkBlockType(type, at);
            FlacMetadata::Block block {type, at + BlockHeadBytes, at + BlockHeadBytes + length};
            block.damaged = !fieldsFill(file, block);
            // libsndfile refuses a block of a reserved type and a damaged
            // one: it is shown padding, which it passes over.
            constexpr unsigned char PaddingType = 1;
            if (!block.passedOver().empty())
                metadata.shownFields.push_back({at, 1, uint64_t((head[0] & LastBlockFlag) | PaddingType)});
            metadata.blocks.push_back(block);
        }
        at += BlockHeadBytes + length;
        if (head[0] & LastBlockFlag)
            break;
    }
    if (!file.holds(at))
        throw endsInHeader(file);
    metadata.start = start;
    metadata.frames = at;
    // The frames follow: the STREAMINFO's format, no longer the header's
    // bound, says how far the stream is read.
    metadata.end = at + mostStreamBytes(metadata.streamInfo);
    return metadata;
}

FlacFormat FlacFrameHeader::formatIn(const StreamInfo& info) const
{
    return {format.channels, format.bitsPerSample ? format.bitsPerSample : uint8_t(info.bitsPerSample),
            format.sampleRate ? format.sampleRate : uint32_t(info.sampleRate)};
}

int64_t mostFlacFrameBytes(const FlacFormat& format, uint64_t blockSamples)
{
    constexpr uint64_t SubframeHeadBytes = 1 + 4;
    constexpr uint64_t LargestSampleBits = 32 + 1;
    const uint64_t sampleBits = std::min<uint64_t>(format.bitsPerSample + 1, LargestSampleBits);
    return int64_t(uint64_t(FrameHeadBytes + FrameCrcBytes + 1) + format.channels * SubframeHeadBytes +
                   (blockSamples * format.channels * sampleBits + 7) / 8);
}

int64_t leastFlacFrameBytes(const FlacFormat& format)
{
    constexpr int64_t LeastHeaderBytes = 6;
    return LeastHeaderBytes + 2 * int64_t(format.channels) + FrameCrcBytes;
}

std::optional<FlacFrameHeader> flacFrameHeader(const unsigned char* bytes, int64_t held)
{
    // The sync and the codes (see the header's layout), then the number.
    constexpr int64_t CodesBytes = 4;
    if (held <= CodesBytes || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8)
        return std::nullopt;
    const unsigned blockCode = bytes[2] >> 4;
    const unsigned rateCode = bytes[2] & 0xF;
    const unsigned channelCode = bytes[3] >> 4;
    const unsigned sampleSizeCode = bytes[3] >> 1 & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sampleSizeCode == 3 || (bytes[3] & 1))
        return std::nullopt;
    FlacFrameHeader header;
    header.numberedBySample = bytes[1] & 1;
    // The number's first byte has as many leading 1 bits as the number has
    // bytes (none for 1 byte), each byte after it 10 and 6 bits.
    int64_t offset = CodesBytes;
    int numberBytes = 0;
    while (numberBytes < 8 && ((bytes[offset] << numberBytes) & 0x80))
        ++numberBytes;
    if (numberBytes == 1 || numberBytes > (header.numberedBySample ? 7 : 6))
        return std::nullopt;
    header.number = bytes[offset] & (0x7F >> numberBytes);
    const int64_t numberEnd = offset + std::max(numberBytes, 1);
    for (++offset; offset < numberEnd; ++offset) {
        if (offset == held || (bytes[offset] & 0xC0) != 0x80)
            return std::nullopt;
        header.number = header.number << 6 | (bytes[offset] & 0x3F);
    }
    // The block size and the rate in the bytes their codes ask, then the
    // CRC-8.
    const int blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    const int rateBytes = rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (held <= offset + blockBytes + rateBytes)
        return std::nullopt;
    if (blockBytes)
        header.blockSamples = readBigEndian(bytes + offset, blockBytes) + 1;
    else
        header.blockSamples = blockCode == 1 ? 192 : blockCode <= 5 ? 576u << (blockCode - 2) : 256u << (blockCode - 8);
    offset += blockBytes;
    // The format: channels apart or as a stereo pair, bits and rate by
    // their codes (0: the STREAMINFO's), a rate of codes 12 to 14 in the
    // header's own bytes (kHz, Hz, tens of Hz).
    constexpr uint64_t CodedBits[] = {0, 8, 12, 0, 16, 20, 24, 32};
    constexpr uint64_t CodedRates[] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    header.format.channels = uint8_t(channelCode < 8 ? channelCode + 1 : 2);
    header.format.bitsPerSample = uint8_t(CodedBits[sampleSizeCode]);
    const uint64_t rateField = rateBytes ? readBigEndian(bytes + offset, rateBytes) : 0;
    header.format.sampleRate = uint32_t(rateCode == 12   ? rateField * 1000
                                        : rateCode == 13 ? rateField
                                        : rateCode == 14 ? rateField * 10
                                                         : CodedRates[rateCode]);
    offset += rateBytes;
    if (bytes[offset] != crc8(bytes, offset))
        return std::nullopt;
    header.bytes = offset + 1;
    return header;
}

FlacStart flacFrameStart(const unsigned char* bytes, int64_t held, bool heldToEnd, FlacFrameHeader& header)
{
    const std::optional<FlacFrameHeader> found = flacFrameHeader(bytes, held);
    if (!found)
        return FlacStart::None;
    header = *found;
    // A header that ends the stream begins a frame that the stream ends
    // inside.
    if (header.bytes < held ? flacSubframeHead(bytes[header.bytes]) : heldToEnd)
        return FlacStart::Frame;
    return FlacStart::Header;
}

FlacFrameSearch findFlacFrame(const std::function<int64_t(int64_t, unsigned char*, int64_t)>& read, int64_t from,
                              int64_t end)
{
    // The bytes are scanned a block at a time, with the bytes of a header
    // and its first subframe's head past it: a block of FirstScanBytes
    // first, as damage is mostly a frame's bytes, then four times as many
    // at a time, up to MostScanBytes, so that the search costs the bytes it
    // passes. A stop ends the search at any block.
    constexpr int64_t FirstScanBytes = 1024;
    constexpr int64_t MostScanBytes = 64 * 1024;
    constexpr int64_t PastBytes = FrameHeadBytes + 1;
    std::vector<unsigned char> scanned;
    FlacFrameSearch search;
    for (int64_t block = from, scanBytes = FirstScanBytes; block < end;
         block += scanBytes, scanBytes = std::min(4 * scanBytes, MostScanBytes)) {
        throwIfStopped();
        scanned.resize(size_t(scanBytes + PastBytes));
        const int64_t held = read(block, scanned.data(), std::min(scanBytes + PastBytes, end - block));
        for (int64_t at = 0; at < std::min(held, scanBytes); ++at) {
            if (scanned[size_t(at)] != 0xFF)
                continue;
            const FlacStart start = flacFrameStart(&scanned[size_t(at)], held - at, block + held == end, search.header);
            search.passedHeaders = search.passedHeaders || start == FlacStart::Header;
            if (start == FlacStart::Frame) {
                search.at = block + at;
                return search;
            }
        }
        if (held < scanBytes)
            break;
    }
    return search;
}

} // namespace tul::host
