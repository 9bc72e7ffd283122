// A FLAC's frames in any order, read as the host places them: a seeded
// generator of orders built from real encoders' frames, whose record of
// what it did to the clean stream (which frames the file holds, how many
// times and of which stream, which it took out, damaged or numbered anew,
// the bytes of damage) is the oracle of the rule on every case: every frame
// the file holds whole rendered once and whole, frames that follow one
// another in the file at their clean distance, no more silence than the
// gaps the record confirms and the damage could hold. Then the exact layout:
// the placement of the reader's frame map (which frames are confirmed,
// taken, left out, where the render begins and ends, where silence stands
// and how much) worked out here from what the generator knows of each
// file, and the clean stream's samples as libFLAC decodes them. The frames
// are libFLAC's (encoded here at levels 0, 5 and 8 in blocks of 16 to 4608
// samples, mono, stereo and 24-bit 6 channels, over noise with pauses of
// digital silence, or a constant in each block), ffmpeg's, and those of
// encoders of blocks of varying size, numbered by sample under either flag
// (fixtures/flac/README.md). A case sends runs of frames again, moves
// frames and runs of them, shuffles or reverses them, takes runs out (in
// noise and in silence, in the middle and at the end), cuts the stream at
// its start (and damages the header of the frame it begins with), joins a
// second stream after it, puts a frame of another take first or last, a
// frame numbered far ahead after the frames, or numbers one in the middle
// far ahead, puts bytes that are no frame between frames, or damages its
// first or last frame: one of these, two at once, or none. Its STREAMINFO
// states the clean total (or more, or fewer; at least the end of a frame
// numbered far ahead), then none; each file is read in this process from a
// file and from a pipe, and as a render reads it. QUELLAN_FLAC_ORDERS sets
// how many cases run (200), QUELLAN_FLAC_ORDER_SEED the first one's seed
// (1); a failure names its seed, its source and its shapes, and runs alone
// with QUELLAN_FLAC_ORDERS=1.

#include "../../Core/TestFixtures.h"
#include "HeaderBytes.h"
#include "HostTestSupport.h"
#include "Reading/AudioFileReader.h"
#include "Reading/FlacReading.h"
#include "Reading/FlacTimeline.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

using namespace hosttest;

// The suite's sources are compiled in batches: this file's names stay in a
// namespace of their own.
namespace flacorders {

// ----------------------------------------------------------------------------
// Clean streams cut into frames.

// A frame's header, as the test reads it.
struct FrameHeader {
    bool bySample = false;  // the variable-block flag
    uint64_t number = 0;    // its index, or its first sample
    uint64_t blockSize = 0; // 0 for the code that FLAC reserves
    size_t bytes = 0;       // its CRC-8 included
};

// The frame header that begins at `at`: the sync and the flag, the codes,
// the number (coded as UTF-8 codes a character: 1 byte below 0x80, else a
// first byte of as many leading 1 bits as the bytes, 2 to 7, and bytes of
// 6 bits after it), the block size and rate in the bytes their codes ask,
// and a CRC-8 that holds. Codes that FLAC reserves pass, so that a search
// among bytes that are no frame finds all that a reader could take for a
// header.
std::optional<FrameHeader> frameHeaderAt(const std::string& bytes, size_t at)
{
    if (at + 6 > bytes.size() || uint8_t(bytes[at]) != 0xFF || (uint8_t(bytes[at + 1]) & 0xFE) != 0xF8)
        return std::nullopt;
    const auto byte = [&](size_t offset) { return unsigned(uint8_t(bytes[at + offset])); };
    FrameHeader header;
    header.bySample = byte(1) & 1;
    const unsigned sizeCode = byte(2) >> 4;
    const unsigned rateCode = byte(2) & 0xF;
    size_t leadingOnes = 0;
    while (leadingOnes < 8 && (byte(4) << leadingOnes & 0x80))
        ++leadingOnes;
    if (leadingOnes == 1 || leadingOnes == 8)
        return std::nullopt;
    const size_t numberBytes = std::max<size_t>(leadingOnes, 1);
    header.number = leadingOnes == 0 ? byte(4) : byte(4) & (0x7Fu >> leadingOnes);
    size_t end = 5;
    for (size_t i = 1; i < numberBytes; ++i, ++end) {
        if (at + end >= bytes.size() || (byte(end) & 0xC0) != 0x80)
            return std::nullopt;
        header.number = header.number << 6 | (byte(end) & 0x3F);
    }
    const size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const size_t rateBytes = rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (at + end + sizeBytes + rateBytes >= bytes.size())
        return std::nullopt;
    uint64_t coded = 0;
    for (size_t i = 0; i < sizeBytes; ++i)
        coded = coded << 8 | byte(end++);
    header.blockSize = sizeCode == 0   ? 0
                       : sizeCode == 1 ? 192
                       : sizeCode <= 5 ? 576u << (sizeCode - 2)
                       : sizeCode <= 7 ? coded + 1
                                       : 256u << (sizeCode - 8);
    end += rateBytes;
    if (flacCrc8(bytes.substr(at, end)) != bytes[at + end])
        return std::nullopt;
    header.bytes = end + 1;
    return header;
}

// Where a FLAC stream's frames begin: after "fLaC" and its metadata blocks,
// each a head of 4 bytes (the last block flagged in its first bit, the
// body's length in the other 24) and its body.
size_t framesStart(const std::string& flac)
{
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= flac.size();) {
        last = uint8_t(flac[at]) & 0x80;
        at += 4 + (size_t(uint8_t(flac[at + 1])) << 16 | size_t(uint8_t(flac[at + 2])) << 8 | uint8_t(flac[at + 3]));
    }
    return at;
}

// A clean stream's frames: each ends where its CRC-16 holds and the next
// frame's header, or the stream's end, follows.
std::vector<std::string> cutIntoFrames(const std::string& flac)
{
    std::vector<std::string> frames;
    for (size_t start = framesStart(flac); start < flac.size();) {
        const std::optional<FrameHeader> header = frameHeaderAt(flac, start);
        if (!header) {
            ADD_FAILURE() << "no frame header at byte " << start;
            return {};
        }
        const auto endsAt = [&](size_t end) {
            return flacCrc16(flac.substr(start, end - start - 2)) == flac.substr(end - 2, 2);
        };
        size_t end = start + header->bytes + 2;
        while (end < flac.size() && !(frameHeaderAt(flac, end) && endsAt(end)))
            ++end;
        if (end >= flac.size() && !endsAt(flac.size())) {
            ADD_FAILURE() << "the frame at byte " << start << " has no end where its CRC-16 holds";
            return {};
        }
        frames.push_back(flac.substr(start, std::min(end, flac.size()) - start));
        start += frames.back().size();
    }
    return frames;
}

// The frame with its header's number written anew (as flacNumber codes
// it), its CRC-8 and CRC-16 computed again: a writer's numbering of it.
std::string renumbered(const std::string& frame, uint64_t number)
{
    const FrameHeader header = *frameHeaderAt(frame, 0);
    size_t leadingOnes = 0;
    while (leadingOnes < 8 && (uint8_t(frame[4]) << leadingOnes & 0x80))
        ++leadingOnes;
    const size_t numberEnd = 4 + std::max<size_t>(leadingOnes, 1);
    std::string bytes = frame.substr(0, 4) + flacNumber(number) + frame.substr(numberEnd, header.bytes - 1 - numberEnd);
    bytes += flacCrc8(bytes);
    bytes += frame.substr(header.bytes, frame.size() - header.bytes - 2);
    return bytes + flacCrc16(bytes);
}

// libFLAC's decoding of a clean stream: its STREAMINFO's format and each
// frame's samples, interleaved.
struct Decoding {
    int channels = 0;
    int bits = 0;
    int rate = 0;
    uint64_t largestBlock = 0;
    std::vector<std::vector<int32_t>> frames;
    bool failed = false;
};

Decoding decodeWithLibFlac(const std::string& flac)
{
    struct Client {
        const std::string& bytes;
        size_t at = 0;
        Decoding decoding;
    };
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                         void* data) -> FLAC__StreamDecoderReadStatus {
        auto& client = *static_cast<Client*>(data);
        *bytes = std::min(*bytes, client.bytes.size() - client.at);
        std::memcpy(buffer, client.bytes.data() + client.at, *bytes);
        client.at += *bytes;
        return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                          void* data) -> FLAC__StreamDecoderWriteStatus {
        std::vector<int32_t> samples;
        for (unsigned sample = 0; sample < frame->header.blocksize; ++sample)
            for (unsigned channel = 0; channel < frame->header.channels; ++channel)
                samples.push_back(buffer[channel][sample]);
        static_cast<Client*>(data)->decoding.frames.push_back(std::move(samples));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        Decoding& decoding = static_cast<Client*>(data)->decoding;
        decoding.channels = int(block->data.stream_info.channels);
        decoding.bits = int(block->data.stream_info.bits_per_sample);
        decoding.rate = int(block->data.stream_info.sample_rate);
        decoding.largestBlock = block->data.stream_info.max_blocksize;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<Client*>(data)->decoding.failed = true;
    };
    Client client {flac, 0, {}};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    const bool decoded = decoder &&
                         FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write,
                                                          metadata, error,
                                                          &client) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                         FLAC__stream_decoder_process_until_end_of_stream(decoder);
    client.decoding.failed = client.decoding.failed || !decoded;
    if (decoder)
        FLAC__stream_decoder_delete(decoder);
    return client.decoding;
}

// A stream as libFLAC encodes it at `level` (the flac tool's -0 to -8) in
// blocks of `blockSize`, written into memory: its STREAMINFO states the
// total given before the samples, and no MD5.
std::string encodeWithLibFlac(const std::vector<int32_t>& interleaved, int channels, int bits, int rate, int level,
                              unsigned blockSize)
{
    const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                          void* data) -> FLAC__StreamEncoderWriteStatus {
        static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    std::string flac;
    const uint64_t frames = interleaved.size() / size_t(channels);
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    const bool encoded =
        encoder && FLAC__stream_encoder_set_channels(encoder, unsigned(channels)) &&
        FLAC__stream_encoder_set_bits_per_sample(encoder, unsigned(bits)) &&
        FLAC__stream_encoder_set_sample_rate(encoder, unsigned(rate)) &&
        FLAC__stream_encoder_set_compression_level(encoder, unsigned(level)) &&
        FLAC__stream_encoder_set_blocksize(encoder, blockSize) &&
        FLAC__stream_encoder_set_total_samples_estimate(encoder, frames) &&
        FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &flac) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
        FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), unsigned(frames)) &&
        FLAC__stream_encoder_finish(encoder);
    if (encoder)
        FLAC__stream_encoder_delete(encoder);
    EXPECT_TRUE(encoded) << "libFLAC does not encode " << channels << " channels of " << bits << " bits in blocks of "
                         << blockSize;
    return flac;
}

// Noise of up to `amplitude` either way in spans of 30, 25, 25 and 20
// hundredths of `frames` frames, digital silence (0) in every other one,
// from the first (`silenceFirst`) or from the second; the noise from `seed`.
std::vector<int32_t> noiseAndSilence(int64_t frames, int channels, int amplitude, bool silenceFirst, uint32_t seed)
{
    std::mt19937 random {seed};
    std::vector<int32_t> samples;
    const int64_t ends[] = {frames * 30 / 100, frames * 55 / 100, frames * 80 / 100, frames};
    for (int64_t frame = 0, span = 0; frame < frames; ++frame) {
        span += frame == ends[span] ? 1 : 0;
        const bool silent = (span % 2 == 0) == silenceFirst;
        for (int channel = 0; channel < channels; ++channel)
            samples.push_back(silent ? 0 : int32_t(random() % uint32_t(2 * amplitude + 1)) - amplitude);
    }
    return samples;
}

// A constant in each block of `blockSize` frames: the block's count from 1
// times `step`, negated in every other channel. No two blocks are alike, so
// that a render's frames are told apart by their samples.
std::vector<int32_t> constantBlocks(int64_t frames, int channels, unsigned blockSize, int step)
{
    std::vector<int32_t> samples;
    for (int64_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel) {
            const auto value = int32_t(frame / blockSize + 1) * step;
            samples.push_back(channel % 2 ? -value : value);
        }
    return samples;
}

// A clean stream's frame.
struct CleanFrame {
    std::string bytes;
    FrameHeader header;
    int64_t first = 0;          // its first sample in the clean stream
    std::vector<float> samples; // interleaved, each a sample / 2^(bits - 1)
    bool silent = true;         // all its samples 0
};

