// A FLAC's frames in any order, read as the host places them: a seeded
// generator of orders built from real encoders' frames, against the
// placement of the reader's frame map (which frames are confirmed, taken,
// left out, where the render begins and ends, where silence stands and how
// much) worked out here from what the generator knows of each file, and the
// clean stream's samples as libFLAC decodes them. The frames are libFLAC's
// (encoded here at levels 0, 5 and 8 in blocks of 192 to 4608 samples,
// mono, stereo and 24-bit 6 channels, over noise with pauses of digital
// silence), ffmpeg's, and those of encoders of blocks of varying size,
// numbered by sample under either flag (fixtures/flac/README.md). A case
// sends runs of frames again, moves frames and runs of them, takes runs
// out (in noise and in silence, in the middle and at the end), cuts the
// stream at its start, joins a second stream after it, puts bytes that are
// no frame between frames, or damages its first or last frame: one of
// these, two at once, or none. Its STREAMINFO states the clean total (or
// more, or fewer), then none; each file is read in this process from a
// file and from a pipe. QUELLAN_FLAC_ORDERS sets how many cases run (200),
// QUELLAN_FLAC_ORDER_SEED the first one's seed (1); a failure names its
// seed, its source and its shapes, and runs alone with QUELLAN_FLAC_ORDERS=1.

#include "../../Core/TestFixtures.h"
#include "HeaderBytes.h"
#include "HostTestSupport.h"
#include "Reading/AudioFileReader.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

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

// libFLAC's decoding of a clean stream: its STREAMINFO's format and each
// frame's samples, interleaved.
struct Decoding {
    int channels = 0;
    int bits = 0;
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
    uint64_t largestBlock = 0; // as its STREAMINFO states it, the largest of its frames'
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
    source.takes.push_back(std::move(take));
}

std::string fixturePath(const std::string& name) { return testFixturesRoot() + "/Tools/Host/fixtures/flac/" + name; }

