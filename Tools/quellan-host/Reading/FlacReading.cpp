#include "Reading/FlacReading.h"

#include "Reading/AudioFormat.h"
#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"
#include "System/StopSignals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

const char* const FlacLengthUnstated = "its header does not state how many frames it holds";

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
    info.sampleRate = sampleFields >> 44;
    info.channels = (sampleFields >> 41 & 0x7) + 1;
    info.bitsPerSample = (sampleFields >> 36 & 0x1F) + 1;
    info.totalSamples = sampleFields & MostFlacTotal;
    // Nothing after the STREAMINFO changes its format: a stream that the
    // host does not render is let go before its frames are copied.
    if (const std::optional<std::string> unrendered =
            unrenderedFormat(int64_t(info.channels), int64_t(info.sampleRate)))
        throw HeaderError(*unrendered);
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

// A frame's parts (see the header's layout): a header of 16 bytes at most,
// a subframe's head of 1 byte and a count of wasted bits of up to 32 bits,
// zero bits to a whole byte and the CRC-16.
constexpr uint64_t FrameHeadBytes = 16;
static_assert(std::tuple_size_v<decltype(FlacMetadata::firstHeader)> == FrameHeadBytes);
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
// which may pass a total stated too small (libFLAC decodes that frame
// and reads as far as the total). The bound is twice the most bytes of all
// that: a stream whose stated least block size is too large, or whose
// coding passes verbatim, still has all its frames read, and a tail after
// them is copied no further than twice the samples' bytes. A total of
// 2^36 samples of 8 channels of 32 bits keeps it below 2^45.
int64_t mostStreamBytes(const StreamInfo& info)
{
    // A file's total left unstated is bounded as the largest, its frames
    // counted (AudioFileReader).
    const uint64_t total = info.totalSamples ? info.totalSamples : MostFlacTotal;
    const uint64_t leastBlock = std::max<uint64_t>(info.leastBlockSamples, 1);
    const uint64_t frames = (total + leastBlock - 1) / leastBlock;
    return int64_t(2 * mostBytes(info, frames, total + mostBlockSamples(info)));
}

// What bytes begin as: a whole header, or a frame that decodes (its CRC-16
// right); a header or frame that the bytes end inside (cut short); a whole
// header whose bytes after it are no frame (a frame's of another kind, or
// one's that runs past the most it can take); or neither.
enum class Reach { Whole, Cut, NoFrame, None };

// A frame's header (see the header's layout).
struct FrameHeader {
    bool numberedBySample = false;
    uint64_t number = 0;
    uint64_t blockSamples = 0;
    unsigned rateCode = 0;
    uint64_t codedRate = 0; // in Hz, of a code other than 0
    unsigned sampleSizeCode = 0;
    unsigned channelCode = 0;
    uint64_t channels = 0;
    int64_t bytes = 0; // of a whole header

    // Whether a later frame's header could be of the same stream as this:
    // numbered alike, of the same rate, bits and channels, whether its codes
    // state them or leave them to the STREAMINFO (libFLAC decodes either).
    bool sameStreamAs(const FrameHeader& first, const StreamInfo& info) const
    {
        return numberedBySample == first.numberedBySample && sampleRate(info) == first.sampleRate(info) &&
               sampleBits(info) == first.sampleBits(info) && channels == first.channels;
    }
    // Its rate: the code's, or for 0 the STREAMINFO's.
    uint64_t sampleRate(const StreamInfo& info) const { return rateCode ? codedRate : info.sampleRate; }
    // The stream's sample this frame's first is: every block of a stream
    // numbered by index but the last is of the first's size.
    uint64_t firstSample(const FrameHeader& first) const
    {
        return numberedBySample ? number : number * first.blockSamples;
    }
    // Its samples' bits: the code's, or for 0 the STREAMINFO's.
    uint64_t sampleBits(const StreamInfo& info) const
    {
        static const uint64_t CodedBits[] = {0, 8, 12, 0, 16, 20, 24, 32};
        return sampleSizeCode ? CodedBits[sampleSizeCode] : info.bitsPerSample;
    }
    // Whether the channel is the side channel of stereo decorrelation,
    // whose samples take a bit more: the second of left and side or of mid
    // and side, the first of side and right.
    bool isSide(uint64_t channel) const
    {
        constexpr unsigned LeftSide = 8, SideRight = 9, MidSide = 10;
        return (channel == 1 && (channelCode == LeftSide || channelCode == MidSide)) ||
               (channel == 0 && channelCode == SideRight);
    }
};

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