// A clean stream: its head ("fLaC" and its metadata) and its frames.
struct Take {
    std::string head;
    std::vector<CleanFrame> frames;
    int64_t total = 0;
};

// A source of frames. A second take, where there is one, is of the same
// format, block size and length, of another signal.
struct Source {
    std::string name;
    int channels = 0;
    int bits = 0;
    int rate = 0;
    uint64_t largestBlock = 0; // as its STREAMINFO states it, the largest of its frames'
    // Whether its frames are numbered by their first sample (flagged as
    // blocks of varying size, or stepping by their block size), else by
    // their index.
    bool bySample = false;
    std::vector<Take> takes;
};

// The take of a clean stream: its frames as the test cuts them, each with
// the samples libFLAC decodes of it.
void addTake(Source& source, const std::string& flac)
{
    const Decoding decoding = decodeWithLibFlac(flac);
    const std::vector<std::string> cut = cutIntoFrames(flac);
    ASSERT_FALSE(decoding.failed) << source.name;
    ASSERT_EQ(cut.size(), decoding.frames.size()) << source.name;
    source.channels = decoding.channels;
    source.bits = decoding.bits;
    source.rate = decoding.rate;
    source.largestBlock = decoding.largestBlock;
    Take take;
    take.head = flac.substr(0, framesStart(flac));
    for (size_t index = 0; index < cut.size(); ++index) {
        CleanFrame frame;
        frame.bytes = cut[index];
        frame.header = *frameHeaderAt(frame.bytes, 0);
        frame.first = take.total;
        for (const int32_t sample : decoding.frames[index]) {
            frame.samples.push_back(std::ldexp(float(sample), 1 - source.bits));
            frame.silent = frame.silent && sample == 0;
        }
        ASSERT_EQ(frame.samples.size(), frame.header.blockSize * size_t(source.channels)) << source.name;
        take.total += int64_t(frame.header.blockSize);
        take.frames.push_back(std::move(frame));
    }
    uint64_t largest = 0;
    for (const CleanFrame& frame : take.frames)
        largest = std::max(largest, frame.header.blockSize);
    ASSERT_EQ(largest, source.largestBlock) << source.name << ": its STREAMINFO's most block size";
    ASSERT_GE(take.frames.size(), 2u) << source.name;
    source.bySample = take.frames[0].header.bySample || take.frames[1].header.number != 1;
    source.takes.push_back(std::move(take));
}

std::string fixturePath(const std::string& name) { return testFixturesRoot() + "/Tools/Host/fixtures/flac/" + name; }

// The sources, made once: libFLAC's two takes of each of its formats (of a
// short last block), ffmpeg's files and the excerpts of other encoders'.
// libFLAC's blocks of 16 constant samples take a few bytes each: small
// frames that a shuffle puts a block apart by chance.
const std::vector<Source>& sources()
{
    static const std::vector<Source> made = [] {
        struct Encoding {
            const char* name;
            int level;
            unsigned blockSize;
            int channels;
            int bits;
            int rate;
            int frames;
            int amplitude; // 0: a constant in each block
        };
        // Quiet noise takes a few bits a sample: each take, of 16 to 48
        // frames, takes tens of KB; a frame of a constant block, about 15
        // bytes.
        const Encoding encodings[] = {
            {"libFLAC -0, blocks of 192, mono 16-bit", 0, 192, 1, 16, 44100, 48, 8},
            {"libFLAC -5, blocks of 1152, stereo 16-bit", 5, 1152, 2, 16, 44100, 32, 8},
            {"libFLAC -8, blocks of 4608, stereo 16-bit", 8, 4608, 2, 16, 48000, 16, 8},
            {"libFLAC -8, blocks of 576, 6 channels of 24 bits", 8, 576, 6, 24, 48000, 28, 32},
            {"libFLAC -0, blocks of 4096, stereo 16-bit", 0, 4096, 2, 16, 44100, 16, 8},
            {"libFLAC -5, blocks of 16 constant samples, stereo 16-bit", 5, 16, 2, 16, 44100, 96, 0},
        };
        std::vector<Source> sources;
        uint32_t seed = 1;
        for (const Encoding& encoding : encodings) {
            Source source;
            source.name = encoding.name;
            const int64_t frames = int64_t(encoding.frames) * encoding.blockSize - encoding.blockSize / 3;
            for (const bool silenceFirst : {false, true}) {
                const std::vector<int32_t> signal =
                    encoding.amplitude
                        ? noiseAndSilence(frames, encoding.channels, encoding.amplitude, silenceFirst, seed++)
                        : constantBlocks(frames, encoding.channels, encoding.blockSize, silenceFirst ? -3 : 5);
                addTake(source, encodeWithLibFlac(signal, encoding.channels, encoding.bits, encoding.rate,
                                                  encoding.level, encoding.blockSize));
            }
            sources.push_back(std::move(source));
        }
        const std::pair<const char*, const char*> files[] = {
            {"ffmpeg, blocks of 16, stereo 16-bit noise", "ffmpeg-16bit-stereo-noise-block16.flac"},
            {"ffmpeg, blocks of 1152, stereo 16-bit noise and silence", "ffmpeg-16bit-stereo-noise-and-silence.flac"},
            {"Flake r264, blocks of varying size", "flake-r264-variable-blocks.flac"},
            {"Flake r264, smaller blocks of varying size", "flake-r264-smaller-variable-blocks.flac"},
            {"CUETools.Flake 2.1.6, blocks of varying size", "cuetools-flake-variable-blocks.flac"},
            {"Flake 0.11, blocks of varying size numbered by sample under the fixed flag",
             "flake-0.11-old-format-variable-blocks.flac"},
        };
        for (const auto& [name, file] : files) {
            Source source;
            source.name = name;
            addTake(source, readText(fixturePath(file)));
            sources.push_back(std::move(source));
        }
        return sources;
    }();
    return made;
}

// The head with its STREAMINFO stating `total` samples (0: none): the low 36
// bits of the 8 bytes from byte 18 (after "fLaC", the block's head of 4
// bytes, and 10 bytes of block and frame sizes).
std::string stating(std::string head, int64_t total)
{
    uint64_t fields = 0;
    for (size_t at = 18; at < 26; ++at)
        fields = fields << 8 | uint8_t(head[at]);
    fields = (fields >> 36 << 36) | uint64_t(total);
    return head.replace(18, 8, bigEndian(fields, 8));
}

// ----------------------------------------------------------------------------
// The generator of orders.

// A stretch of a file's bytes after its head: a whole frame of a take, bytes
// that hold no frame (damage), or a stream's head ("fLaC" and metadata).
// The stretches, in byte order, are the generator's record of what it did
// to the clean take: each frame names the clean frame whose samples it
// holds, whose it is, and the number the generator wrote anew in its
// header; each stretch of damage names the frame it was or whose header it
// copies, and holds the bytes left of it. The frames taken out are those of
// the clean take that no stretch holds.
struct Stretch {
    enum Kind { Frame, Damage, Head };
    // Whose a frame or a head is: the file's own stream's, whose frames the
    // rule renders; a second stream's joined after it, left out with every
    // byte after its start; or a lone frame of another take at a number the
    // file's own frames hold, left out.
    enum Role { Kept, Joined, Other };
    Stretch(Kind kind, std::string bytes, int take, int frame, Role role = Kept)
        : kind(kind), bytes(std::move(bytes)), take(take), frame(frame), role(role)
    {
    }
    Kind kind = Frame;
    std::string bytes;
    // A frame's take and index among its frames; of damage, the frame it was
    // or whose header it copies (-1: none).
    int take = 0;
    int frame = -1;
    Role role = Kept;
    // Of a frame numbered anew: its number, and the sample it stands at.
    std::optional<uint64_t> number;
    std::optional<int64_t> numberedAt;
};

// A case: its stretches in byte order, what was done to the clean stream (the
// shapes' kinds, and in words) and the total its STREAMINFO states.
struct Arrangement {
    std::vector<Stretch> stretches;
    std::vector<std::string> kinds;
    std::string shapes;
    int64_t statedTotal = 0;
    std::string totalWords;
    // Whether a frame is numbered far past the others, under a total.
    bool farAhead = false;
};

class OrderGenerator {
public:
    OrderGenerator(const Source& source, uint64_t seed) : source_(source), random_(seed) {}

    // Applies up to two shapes, drawn from the seed, to the first take's
    // frames, again until a draw applies and its file holds no header where
    // none is meant (frameHeaderAt among the damage).
    Arrangement make()
    {
        using Shape = bool (OrderGenerator::*)(Arrangement&);
        // In the order they apply.
        const std::pair<const char*, Shape> shapes[] = {
            {"trim", &OrderGenerator::trim},
            {"trim, damaged header", &OrderGenerator::trimDamagingHeader},
            {"hole", &OrderGenerator::hole},
            {"shuffle", &OrderGenerator::shuffle},
            {"move", &OrderGenerator::move},
            {"resend", &OrderGenerator::resend},
            {"misnumbered", &OrderGenerator::misnumber},
            {"join", &OrderGenerator::join},
            {"damaged first frame", &OrderGenerator::damageFirst},
            {"damaged last frame", &OrderGenerator::damageLast},
            {"another take's frame", &OrderGenerator::anotherTakesFrame},
            {"far ahead", &OrderGenerator::farAhead},
            {"junk", &OrderGenerator::junk},
        };
        // Not drawn together: a cut at the start and a second stream after
        // it leave the render's start to the second stream's frames (the
        // origin goes down through any frame of the file); a frame far ahead
        // is the last of the file's stream, and the only one numbered anew;
        // another take's frame among frames shuffled or moved, where the
        // take's frame of its number may stand alone too: of two lone frames
        // at one number, nothing in the file tells which is the take's (the
        // first in the bytes stands).
        const std::pair<const char*, const char*> apart[] = {{"trim", "join"},
                                                             {"trim, damaged header", "join"},
                                                             {"join", "far ahead"},
                                                             {"misnumbered", "far ahead"},
                                                             {"shuffle", "another take's frame"},
                                                             {"move", "another take's frame"}};
        const int64_t shapeCount = int64_t(std::size(shapes));
        for (;;) {
            Arrangement arrangement;
            for (size_t index = 0; index < source_.takes[0].frames.size(); ++index)
                arrangement.stretches.push_back({Stretch::Frame, source_.takes[0].frames[index].bytes, 0, int(index)});
            const size_t count = chance(5) ? 0 : chance(60) ? 1 : 2;
            std::vector<int64_t> chosen;
            while (chosen.size() < count)
                if (const int64_t shape = uniform(0, shapeCount - 1);
                    std::find(chosen.begin(), chosen.end(), shape) == chosen.end())
                    chosen.push_back(shape);
            std::sort(chosen.begin(), chosen.end());
            const auto drawn = [&](const char* kind) {
                return std::any_of(chosen.begin(), chosen.end(),
                                   [&](int64_t shape) { return std::strcmp(shapes[shape].first, kind) == 0; });
            };
            if (std::any_of(std::begin(apart), std::end(apart),
                            [&](const auto& kinds) { return drawn(kinds.first) && drawn(kinds.second); }))
                continue;
            bool applied = true;
            for (const int64_t shape : chosen) {
                applied = applied && (this->*shapes[shape].second)(arrangement);
                arrangement.kinds.push_back(shapes[shape].first);
            }
            if (!applied || !holdsNoStrayHeader(arrangement))
                continue;
            // Where the frames numbered anew stand, among the frames that
            // the file holds in the end.
            for (Stretch& stretch : arrangement.stretches)
                if (stretch.number)
                    stretch.numberedAt = numberedAt(arrangement.stretches, *stretch.number);
            if (arrangement.shapes.empty())
                arrangement.shapes = "the clean stream";
            stateTotal(arrangement);
            return arrangement;
        }
    }

private:
    int64_t uniform(int64_t low, int64_t high) { return low + int64_t(random_() % uint64_t(high - low + 1)); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }
    const CleanFrame& clean(const Stretch& stretch) const
    {
        return source_.takes[size_t(stretch.take)].frames[size_t(stretch.frame)];
    }
    int64_t blockOf(const Stretch& stretch) const { return int64_t(clean(stretch).header.blockSize); }
    // The sample a frame stands at by its number.
    int64_t firstOf(const Stretch& stretch) const { return stretch.numberedAt.value_or(clean(stretch).first); }
    int64_t endOf(const Stretch& stretch) const { return firstOf(stretch) + blockOf(stretch); }
    // The block size that most of the take's frames have: all but its last.
    int64_t commonBlock() const { return int64_t(source_.takes[0].frames[0].header.blockSize); }
    // The sample that a frame numbered `number` stands at among the frames
    // `stretches` hold whole: the number, where they are numbered by
    // sample; else the block sizes of the indices below it, each index that
    // no frame has at the common block size.
    int64_t numberedAt(const std::vector<Stretch>& stretches, uint64_t number) const
    {
        if (source_.bySample)
            return int64_t(number);
        std::map<int, int64_t> blocks;
        for (const Stretch& stretch : stretches)
            if (stretch.kind == Stretch::Frame && !stretch.number && uint64_t(stretch.frame) < number)
                blocks[stretch.frame] = blockOf(stretch);
        int64_t at = (int64_t(number) - int64_t(blocks.size())) * commonBlock();
        for (const auto& [index, block] : blocks)
            at += block;
        return at;
    }
    static bool cleanNeighbours(const Stretch& first, const Stretch& second)
    {
        return first.kind == Stretch::Frame && second.kind == Stretch::Frame && first.take == second.take &&
               second.frame == first.frame + 1;
    }
    std::string nameOf(const Stretch& stretch) const
    {
        return "frame " + std::to_string(stretch.frame) + (stretch.take ? " of the second take" : "");
    }
    // The frames from `from` to `to` (not included), by their indices.
    std::string namesOf(const std::vector<Stretch>& stretches, size_t from, size_t to) const
    {
        if (to - from == 1)
            return nameOf(stretches[from]);
        bool run = true;
        for (size_t at = from + 1; at < to; ++at)
            run = run && stretches[at].take == stretches[from].take &&
                  stretches[at].frame == stretches[at - 1].frame + 1;
        if (run)
            return "frames " + std::to_string(stretches[from].frame) + " to " + std::to_string(stretches[to - 1].frame);
        std::string names = "frames";
        for (size_t at = from; at < to; ++at)
            names += (at == from ? " " : ", ") + std::to_string(stretches[at].frame);
        return names;
    }
    std::string numberWords(uint64_t number) const
    {
        return (source_.bySample ? "sample " : "index ") + std::to_string(number);
    }
    static void describe(Arrangement& arrangement, const std::string& words)
    {
        arrangement.shapes += (arrangement.shapes.empty() ? "" : "; ") + words;
    }
    size_t frameCount(const Arrangement& arrangement) const
    {
        return size_t(std::count_if(arrangement.stretches.begin(), arrangement.stretches.end(),
                                    [](const Stretch& stretch) { return stretch.kind == Stretch::Frame; }));
    }
    // A byte of noise: any but 0xFF, so that no sync begins in it.
    char noiseByte() { return char(uniform(0, 254)); }

