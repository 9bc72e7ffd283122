// Audio file headers made byte by byte, for the tests of the host's reading:
// fields, chunks and the containers WAV (and its big-endian RIFX), RF64,
// Wave64 and AIFF; where FLAC frames start, their CRCs, frames forged or
// renumbered, and FLAC streams made by hand.

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace hosttest {

inline std::string littleEndian(uint64_t value, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += char(value >> (8 * i));
    return text;
}

inline std::string bigEndian(uint64_t value, int bytes)
{
    std::string text;
    for (int i = bytes - 1; i >= 0; --i)
        text += char(value >> (8 * i));
    return text;
}

// A WAV or RF64 chunk, or with `big` an AIFF or RIFX one: ID, size (the body's
// unless given), body, and a pad byte after a body of odd length.
inline std::string chunk(const std::string& id, const std::string& body, std::optional<uint64_t> size = std::nullopt,
                         bool big = false)
{
    const uint64_t stated = size.value_or(body.size());
    std::string bytes = id + (big ? bigEndian(stated, 4) : littleEndian(stated, 4)) + body;
    if (body.size() % 2)
        bytes += '\0';
    return bytes;
}

inline std::string aiffChunk(const std::string& id, const std::string& body,
                             std::optional<uint64_t> size = std::nullopt)
{
    return chunk(id, body, size, true);
}

// Wave64's GUIDs: "riff", "wave", "fmt ", "data" and "list".
inline std::string guid(const char* tag, std::initializer_list<int> rest)
{
    std::string bytes = tag;
    for (int byte : rest)
        bytes += char(byte);
    return bytes;
}
inline const std::string Wave64Riff =
    guid("riff", {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00});
inline const std::string Wave64Wave =
    guid("wave", {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const std::string Wave64Format =
    guid("fmt ", {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const std::string Wave64Data =
    guid("data", {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const std::string Wave64List =
    guid("list", {0x2F, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00});

// A Wave64 chunk: its size counts the 24 bytes of GUID and size, and it is
// padded to a multiple of 8.
inline std::string wave64Chunk(const std::string& id, const std::string& body,
                               std::optional<uint64_t> size = std::nullopt)
{
    std::string bytes = id + littleEndian(size.value_or(24 + body.size()), 8) + body;
    bytes.append((8 - bytes.size() % 8) % 8, '\0');
    return bytes;
}

inline std::string wavFile(const std::string& chunks)
{
    return "RIFF" + littleEndian(4 + chunks.size(), 4) + "WAVE" + chunks;
}
inline std::string rifxFile(const std::string& chunks)
{
    return "RIFX" + bigEndian(4 + chunks.size(), 4) + "WAVE" + chunks;
}
inline std::string rf64File(const std::string& chunks)
{
    return "RF64" + littleEndian(0xFFFFFFFF, 4) + "WAVE" + chunks;
}
inline std::string wave64File(const std::string& chunks)
{
    return Wave64Riff + littleEndian(40 + chunks.size(), 8) + Wave64Wave + chunks;
}
// "AIFF", or "AIFC" for AIFF-C.
inline std::string aiffFile(const std::string& chunks, const char* formType = "AIFF")
{
    return "FORM" + bigEndian(4 + chunks.size(), 4) + formType + chunks;
}

// 16-bit mono at 44.1 kHz: the fmt chunk's fields (tag 1, integers).
inline const std::string MonoFormat = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(44100, 4) +
                                      littleEndian(88200, 4) + littleEndian(2, 2) + littleEndian(16, 2);

// RF64's ds64 chunk: the RIFF size (0 as ffmpeg leaves it writing to a
// pipe, unless given), the data size, the frames and an empty table.
inline std::string ds64Chunk(uint64_t dataBytes, uint64_t riffBytes = 0)
{
    return chunk("ds64",
                 littleEndian(riffBytes, 8) + littleEndian(dataBytes, 8) + littleEndian(0, 8) + littleEndian(0, 4));
}

// The fmt chunk's body of the extensible format (tag 0xFFFE): the common
// fields, cbSize 22, the valid bits, the channel mask and the sub-format's
// GUID, its format tag first, then the tail that every sub-format of a
// plain tag shares. With `big`, as sox writes a RIFX's: every field
// big-endian, and the GUID's tag a u16be followed by two zero bytes.
inline std::string extensibleFormat(uint64_t channels, uint64_t rate, uint64_t bits, uint64_t subFormat,
                                    uint64_t channelMask, bool big = false)
{
    const auto field = [big](uint64_t value, int bytes) {
        return big ? bigEndian(value, bytes) : littleEndian(value, bytes);
    };
    const uint64_t blockAlign = channels * ((bits + 7) / 8);
    return field(0xFFFE, 2) + field(channels, 2) + field(rate, 4) + field(rate * blockAlign, 4) + field(blockAlign, 2) +
           field(bits, 2) + field(22, 2) + field(bits, 2) + field(channelMask, 4) +
           (big ? bigEndian(subFormat, 2) + std::string(2, '\0') : littleEndian(subFormat, 4)) +
           littleEndian(0x00100000, 4) + littleEndian(0xAA000080, 4) + littleEndian(0x719B3800, 4);
}

// A sample as a little-endian IEEE float of 4 bytes, or a double of 8.
inline std::string floatSample(double value, int bytes)
{
    const float single = float(value);
    uint64_t bits = 0;
    if (bytes == 4)
        std::memcpy(&bits, &single, 4);
    else
        std::memcpy(&bits, &value, 8);
    return littleEndian(bits, bytes);
}

// An 80-bit extended float, as AIFF holds its rate: sign and exponent
// (biased by 16383), then the mantissa with its integer bit on top.
inline std::string extended(double value)
{
    if (std::isnan(value))
        return bigEndian(0x7FFF, 2) + bigEndian(0xC000000000000000, 8);
    if (std::isinf(value))
        return bigEndian(value < 0 ? 0xFFFF : 0x7FFF, 2) + bigEndian(0x8000000000000000, 8);
    if (value == 0)
        return std::string(10, '\0');
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1)
    return bigEndian((value < 0 ? 0x8000 : 0) | (16383 + exponent - 1), 2) +
           bigEndian(uint64_t(std::ldexp(fraction, 64)), 8);
}

// Where the header of frame `number` (below 128, a number of 1 byte) of a
// FLAC numbered by index starts: its sync, the block size and rate codes
// of its first frame, the channel and sample size codes of its own, and the
// number; npos where there is none.
inline size_t flacFrameAt(const std::string& flac, int number)
{
    const size_t first = flac.find("\xFF\xF8");
    for (size_t at = first; at != std::string::npos && at + 4 < flac.size(); at = flac.find("\xFF\xF8", at + 1))
        if (flac[at + 2] == flac[first + 2] && flac[at + 4] == char(number))
            return at;
    return std::string::npos;
}

// The CRC-8 that ends a FLAC frame's header: polynomial 0x07, from 0, of the
// header's bytes before it.
inline char flacCrc8(const std::string& bytes)
{
    unsigned crc = 0;
    for (const char byte : bytes) {
        crc ^= uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1) & 0xFF;
    }
    return char(crc);
}

// The CRC-16 that ends a FLAC frame: polynomial 0x8005, from 0, of the
// frame's bytes before it.
inline std::string flacCrc16(const std::string& bytes)
{
    unsigned crc = 0;
    for (const char byte : bytes) {
        crc ^= unsigned(uint8_t(byte)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1) & 0xFFFF;
    }
    return bigEndian(crc, 2);
}

// A FLAC frame's number as its header codes it, as UTF-8 codes a character:
// 7 bits in 1 byte, else 1 to 6 bytes of 10 and 6 bits after a first byte
// of as many leading 1 bits as there are bytes (up to 36 bits in 7 bytes).
inline std::string flacNumber(uint64_t number)
{
    if (number < 0x80)
        return std::string(1, char(number));
    int bytes = 2;
    while (bytes < 7 && number >> (5 * bytes + 1))
        ++bytes;
    std::string coded(size_t(bytes), '\0');
    for (int i = bytes - 1; i > 0; --i, number >>= 6)
        coded[size_t(i)] = char(0x80 | (number & 0x3F));
    coded[0] = char((0xFF00 >> bytes & 0xFF) | number);
    return coded;
}

// A FLAC frame's header: its block size less 1 in 2 bytes (block size code
// 7), the rate and sample size codes given, its channels apart, numbered
// `number` (its index, or with `bySample` its first sample), of `samples`
// samples; then the CRC-8.
inline std::string forgedFlacHeader(uint64_t number, bool bySample, uint64_t samples, int channels, int rateCode,
                                    int sampleSizeCode)
{
    const std::string header = std::string("\xFF", 1) + char(bySample ? 0xF9 : 0xF8) + char(0x70 | rateCode) +
                               char((channels - 1) << 4 | sampleSizeCode << 1) + flacNumber(number) +
                               bigEndian(samples - 1, 2);
    return header + flacCrc8(header);
}

// A FLAC frame forged whole: a header (forgedFlacHeader); a constant
// subframe of 0 for each channel (a head byte of 0 and a sample of `bits`
// bits); zero bits to a whole byte, and the CRC-16.
inline std::string forgedFlacFrame(uint64_t number, bool bySample, int samples, int channels, int bits,
                                   int rateCode, int sampleSizeCode)
{
    const std::string frame =
        forgedFlacHeader(number, bySample, uint64_t(samples), channels, rateCode, sampleSizeCode) +
        std::string(size_t((channels * (8 + bits) + 7) / 8), '\0');
    return frame + flacCrc16(frame);
}

// A FLAC numbered by index (fewer than 128 frames, as flacFrameAt finds
// them) renumbered by sample, as a stream of blocks of varying size is:
// each header's blocking bit set and its number the frame's first sample
// (the frames before it of `blockSamples` each), its CRC-8 and the frame's
// CRC-16 made again.
inline std::string flacNumberedBySample(const std::string& flac, uint64_t blockSamples)
{
    size_t at = flacFrameAt(flac, 0);
    std::string renumbered = flac.substr(0, at);
    for (int number = 0; at != std::string::npos; ++number) {
        const size_t next = flacFrameAt(flac, number + 1);
        const std::string frame = flac.substr(at, (next == std::string::npos ? flac.size() : next) - at);
        // After the sync, the codes and the number of 1 byte: the block
        // size and the rate in the bytes their codes ask, then the CRC-8.
        const unsigned blockCode = uint8_t(frame[2]) >> 4;
        const unsigned rateCode = uint8_t(frame[2]) & 0xF;
        const size_t codedBytes = (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0) +
                                  (rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0);
        std::string header = frame.substr(0, 4) + flacNumber(number * blockSamples) + frame.substr(5, codedBytes);
        header[1] = char(0xF9);
        header += flacCrc8(header);
        const std::string body = frame.substr(5 + codedBytes + 1, frame.size() - (5 + codedBytes + 1) - 2);
        renumbered += header + body + flacCrc16(header + body);
        at = next;
    }
    return renumbered;
}

// FLAC streams made by hand, of any shape a test needs: "fLaC" and a
// STREAMINFO flagged last, then frames of verbatim subframes (each
// channel's samples as they are), numbered by index or by first sample, of
// any block size, depth and format. Their samples are a test signal's,
// known exactly.

// The STREAMINFO's fields: u16be least and most block size, u24be least
// and most frame size (0: not known), then 20 bits of rate, 3 of channels
// - 1, 5 of bits - 1 and 36 of the total (0: not stated), and an MD5 of 16
// zero bytes (unset).
struct HandFlacInfo {
    uint64_t leastBlock = 0;
    uint64_t mostBlock = 0;
    uint64_t rate = 48000;
    int channels = 2;
    int bits = 16;
    uint64_t total = 0;
};
inline std::string handFlacHead(const HandFlacInfo& info)
{
    const uint64_t fields =
        info.rate << 44 | uint64_t(info.channels - 1) << 41 | uint64_t(info.bits - 1) << 36 | info.total;
    return std::string("fLaC\x80\0\0\x22", 8) + bigEndian(info.leastBlock, 2) + bigEndian(info.mostBlock, 2) +
           std::string(6, '\0') + bigEndian(fields, 8) + std::string(16, '\0');
}

// Sample `index` of channel `channel` of the test signal at `bits` bits: a
// hash of both, spread over the whole range of the depth.
inline int32_t handFlacSample(int channel, uint64_t index, int bits)
{
    uint64_t hash = (index + 1) * 0x9E3779B97F4A7C15u ^ uint64_t(channel + 1) * 0xBF58476D1CE4E5B9u;
    hash ^= hash >> 31;
    hash *= 0x94D049BB133111EBu;
    hash ^= hash >> 29;
    return int32_t(int64_t(hash >> (64 - bits)) - (int64_t(1) << (bits - 1)));
}

// How a frame states its format: its channels (apart), its samples' bits,
// its rate code (0: the STREAMINFO's rate; 7 is 24000 Hz, 10 48000 Hz) and
// sample size code (0: the STREAMINFO's bits; 1 for 8, 2 for 12, 4 for 16,
// 5 for 20, 6 for 24, 7 for 32), and whether it is numbered by sample.
struct HandFlacFormat {
    int channels = 2;
    int bits = 16;
    int rateCode = 10;
    int sampleSizeCode = 4;
    bool bySample = false;
};

// A frame of the test signal's `samples` samples from `first`, numbered
// `number`: a header (forgedFlacHeader), then for each channel a verbatim
// subframe (a head byte of 2 and the samples at the format's bits), zero
// bits to a whole byte, and the CRC-16.
inline std::string handFlacFrame(const HandFlacFormat& format, uint64_t number, uint64_t first, uint64_t samples)
{
    std::string frame = forgedFlacHeader(number, format.bySample, samples, format.channels, format.rateCode,
                                         format.sampleSizeCode);
    uint64_t held = 0; // bits not yet a whole byte, the first the highest
    int heldBits = 0;
    const auto put = [&](uint64_t value, int bits) {
        for (int bit = bits - 1; bit >= 0; --bit) {
            held = held << 1 | (value >> bit & 1);
            if (++heldBits == 8) {
                frame += char(held);
                held = 0;
                heldBits = 0;
            }
        }
    };
    for (int channel = 0; channel < format.channels; ++channel) {
        put(2, 8);
        for (uint64_t sample = 0; sample < samples; ++sample)
            put(uint64_t(handFlacSample(channel, first + sample, format.bits)), format.bits);
    }
    if (heldBits > 0)
        put(0, 8 - heldBits);
    return frame + flacCrc16(frame);
}

// The frames of the test signal's `samples` samples from `first`, in blocks
// of `block` (the last the rest), numbered on from `firstIndex` (by index)
// or from `first` (by sample).
inline std::vector<std::string> handFlacFrames(const HandFlacFormat& format, uint64_t block, uint64_t first,
                                               uint64_t samples, uint64_t firstIndex = 0)
{
    std::vector<std::string> frames;
    for (uint64_t at = 0; at < samples; at += block) {
        const uint64_t number = format.bySample ? first + at : firstIndex + frames.size();
        frames.push_back(handFlacFrame(format, number, first + at, std::min(block, samples - at)));
    }
    return frames;
}

} // namespace hosttest