uint16_t crc16(const unsigned char* bytes, int64_t count)
{
    static const std::array<uint16_t, 256> Table = [] {
        std::array<uint16_t, 256> table {};
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned crc = byte << 8;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1) & 0xFFFF;
            table[byte] = uint16_t(crc);
        }
        return table;
    }();
    unsigned crc = 0;
    for (int64_t i = 0; i < count; ++i)
        crc = ((crc << 8) ^ Table[(crc >> 8) ^ bytes[i]]) & 0xFFFF;
    return uint16_t(crc);
}

struct HeaderAt {
    Reach reach = Reach::None;
    FrameHeader header;
};

// The header of a frame that begins the `held` bytes.
HeaderAt frameHeaderAt(const unsigned char* bytes, int64_t held)
{
    const HeaderAt none;
    const HeaderAt cut {Reach::Cut, {}};
    if (held <= 0 || bytes[0] != 0xFF)
        return none;
    if (held == 1)
        return cut;
    if ((bytes[1] & 0xFE) != 0xF8)
        return none;
    if (held == 2)
        return cut;
    HeaderAt at;
    FrameHeader& header = at.header;
    const unsigned blockCode = bytes[2] >> 4;
    header.rateCode = bytes[2] & 0xF;
    if (blockCode == 0 || header.rateCode == 15)
        return none;
    if (held == 3)
        return cut;
    header.numberedBySample = bytes[1] & 1;
    header.channelCode = bytes[3] >> 4;
    header.sampleSizeCode = bytes[3] >> 1 & 7;
    if (header.channelCode > 10 || header.sampleSizeCode == 3 || (bytes[3] & 1))
        return none;
    header.channels = header.channelCode < 8 ? header.channelCode + 1 : 2;
    constexpr int64_t CodesBytes = 4;
    if (held == CodesBytes)
        return cut;
    // The number's first byte has as many leading 1 bits as the number has
    // bytes (none for 1 byte), each byte after it 10 and 6 bits.
    int64_t offset = CodesBytes;
    int numberBytes = 0;
    while (numberBytes < 8 && ((bytes[offset] << numberBytes) & 0x80))
        ++numberBytes;
    if (numberBytes == 1 || numberBytes > (header.numberedBySample ? 7 : 6))
        return none;
    header.number = bytes[offset] & (0x7F >> numberBytes);
    const int64_t numberEnd = offset + std::max(numberBytes, 1);
    for (++offset; offset < numberEnd; ++offset) {
        if (offset == held)
            return cut;
        if ((bytes[offset] & 0xC0) != 0x80)
            return none;
        header.number = header.number << 6 | (bytes[offset] & 0x3F);
    }
    const int blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    const int rateBytes = header.rateCode == 12 ? 1 : header.rateCode == 13 || header.rateCode == 14 ? 2 : 0;
    if (held <= offset + blockBytes + rateBytes)
        return cut;
    if (blockBytes)
        header.blockSamples = readBigEndian(bytes + offset, blockBytes) + 1;
    else
        header.blockSamples = blockCode == 1 ? 192 : blockCode <= 5 ? 576u << (blockCode - 2) : 256u << (blockCode - 8);
    offset += blockBytes;
    // Codes 1 to 11 name rates; 12 states kHz, 13 Hz and 14 tens of Hz.
    static const uint64_t NamedRates[] = {0,     88200, 176400, 192000, 8000,  16000,
                                          22050, 24000, 32000,  44100,  48000, 96000};
    const uint64_t rateUnit = header.rateCode == 12 ? 1000 : header.rateCode == 14 ? 10 : 1;
    header.codedRate = rateBytes ? readBigEndian(bytes + offset, rateBytes) * rateUnit : NamedRates[header.rateCode];
    offset += rateBytes;
    if (bytes[offset] != crc8(bytes, offset))
        return none;
    header.bytes = offset + 1;
    at.reach = Reach::Whole;
    return at;
}