    // A stream copy's cut at the start: the file begins at a later frame.
    bool trim(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        if (stretches.size() < 4)
            return false;
        const int64_t cut = uniform(1, int64_t(stretches.size()) / 2);
        describe(arrangement, "cut at its start: it begins at " + nameOf(stretches[size_t(cut)]));
        stretches.erase(stretches.begin(), stretches.begin() + cut);
        return true;
    }

    // A cut at the start, the header of the frame it begins with damaged: a
    // bit of its CRC-8 changed.
    bool trimDamagingHeader(Arrangement& arrangement)
    {
        if (!trim(arrangement))
            return false;
        Stretch& first = arrangement.stretches.front();
        const size_t crc8 = frameHeaderAt(first.bytes, 0)->bytes - 1;
        first.bytes[crc8] = char(first.bytes[crc8] ^ (1 << uniform(0, 7)));
        first.kind = Stretch::Damage;
        describe(arrangement, "a bit of its CRC-8 changed");
        return true;
    }

    // A run of 1 to 8 frames gone, in the middle (in digital silence where
    // the stream has it, half the time) or at the end.
    bool hole(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        const int64_t count = int64_t(stretches.size());
        if (count < 5)
            return false;
        const int64_t length = uniform(1, std::min<int64_t>(8, count - 4));
        int64_t from = count - length;
        if (chance(65)) {
            std::vector<int64_t> silentRuns;
            for (int64_t start = 1; start + length < count; ++start)
                if (std::all_of(stretches.begin() + start, stretches.begin() + start + length,
                                [&](const Stretch& stretch) { return clean(stretch).silent; }))
                    silentRuns.push_back(start);
            from = chance(50) && !silentRuns.empty() ? silentRuns[size_t(uniform(0, int64_t(silentRuns.size()) - 1))]
                                                      : uniform(1, count - length - 1);
        }
        const auto silent = std::count_if(stretches.begin() + from, stretches.begin() + from + length,
                                          [&](const Stretch& stretch) { return clean(stretch).silent; });
        describe(arrangement, namesOf(stretches, size_t(from), size_t(from + length)) + " gone (" +
                                  (silent == length ? "digital silence" : silent ? "noise and silence" : "noise") +
                                  (from + length == count ? ", at the end)" : ")"));
        stretches.erase(stretches.begin() + from, stretches.begin() + from + length);
        return true;
    }

    // The frames in an order with no two in order one after the other:
    // reversed, or shuffled. Not those of a stream numbered by sample under
    // the flag of fixed blocks, which only frames in order tell.
    bool shuffle(Arrangement& arrangement)
    {
        if (source_.bySample && !source_.takes[0].frames[0].header.bySample)
            return false;
        std::vector<Stretch>& stretches = arrangement.stretches;
        std::vector<size_t> places;
        for (size_t at = 0; at < stretches.size(); ++at)
            if (stretches[at].kind == Stretch::Frame)
                places.push_back(at);
        if (places.size() < 4)
            return false;
        std::vector<Stretch> frames;
        for (const size_t at : places)
            frames.push_back(stretches[at]);
        const auto inOrder = [&] {
            for (size_t at = 1; at < frames.size(); ++at)
                if (cleanNeighbours(frames[at - 1], frames[at]))
                    return true;
            return false;
        };
        const bool reversed = chance(30);
        if (reversed)
            std::reverse(frames.begin(), frames.end());
        else
            for (int tries = 0; tries < 100 && (tries == 0 || inOrder()); ++tries)
                for (size_t at = frames.size() - 1; at > 0; --at)
                    std::swap(frames[at], frames[size_t(uniform(0, int64_t(at)))]);
        if (inOrder())
            return false;
        for (size_t index = 0; index < places.size(); ++index)
            stretches[places[index]] = frames[index];
        describe(arrangement, reversed ? "its frames reversed" : "its frames shuffled, no two in order");
        return true;
    }

    // A frame, or a run of 2 to 6, moved 1 to 15 frames either way.
    bool move(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        const int64_t count = int64_t(stretches.size());
        if (count < 3)
            return false;
        const int64_t length = chance(60) ? 1 : uniform(2, std::min<int64_t>(6, count - 1));
        const int64_t from = uniform(0, count - length);
        const int64_t to = std::clamp<int64_t>(from + uniform(1, 15) * (chance(50) ? 1 : -1), 0, count - length);
        if (to == from)
            return false;
        describe(arrangement, namesOf(stretches, size_t(from), size_t(from + length)) + " moved " +
                                  std::to_string(std::abs(to - from)) + " frames " + (to > from ? "on" : "back"));
        const std::vector<Stretch> run(stretches.begin() + from, stretches.begin() + from + length);
        stretches.erase(stretches.begin() + from, stretches.begin() + from + length);
        stretches.insert(stretches.begin() + to, run.begin(), run.end());
        return true;
    }

    // A run of 1 to 12 frames sent again, right after itself or up to 20
    // frames later.
    bool resend(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        const int64_t count = int64_t(stretches.size());
        const int64_t length = uniform(1, std::min<int64_t>(12, count));
        const int64_t from = uniform(0, count - length);
        int64_t after = from + length - 1;
        if (after + 1 < count && chance(50))
            after += uniform(1, std::min<int64_t>(count - 1 - after, 20));
        describe(arrangement, namesOf(stretches, size_t(from), size_t(from + length)) + " sent again " +
                                  (after == from + length - 1 ? std::string("right after ") +
                                                                    (length == 1 ? "itself" : "themselves")
                                                              : "after " + nameOf(stretches[size_t(after)])));
        const std::vector<Stretch> run(stretches.begin() + from, stretches.begin() + from + length);
        stretches.insert(stretches.begin() + after + 1, run.begin(), run.end());
        return true;
    }

    // A frame numbered far ahead (its header's number written anew, and
    // both CRCs) between its clean neighbours in the bytes, or first before
    // its next: the only frame of its clean number, its number's block past
    // the clean take and two of its largest blocks, which no total stated
    // reaches.
    bool misnumber(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        std::vector<size_t> candidates;
        for (size_t at = 0; at + 1 < stretches.size(); ++at) {
            const Stretch& frame = stretches[at];
            const bool alone = std::count_if(stretches.begin(), stretches.end(), [&](const Stretch& other) {
                                   return other.kind == Stretch::Frame && other.take == frame.take &&
                                          other.frame == frame.frame;
                               }) == 1;
            if (alone && cleanNeighbours(frame, stretches[at + 1]) &&
                (at > 0 ? cleanNeighbours(stretches[at - 1], frame) : frame.frame == 0))
                candidates.push_back(at);
        }
        if (candidates.empty())
            return false;
        Stretch& frame = stretches[candidates[size_t(uniform(0, int64_t(candidates.size()) - 1))]];
        const int64_t ahead = uniform(2, 40);
        const uint64_t number = source_.bySample
                                    ? uint64_t(source_.takes[0].total + ahead * int64_t(source_.largestBlock))
                                    : uint64_t(int64_t(source_.takes[0].frames.size()) + ahead);
        describe(arrangement, nameOf(frame) + " numbered as " + numberWords(number));
        frame.bytes = renumbered(frame.bytes, number);
        frame.number = number;
        frame.numberedAt = numberedAt(stretches, number);
        return true;
    }

    // A second stream after the frames: the second take (or the file
    // itself) whole, as `cat a.flac b.flac` joins them, or its frames
    // without its head; or the stream split where its frames follow one
    // another and joined back, the second part's head between.
    bool join(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        const int take = source_.takes.size() > 1 ? 1 : 0;
        const Take& second = source_.takes[size_t(take)];
        const int64_t variant = uniform(0, 9);
        if (variant < 8) {
            const bool withHead = variant < 5;
            // The file's own frames again without a head are its frames
            // sent again.
            const Stretch::Role role = withHead || take ? Stretch::Joined : Stretch::Kept;
            if (withHead)
                stretches.push_back({Stretch::Head, second.head, take, -1, role});
            for (size_t index = 0; index < second.frames.size(); ++index)
                stretches.push_back({Stretch::Frame, second.frames[index].bytes, take, int(index), role});
            describe(arrangement, std::string(take ? "a second take's frames" : "its own frames again") +
                                      (withHead ? ", with their stream's head, after its frames"
                                                : " after its frames, without a stream's head"));
            return true;
        }
        std::vector<size_t> splits;
        for (size_t at = 1; at < stretches.size(); ++at)
            if (stretches[at - 1].kind == Stretch::Frame && stretches[at].kind == Stretch::Frame &&
                stretches[at - 1].take == 0 && stretches[at].take == 0 &&
                endOf(stretches[at - 1]) == firstOf(stretches[at]))
                splits.push_back(at);
        if (splits.empty())
            return false;
        const size_t at = splits[size_t(uniform(0, int64_t(splits.size()) - 1))];
        describe(arrangement,
                 "split before " + nameOf(stretches[at]) + " and joined back, the second part's head between");
        stretches.insert(stretches.begin() + int64_t(at), {Stretch::Head, source_.takes[0].head, 0, -1});
        return true;
    }

    // A frame of the second take at a number that the file's frames hold
    // whole, put first or after them.
    bool anotherTakesFrame(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        if (source_.takes.size() < 2)
            return false;
        std::vector<int> held;
        for (const Stretch& stretch : stretches)
            if (stretch.kind == Stretch::Frame && stretch.role == Stretch::Kept && stretch.take == 0 && !stretch.number)
                held.push_back(stretch.frame);
        if (held.empty())
            return false;
        const int index = held[size_t(uniform(0, int64_t(held.size()) - 1))];
        const Stretch other {Stretch::Frame, source_.takes[1].frames[size_t(index)].bytes, 1, index, Stretch::Other};
        const bool first = chance(50);
        stretches.insert(first ? stretches.begin() : stretches.end(), other);
        describe(arrangement, nameOf(other) + (first ? " put first" : " after its frames"));
        return true;
    }