// The sources, made once: libFLAC's two takes of each of its formats (of a
// short last block), ffmpeg's files and the excerpts of other encoders'.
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
            int amplitude;
        };
        // Quiet noise takes a few bits a sample: each take, of 16 to 48
        // frames, takes tens of KB.
        const Encoding encodings[] = {
            {"libFLAC -0, blocks of 192, mono 16-bit", 0, 192, 1, 16, 44100, 48, 8},
            {"libFLAC -5, blocks of 1152, stereo 16-bit", 5, 1152, 2, 16, 44100, 32, 8},
            {"libFLAC -8, blocks of 4608, stereo 16-bit", 8, 4608, 2, 16, 48000, 16, 8},
            {"libFLAC -8, blocks of 576, 6 channels of 24 bits", 8, 576, 6, 24, 48000, 28, 32},
            {"libFLAC -0, blocks of 4096, stereo 16-bit", 0, 4096, 2, 16, 44100, 16, 8},
        };
        std::vector<Source> sources;
        uint32_t seed = 1;
        for (const Encoding& encoding : encodings) {
            Source source;
            source.name = encoding.name;
            const int64_t frames = int64_t(encoding.frames) * encoding.blockSize - encoding.blockSize / 3;
            for (const bool silenceFirst : {false, true})
                addTake(source, encodeWithLibFlac(noiseAndSilence(frames, encoding.channels, encoding.amplitude,
                                                                  silenceFirst, seed++),
                                                  encoding.channels, encoding.bits, encoding.rate, encoding.level,
                                                  encoding.blockSize));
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
struct Stretch {
    enum Kind { Frame, Damage, Head };
    Kind kind = Frame;
    std::string bytes;
    // A frame's take and index among its frames; of damage, the frame it was
    // or whose header it copies (-1: none).
    int take = 0;
    int frame = -1;
};

// A case: its stretches in byte order, what was done to the clean stream (the
// shapes' kinds, and in words) and the total its STREAMINFO states.
struct Arrangement {
    std::vector<Stretch> stretches;
    std::vector<std::string> kinds;
    std::string shapes;
    int64_t statedTotal = 0;
    std::string totalWords;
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
            {"hole", &OrderGenerator::hole},
            {"move", &OrderGenerator::move},
            {"resend", &OrderGenerator::resend},
            {"join", &OrderGenerator::join},
            {"damaged first frame", &OrderGenerator::damageFirst},
            {"damaged last frame", &OrderGenerator::damageLast},
            {"junk", &OrderGenerator::junk},
        };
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
            // A cut at the start and a second stream after it leave the
            // render's start to the second stream's frames (the origin
            // goes down through any frame of the file): not drawn.
            if (count == 2 && std::string(shapes[chosen[0]].first) == "trim" &&
                std::string(shapes[chosen[1]].first) == "join")
                continue;
            bool applied = true;
            for (const int64_t shape : chosen) {
                applied = applied && (this->*shapes[shape].second)(arrangement);
                arrangement.kinds.push_back(shapes[shape].first);
            }
            if (!applied || !holdsNoStrayHeader(arrangement))
                continue;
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
    int64_t firstOf(const Stretch& stretch) const { return clean(stretch).first; }
    int64_t endOf(const Stretch& stretch) const
    {
        return clean(stretch).first + int64_t(clean(stretch).header.blockSize);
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
            if (withHead)
                stretches.push_back({Stretch::Head, second.head, take, -1});
            for (size_t index = 0; index < second.frames.size(); ++index)
                stretches.push_back({Stretch::Frame, second.frames[index].bytes, take, int(index)});
            describe(arrangement, std::string(take ? "a second take's frames" : "its own frames again") +
                                      (withHead ? ", with their stream's head, after its frames"
                                                : " after its frames, without a stream's head"));
            return true;
        }
        std::vector<size_t> splits;
        for (size_t at = 1; at < stretches.size(); ++at)
            if (stretches[at - 1].take == 0 && stretches[at].take == 0 &&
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
        Stretch junk {Stretch::Damage, "", 0, -1};
        const int64_t variant = uniform(0, 2);
        const bool zeros = variant == 1 || (variant == 2 && chance(50));
        const int64_t length = variant < 2 ? uniform(1, 2000) : uniform(0, 64);
        std::string words;
        if (variant == 2) {
            const Stretch& copied =
                chance(50) ? stretches[after + 1] : stretches[frames[size_t(uniform(0, int64_t(frames.size()) - 1))]];
            junk.bytes = copied.bytes.substr(0, clean(copied).header.bytes);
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
        const size_t headerBytes = clean(stretch).header.bytes;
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
        const int64_t headerBytes = int64_t(clean(last).header.bytes);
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
    // two of its largest blocks more or fewer.
    void stateTotal(Arrangement& arrangement)
    {
        const int64_t total = source_.takes[0].total;
        const int64_t most = 2 * int64_t(source_.largestBlock);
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
// The placement of a file's frames, from its frame map.

// The lines of a reading, each known by words its wording holds.
enum Line { Repeats, AnotherStream, Strays, Moved, Silence, TotalAbove, TotalBelow, LineCount };
const char* const LineWords[LineCount] = {"twice",      "another stream",     "out of place",
                                          "past what its bytes could hold",
                                          "silence in", "more than it holds", "fewer than it holds"};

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
        positionFrames();
        confirmFrames();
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
        bool confirmed = false;
        int64_t end() const { return position + int64_t(header.blockSize); }
    };

    // The frames, and the damaged frames whose header is whole, in byte
    // order.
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
    }

    // Frames of the variable-block flag are numbered by sample; those of the
    // fixed flag by sample where more pairs of frames one after another step
    // by the first one's block size than by 1, else by index: at the sum of the block
    // sizes of the frames of lower index, a missing index counting the
    // common block size (that most frames have).
    void positionFrames()
    {
        int64_t stepsOfABlock = 0;
        int64_t stepsOfOne = 0;
        for (size_t at = 1; at < frames_.size(); ++at) {
            const int64_t step = int64_t(frames_[at].header.number) - int64_t(frames_[at - 1].header.number);
            stepsOfABlock += step == int64_t(frames_[at - 1].header.blockSize) ? 1 : 0;
            stepsOfOne += step == 1 ? 1 : 0;
        }
        fixedBySample_ = stepsOfABlock > stepsOfOne;
        const bool fixedBySample = fixedBySample_;
        std::map<uint64_t, uint64_t> sizeOfIndex;
        std::map<uint64_t, int64_t> sizeCounts;
        for (const Mapped& frame : frames_) {
            sizeOfIndex.emplace(frame.header.number, frame.header.blockSize);
            ++sizeCounts[frame.header.blockSize];
        }
        const uint64_t common = std::max_element(sizeCounts.begin(), sizeCounts.end(), [](auto& a, auto& b) {
                                    return a.second < b.second;
                                })->first;
        commonBlock_ = common;
        variable_ = fixedBySample;
        for (const Mapped& frame : frames_)
            variable_ = variable_ || frame.header.bySample;
        const auto position = [&](const FrameHeader& header) {
            if (header.bySample || fixedBySample)
                return int64_t(header.number);
            int64_t position = 0;
            for (uint64_t index = 0; index < header.number; ++index) {
                const auto known = sizeOfIndex.find(index);
                position += int64_t(known == sizeOfIndex.end() ? common : known->second);
            }
            return position;
        };
        for (std::vector<Mapped>* mapped : {&frames_, &damaged_})
            for (Mapped& frame : *mapped)
                frame.position = position(frame.header);
    }

    // A frame is confirmed where another frame is positioned at its end,
    // where it ends at the stated total, or where it lies in order between
    // its neighbours in bytes (the first frame needing only the one after,
    // the last only the one before).
    void confirmFrames()
    {
        std::multiset<int64_t> positions;
        for (const Mapped& frame : frames_)
            positions.insert(frame.position);
        for (size_t at = 0; at < frames_.size(); ++at) {
            Mapped& frame = frames_[at];
            const bool inOrder = (at == 0 || frames_[at - 1].position < frame.position) &&
                                 (at + 1 == frames_.size() || frames_[at + 1].position > frame.position);
            frame.confirmed = positions.count(frame.end()) > 0 || (total_ > 0 && frame.end() == total_) || inOrder;
        }
    }

    // The confirmed frames in byte order, then the others. From a stream's
    // head among the stretches after a frame (but where the frame after it
    // continues the frame before it exactly), or from the first frame of
    // the run of a confirmed frame that overlaps one taken with other
    // bytes, another stream begins: every frame from there on is left out.
    // A frame of the position and bytes of one taken is a repeat, an
    // unconfirmed one that overlaps one taken a stray; the others are
    // taken.
    void takeFrames()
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
        for (const bool confirmed : {true, false})
            for (size_t at = 0; at < frames_.size(); ++at) {
                const Mapped& frame = frames_[at];
                if (frame.confirmed != confirmed || frame.byte >= anotherStream_)
                    continue;
                bool repeat = false;
                bool overlaps = false;
                for (const size_t taken : taken_) {
                    const Mapped& other = frames_[taken];
                    repeat = repeat || (other.position == frame.position &&
                                        stretches_[other.stretch].bytes == stretches_[frame.stretch].bytes);
                    overlaps = overlaps || (other.position < frame.end() && frame.position < other.end());
                }
                if (repeat) {
                    placement_.lines[Repeats] = true;
                } else if (overlaps && confirmed) {
                    anotherStream_ = frames_[runStart(at)].byte;
                    taken_.erase(std::remove_if(taken_.begin(), taken_.end(),
                                                [&](size_t taken) { return frames_[taken].byte >= anotherStream_; }),
                                 taken_.end());
                } else if (overlaps) {
                    placement_.lines[Strays] = true;
                } else {
                    taken_.push_back(at);
                }
            }
        placement_.lines[AnotherStream] = anotherStream_ != NoStream;
    }

    // The first frame of the run that frame `at` is one of: frames that
    // follow one another in the bytes and in their positions.
    size_t runStart(size_t at) const
    {
        while (at > 0 && frames_[at - 1].stretch + 1 == frames_[at].stretch &&
               frames_[at - 1].end() == frames_[at].position)
            --at;
        return at;
    }

    // The origin is the lowest position of the frames taken. Damage before
    // the first frame in bytes begins the render earlier: at a damaged
    // frame's position there whose block ends by the origin, or (without
    // a whole header) up to bound(its bytes) before it, not below 0.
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
        if (!headers)
            origin_ = std::max<int64_t>(0, origin_ - bound(bytesOf(0, first)));
    }

    // Between the frames taken, in the order of their positions, a gap is
    // silence: whole before a confirmed frame, else at most as far as the
    // larger of what the damage right before the frame in bytes holds (a
    // damaged frame's block, else bound(its bytes)) and bound(all the bytes
    // of the file's frames); and all the silence between frames at most the
    // stated total or 16 times the samples of the frames taken. Past that,
    // the frame comes after the silence its damage holds, earlier than its
    // number.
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
        const int64_t mostSilence = std::max<int64_t>(total_, 16 * held);
        end_ = origin_;
        int64_t earlier = 0;
        for (const size_t index : rendered) {
            const Mapped& frame = frames_[index];
            int64_t at = frame.position - earlier;
            const int64_t gap = at - end_;
            if (gap > 0 && index != rendered.front()) {
                const int64_t damage = damageBefore(frame.stretch);
                if ((!frame.confirmed && gap > std::max(damage, bound(frameBytes))) ||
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

    // The samples `bytes` bytes can stand for: whole blocks of the stream's
    // common block size (its largest where it is numbered by sample), each
    // the most bytes that a frame of that block takes written verbatim: 19
    // of header, CRC-16 and padding, a subframe head of 5 bytes and the
    // block's samples at one bit more than the stream's in each channel.
    int64_t bound(int64_t bytes) const
    {
        const int64_t block = int64_t(variable_ ? source_.largestBlock : commonBlock_);
        const int64_t channels = source_.channels;
        const int64_t frameBytes = 19 + 5 * channels + (block * channels * (source_.bits + 1) + 7) / 8;
        return (bytes + frameBytes - 1) / frameBytes * block;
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
    bool fixedBySample_ = false;
    bool variable_ = false;
    uint64_t commonBlock_ = 0;
    const Source& source_;
    const int64_t total_;
    const std::vector<Stretch>& stretches_;
    std::vector<Mapped> frames_;
    std::vector<Mapped> damaged_;
    std::vector<size_t> taken_;
    uint64_t anotherStream_ = NoStream;
    int64_t origin_ = 0;
    int64_t end_ = 0;
    int64_t silence_ = 0;
    Placement placement_;
};

// ----------------------------------------------------------------------------
// Readings against the placement.

// What the reader makes of a file.
struct Reading {
    bool refused = false; // it threw, at its open or in read()
    std::string message;
    int channels = 0;
    int64_t frames = 0; // frames()
    std::vector<float> samples;
    std::vector<std::string> lines; // without the input's name
};

Reading readWithReader(const std::string& path)
{
    constexpr int64_t Chunk = 4096; // frames a read() asks for
    Reading reading;
    try {
        tul::host::AudioFileReader reader(path);
        reading.channels = reader.format().channels;
        reading.frames = reader.frames();
        // The frames that frames() counts, then any more that read() gives.
        reading.samples.resize(size_t(std::max<int64_t>(reading.frames, 0) * reading.channels));
        int64_t done = 0;
        for (int64_t got = 1; done < reading.frames && got > 0; done += got)
            got = reader.read(reading.samples.data() + done * reading.channels,
                              std::min<int64_t>(Chunk, reading.frames - done));
        reading.samples.resize(size_t(done * reading.channels));
        std::vector<float> more(size_t(Chunk * reading.channels));
        for (int64_t got; (got = reader.read(more.data(), Chunk)) > 0;)
            reading.samples.insert(reading.samples.end(), more.begin(), more.begin() + got * reading.channels);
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
            return "sample " + std::to_string(frame - rendered.at) + " of frame " + std::to_string(stretch.frame) +
                   (stretch.take ? " of the second take" : "");
    }
    return "silence";
}

// Where the clean frames that hold sound (a sample other than 0) stand in a
// render, whole: for each, the render's frames where one begins.
std::map<std::pair<int, int>, std::vector<int64_t>> soundingFramesIn(const Source& source,
                                                                     const std::vector<float>& samples)
{
    const int64_t channels = source.channels;
    const int64_t frames = int64_t(samples.size()) / channels;
    std::map<std::pair<int, int>, std::vector<int64_t>> found;
    for (size_t take = 0; take < source.takes.size(); ++take)
        for (size_t index = 0; index < source.takes[take].frames.size(); ++index) {
            const CleanFrame& frame = source.takes[take].frames[index];
            const int64_t size = int64_t(frame.header.blockSize);
            if (frame.silent)
                continue;
            const int64_t sounding =
                (std::find_if(frame.samples.begin(), frame.samples.end(), [](float sample) { return sample != 0; }) -
                 frame.samples.begin()) /
                channels;
            const float first = frame.samples[size_t(sounding * channels)];
            for (int64_t at = 0; at + size <= frames; ++at)
                if (samples[size_t((at + sounding) * channels)] == first &&
                    std::equal(frame.samples.begin(), frame.samples.end(), samples.begin() + at * channels))
                    found[{int(take), int(index)}].push_back(at);
        }
    return found;
}

// What the reading does that the placement never does: render a frame
// twice, leave a frame it renders out (silence in its place), or render
// more silence (frames that are no clean frame's) than it.
std::string faultsOf(const Source& source, const Arrangement& arrangement, const Expected& expected,
                     const Reading& reading)
{
    std::ostringstream faults;
    const auto found = soundingFramesIn(source, reading.samples);
    const auto name = [](const std::pair<int, int>& frame) {
        return "frame " + std::to_string(frame.second) + (frame.first ? " of the second take" : "");
    };
    int64_t sounding = 0;
    for (const auto& [frame, at] : found) {
        if (at.size() > 1)
            faults << "; it renders " << name(frame) << " " << at.size() << " times";
        const CleanFrame& clean = source.takes[size_t(frame.first)].frames[size_t(frame.second)];
        sounding += int64_t(at.size() * clean.header.blockSize);
    }
    int64_t placedSounding = 0;
    for (const Placement::Rendered& rendered : expected.placement.rendered) {
        const Stretch& stretch = arrangement.stretches[rendered.stretch];
        const CleanFrame& frame = source.takes[size_t(stretch.take)].frames[size_t(stretch.frame)];
        if (frame.silent)
            continue;
        placedSounding += int64_t(frame.header.blockSize);
        if (!found.count({stretch.take, stretch.frame}))
            faults << "; it leaves out " << name({stretch.take, stretch.frame}) << ", whose bytes are whole";
    }
    const int64_t silence = int64_t(reading.samples.size()) / source.channels - sounding;
    const int64_t placedSilence = expected.placement.frames - placedSounding;
    if (silence > placedSilence)
        faults << "; it renders " << silence << " frames of silence (or of no clean frame), more than the "
               << placedSilence << " of the placement";
    return faults.str();
}

// How a reading differs from the placement, `diagnosed` with its faults;
// empty where it does not.
std::string differenceOf(const Source& source, const Arrangement& arrangement, const Expected& expected,
                         const Reading& reading, bool diagnosed)
{
    if (reading.refused)
        return "the reader throws: " + reading.message;
    std::ostringstream difference;
    if (reading.channels != source.channels)
        return "the reader reads " + std::to_string(reading.channels) + " channels";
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
        if (diagnosed)
            difference << faultsOf(source, arrangement, expected, reading);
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

// Reads the case's file, its STREAMINFO stating `total`, from a file and
// from a pipe; the differences from the placement (`diagnosed`), each after
// a line's start, and where the two readings' lines differ.
std::string readingDifferences(const Source& source, const Arrangement& arrangement, int64_t total,
                               const std::string& path, bool diagnosed)
{
    std::string bytes = stating(source.takes[0].head, total);
    for (const Stretch& stretch : arrangement.stretches)
        bytes += stretch.bytes;
    std::ofstream(path, std::ios::binary) << bytes;
    const InputPipe pipe(bytes);
    const Reading fromFile = readWithReader(path);
    const Reading fromPipe = readWithReader(pipe.path());
    const Expected expected = expectedOf(source, arrangement, total);
    const std::string stated = total ? arrangement.totalWords : "no total stated";
    std::string differences;
    for (const auto& [reading, input] : {std::pair {&fromFile, "a file"}, std::pair {&fromPipe, "a pipe"}})
        if (const std::string difference = differenceOf(source, arrangement, expected, *reading, diagnosed);
            !difference.empty())
            differences += "\n  " + stated + ", from " + input + ": " + difference;
    // A pipe's stream ends where a file does.
    std::vector<std::string> pipeLines = fromPipe.lines;
    for (std::string& line : pipeLines)
        if (const size_t at = line.find("the stream ends"); at != std::string::npos)
            line.replace(at, std::strlen("the stream"), "the file");
    if (pipeLines != fromFile.lines)
        differences += "\n  " + stated + ": its lines from a file " + ::testing::PrintToString(fromFile.lines) +
                       ", from a pipe " + ::testing::PrintToString(fromPipe.lines);
    return differences;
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
        for (const int64_t total : {source.takes[0].total, int64_t(0)})
            EXPECT_EQ(readingDifferences(source, clean, total, (folder / "clean.flac").string(), true), "")
                << source.name;
    }
}

// The cases, each drawn from its seed: a source, then its shapes and total.
TEST(AudioFileReader, AFlacsFramesInAnyOrderRenderWhereTheirFrameMapPlacesThem)
{
    const std::vector<Source>& all = sources();
    ASSERT_FALSE(HasFailure());
    const int64_t count = environmentNumber("QUELLAN_FLAC_ORDERS", 200);
    const int64_t firstSeed = environmentNumber("QUELLAN_FLAC_ORDER_SEED", 1);
    TemporaryFolder folder;
    const std::string path = (folder / "case.flac").string();
    std::map<std::string, std::pair<int, int>> byShape; // cases, failures
    int failures = 0;
    for (int64_t seed = firstSeed; seed < firstSeed + count; ++seed) {
        std::mt19937_64 random {uint64_t(seed)};
        const Source& source = all[random() % all.size()];
        const Arrangement arrangement = OrderGenerator(source, random()).make();
        const auto differences = [&](bool diagnosed) {
            std::string differences;
            for (const int64_t total : {arrangement.statedTotal, int64_t(0)})
                differences += readingDifferences(source, arrangement, total, path, diagnosed);
            return differences;
        };
        const bool failed = !differences(false).empty();
        for (const std::string& shape : arrangement.kinds.empty() ? std::vector<std::string> {"none"}
                                                                  : arrangement.kinds) {
            ++byShape[shape].first;
            byShape[shape].second += failed ? 1 : 0;
        }
        // Read again, its faults diagnosed, where it is reported.
        if (failed && ++failures <= ReportedFailures)
            ADD_FAILURE() << "seed " << seed << " (QUELLAN_FLAC_ORDER_SEED=" << seed
                          << " QUELLAN_FLAC_ORDERS=1 runs it alone), " << source.name << ": " << arrangement.shapes
                          << differences(true);
    }
    if (failures > 0) {
        std::ostringstream shapes;
        for (const auto& [shape, cases] : byShape)
            shapes << "\n  " << shape << ": " << cases.second << " of " << cases.first;
        ADD_FAILURE() << failures << " of " << count << " cases fail; by shape:" << shapes.str();
    }
}

} // namespace flacorders