// The bits of a frame's bytes, read the highest of each byte first. A read
// past the bytes reads 0 bits and marks the reading as having run out.
class FrameBits {
public:
    FrameBits(const unsigned char* bytes, int64_t count, int64_t fromByte)
        : bytes_(bytes), endBit_(uint64_t(count) * 8), bit_(uint64_t(fromByte) * 8)
    {
    }

    // The next `count` bits (at most 32) as a number.
    uint32_t read(int count)
    {
        if (uint64_t(count) > endBit_ - bit_) {
            runOut();
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit_)
            value = value << 1 | (bytes_[bit_ >> 3] >> (7 - (bit_ & 7)) & 1);
        return value;
    }
    void skip(uint64_t count)
    {
        if (count > endBit_ - bit_)
            runOut();
        else
            bit_ += count;
    }
    // The 0 bits before the next 1 bit, which is read too: a byte of 0 bits
    // at a time.
    uint64_t unary()
    {
        uint64_t zeros = 0;
        while (bit_ < endBit_) {
            const unsigned shift = bit_ & 7;
            const unsigned rest = (unsigned(bytes_[bit_ >> 3]) << shift) & 0xFF;
            if (rest == 0) {
                zeros += 8 - shift;
                bit_ += 8 - shift;
                continue;
            }
            const unsigned leading = unsigned(__builtin_clz(rest)) - 24;
            bit_ += leading + 1;
            return zeros + leading;
        }
        runOut();
        return zeros;
    }
    void alignToByte() { skip((8 - (bit_ & 7)) & 7); }
    int64_t byte() const { return int64_t(bit_ >> 3); }
    bool ranOut() const { return ranOut_; }

private:
    void runOut()
    {
        bit_ = endBit_;
        ranOut_ = true;
    }

    const unsigned char* bytes_;
    uint64_t endBit_;
    uint64_t bit_;
    bool ranOut_ = false;
};

// A residual of the block's samples less the `order` warm-up ones; false
// where its coding or partitions are none that FLAC defines (a partition
// order that does not divide the block into partitions of whole samples,
// the first of them holding at least the warm-up).
bool readResidual(FrameBits& bits, uint64_t blockSamples, uint64_t order)
{
    constexpr unsigned ReservedCoding = 2;
    const unsigned coding = bits.read(2);
    if (coding >= ReservedCoding)
        return false;
    const int parameterBits = coding == 0 ? 4 : 5;
    const uint32_t escape = (1u << parameterBits) - 1;
    const unsigned partitionOrder = bits.read(4);
    const uint64_t partitionSamples = blockSamples >> partitionOrder;
    if (partitionSamples << partitionOrder != blockSamples || partitionSamples < order)
        return false;
    for (uint64_t partition = 0; partition < (uint64_t(1) << partitionOrder) && !bits.ranOut(); ++partition) {
        const uint64_t samples = partitionSamples - (partition == 0 ? order : 0);
        const uint32_t parameter = bits.read(parameterBits);
        if (parameter == escape) {
            bits.skip(bits.read(5) * samples);
            continue;
        }
        for (uint64_t sample = 0; sample < samples && !bits.ranOut(); ++sample) {
            bits.unary();
            bits.skip(parameter);
        }
    }
    return true;
}