    // A frame numbered far past the others, after them: another take's, or
    // a copy of one of the take's, numbered anew (its header's number and
    // both CRCs), under a total stated at its end or past it. Its gap from
    // the frames is shorter than the run of frames right before it, longer
    // (up to 4 times the samples of the frames), or longer than 16 times
    // those.
    bool farAhead(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        int64_t end = 0, samples = 0, run = 0;
        int highest = 0;
        for (size_t at = 0; at < stretches.size(); ++at) {
            const Stretch& stretch = stretches[at];
            if (stretch.kind != Stretch::Frame || stretch.role != Stretch::Kept)
                continue;
            end = std::max(end, endOf(stretch));
            samples += blockOf(stretch);
            highest = std::max(highest, stretch.frame);
            run = at > 0 && cleanNeighbours(stretches[at - 1], stretch) ? run + 1 : 1;
        }
        if (stretches.back().kind != Stretch::Frame)
            run = 0;
        const int64_t block = source_.bySample ? int64_t(source_.largestBlock) : commonBlock();
        const int64_t held = std::max<int64_t>(samples / block, 1);
        const int64_t variant = uniform(0, 2);
        const int64_t blocks = variant == 0   ? uniform(1, std::max<int64_t>(run - 1, 1))
                               : variant == 1 ? uniform(std::max<int64_t>(run, 1), std::max(run, 4 * held))
                                              : uniform(16 * held + 1, 40 * held);
        const int take = int(source_.takes.size()) - 1;
        const int index = int(uniform(0, int64_t(source_.takes[size_t(take)].frames.size()) - 2));
        const uint64_t number = source_.bySample ? uint64_t(end + blocks * block) : uint64_t(highest + 1 + blocks);
        Stretch far {Stretch::Frame, renumbered(source_.takes[size_t(take)].frames[size_t(index)].bytes, number),
                     take, index};
        far.number = number;
        far.numberedAt = numberedAt(stretches, number);
        describe(arrangement, nameOf(far) + " numbered as " + numberWords(number) + ", after its frames, " +
                                  std::to_string(blocks) + " blocks past them");
        stretches.push_back(far);
        arrangement.farAhead = true;
        return true;
    }

    // Bytes that are no frame between two frames: noise or zeros (1 to 2000
    // bytes), or a copy of a frame's header (the next frame's, or any's)
    // and up to 64 zeros or bytes of noise.
    bool junk(Arrangement& arrangement)
    {
        std::vector<Stretch>& stretches = arrangement.stretches;
        std::vector<size_t> frames;
        for (size_t at = 0; at + 1 < stretches.size(); ++at)
            if (stretches[at].kind == Stretch::Frame && stretches[at + 1].kind == Stretch::Frame)
                frames.push_back(at);
        if (frames.empty())
            return false;
        const size_t after = frames[size_t(uniform(0, int64_t(frames.size()) - 1))];
        Stretch junk {Stretch::Damage, "", 0, -1, stretches[after].role};
        const int64_t variant = uniform(0, 2);
        const bool zeros = variant == 1 || (variant == 2 && chance(50));
        const int64_t length = variant < 2 ? uniform(1, 2000) : uniform(0, 64);
        std::string words;
        if (variant == 2) {
            const Stretch& copied =
                chance(50) ? stretches[after + 1] : stretches[frames[size_t(uniform(0, int64_t(frames.size()) - 1))]];
            junk.bytes = copied.bytes.substr(0, frameHeaderAt(copied.bytes, 0)->bytes);
            junk.take = copied.take;
            junk.frame = copied.frame;
            words = "a copy of " + nameOf(copied) + "'s header and ";
        }
        for (int64_t byte = 0; byte < length; ++byte)
            junk.bytes += zeros ? '\0' : noiseByte();
        describe(arrangement, words + std::to_string(length) + (zeros ? " zeros" : " bytes of noise") + " after " +
                                  nameOf(stretches[after]));
        stretches.insert(stretches.begin() + int64_t(after + 1), junk);
        return true;
    }

    // A bit flipped inside the frame's header or inside its body (its CRC-16
    // left as it was).
    void flipBit(Stretch& stretch, bool inHeader)
    {
        const size_t headerBytes = frameHeaderAt(stretch.bytes, 0)->bytes;
        const size_t at = size_t(inHeader ? uniform(0, int64_t(headerBytes) - 1)
                                          : uniform(int64_t(headerBytes), int64_t(stretch.bytes.size()) - 3));
        stretch.bytes[at] = char(stretch.bytes[at] ^ (1 << uniform(0, 7)));
        stretch.kind = Stretch::Damage;
    }

    // The first frame in bytes, which is the lowest, damaged.
    bool damageFirst(Arrangement& arrangement)
    {
        Stretch& first = arrangement.stretches.front();
        if (first.kind != Stretch::Frame || frameCount(arrangement) < 3)
            return false;
        for (const Stretch& stretch : arrangement.stretches)
            if (stretch.kind == Stretch::Frame && firstOf(stretch) < firstOf(first))
                return false;
        const bool inHeader = chance(50);
        describe(arrangement, std::string("a bit flipped in the ") + (inHeader ? "header" : "body") +
                                  " of its first frame, " + nameOf(first));
        flipBit(first, inHeader);
        return true;
    }

    // The last frame in bytes, which follows the highest of the others,
    // damaged: a bit flipped in its header or body, or the file cut inside
    // it, after its header or inside it.
    bool damageLast(Arrangement& arrangement)
    {
        Stretch& last = arrangement.stretches.back();
        if (last.kind != Stretch::Frame || frameCount(arrangement) < 3)
            return false;
        int64_t end = 0;
        for (size_t at = 0; at + 1 < arrangement.stretches.size(); ++at)
            if (arrangement.stretches[at].kind == Stretch::Frame)
                end = std::max(end, endOf(arrangement.stretches[at]));
        if (end != firstOf(last))
            return false;
        const int64_t variant = uniform(0, 3);
        const std::string name = nameOf(last);
        if (variant < 2) {
            describe(arrangement, std::string("a bit flipped in the ") + (variant ? "header" : "body") +
                                      " of its last frame, " + name);
            flipBit(last, variant == 1);
            return true;
        }
        const int64_t headerBytes = int64_t(frameHeaderAt(last.bytes, 0)->bytes);
        const int64_t cut = variant == 2 ? uniform(headerBytes + 1, int64_t(last.bytes.size()) - 1)
                                         : uniform(1, headerBytes - 1);
        describe(arrangement, "the file cut " + std::to_string(cut) + " bytes into its last frame, " + name +
                                  (variant == 2 ? ", after its header" : ", inside its header"));
        last.bytes.resize(size_t(cut));
        last.kind = Stretch::Damage;
        return true;
    }

    // Whether the file holds at least two whole frames, and no header
    // among its bytes that are no frame but where a shape put one: at the
    // start of its damage (a damaged or cut frame, a copy of a header), the
    // frames after which a reader looks for the next.
    bool holdsNoStrayHeader(const Arrangement& arrangement) const
    {
        if (frameCount(arrangement) < 2)
            return false;
        std::string bytes;
        std::vector<size_t> starts;
        for (const Stretch& stretch : arrangement.stretches) {
            starts.push_back(bytes.size());
            bytes += stretch.bytes;
        }
        for (size_t index = 0; index < arrangement.stretches.size(); ++index) {
            if (arrangement.stretches[index].kind == Stretch::Frame)
                continue;
            const size_t start = starts[index];
            for (size_t at = start ? start - 1 : 0; at < start + arrangement.stretches[index].bytes.size(); ++at)
                if (!(at == start && arrangement.stretches[index].kind == Stretch::Damage) && frameHeaderAt(bytes, at))
                    return false;
        }
        return true;
    }

    // The total the case's STREAMINFO states: the clean stream's, or up to
    // two of its largest blocks more or fewer; with a frame far ahead, its
    // end or up to two of its largest blocks more.
    void stateTotal(Arrangement& arrangement)
    {
        const int64_t most = 2 * int64_t(source_.largestBlock);
        if (arrangement.farAhead) {
            const Stretch& far = *std::find_if(arrangement.stretches.begin(), arrangement.stretches.end(),
                                               [](const Stretch& stretch) { return stretch.number.has_value(); });
            const int64_t by = chance(50) ? 0 : uniform(1, most);
            arrangement.statedTotal = endOf(far) + by;
            arrangement.totalWords = "its STREAMINFO stating " + std::to_string(arrangement.statedTotal) +
                                     (by ? " (" + std::to_string(by) + " past the end of the frame far ahead)"
                                         : " (the end of the frame far ahead)");
            return;
        }
        const int64_t total = source_.takes[0].total;
        const int64_t variant = uniform(0, 3);
        const int64_t by = variant == 2 ? uniform(1, most) : variant == 3 ? -uniform(1, std::min(most, total - 1)) : 0;
        arrangement.statedTotal = total + by;
        arrangement.totalWords = "its STREAMINFO stating " + std::to_string(total + by) +
                                 (by > 0   ? " (" + std::to_string(by) + " more than the clean total)"
                                  : by < 0 ? " (" + std::to_string(-by) + " fewer than the clean total)"
                                           : " (the clean total)");
    }

    const Source& source_;
    std::mt19937_64 random_;
};

// ----------------------------------------------------------------------------
// The rule, from the generator's record.

// Where the clean frames that hold sound (a sample other than 0) stand in a
// render, whole: for each, the render's frames where one begins. Each is
// looked for where its first sample other than 0 is, in its channel: the
// render's samples are passed once, those of each channel and value looked
// up in a table of the frames' first such samples (a render is mostly
// silence, or of frames that differ from their first samples on).
std::map<std::pair<int, int>, std::vector<int64_t>> soundingFramesIn(const Source& source,
                                                                     const std::vector<float>& samples)
{
    const int64_t channels = source.channels;
    const int64_t frames = int64_t(samples.size()) / channels;
    struct Sought {
        std::pair<int, int> frame;
        const CleanFrame* clean;
        int64_t first; // its first sample other than 0, interleaved
        uint32_t key;  // that sample's bits, and its channel
        float after;   // the sample after it, or itself where it is the last
        int next;      // the next of the same hash, or -1
    };
    const auto keyOf = [](float sample, int64_t channel) {
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        return bits ^ uint32_t(channel) * 0x9E3779B9u;
    };
    constexpr uint32_t TableSize = 4096; // a power of 2 well above the frames of a source
    std::vector<int> table(TableSize, -1);
    std::vector<Sought> sought;
    for (size_t take = 0; take < source.takes.size(); ++take)
        for (size_t index = 0; index < source.takes[take].frames.size(); ++index) {
            const CleanFrame& frame = source.takes[take].frames[index];
            if (frame.silent)
                continue;
            const int64_t first =
                std::find_if(frame.samples.begin(), frame.samples.end(), [](float sample) { return sample != 0; }) -
                frame.samples.begin();
            const uint32_t key = keyOf(frame.samples[size_t(first)], first % channels);
            int& head = table[(key * 0x85EBCA6Bu) >> 20 & (TableSize - 1)];
            const float after = frame.samples[size_t(std::min<int64_t>(first + 1, int64_t(frame.samples.size()) - 1))];
            sought.push_back({{int(take), int(index)}, &frame, first, key, after, head});
            head = int(sought.size()) - 1;
        }
    std::map<std::pair<int, int>, std::vector<int64_t>> found;
    const float* const render = samples.data();
    const int64_t count = int64_t(samples.size());
    for (int64_t at = 0, channel = 0; at < count; ++at, channel = channel + 1 == channels ? 0 : channel + 1) {
        if (render[at] == 0)
            continue;
        const uint32_t key = keyOf(render[at], channel);
        for (int entry = table[(key * 0x85EBCA6Bu) >> 20 & (TableSize - 1)]; entry >= 0;
             entry = sought[size_t(entry)].next) {
            const Sought& frame = sought[size_t(entry)];
            const int64_t start = (at - frame.first) / channels;
            const std::vector<float>& clean = frame.clean->samples;
            // Compared up to the first sample that differs (a whole range
            // compared at once is checked whole by a sanitizer).
            if (frame.key == key && at >= frame.first && start + int64_t(clean.size()) / channels <= frames &&
                render[std::min(at + 1, start * channels + int64_t(clean.size()) - 1)] == frame.after &&
                std::equal(clean.begin(), clean.end(), render + start * channels))
                found[frame.frame].push_back(start);
        }
    }
    return found;
}

// The samples that `bytes` bytes of the source's frames could hold: whole
// blocks of `block` samples, each at the most bytes its frame takes written
// verbatim.
int64_t samplesHeldBy(const Source& source, uint64_t block, int64_t bytes)
{
    if (bytes <= 0)
        return 0;
    tul::host::FlacFormat format;
    format.channels = source.channels;
    format.bitsPerSample = source.bits;
    format.sampleRate = source.rate;
    const int64_t frameBytes = tul::host::mostFlacFrameBytes(format, block);
    return (bytes + frameBytes - 1) / frameBytes * int64_t(block);
}

std::string frameName(const std::pair<int, int>& frame)
{
    return "frame " + std::to_string(frame.second) + (frame.first ? " of the second take" : "");
}

// What the rule asks of a render, from the generator's record alone (the
// stretches and the total stated), not from the reader's steps:
// - every clean frame that a kept frame holds whole rendered once for each
//   sample its kept frames stand at (a frame sent again is rendered once),
//   and whole; none of a second stream's, nor another take's frame at a
//   number that kept frames hold;
// - kept frames that follow one another in the file as clean neighbours
//   (one numbered anew between its clean neighbours, the only one of its
//   clean number, too) at their clean distance;
// - no more silence (samples of no frame held whole) than the gaps between
//   the kept frames that the record confirms (the frame after the gap is
//   one of a run, a frame starts at its end or its end is the total, or it
//   stands in order between its neighbours in the bytes; a lone frame
//   after all the others, where the gap is shorter than the run before it),
//   what damage right before a frame could hold, or all the frames' bytes
//   before one that is not confirmed; all of it no more than 16 times the
//   samples of the kept frames (and the damage); the damage before the
//   first frame (none where the frames are numbered by sample and it holds
//   no whole header) and after the last under a total; and the kept frames
//   of digital silence, which a render does not tell from silence.
class RecordRule {
public:
    RecordRule(const Source& source, const Arrangement& arrangement, int64_t total)
        : source_(source), stretches_(arrangement.stretches), total_(total)
    {
        for (size_t at = 0; at < stretches_.size(); ++at)
            if (stretches_[at].kind == Stretch::Frame) {
                frames_.push_back(at);
                frameBytes_ += int64_t(stretches_[at].bytes.size());
            }
        std::set<std::tuple<int, int, int64_t>> kept;
        for (const size_t at : frames_)
            if (stretches_[at].role == Stretch::Kept)
                kept.insert({stretches_[at].take, stretches_[at].frame, standsAt(at)});
        for (const auto& [take, frame, sample] : kept) {
            const CleanFrame& clean = source_.takes[size_t(take)].frames[size_t(frame)];
            ++renders_[{take, frame}];
            keptSamples_ += int64_t(clean.header.blockSize);
            silentSamples_ += clean.silent ? int64_t(clean.header.blockSize) : 0;
        }
        start_ = startSilence();
        gaps_ = gapSilence();
        end_ = endSilence();
    }

    // How the render's samples break the rule; empty where they do not.
    std::string faultsOf(const std::vector<float>& samples) const
    {
        std::ostringstream faults;
        const auto found = soundingFramesIn(source_, samples);
        std::set<std::pair<int, int>> frames;
        for (const auto& [frame, count] : renders_)
            if (!cleanOf(frame).silent)
                frames.insert(frame);
        int64_t sounding = 0;
        for (const auto& [frame, at] : found) {
            frames.insert(frame);
            sounding += int64_t(at.size()) * int64_t(cleanOf(frame).header.blockSize);
        }
        // The frames rendered otherwise, by how many times they are and are
        // due.
        std::map<std::pair<int64_t, int64_t>, std::vector<std::pair<int, int>>> miscounted;
        for (const std::pair<int, int>& frame : frames) {
            const auto due = renders_.find(frame);
            const auto at = found.find(frame);
            const std::pair<int64_t, int64_t> times {at == found.end() ? 0 : int64_t(at->second.size()),
                                                     due == renders_.end() ? 0 : due->second};
            if (times.first != times.second)
                miscounted[times].push_back(frame);
        }
        for (const auto& [times, those] : miscounted) {
            faults << "; it renders " << frameName(those.front());
            for (size_t index = 1; index < std::min<size_t>(those.size(), 8); ++index)
                faults << ", " << those[index].second << (those[index].first ? " of the second take" : "");
            faults << (those.size() > 8 ? " (" + std::to_string(those.size()) + " frames in all)" : "") << " whole "
                   << times.first << " times, "
                   << (times.second ? "not " + std::to_string(times.second) : std::string("which the rule leaves out"));
        }
        distanceFaults(found, faults);
        const int64_t silence = int64_t(samples.size()) / source_.channels - sounding;
        const int64_t most = start_ + gaps_ + end_ + silentSamples_;
        if (silence > most)
            faults << "; it renders " << silence << " frames of silence (or of no frame held whole), more than the "
                   << most << " that the record allows (" << gaps_ << " in gaps between frames, " << start_
                   << " before the first, " << end_ << " after the last, " << silentSamples_
                   << " of frames of digital silence)";
        return faults.str().empty() ? "" : faults.str().substr(2);
    }

private:
    const CleanFrame& cleanOf(const std::pair<int, int>& frame) const
    {
        return source_.takes[size_t(frame.first)].frames[size_t(frame.second)];
    }
    const CleanFrame& cleanOf(size_t stretch) const
    {
        return cleanOf({stretches_[stretch].take, stretches_[stretch].frame});
    }
    int64_t blockOf(size_t stretch) const { return int64_t(cleanOf(stretch).header.blockSize); }
    // The sample a frame's number gives, and where it stands: its clean
    // place in a slot between its clean neighbours, else that.
    int64_t numberedAt(size_t stretch) const
    {
        return stretches_[stretch].numberedAt.value_or(cleanOf(stretch).first);
    }
    int64_t standsAt(size_t stretch) const { return inSlot(stretch) ? cleanOf(stretch).first : numberedAt(stretch); }
    // The frames right before and after a stretch in the bytes.
    std::optional<size_t> frameBefore(size_t stretch) const
    {
        const auto after = std::lower_bound(frames_.begin(), frames_.end(), stretch);
        return after == frames_.begin() ? std::nullopt : std::optional<size_t>(*std::prev(after));
    }
    std::optional<size_t> frameAfter(size_t stretch) const
    {
        const auto after = std::upper_bound(frames_.begin(), frames_.end(), stretch);
        return after == frames_.end() ? std::nullopt : std::optional<size_t>(*after);
    }
    // Whether two frames are kept clean neighbours, the second the next of
    // the first in the clean take.
    bool cleanNeighbours(size_t first, size_t second) const
    {
        const Stretch& a = stretches_[first];
        const Stretch& b = stretches_[second];
        return a.role == Stretch::Kept && b.role == Stretch::Kept && a.take == b.take && b.frame == a.frame + 1;
    }
    // Whether a frame numbered anew stands right between its clean
    // neighbours in the bytes (or first in them, right before its next), as
    // their numbers leave its block's samples free, and no other kept frame
    // holds it at its clean number.
    bool inSlot(size_t stretch) const
    {
        const Stretch& frame = stretches_[stretch];
        if (!frame.number)
            return false;
        for (const size_t other : frames_)
            if (other != stretch && stretches_[other].role == Stretch::Kept && stretches_[other].take == frame.take &&
                stretches_[other].frame == frame.frame && !stretches_[other].number)
                return false;
        const auto clean = [&](size_t neighbour) {
            return stretches_[neighbour].kind == Stretch::Frame && !stretches_[neighbour].number;
        };
        return stretch + 1 < stretches_.size() && clean(stretch + 1) && cleanNeighbours(stretch, stretch + 1) &&
               (stretch > 0 ? clean(stretch - 1) && cleanNeighbours(stretch - 1, stretch) : frame.frame == 0);
    }
    // Whether a kept frame follows another in the file as its clean
    // neighbour at its clean place.
    bool followsInFile(size_t first, size_t second) const
    {
        return cleanNeighbours(first, second) && (!stretches_[first].number || inSlot(first)) &&
               (!stretches_[second].number || inSlot(second));
    }
    // Whether the second stretch is a frame right after the first in the
    // bytes, numbered right after it.
    bool runOn(size_t first, size_t second) const
    {
        return second == first + 1 && stretches_[first].kind == Stretch::Frame &&
               stretches_[second].kind == Stretch::Frame && numberedAt(second) == numberedAt(first) + blockOf(first);
    }

    // The samples that `bytes` bytes could hold in blocks of the stream's
    // largest.
    int64_t bound(int64_t bytes) const { return samplesHeldBy(source_, source_.largestBlock, bytes); }
    // What the damage in stretches from `from` to `to` (not included)
    // could hold: a damaged frame's block where a whole header begins it,
    // or what its bytes could hold.
    int64_t damageHolds(size_t from, size_t to) const
    {
        int64_t bytes = 0, block = 0;
        for (size_t at = from; at < to; ++at) {
            if (stretches_[at].kind == Stretch::Frame)
                continue;
            bytes += int64_t(stretches_[at].bytes.size());
            if (const std::optional<FrameHeader> header = frameHeaderAt(stretches_[at].bytes, 0))
                block = std::max(block, int64_t(header->blockSize));
        }
        return std::max(block, bound(bytes));
    }
    int64_t damageBefore(size_t stretch) const
    {
        const std::optional<size_t> before = frameBefore(stretch);
        return damageHolds(before ? *before + 1 : 0, stretch);
    }

    // The samples of the run of frames, one after another in the bytes and
    // in their numbers, that a frame is one of.
    int64_t runSamples(size_t stretch) const
    {
        size_t first = stretch, last = stretch;
        while (first > 0 && runOn(first - 1, first))
            --first;
        while (last + 1 < stretches_.size() && runOn(last, last + 1))
            ++last;
        return numberedAt(last) + blockOf(last) - numberedAt(first);
    }
    // Whether the file confirms the sample a kept frame's number gives: it
    // is one of a run, a frame starts at its end or ends at its start, its
    // end is the total, or it stands in order between its neighbours in the
    // bytes (after the one before ends, before the one after starts). A
    // lone frame after all the others (in the bytes, and in the samples,
    // copies at its own number aside) that ends at no total: only where the
    // gap before it is shorter than the run that reaches furthest.
    bool confirmed(size_t stretch) const
    {
        const int64_t first = numberedAt(stretch), end = first + blockOf(stretch);
        if ((stretch > 0 && runOn(stretch - 1, stretch)) ||
            (stretch + 1 < stretches_.size() && runOn(stretch, stretch + 1)) || (total_ > 0 && end == total_) ||
            std::any_of(frames_.begin(), frames_.end(), [&](size_t frame) {
                return numberedAt(frame) == end || numberedAt(frame) + blockOf(frame) == first;
            }))
            return true;
        const std::optional<size_t> before = frameBefore(stretch), after = frameAfter(stretch);
        if (!after && before) {
            std::optional<size_t> furthest;
            for (const size_t frame : frames_)
                if (frame != stretch && numberedAt(frame) != first &&
                    (!furthest || numberedAt(frame) + blockOf(frame) > numberedAt(*furthest) + blockOf(*furthest)))
                    furthest = frame;
            if (furthest && first >= numberedAt(*furthest) + blockOf(*furthest))
                return first - (numberedAt(*furthest) + blockOf(*furthest)) < runSamples(*furthest);
        }
        return (!before || numberedAt(*before) + blockOf(*before) <= first) && (!after || end <= numberedAt(*after));
    }
    // Whether a kept frame is a lone frame after all the others that the
    // frames before it do not confirm: it follows them.
    bool strayAfterAll(size_t stretch) const
    {
        if (stretch != frames_.back() || confirmed(stretch))
            return false;
        for (const size_t frame : frames_)
            if (frame != stretch && numberedAt(frame) + blockOf(frame) > numberedAt(stretch) &&
                numberedAt(frame) != numberedAt(stretch))
                return false;
        return true;
    }
    // The silence that a gap of `gap` samples before a kept frame may hold.
    int64_t gapHolds(size_t stretch, int64_t gap) const
    {
        if (confirmed(stretch))
            return gap;
        if (strayAfterAll(stretch))
            return std::min(gap, damageBefore(stretch));
        return std::min(gap, std::max(damageBefore(stretch), bound(frameBytes_)));
    }
    // The silence between the kept frames, by the samples they stand at.
    int64_t gapSilence() const
    {
        std::vector<std::pair<int64_t, size_t>> kept;
        for (const size_t at : frames_)
            if (stretches_[at].role == Stretch::Kept)
                kept.push_back({standsAt(at), at});
        std::sort(kept.begin(), kept.end());
        int64_t silence = 0;
        int64_t end = kept.empty() ? 0 : kept.front().first;
        for (size_t index = 0; index < kept.size();) {
            // The frames at one sample: the gap before them, held by any.
            const int64_t first = kept[index].first, before = end;
            int64_t holds = 0;
            for (; index < kept.size() && kept[index].first == first; ++index) {
                if (first > before)
                    holds = std::max(holds, gapHolds(kept[index].second, first - before));
                end = std::max(end, first + blockOf(kept[index].second));
            }
            silence += holds;
        }
        int64_t damage = 0;
        for (size_t from = 0; from < stretches_.size(); ++from) {
            if (stretches_[from].kind == Stretch::Frame || (from > 0 && stretches_[from - 1].kind != Stretch::Frame))
                continue;
            size_t to = from;
            while (to < stretches_.size() && stretches_[to].kind != Stretch::Frame)
                ++to;
            damage += damageHolds(from, to);
        }
        return std::min<int64_t>(silence,
                                 int64_t(tul::host::FlacTimeline::MostSilenceTimes) * keptSamples_ + damage);
    }
    // The silence that the damage before the first kept frame could hold:
    // none where the frames are numbered by sample and it holds no whole
    // header (the render begins at the first whole frame).
    int64_t startSilence() const
    {
        size_t first = 0;
        while (first < stretches_.size() &&
               !(stretches_[first].kind == Stretch::Frame && stretches_[first].role == Stretch::Kept))
            ++first;
        bool headed = false;
        for (size_t at = 0; at < first; ++at)
            headed = headed || (stretches_[at].kind == Stretch::Damage && frameHeaderAt(stretches_[at].bytes, 0));
        return source_.bySample && !headed ? 0 : damageHolds(0, first);
    }
    // The silence that the damage after the last kept frame, before a
    // second stream, could hold up to a total stated.
    int64_t endSilence() const
    {
        if (total_ <= 0)
            return 0;
        size_t last = stretches_.size();
        while (last > 0 && !(stretches_[last - 1].kind == Stretch::Frame && stretches_[last - 1].role == Stretch::Kept))
            --last;
        size_t to = last;
        while (to < stretches_.size() && stretches_[to].role != Stretch::Joined)
            ++to;
        return damageHolds(last, to);
    }