// A subframe of the block's samples of `sampleBits` bits; false where its
// type is reserved, or its coding is none that FLAC defines.
bool readSubframe(FrameBits& bits, uint64_t blockSamples, uint64_t sampleBits)
{
    constexpr unsigned Constant = 0, Verbatim = 1, FirstFixed = 8, LastFixed = 12, FirstLinear = 32;
    constexpr uint32_t InvalidPrecision = 15;
    constexpr int ShiftBits = 5;
    if (bits.read(1) != 0)
        return false;
    const unsigned type = bits.read(6);
    if (bits.read(1)) {
        const uint64_t wasted = bits.unary() + 1;
        if (wasted >= sampleBits)
            return false;
        sampleBits -= wasted;
    }
    if (type == Constant || type == Verbatim) {
        bits.skip(sampleBits * (type == Constant ? 1 : blockSamples));
        return true;
    }
    if (type >= FirstFixed && type <= LastFixed) {
        const uint64_t order = type - FirstFixed;
        bits.skip(order * sampleBits);
        return readResidual(bits, blockSamples, order);
    }
    if (type < FirstLinear)
        return false;
    const uint64_t order = type - FirstLinear + 1;
    bits.skip(order * sampleBits);
    const uint32_t precision = bits.read(4);
    if (precision == InvalidPrecision)
        return false;
    bits.skip(ShiftBits + order * (precision + 1));
    return readResidual(bits, blockSamples, order);
}

struct Frame {
    Reach reach = Reach::None;
    FrameHeader header;
    int64_t bytes = 0; // of a whole frame
};

// The frame that begins the `held` bytes.
Frame frameAt(const unsigned char* bytes, int64_t held, const StreamInfo& info)
{
    const HeaderAt head = frameHeaderAt(bytes, held);
    Frame frame {head.reach, head.header, 0};
    if (head.reach != Reach::Whole)
        return frame;
    const FrameHeader& header = head.header;
    const uint64_t sampleBits = header.sampleBits(info);
    FrameBits bits(bytes, held, header.bytes);
    bool defined = true;
    for (uint64_t channel = 0; channel < header.channels && defined && !bits.ranOut(); ++channel)
        defined = readSubframe(bits, header.blockSamples, sampleBits + header.isSide(channel));
    bits.alignToByte();
    const int64_t crcAt = bits.byte();
    // Bits read past the bytes read as 0: what a subframe then seems to be
    // says nothing.
    frame.reach = Reach::Cut;
    if (bits.ranOut() || held - crcAt < int64_t(FrameCrcBytes))
        return frame;
    frame.reach = Reach::NoFrame;
    if (!defined || crc16(bytes, crcAt) != readBigEndian(bytes + crcAt, int(FrameCrcBytes)))
        return frame;
    frame.reach = Reach::Whole;
    frame.bytes = crcAt + int64_t(FrameCrcBytes);
    return frame;
}

// The most bytes a frame of the block's samples takes: twice as many as
// verbatim samples do, as the stream's frames are bounded.
int64_t mostFrameBytes(const StreamInfo& info, const FrameHeader& header)
{
    StreamInfo frameInfo = info;
    frameInfo.bitsPerSample = std::max(info.bitsPerSample, header.sampleBits(info));
    return int64_t(2 * mostBytes(frameInfo, 1, header.blockSamples));
}

// The bytes of a frame read first: its header and the head of its first
// subframe, and as many again.
constexpr int64_t FirstReadBytes = 64;