    // Kept frames that follow one another in the file as clean neighbours,
    // each found once, at their clean distance.
    void distanceFaults(const std::map<std::pair<int, int>, std::vector<int64_t>>& found,
                        std::ostringstream& faults) const
    {
        // A frame of the chain and its offset; none where the chain breaks.
        constexpr size_t none = std::numeric_limits<size_t>::max();
        size_t placed = none;
        int64_t placedOffset = 0;
        for (size_t index = 0; index < frames_.size(); ++index) {
            const size_t at = frames_[index];
            if (index == 0 || !followsInFile(frames_[index - 1], at))
                placed = none;
            const auto where = found.find({stretches_[at].take, stretches_[at].frame});
            if (where == found.end() || where->second.size() != 1)
                continue;
            const int64_t offset = where->second.front() - cleanOf(at).first;
            if (placed != none && placedOffset != offset)
                faults << "; " << frameName({stretches_[placed].take, stretches_[placed].frame})
                       << " and " << frameName({stretches_[at].take, stretches_[at].frame})
                       << ", which follow one another in the file as in the clean take, render "
                       << (cleanOf(at).first - cleanOf(placed).first) + (offset - placedOffset)
                       << " frames apart, not " << cleanOf(at).first - cleanOf(placed).first;
            placed = at;
            placedOffset = offset;
        }
    }

    const Source& source_;
    const std::vector<Stretch>& stretches_;
    const int64_t total_;
    std::vector<size_t> frames_; // the frames' stretches
    int64_t frameBytes_ = 0;
    // How many times each clean frame renders, and the kept frames' samples
    // (of digital silence among them).
    std::map<std::pair<int, int>, int64_t> renders_;
    int64_t keptSamples_ = 0;
    int64_t silentSamples_ = 0;
    // The silence the record allows before the first frame, between frames
    // and after the last.
    int64_t start_ = 0;
    int64_t gaps_ = 0;
    int64_t end_ = 0;
};

// ----------------------------------------------------------------------------
// The placement of a file's frames, from its frame map: the exact layout,
// checked once the rule holds.

// The lines of a reading, each known by words its wording holds.
enum Line { Repeats, AnotherStream, Strays, Moved, Slotted, Silence, TotalAbove, TotalBelow, LineCount };
const char* const LineWords[LineCount] = {"twice",       "another stream",  "out of place",
                                          "past what its bytes could hold", "leave its block free",
                                          "silence in",  "more than it holds", "fewer than it holds"};

// What the placement makes of a file: its render's frames (silence
// included), the frames rendered (a stretch, and where in the render), and
// its lines.
struct Placement {
    struct Rendered {
        size_t stretch;
        int64_t at;
    };
    int64_t frames = 0;
    std::vector<Rendered> rendered;
    std::array<bool, LineCount> lines {};
};

// The placement, step by step as the reader takes it. Every frame the
// generator puts in a file is of the STREAMINFO's format (an own frame).
class FramePlacement {
public:
    FramePlacement(const Source& source, int64_t total, const std::vector<Stretch>& stretches)
        : source_(source), total_(total), stretches_(stretches)
    {
    }

    Placement place()
    {
        mapFrames();
        numberFrames();
        confirmUnits();
        findStreamHead();
        takeFrames();
        findOrigin();
        renderFrames();
        endRender();
        return placement_;
    }

private:
    // A frame of the map, or a damaged frame with a whole header.
    struct Mapped {
        size_t stretch = 0;
        uint64_t byte = 0; // where it begins among the stretches' bytes
        FrameHeader header;
        int64_t position = 0;
        size_t unit = 0; // of a frame: the run it is one of
        int64_t end() const { return position + int64_t(header.blockSize); }
    };
    // How a run's numbers step: by 1 (an index), by the block size (a
    // sample), or not known (a run of one frame).
    enum class Step { None, Index, Sample };
    // Frames that follow one another in the bytes as the map keeps them
    // together, from `first` to `last` among the frames.
    struct Unit {
        size_t first = 0;
        size_t last = 0;
        Step step = Step::None;
        bool confirmed = false;
        size_t frames() const { return last - first + 1; }
    };

    // The frames, and the damaged frames whose header is whole, in byte
    // order; the frames' runs as the map keeps them: frames that follow
    // one another in the bytes, flagged alike, numbered one after another
    // by index (in blocks of one size but for a shorter last) or by sample.
    void mapFrames()
    {
        uint64_t byte = 0;
        for (size_t index = 0; index < stretches_.size(); ++index) {
            const Stretch& stretch = stretches_[index];
            if (stretch.kind != Stretch::Head)
                if (const std::optional<FrameHeader> header = frameHeaderAt(stretch.bytes, 0))
                    (stretch.kind == Stretch::Frame ? frames_ : damaged_).push_back({index, byte, *header});
            byte += stretch.bytes.size();
        }
        for (size_t at = 0; at < frames_.size(); ++at) {
            const Step step = units_.empty() ? Step::None : stepTo(units_.back(), at);
            if (step == Step::None) {
                units_.push_back({at, at});
                continue;
            }
            units_.back().last = at;
            units_.back().step = step;
        }
    }
    Step stepTo(const Unit& unit, size_t at) const
    {
        const Mapped& last = frames_[unit.last];
        const FrameHeader& header = frames_[at].header;
        if (frames_[at].stretch != last.stretch + 1 || header.bySample != last.header.bySample)
            return Step::None;
        const uint64_t firstBlock = frames_[unit.first].header.blockSize;
        const bool indexStep = !header.bySample && unit.step != Step::Sample &&
                               header.number == last.header.number + 1 && last.header.blockSize == firstBlock &&
                               header.blockSize <= firstBlock;
        const bool sampleStep = unit.step != Step::Index && header.number == last.header.number + last.header.blockSize;
        return indexStep ? Step::Index : sampleStep ? Step::Sample : Step::None;
    }
    bool adjacent(size_t before, size_t after) const
    {
        return frames_[units_[after].first].stretch == frames_[units_[before].last].stretch + 1;
    }

    // Frames of the variable-block flag are numbered by sample; those of the
    // fixed flag by sample where more of their pairs that follow one another
    // in the bytes step by the block size than by 1, and those are a tenth
    // of such pairs at least; else by index: at the sum of the block sizes
    // of the frames of lower index, a missing index counting the common
    // block size (that most frames have, but for a run's shorter last).
    // Runs that step the other way are taken frame by frame.
    void numberFrames()
    {
        int64_t stepsOfABlock = 0, stepsOfOne = 0, pairs = 0;
        for (size_t unit = 0; unit < units_.size(); ++unit) {
            if (frames_[units_[unit].first].header.bySample)
                continue;
            const int64_t steps = int64_t(units_[unit].frames()) - 1;
            pairs += steps + (unit > 0 && adjacent(unit - 1, unit) &&
                                      !frames_[units_[unit - 1].first].header.bySample
                                  ? 1
                                  : 0);
            stepsOfABlock += units_[unit].step == Step::Sample ? steps : 0;
            stepsOfOne += units_[unit].step == Step::Index ? steps : 0;
        }
        const bool fixedBySample = stepsOfABlock > stepsOfOne && stepsOfABlock * 10 >= pairs;
        const Step other = fixedBySample ? Step::Index : Step::Sample;
        std::vector<Unit> units;
        for (const Unit& unit : units_) {
            if (frames_[unit.first].header.bySample || unit.step != other) {
                units.push_back(unit);
                continue;
            }
            for (size_t at = unit.first; at <= unit.last; ++at)
                units.push_back({at, at});
        }
        units_ = std::move(units);
        for (size_t unit = 0; unit < units_.size(); ++unit)
            for (size_t at = units_[unit].first; at <= units_[unit].last; ++at)
                frames_[at].unit = unit;
        std::map<uint64_t, uint64_t> sizeOfIndex;
        std::map<uint64_t, int64_t> sizeCounts;
        for (const Unit& unit : units_) {
            for (size_t at = unit.first; at <= unit.last; ++at)
                sizeOfIndex.emplace(frames_[at].header.number, frames_[at].header.blockSize);
            const uint64_t firstBlock = frames_[unit.first].header.blockSize;
            if (!frames_[unit.first].header.bySample)
                sizeCounts[firstBlock] +=
                    int64_t(unit.frames()) - (frames_[unit.last].header.blockSize < firstBlock ? 1 : 0);
        }
        variable_ = fixedBySample;
        for (const Mapped& frame : frames_) {
            variable_ = variable_ || frame.header.bySample;
            largestBlock_ = std::max(largestBlock_, frame.header.blockSize);
        }
        commonBlock_ = largestBlock_;
        int64_t most = 0;
        for (const auto& [size, count] : sizeCounts)
            if (count > most) {
                most = count;
                commonBlock_ = size;
            }
        const auto position = [&](const FrameHeader& header) {
            if (header.bySample || fixedBySample)
                return int64_t(header.number);
            int64_t position = 0;
            for (uint64_t index = 0; index < header.number; ++index) {
                const auto known = sizeOfIndex.find(index);
                position += int64_t(known == sizeOfIndex.end() ? commonBlock_ : known->second);
            }
            return position;
        };
        for (std::vector<Mapped>* mapped : {&frames_, &damaged_})
            for (Mapped& frame : *mapped)
                frame.position = position(frame.header);
    }
    int64_t positionOf(size_t unit) const { return frames_[units_[unit].first].position; }
    int64_t endOf(size_t unit) const { return frames_[units_[unit].last].end(); }
    int64_t samplesOf(size_t unit) const { return endOf(unit) - positionOf(unit); }

    // A run is confirmed where it holds two frames or more, where a run
    // begins at its end or ends at its start, where it ends at the stated
    // total, or where it lies in order between its neighbours in bytes
    // (after the one before ends, before the one after begins; the first
    // needing only the one after, the last only the one before); but a lone
    // frame after all the others, in the bytes and in its number, only
    // where the gap before it is shorter than the run that reaches furthest
    // before it (else it follows them).
    void confirmUnits()
    {
        const size_t last = units_.size() - 1;
        for (size_t unit = 0; unit < units_.size(); ++unit) {
            const int64_t at = positionOf(unit), end = endOf(unit);
            bool followed = false, preceded = false;
            for (size_t other = 0; other < units_.size(); ++other) {
                followed = followed || positionOf(other) == end;
                preceded = preceded || endOf(other) == at;
            }
            const bool endsAtTotal = total_ > 0 && end == total_;
            bool inOrder = (unit == 0 || endOf(unit - 1) <= at) && (unit == last || end <= positionOf(unit + 1));
            if (unit == last && unit > 0 && units_[unit].frames() == 1 && !followed && !endsAtTotal) {
                size_t furthest = 0;
                for (size_t other = 1; other < last; ++other)
                    if (endOf(other) > endOf(furthest))
                        furthest = other;
                if (at >= endOf(furthest)) {
                    inOrder = at - endOf(furthest) < samplesOf(furthest);
                    lastStray_ = inOrder ? NoUnit : unit;
                }
            }
            units_[unit].confirmed = units_[unit].frames() > 1 || followed || preceded || endsAtTotal || inOrder;
        }
    }
    // Whether a run but `except` stands on a sample from `from` to `to`.
    bool anyWithin(int64_t from, int64_t to, size_t except) const
    {
        for (size_t unit = 0; unit < units_.size(); ++unit)
            if (unit != except && !excluded(unit) && positionOf(unit) < to && from < endOf(unit))
                return true;
        return false;
    }

    // Whether a taken frame stands on a sample from `from` to `to`.
    bool takenWithin(int64_t from, int64_t to) const
    {
        for (const size_t taken : taken_)
            if (frames_[taken].position < to && from < frames_[taken].end())
                return true;
        return false;
    }
    // A lone frame not confirmed whose neighbours in the bytes, right
    // before and after it, leave exactly its block free between them (or,
    // first in the bytes, before the next), where no frame taken stands,
    // stands there, confirmed, where its own number is none a frame of the
    // stream could have: past the frames taken, or on their samples.
    bool fitSlot(size_t unit)
    {
        if (units_[unit].frames() != 1 || unit + 1 == units_.size() || !adjacent(unit, unit + 1))
            return false;
        int64_t slot = 0;
        if (unit > 0 ? !adjacent(unit - 1, unit) : frames_[units_[unit].first].stretch != 0)
            return false;
        if (unit > 0)
            slot = endOf(unit - 1);
        Mapped& frame = frames_[units_[unit].first];
        const auto block = int64_t(frame.header.blockSize);
        if (positionOf(unit + 1) != slot + block || frame.position == slot || takenWithin(slot, slot + block))
            return false;
        int64_t lowest = INT64_MAX, furthest = 0;
        for (const size_t taken : taken_) {
            lowest = std::min(lowest, frames_[taken].position);
            furthest = std::max(furthest, frames_[taken].end());
        }
        if (frame.position >= lowest && frame.end() <= furthest && !takenWithin(frame.position, frame.end()))
            return false;
        frame.position = slot;
        units_[unit].confirmed = true;
        placement_.lines[Slotted] = true;
        taken_.push_back(units_[unit].first);
        return true;
    }
    // The confirmed runs in byte order, then the others. From a stream's
    // head among the stretches after a frame (but where the frame after it
    // continues the frame before it exactly), or from the first frame of a
    // run of two or more that overlaps, with other bytes, a run taken or
    // as many lone frames taken as it holds or more, another stream begins:
    // every frame from there on is left out. Fewer lone frames it overlaps
    // so are strays, and it is taken. A frame of the position and bytes of
    // one taken is a repeat; a lone frame that overlaps one taken otherwise
    // is a stray; the others are taken.
    void findStreamHead()
    {
        for (size_t index = 0; index < stretches_.size(); ++index) {
            if (stretches_[index].kind != Stretch::Head)
                continue;
            const Mapped* before = nullptr;
            const Mapped* after = nullptr;
            for (const Mapped& frame : frames_)
                if (frame.stretch < index)
                    before = &frame;
                else if (!after)
                    after = &frame;
            // A head before the first frame is no other stream.
            if (after && before && after->position != before->end())
                anotherStream_ = std::min(anotherStream_, stretchByte(index));
        }
    }
    bool excluded(size_t unit) const { return frames_[units_[unit].first].byte >= anotherStream_; }

    void takeFrames()
    {
        for (const bool confirmed : {true, false})
            for (size_t index = 0; index < units_.size(); ++index) {
                const Unit& unit = units_[index];
                if (unit.confirmed != confirmed || frames_[unit.first].byte >= anotherStream_)
                    continue;
                if (!confirmed && fitSlot(index))
                    continue;
                // A run is taken whole or not at all: its frames that
                // repeat those taken, and the others where none overlaps.
                bool repeats = false, overlaps = false;
                std::vector<size_t> free;
                std::set<size_t> overlapped; // taken frames of other bytes
                for (size_t at = unit.first; at <= unit.last; ++at) {
                    const Mapped& frame = frames_[at];
                    bool repeat = false, overlap = false;
                    for (const size_t taken : taken_) {
                        const Mapped& other = frames_[taken];
                        const bool same = other.position == frame.position &&
                                          stretches_[other.stretch].bytes == stretches_[frame.stretch].bytes;
                        const bool meets = other.position < frame.end() && frame.position < other.end();
                        repeat = repeat || same;
                        overlap = overlap || meets;
                        if (meets && !same)
                            overlapped.insert(taken);
                    }
                    repeats = repeats || repeat;
                    overlaps = overlaps || (overlap && !repeat);
                    if (!overlap)
                        free.push_back(at);
                }
                const bool loneOverlapped =
                    std::all_of(overlapped.begin(), overlapped.end(),
                                [&](size_t taken) { return units_[frames_[taken].unit].frames() == 1; });
                if (overlaps && unit.frames() > 1 && loneOverlapped && overlapped.size() < unit.frames()) {
                    // The lone frames give way to the run.
                    taken_.erase(std::remove_if(taken_.begin(), taken_.end(),
                                                [&](size_t taken) { return overlapped.count(taken) > 0; }),
                                 taken_.end());
                    placement_.lines[Strays] = true;
                    for (size_t at = unit.first; at <= unit.last; ++at) {
                        bool covered = false;
                        for (const size_t taken : taken_)
                            covered = covered || (frames_[taken].position < frames_[at].end() &&
                                                  frames_[at].position < frames_[taken].end());
                        if (!covered)
                            taken_.push_back(at);
                        else
                            placement_.lines[Repeats] = true;
                    }
                } else if (overlaps && unit.frames() > 1) {
                    anotherStream_ = frames_[unit.first].byte;
                    taken_.erase(std::remove_if(taken_.begin(), taken_.end(),
                                                [&](size_t taken) { return frames_[taken].byte >= anotherStream_; }),
                                 taken_.end());
                } else if (overlaps) {
                    placement_.lines[Strays] = true;
                } else {
                    placement_.lines[Repeats] = placement_.lines[Repeats] || repeats;
                    taken_.insert(taken_.end(), free.begin(), free.end());
                }
            }
        placement_.lines[AnotherStream] = anotherStream_ != NoStream;
    }

    // The origin is the lowest position of the frames taken. Damage before
    // the first frame in bytes begins the render earlier: at a damaged
    // frame's position there whose block ends by the origin, or (without
    // a whole header, where the stream's blocks are of one size) up to
    // bound(its bytes) before it, not below 0.
    void findOrigin()
    {
        if (taken_.empty())
            return;
        origin_ = frames_[taken_.front()].position;
        for (const size_t taken : taken_)
            origin_ = std::min(origin_, frames_[taken].position);
        const size_t first = frames_.front().stretch;
        if (first == 0)
            return;
        bool headers = false;
        for (const Mapped& damaged : damaged_)
            if (damaged.stretch < first && damaged.end() <= origin_) {
                origin_ = damaged.position;
                headers = true;
            }
        if (!headers && !variable_)
            origin_ = std::max<int64_t>(0, origin_ - bound(bytesOf(0, first)));
    }

    // Between the frames taken, in the order of their positions, a gap is
    // silence: whole before a frame of a confirmed run, else at most as far
    // as the larger of what the damage right before the frame in bytes
    // holds (a damaged frame's block, else bound(its bytes)) and bound(all
    // the bytes of the file's frames), none before a lone frame after all
    // the others that follows them; and all the silence between frames at
    // most 16 times the samples of the frames taken. Past that, the frame
    // comes after the silence its damage holds, earlier than its number.
    void renderFrames()
    {
        std::vector<size_t> rendered = taken_;
        std::sort(rendered.begin(), rendered.end(),
                  [&](size_t a, size_t b) { return frames_[a].position < frames_[b].position; });
        int64_t frameBytes = 0, held = 0;
        for (const Mapped& frame : frames_)
            frameBytes += int64_t(stretches_[frame.stretch].bytes.size());
        for (const size_t taken : taken_)
            held += int64_t(frames_[taken].header.blockSize);
        const int64_t mostSilence = int64_t(tul::host::FlacTimeline::MostSilenceTimes) * held;
        end_ = origin_;
        int64_t earlier = 0;
        for (const size_t index : rendered) {
            const Mapped& frame = frames_[index];
            int64_t at = frame.position - earlier;
            const int64_t gap = at - end_;
            if (gap > 0 && index != rendered.front()) {
                const int64_t damage = damageBefore(frame.stretch);
                if ((!units_[frame.unit].confirmed &&
                     (frame.unit == lastStray_ || gap > std::max(damage, bound(frameBytes)))) ||
                    silence_ + gap > mostSilence) {
                    earlier += gap - std::min(gap, damage);
                    at -= gap - std::min(gap, damage);
                    placement_.lines[Moved] = true;
                }
            }
            silence_ += at - end_;
            placement_.rendered.push_back({frame.stretch, at - origin_});
            end_ = at + int64_t(frame.header.blockSize);
        }
    }

    // What the damage right before a stretch holds: a damaged frame's
    // block, else bound(the bytes of the damage there).
    int64_t damageBefore(size_t stretch) const
    {
        if (stretch == 0 || stretches_[stretch - 1].kind == Stretch::Frame)
            return 0;
        for (const Mapped& damaged : damaged_)
            if (damaged.stretch + 1 == stretch)
                return int64_t(damaged.header.blockSize);
        size_t from = stretch;
        while (from > 0 && stretches_[from - 1].kind != Stretch::Frame)
            --from;
        return bound(bytesOf(from, stretch));
    }

    // The render ends with its last frame. A total stated beyond gets
    // silence after the last frame in bytes (before another stream): a
    // damaged or cut frame there with a whole header its own block, up to
    // the total; bytes without one all the samples up to the total where
    // bound(their bytes) reaches it, else none. None without a total.
    void endRender()
    {
        // After the last frame in bytes before another stream, rendered or
        // left out.
        size_t lastFrame = 0;
        for (const Mapped& frame : frames_)
            if (frame.byte < anotherStream_)
                lastFrame = std::max(lastFrame, frame.stretch);
        // As far as the next frame of any stream.
        size_t next = lastFrame + 1;
        while (next < stretches_.size() && stretches_[next].kind != Stretch::Frame &&
               !(anotherStream_ != NoStream && stretchByte(next) >= anotherStream_))
            ++next;
        if (total_ > end_ && lastFrame + 1 < next) {
            const auto damagedFrame = std::find_if(damaged_.begin(), damaged_.end(), [&](const Mapped& frame) {
                return frame.stretch > lastFrame && frame.stretch < next;
            });
            const int64_t bytesHold = bound(bytesOf(lastFrame + 1, next));
            const int64_t held = damagedFrame != damaged_.end() ? int64_t(damagedFrame->header.blockSize)
                                 : bytesHold >= total_ - end_   ? total_ - end_
                                                                : 0;
            const int64_t silence = std::min(total_ - end_, held);
            silence_ += silence;
            end_ += silence;
        }
        placement_.frames = end_ - origin_;
        placement_.lines[Silence] = silence_ > 0;
        placement_.lines[TotalAbove] = total_ > placement_.frames;
        placement_.lines[TotalBelow] = total_ > 0 && total_ < placement_.frames;
    }

    // The samples `bytes` bytes can stand for in blocks of the stream's
    // common block size (the largest of its frames' where it is numbered by
    // sample).
    int64_t bound(int64_t bytes) const
    {
        return samplesHeldBy(source_, variable_ ? largestBlock_ : commonBlock_, bytes);
    }
    // Where a stretch begins among the stretches' bytes.
    uint64_t stretchByte(size_t stretch) const
    {
        uint64_t byte = 0;
        for (size_t index = 0; index < stretch; ++index)
            byte += stretches_[index].bytes.size();
        return byte;
    }
    // The bytes of the stretches from `from` to `to` (not included) that
    // are no frame.
    int64_t bytesOf(size_t from, size_t to) const
    {
        int64_t bytes = 0;
        for (size_t index = from; index < to; ++index)
            bytes += stretches_[index].kind == Stretch::Frame ? 0 : int64_t(stretches_[index].bytes.size());
        return bytes;
    }