// The frame at `at` in the file, its bytes read into `bytes` as far as its
// reading reaches them: FirstReadBytes first, then four times as many bytes
// at a time while its reading runs on past those read, up to the most it
// can take (one that runs past that is no frame). A header that is no
// frame's costs the bytes read before that shows, whatever block size it
// states: one followed by another header (whose first bit no subframe has)
// costs the first read. The file is taken to end at `endAt`.
Frame frameIn(BufferedFile& file, int64_t at, const StreamInfo& info, std::vector<unsigned char>& bytes,
              int64_t endAt = INT64_MAX)
{
    const auto readHere = [&](int64_t count) {
        return readUpTo(file, at, bytes.data(), std::min(count, endAt - at));
    };
    bytes.resize(FrameHeadBytes);
    const HeaderAt head = frameHeaderAt(bytes.data(), readHere(FrameHeadBytes));
    if (head.reach != Reach::Whole)
        return {head.reach, head.header, 0};
    const int64_t most = mostFrameBytes(info, head.header);
    for (int64_t reach = std::min(FirstReadBytes, most);; reach = std::min(4 * reach, most)) {
        bytes.resize(size_t(reach));
        const int64_t held = readHere(reach);
        Frame frame = frameAt(bytes.data(), held, info);
        // Cut short where the file ends inside it.
        if (frame.reach != Reach::Cut || held < reach)
            return frame;
        if (reach == most) {
            frame.reach = Reach::NoFrame;
            return frame;
        }
    }
}

// The header of the stream's first frame, of the STREAMINFO's channels.
std::optional<FrameHeader> firstFrameHeader(const FlacMetadata& metadata)
{
    const HeaderAt first = frameHeaderAt(metadata.firstHeader.data(), metadata.firstHeaderBytes);
    if (first.reach != Reach::Whole || first.header.channels != metadata.streamInfo.channels)
        return std::nullopt;
    return first.header;
}

} // namespace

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
            metadata.blocks.push_back({type, at + BlockHeadBytes, at + BlockHeadBytes + length});
        }
        at += BlockHeadBytes + length;
        if (head[0] & LastBlockFlag)
            break;
    }
    if (!file.holds(at))
        throw endsInHeader(file);
    metadata.start = start;
    metadata.frames = at;
    // A stream's copy is not read past its bound for it.
    if (at + int64_t(FrameHeadBytes) <= file.bound())
        metadata.firstHeaderBytes = readUpTo(file, at, metadata.firstHeader.data(), FrameHeadBytes);
    // The frames follow: the STREAMINFO, no longer the header's bound, says
    // how far the stream is read.
    metadata.end = at + mostStreamBytes(metadata.streamInfo);
    return metadata;
}