    static constexpr uint64_t NoStream = UINT64_MAX;
    static constexpr size_t NoUnit = SIZE_MAX;
    bool variable_ = false;
    uint64_t largestBlock_ = 0;
    uint64_t commonBlock_ = 0;
    const Source& source_;
    const int64_t total_;
    const std::vector<Stretch>& stretches_;
    std::vector<Mapped> frames_;
    std::vector<Mapped> damaged_;
    std::vector<Unit> units_;
    size_t lastStray_ = NoUnit;
    std::vector<size_t> taken_;
    uint64_t anotherStream_ = NoStream;
    int64_t origin_ = 0;
    int64_t end_ = 0;
    int64_t silence_ = 0;
    Placement placement_;
};

// ----------------------------------------------------------------------------
// Readings against the rule and the placement.

// What the reader makes of a file.
struct Reading {
    bool refused = false; // it threw, at its open or in read()
    std::string message;
    int channels = 0;
    int64_t frames = 0; // frames(), once the reading has ended
    std::vector<float> samples;
    std::vector<std::string> lines; // without the input's name
};

// A file read as a check of its format and then its reading read it: its
// frames mapped as it opens, frames() read, then any more that read()
// gives. `asRender`: as a render reads it, mapped at settle() and read
// until read() gives fewer frames than asked.
Reading readWithReader(const std::string& path, bool asRender)
{
    constexpr int64_t Chunk = 4096; // frames a read() asks for
    using tul::host::AudioFileReader;
    Reading reading;
    try {
        AudioFileReader reader(path,
                               asRender ? AudioFileReader::FrameCount::Later : AudioFileReader::FrameCount::AtOpen);
        reading.channels = reader.format().channels;
        std::vector<float> chunk(size_t(Chunk * reading.channels));
        if (asRender)
            reader.settle();
        reading.samples.reserve(size_t(std::max<int64_t>(reader.frames(), 0) * reading.channels));
        if (asRender) {
            for (int64_t got = Chunk; got == Chunk;) {
                got = reader.read(chunk.data(), Chunk);
                reading.samples.insert(reading.samples.end(), chunk.begin(), chunk.begin() + got * reading.channels);
            }
        } else {
            const int64_t frames = reader.frames();
            for (int64_t done = 0, got = 1; done < frames && got > 0; done += got) {
                got = reader.read(chunk.data(), std::min<int64_t>(Chunk, frames - done));
                reading.samples.insert(reading.samples.end(), chunk.begin(), chunk.begin() + got * reading.channels);
            }
            for (int64_t got; (got = reader.read(chunk.data(), Chunk)) > 0;)
                reading.samples.insert(reading.samples.end(), chunk.begin(), chunk.begin() + got * reading.channels);
        }
        reading.frames = reader.frames();
        for (const std::string& line : reader.warnings())
            reading.lines.push_back(line.rfind(path + ": ", 0) == 0 ? line.substr(path.size() + 2) : line);
    } catch (const std::exception& error) {
        reading.refused = true;
        reading.message = error.what();
    }
    return reading;
}

// What a file should read as.
struct Expected {
    Placement placement;
    std::vector<float> samples; // interleaved
    // Whether its reading writes no line at all: where the placement
    // writes none and the file holds no bytes that are no frame.
    bool quiet = false;
};

Expected expectedOf(const Source& source, const Arrangement& arrangement, int64_t total)
{
    Expected expected;
    expected.placement = FramePlacement(source, total, arrangement.stretches).place();
    expected.samples.resize(size_t(expected.placement.frames * source.channels));
    for (const Placement::Rendered& rendered : expected.placement.rendered) {
        const Stretch& stretch = arrangement.stretches[rendered.stretch];
        const std::vector<float>& samples = source.takes[size_t(stretch.take)].frames[size_t(stretch.frame)].samples;
        std::copy(samples.begin(), samples.end(), expected.samples.begin() + rendered.at * source.channels);
    }
    const auto& lines = expected.placement.lines;
    expected.quiet = std::none_of(lines.begin(), lines.end(), [](bool line) { return line; }) &&
                     std::all_of(arrangement.stretches.begin(), arrangement.stretches.end(),
                                 [](const Stretch& stretch) { return stretch.kind == Stretch::Frame; });
    return expected;
}

// What the render holds at `frame`, by the placement: a clean frame's
// sample, or silence.
std::string placedAt(const Source& source, const Arrangement& arrangement, const Expected& expected, int64_t frame)
{
    for (const Placement::Rendered& rendered : expected.placement.rendered) {
        const Stretch& stretch = arrangement.stretches[rendered.stretch];
        const int64_t size = int64_t(source.takes[size_t(stretch.take)].frames[size_t(stretch.frame)].header.blockSize);
        if (frame >= rendered.at && frame < rendered.at + size)
            return "sample " + std::to_string(frame - rendered.at) + " of " + frameName({stretch.take, stretch.frame});
    }
    return "silence";
}

// How a reading differs from the placement; empty where it does not.
std::string differenceOf(const Source& source, const Arrangement& arrangement, const Expected& expected,
                         const Reading& reading)
{
    std::ostringstream difference;
    const int64_t channels = source.channels;
    const int64_t read = int64_t(reading.samples.size()) / channels;
    if (reading.frames != read)
        difference << "; its frames() are " << reading.frames << ", its read() gives " << read;
    if (reading.samples != expected.samples) {
        const auto differing =
            std::mismatch(reading.samples.begin(), reading.samples.end(), expected.samples.begin(),
                          expected.samples.end());
        const int64_t at = differing.first - reading.samples.begin();
        difference << "; it reads " << read << " frames, the placement " << expected.placement.frames;
        if (differing.first != reading.samples.end() && differing.second != expected.samples.end())
            difference << "; the first sample unlike the placement's is at frame " << at / channels << ", channel "
                       << at % channels << ": " << *differing.first << " where it has " << *differing.second << " ("
                       << placedAt(source, arrangement, expected, at / channels) << ")";
    }
    for (int line = 0; line < LineCount; ++line) {
        const auto said = std::find_if(reading.lines.begin(), reading.lines.end(), [&](const std::string& text) {
            return text.find(LineWords[line]) != std::string::npos;
        });
        if (expected.placement.lines[size_t(line)] && said == reading.lines.end())
            difference << "; no line says \"" << LineWords[line] << "\"";
        if (!expected.placement.lines[size_t(line)] && said != reading.lines.end())
            difference << "; a line says \"" << LineWords[line] << "\", which the placement does not: " << *said;
    }
    if (expected.quiet && !reading.lines.empty())
        difference << "; lines where none is due: " << ::testing::PrintToString(reading.lines);
    return difference.str().empty() ? "" : difference.str().substr(2);
}

// How a case's readings break the rule, and how they differ from the
// placement: each after a line's start.
struct CaseFaults {
    std::string rule;
    std::string placement;
};

// Reads the case's file, its STREAMINFO stating `total`, from a file, from
// a pipe and as a render reads it, against the rule and the placement; and
// where their lines differ.
CaseFaults readingFaults(const Source& source, const Arrangement& arrangement, int64_t total, const std::string& path)
{
    std::string bytes = stating(source.takes[0].head, total);
    for (const Stretch& stretch : arrangement.stretches)
        bytes += stretch.bytes;
    std::ofstream(path, std::ios::binary) << bytes;
    const InputPipe pipe(bytes);
    const Reading fromFile = readWithReader(path, false);
    const Reading fromPipe = readWithReader(pipe.path(), false);
    const Reading asRender = readWithReader(path, true);
    const RecordRule rule(source, arrangement, total);
    const Expected expected = expectedOf(source, arrangement, total);
    const std::string stated = total ? arrangement.totalWords : "no total stated";
    CaseFaults faults;
    std::string broken;
    for (const auto& [reading, input] : {std::pair {&fromFile, "from a file"}, std::pair {&fromPipe, "from a pipe"},
                                         std::pair {&asRender, "as a render reads it"}}) {
        const std::string start = "\n  " + stated + ", " + input + ": ";
        if (reading->refused || reading->channels != source.channels) {
            faults.rule += start + (reading->refused ? "the reader throws: " + reading->message
                                                     : "the reader reads " + std::to_string(reading->channels) +
                                                           " channels");
            continue;
        }
        // Readings of the same samples break the rule alike.
        if (reading == &fromFile || fromFile.refused || reading->samples != fromFile.samples)
            broken = rule.faultsOf(reading->samples);
        if (!broken.empty())
            faults.rule += start + broken;
        if (const std::string difference = differenceOf(source, arrangement, expected, *reading); !difference.empty())
            faults.placement += start + difference;
    }
    // A pipe's stream ends where a file does.
    std::vector<std::string> pipeLines = fromPipe.lines;
    for (std::string& line : pipeLines)
        if (const size_t at = line.find("the stream ends"); at != std::string::npos)
            line.replace(at, std::strlen("the stream"), "the file");
    if (pipeLines != fromFile.lines || asRender.lines != fromFile.lines)
        faults.placement += "\n  " + stated + ": its lines from a file " + ::testing::PrintToString(fromFile.lines) +
                            ", from a pipe " + ::testing::PrintToString(fromPipe.lines) + ", as a render reads it " +
                            ::testing::PrintToString(asRender.lines);
    return faults;
}

int64_t environmentNumber(const char* name, int64_t fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::stoll(value) : fallback;
}

constexpr int ReportedFailures = 10;

// Each clean stream reads whole, as libFLAC decodes it, without a line,
// with its total stated and without: the sources are what the cases take
// them for.
TEST(AudioFileReader, EachCleanStreamOfTheFrameOrdersReadsAsLibFlacDecodesIt)
{
    const std::vector<Source>& all = sources();
    ASSERT_FALSE(HasFailure());
    TemporaryFolder folder;
    for (const Source& source : all) {
        Arrangement clean;
        for (size_t index = 0; index < source.takes[0].frames.size(); ++index)
            clean.stretches.push_back({Stretch::Frame, source.takes[0].frames[index].bytes, 0, int(index)});
        clean.totalWords = "its STREAMINFO stating the clean total";
        for (const int64_t total : {source.takes[0].total, int64_t(0)}) {
            const CaseFaults faults = readingFaults(source, clean, total, (folder / "clean.flac").string());
            EXPECT_EQ(faults.rule + faults.placement, "") << source.name;
        }
    }
}

// The cases, each drawn from its seed: a source, then its shapes and total.
// A case that breaks the rule is reported for that; one that keeps it, for
// where its layout differs from the placement.
TEST(AudioFileReader, AFlacsFramesInAnyOrderRenderByTheRuleWhereTheirFrameMapPlacesThem)
{
    const std::vector<Source>& all = sources();
    ASSERT_FALSE(HasFailure());
    const int64_t count = environmentNumber("QUELLAN_FLAC_ORDERS", 200);
    const int64_t firstSeed = environmentNumber("QUELLAN_FLAC_ORDER_SEED", 1);
    TemporaryFolder folder;
    const std::string path = (folder / "case.flac").string();
    struct Tally {
        int cases = 0;
        int rule = 0;
        int placement = 0;
    };
    std::map<std::string, Tally> byShape;
    int failures = 0;
    for (int64_t seed = firstSeed; seed < firstSeed + count; ++seed) {
        std::mt19937_64 random {uint64_t(seed)};
        const Source& source = all[random() % all.size()];
        const Arrangement arrangement = OrderGenerator(source, random()).make();
        CaseFaults faults;
        for (const int64_t total : {arrangement.statedTotal, int64_t(0)}) {
            const CaseFaults read = readingFaults(source, arrangement, total, path);
            faults.rule += read.rule;
            faults.placement += read.placement;
        }
        for (const std::string& shape : arrangement.kinds.empty() ? std::vector<std::string> {"none"}
                                                                  : arrangement.kinds) {
            Tally& tally = byShape[shape];
            ++tally.cases;
            tally.rule += faults.rule.empty() ? 0 : 1;
            tally.placement += faults.placement.empty() ? 0 : 1;
        }
        if ((!faults.rule.empty() || !faults.placement.empty()) && ++failures <= ReportedFailures)
            ADD_FAILURE() << "seed " << seed << " (QUELLAN_FLAC_ORDER_SEED=" << seed
                          << " QUELLAN_FLAC_ORDERS=1 runs it alone), " << source.name << ": " << arrangement.shapes
                          << (faults.rule.empty() ? "" : "\n breaks the rule:" + faults.rule)
                          << (faults.placement.empty() ? "" : "\n differs from the placement:" + faults.placement);
    }
    if (failures > 0) {
        std::ostringstream shapes;
        for (const auto& [shape, tally] : byShape)
            shapes << "\n  " << shape << ": " << tally.rule << " break the rule, " << tally.placement
                   << " differ from the placement, of " << tally.cases;
        ADD_FAILURE() << failures << " of " << count << " cases fail; by shape:" << shapes.str();
    }
}

} // namespace flacorders