AfterFrames afterFrames(BufferedFile& file, const FlacMetadata& metadata, int64_t end, uint64_t endSample)
{
    const StreamInfo& info = metadata.streamInfo;
    const std::optional<FrameHeader> first = firstFrameHeader(metadata);
    if (!first)
        return AfterFrames::Nothing;
    // The first frame of the stream that decodes from `end` on, numbered
    // at or past the frames' end: a stray or forged frame after a cut. The
    // bytes are scanned a block at a time (and the bytes of a header or
    // frame past it); a candidate's header and first subframe are read
    // before the rest of its frame, and a stop ends the scan at any
    // candidate: a tail of forged headers is passed over at the pace of its
    // bytes.
    constexpr int64_t ScanBytes = 64 * 1024;
    std::vector<unsigned char> scanned(static_cast<size_t>(ScanBytes + FirstReadBytes));
    std::vector<unsigned char> frameBytes;
    // No read asks past the file's end, which would read the file again.
    const int64_t fileEnd = file.length();
    if (fileEnd < end)
        return AfterFrames::Nothing;
    int64_t stray = fileEnd;
    for (int64_t from = end; stray == fileEnd && from < fileEnd;) {
        throwIfStopped();
        const int64_t read = readUpTo(file, from, scanned.data(), std::min(ScanBytes + FirstReadBytes, fileEnd - from));
        const int64_t held = std::min(read, ScanBytes);
        for (int64_t at = 0; at < held; ++at) {
            if (scanned[size_t(at)] != 0xFF)
                continue;
            const HeaderAt header = frameHeaderAt(&scanned[size_t(at)], read - at);
            if (header.reach != Reach::Whole || !header.header.sameStreamAs(*first, info) ||
                header.header.firstSample(*first) < endSample)
                continue;
            throwIfStopped();
            Reach begun = frameAt(&scanned[size_t(at)], std::min(read - at, FirstReadBytes), info).reach;
            if (begun == Reach::Cut)
                begun = frameIn(file, from + at, info, frameBytes, fileEnd).reach;
            if (begun == Reach::Whole) {
                stray = from + at;
                break;
            }
        }
        if (read <= ScanBytes)
            break;
        from += held;
    }
    // What begins at the end, as far as the stray frame: a frame's header
    // followed by bytes that are no frame may hold a header of the stream
    // whose frame the file ends inside (a recorder's end after a cut), as
    // far as the bytes of the frame begun at the end reach.
    const Frame next = frameIn(file, end, info, frameBytes, stray);
    if (next.reach == Reach::Cut)
        return AfterFrames::CutFrame;
    if (next.reach != Reach::NoFrame)
        return AfterFrames::Nothing;
    const int64_t cutReach = std::min(stray, end + mostFrameBytes(info, next.header));
    std::vector<unsigned char> begun(size_t(cutReach - end));
    const int64_t held = readUpTo(file, end, begun.data(), int64_t(begun.size()));
    for (int64_t at = 1; at < held; ++at) {
        if (begun[size_t(at)] != 0xFF)
            continue;
        const HeaderAt candidate = frameHeaderAt(&begun[size_t(at)], held - at);
        if (candidate.reach == Reach::Whole && candidate.header.sameStreamAs(*first, info) &&
            frameIn(file, end + at, info, frameBytes, stray).reach == Reach::Cut)
            return AfterFrames::CutFrame;
    }
    return AfterFrames::NoFrame;
}

std::optional<uint64_t> lastFrameEnd(BufferedFile& file, const FlacMetadata& metadata)
{
    const StreamInfo& info = metadata.streamInfo;
    const std::optional<FrameHeader> first = firstFrameHeader(metadata);
    const int64_t end = file.length();
    if (!first || end <= metadata.frames)
        return std::nullopt;
    // The last frame begins within the most bytes that a frame of the
    // largest block takes. The candidate headers there are tried from the
    // end back, each first by the CRC-16 that a frame of it ending the file
    // has, and MostCandidates at most (a frame's bytes hold one by chance
    // once in millions): bytes made of headers cost as many passes at most.
    constexpr int MostCandidates = 16;
    FrameHeader largest = *first;
    largest.blockSamples = mostBlockSamples(info);
    const int64_t from = std::max(metadata.frames, end - mostFrameBytes(info, largest));
    std::vector<unsigned char> tail(size_t(end - from));
    const auto held = int64_t(tail.size());
    if (!readAt(file, from, tail.data(), held))
        return std::nullopt;
    const int64_t crcAt = held - int64_t(FrameCrcBytes);
    const uint64_t lastCrc = crcAt >= 0 ? readBigEndian(&tail[size_t(crcAt)], int(FrameCrcBytes)) : 0;
    int candidates = 0;
    for (int64_t at = crcAt - 1; at >= 0 && candidates < MostCandidates; --at) {
        const unsigned char* bytes = &tail[size_t(at)];
        if (*bytes != 0xFF)
            continue;
        const HeaderAt head = frameHeaderAt(bytes, held - at);
        if (head.reach != Reach::Whole || !head.header.sameStreamAs(*first, info))
            continue;
        ++candidates;
        if (crc16(bytes, crcAt - at) != lastCrc)
            continue;
        const Frame frame = frameAt(bytes, held - at, info);
        if (frame.reach == Reach::Whole && frame.bytes == held - at)
            return frame.header.firstSample(*first) + frame.header.blockSamples;
    }
    return std::nullopt;
}

} // namespace tul::host
