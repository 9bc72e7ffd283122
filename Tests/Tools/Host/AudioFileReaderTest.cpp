// The host's reading of WAV, RF64, Wave64, AIFF and AIFF-C headers against
// a reading of the test's own: a few thousand small files made from a fixed
// seed, valid and changed (sizes, chunk order, format fields, cuts). The
// model below reads each file's bytes by the containers' rules, the host's
// (what the README says it reads and refuses) and libsndfile's (which
// format fields it decodes): where the samples are and how many whole
// frames, or a refusal. The reader, in this process, must refuse what the
// model refuses and read exactly the frames, rate and sample values the
// model finds; the host, run on a sample of the files from a file and from a
// pipe, must answer the same both ways (but where a file holds chunks past
// its form's stated size, which only a file's reading reads), render the
// model's frames and write nothing when it refuses.

#include "../../Core/TestFixtures.h"
#include "HeaderBytes.h"
#include "HostTestSupport.h"
#include "Reading/AudioFileReader.h"
#include "Reading/FlacFrameMap.h"
#include "System/HostError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <numeric>
#include <random>
#include <sstream>
#include <sys/mman.h>
#include <thread>

using namespace hosttest;

namespace {

// ----------------------------------------------------------------------------
// The model: where a header's samples are and how many, from its bytes.

// WAV's open sizes: the -1 of streaming writers, and, where the RIFF size
// holds nothing after the samples (or is -1), sox's, cut to whole blocks of
// the fmt chunk's block align, and 0x7FFFFFFF and arecord's; a file shorter
// than a round one under a RIFF size that ends with it, as a finished file
// states it, is named as ending before it, but where it holds no whole
// frame (a recording stopped before its first). AIFF's: an SSND size of 0 after
// COMM (ffmpeg's), and, where the FORM size holds nothing after the
// samples, sox's 0x7F000000 bytes of samples cut to whole frames, as many as
// COMM states. Wave64's: a data size of 2^63 - 1 or more, which no file
// holds. A file that ends before a length its header states (but an AIFF's
// whose COMM chunk follows the samples) holds the rest of it as its samples,
// named as ending before them, and is refused where that is no whole frame.
// A zero byte that ends an open length at an even offset after whole frames
// is the writer's pad, but in Wave64, whose chunks are padded to 8, and
// where the file ends before the length stated; a line says so where a
// frame is 1 byte and a zero byte is no silence (but in signed 8-bit).
constexpr uint64_t OpenSize = 0xFFFFFFFF;
constexpr uint64_t SoxOpenSize = 0x7FFFF000;
constexpr uint64_t LargestSize = 0x7FFFFFFF;
constexpr uint64_t ArecordOpenSize = 0x80000000;
constexpr uint64_t SoxAiffOpenBytes = 0x7F000000;

// How a sample is stored, as libsndfile decodes it.
struct SampleCoding {
    enum Kind { Unsigned8, Integer, Float, Double } kind = Integer;
    int bytes = 0;
    bool bigEndian = false;
};

struct ModelReading {
    bool refused = true;
    int channels = 0;
    int rate = 0;
    SampleCoding coding;
    uint64_t offset = 0; // where the samples start
    uint64_t frames = 0; // whole frames
    uint64_t partialBytes = 0; // of an open length that ends inside a frame
    bool endsBeforeStated = false; // a file cut short, or before a round WAV size that a finished file states
    uint64_t commonFrames = 0; // an AIFF's COMM count, of a stated length
    // Whether a whole chunk after the samples lies past where the form's
    // stated size holds them, which a file's reading reads and a stream's
    // does not.
    bool pastForm = false;
    // Whether the pad byte left out may have been a frame (of 1 byte), which
    // a line says.
    bool padFrame = false;
};

// The file's bytes; a field that passes the end is none.
class Bytes {
public:
    explicit Bytes(const std::string& bytes) : bytes_(bytes) {}
    uint64_t size() const { return bytes_.size(); }
    bool holds(uint64_t at, uint64_t count) const { return at <= size() && count <= size() - at; }
    bool tagAt(uint64_t at, const std::string& tag) const
    {
        return holds(at, tag.size()) && bytes_.compare(size_t(at), tag.size(), tag) == 0;
    }
    uint64_t little(uint64_t at, int count) const
    {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= uint64_t(uint8_t(bytes_[size_t(at) + i])) << (8 * i);
        return value;
    }
    uint64_t big(uint64_t at, int count) const
    {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | uint8_t(bytes_[size_t(at) + i]);
        return value;
    }

private:
    const std::string& bytes_;
};

// The samples at `offset`: `stated` bytes, or the rest of the file when the
// length is open or the file ends before them; none when the format is
// none, or when the file that ends before them holds no whole frame. An
// open length's stated size may be `announced`, a finished file's too.
ModelReading samplesAt(const Bytes& file, uint64_t offset, uint64_t stated, bool open, int channels, int rate,
                       std::optional<SampleCoding> coding, bool evenChunks = true, bool announced = false)
{
    if (!coding || offset > file.size())
        return {};
    const uint64_t held = file.size() - offset;
    const uint64_t frameBytes = uint64_t(channels) * uint64_t(coding->bytes);
    const bool endsBefore = (!open || (announced && held >= frameBytes)) && stated > held;
    if (endsBefore && held < frameBytes)
        return {};
    const bool toEnd = open || endsBefore;
    uint64_t bytes = toEnd ? held : stated;
    const bool padByte = open && !endsBefore && evenChunks && bytes > 0 && (offset + bytes) % 2 == 0 &&
                         (bytes - 1) % frameBytes == 0 && file.little(offset + bytes - 1, 1) == 0;
    bytes -= padByte ? 1 : 0;
    ModelReading reading {false, channels, rate, *coding, offset, bytes / frameBytes, toEnd ? bytes % frameBytes : 0,
                          endsBefore, 0};
    reading.padFrame = padByte && frameBytes == 1 && !(coding->kind == SampleCoding::Integer && coding->bytes == 1);
    return reading;
}

// Whether a chunk's head of four printable characters, a writer's ID, lies
// at `at`.
bool writersHeadAt(const Bytes& file, uint64_t at)
{
    if (!file.holds(at, 8))
        return false;
    for (uint64_t i = 0; i < 4; ++i)
        if (file.little(at + i, 1) < ' ' || file.little(at + i, 1) > '~')
            return false;
    return true;
}

// Where the chunk after a body of `size` bytes at `body` starts: after its
// pad byte where the body is odd, but right after it where a writer's head
// stands there and none after the pad byte, which its writer left out.
uint64_t nextChunkAt(const Bytes& file, uint64_t body, uint64_t size)
{
    const uint64_t end = body + size;
    return size % 2 == 1 && !writersHeadAt(file, end + 1) && writersHeadAt(file, end) ? end : end + size % 2;
}

// A WAV, RIFX, RF64 or Wave64 fmt chunk's fields; the tag of an extensible
// one (0xFFFE, of 40 bytes) is its sub-format's, the first field of its
// GUID 24 bytes in: a u32le, or in a RIFX (as sox writes it) a u16be and
// two zero bytes.
struct WaveFormat {
    uint64_t tag, channels, rate, blockAlign, bits;
    bool bigEndian;
};

WaveFormat waveFormatAt(const Bytes& file, uint64_t body, uint64_t size, bool big)
{
    const auto field = [&](uint64_t at, int bytes) { return big ? file.big(body + at, bytes) : file.little(body + at, bytes); };
    WaveFormat format {field(0, 2), field(2, 2), field(4, 4), field(12, 2), field(14, 2), big};
    if (format.tag == 0xFFFE && size >= 40 && file.holds(body, 40) && (!big || field(26, 2) == 0))
        format.tag = big ? field(24, 2) : field(24, 4);
    return format;
}

// The host renders 1 to 8 channels at 3 Hz or more, and refuses others as
// their header states them; libsndfile decodes them at up to 2^31 - 1 Hz, of
// integer PCM (tag 1) of 1 to 32 bits in whole bytes, unsigned up to 8
// bits, and of float (tag 3) in 4 or 8 whole bytes. It reads the block align
// of neither.
std::optional<SampleCoding> waveCoding(const WaveFormat& format)
{
    if (format.channels < 1 || format.channels > 8 || format.rate < 3 || format.rate > INT32_MAX)
        return std::nullopt;
    if (format.tag == 1 && format.bits >= 1 && format.bits <= 32)
        return SampleCoding {format.bits <= 8 ? SampleCoding::Unsigned8 : SampleCoding::Integer,
                             int(format.bits + 7) / 8, format.bigEndian};
    if (format.tag == 3 && (format.bits + 7) / 8 == 4)
        return SampleCoding {SampleCoding::Float, 4, format.bigEndian};
    if (format.tag == 3 && (format.bits + 7) / 8 == 8)
        return SampleCoding {SampleCoding::Double, 8, format.bigEndian};
    return std::nullopt;
}

ModelReading waveSamples(const Bytes& file, uint64_t offset, uint64_t stated, bool open, const WaveFormat& format,
                         bool announced)
{
    return samplesAt(file, offset, stated, open, int(format.channels), int(format.rate), waveCoding(format), true,
                     announced);
}

// The chunks whose fields libsndfile reads, made with random ones here: it
// is shown none that would lead it past the samples or to others, and the
// host refuses none for its fields.
const std::vector<std::string> ParsedWaveChunks = {"fact", "PEAK", "smpl", "acid", "cue "};
const std::vector<std::string> ParsedAiffChunks = {"MARK", "COMT", "APPL", "basc", "PEAK", "INST"};

// Whether the file holds a whole chunk after the samples, from `at` on,
// that passes `statedEnd`. The walk ends at another form's head and at an
// ID3v1 tag ("TAG" first, the last 128 bytes of the form for a chunk inside
// it, else of the file), and past `statedEnd` takes only chunks of a
// writer's ID.
bool wholeChunkPasses(const Bytes& file, uint64_t at, uint64_t statedEnd, bool big)
{
    const auto isForeign = [&](uint64_t head) {
        const uint64_t end = head < statedEnd && statedEnd < file.size() ? statedEnd : file.size();
        return file.tagAt(head, "RIFF") || file.tagAt(head, "RIFX") || file.tagAt(head, "RF64") ||
               file.tagAt(head, "FORM") || (head + 128 == end && file.tagAt(head, "TAG"));
    };
    while (file.holds(at, 8) && !isForeign(at) && (at < statedEnd || writersHeadAt(file, at))) {
        const uint64_t size = big ? file.big(at + 4, 4) : file.little(at + 4, 4);
        if (!file.holds(at + 8, size))
            return false;
        if (at + 8 + size > statedEnd)
            return true;
        at = nextChunkAt(file, at + 8, size);
    }
    return false;
}

// WAV, RIFX and RF64: chunks from byte 12, each an ID, a u32 size (RIFX's
// big-endian, as all its fields) and a body padded to even (nextChunkAt).
// The samples are the first data chunk's, after one fmt chunk; RF64's data
// size is that of a ds64 chunk before them (its second u64le field), -1, or
// 0 with a data chunk size of -1 and a RIFF size (its first field) of 0,
// leaving it open.
ModelReading readRiff(const Bytes& file, bool rf64, bool big)
{
    std::optional<WaveFormat> format;
    std::optional<uint64_t> ds64DataSize;
    uint64_t ds64RiffSize = 0;
    for (uint64_t at = 12; file.holds(at, 8);) {
        const uint64_t size = big ? file.big(at + 4, 4) : file.little(at + 4, 4);
        const uint64_t body = at + 8;
        if (file.tagAt(at, "data")) {
            if (!format)
                return {};
            const uint64_t statedRiffSize = big ? file.big(4, 4) : file.little(4, 4);
            const bool nothingAfter = statedRiffSize + 8 <= body + size + size % 2 || statedRiffSize == OpenSize;
            const bool soxOpen =
                format->blockAlign && size == SoxOpenSize - SoxOpenSize % format->blockAlign && nothingAfter;
            const bool roundOpen = (size == LargestSize || size == ArecordOpenSize) && nothingAfter;
            const bool open = rf64 ? ds64DataSize == UINT64_MAX ||
                                         (ds64DataSize == 0u && ds64RiffSize == 0 && size == OpenSize)
                                   : size == OpenSize || soxOpen || roundOpen;
            const bool announced = !rf64 && roundOpen &&
                                   (statedRiffSize + 8 == body + size || statedRiffSize + 8 == body + size + size % 2);
            ModelReading reading =
                waveSamples(file, body, rf64 ? ds64DataSize.value_or(size) : size, open, *format, announced);
            // The chunks after the samples: an RF64's from its ds64 size
            // unless that is open; a stream's as far as the form's size
            // reaches (the RIFF size after the tag, an RF64's in its ds64
            // chunk) when it holds the samples and is not left open (-1), a
            // file's past it too (wholeChunkPasses).
            const uint64_t samples = rf64 && ds64DataSize && !open ? *ds64DataSize : size;
            const uint64_t riffSize = rf64 && ds64DataSize ? ds64RiffSize : statedRiffSize;
            const bool openForm = rf64 && ds64DataSize ? riffSize == UINT64_MAX : riffSize == OpenSize;
            const uint64_t formEnd = openForm || riffSize > UINT64_MAX - 8 ? UINT64_MAX : riffSize + 8;
            const bool formHoldsSamples = !open && samples <= file.size() - body && formEnd >= body + samples &&
                                          formEnd <= uint64_t(INT64_MAX);
            const uint64_t statedEnd = formHoldsSamples ? formEnd : body + samples;
            const uint64_t after = nextChunkAt(file, body, samples);
            reading.pastForm = !open && samples <= file.size() && wholeChunkPasses(file, after, statedEnd, big);
            return reading;
        }
        if (file.tagAt(at, "fmt ")) {
            if (format || size < 16 || !file.holds(body, 16))
                return {};
            format = waveFormatAt(file, body, size, big);
        } else if (rf64 && file.tagAt(at, "ds64")) {
            if (size < 16 || !file.holds(body, 16))
                return {};
            ds64RiffSize = file.little(body, 8);
            ds64DataSize = file.little(body + 8, 8);
        }
        at = nextChunkAt(file, body, size);
    }
    return {};
}

// Wave64: chunks from byte 40, each a GUID, a u64le size that counts the 24
// bytes of both, and a body; each starts at a multiple of 8. An extensible
// fmt chunk has all its 40 bytes and a sub-format of a plain tag.
ModelReading readWave64(const Bytes& file)
{
    std::optional<WaveFormat> format;
    for (uint64_t at = 40; file.holds(at, 24);) {
        const uint64_t size = file.little(at + 16, 8);
        if (size < 24)
            return {};
        const uint64_t body = at + 24;
        if (file.tagAt(at, Wave64Data))
            return format ? samplesAt(file, body, size - 24, size >= uint64_t(INT64_MAX), int(format->channels),
                                      int(format->rate), waveCoding(*format), false)
                          : ModelReading {};
        if (file.tagAt(at, Wave64Format)) {
            if (format || size - 24 < 16 || !file.holds(body, 16))
                return {};
            format = waveFormatAt(file, body, size - 24, false);
            if (file.little(body, 2) == 0xFFFE && (size - 24 < 40 || !file.holds(body, 40) || format->tag == 0xFFFE))
                return {};
        }
        if (size - 24 > file.size()) // the next chunk starts past the end
            return {};
        at = (body + size - 24 + 7) / 8 * 8;
    }
    return {};
}

// AIFF's rate: an 80-bit extended float, sign and 15-bit exponent, then a
// 64-bit mantissa with its integer bit on top.
double extendedAt(const Bytes& file, uint64_t at)
{
    const uint64_t signAndExponent = file.big(at, 2);
    const uint64_t mantissa = file.big(at + 2, 8);
    const int exponent = int(signAndExponent & 0x7FFF);
    const double magnitude = exponent == 0x7FFF ? (mantissa << 1 ? NAN : INFINITY)
                                                : std::ldexp(double(mantissa), exponent - 16383 - 63);
    return signAndExponent & 0x8000 ? -magnitude : magnitude;
}

// AIFF's COMM chunk: i16be channels, u32be frames (libsndfile counts the
// SSND chunk's instead), i16be bits, the rate, and from its 22nd byte on
// AIFF-C's compression type, which libsndfile reads in AIFF too. It decodes
// integers of 8 to 32 bits in whole bytes, big-endian (18 bytes, or "NONE",
// "twos") or little ("sowt"), and "fl32" floats; the host takes rates from
// 1 Hz to below 2^30 Hz, and renders 1 to 8 channels at 3 Hz or more
// (libsndfile's rate in whole Hz, the fraction dropped).
std::optional<SampleCoding> aiffCoding(const Bytes& file, uint64_t body, uint64_t size)
{
    const auto channels = int16_t(file.big(body, 2));
    const auto bits = int16_t(file.big(body + 6, 2));
    const double rate = extendedAt(file, body + 8);
    if (channels < 1 || channels > 8 || !(rate >= 3 && rate < 1073741824.0) || (size > 18 && size < 22))
        return std::nullopt;
    const auto compression = [&](const char* type) { return size >= 22 && file.tagAt(body + 18, type); };
    if (compression("fl32"))
        return SampleCoding {SampleCoding::Float, 4, true};
    if (size > 18 && !compression("NONE") && !compression("twos") && !compression("sowt"))
        return std::nullopt;
    if (bits < 8 || bits > 32)
        return std::nullopt;
    return SampleCoding {SampleCoding::Integer, (bits + 7) / 8, !compression("sowt")};
}

// AIFF and AIFF-C: chunks from byte 12, each an ID, a u32be size and a body
// padded to even (nextChunkAt). The samples are the first SSND chunk's,
// after its u32be offset, its block size and `offset` bytes more; one COMM
// chunk, whole in the file, before or after it (with no second SSND
// between, and the samples all in the file before it).
ModelReading readAiff(const Bytes& file)
{
    std::optional<uint64_t> common; // where COMM's body is
    uint64_t commonSize = 0;
    std::optional<std::pair<uint64_t, uint64_t>> sound; // the samples' offset and bytes
    bool open = false;
    // `after`: where the later of SSND and COMM ends, and the chunks after
    // the samples begin. The host reads them itself (the text chunks among
    // them): a stream's as far as the FORM size reaches when it holds the
    // samples, a file's past it too (wholeChunkPasses).
    const auto samples = [&](uint64_t after) {
        const uint64_t body = *common;
        // The rate is a whole int only where the coding takes it (1e30 is not).
        const auto coding = aiffCoding(file, body, commonSize);
        ModelReading reading = samplesAt(file, sound->first, sound->second, open, int16_t(file.big(body, 2)),
                                         coding ? int(extendedAt(file, body + 8)) : 0, coding);
        reading.commonFrames = open || reading.endsBeforeStated ? 0 : file.big(body + 2, 4);
        const uint64_t formEnd = file.big(4, 4) + 8;
        const uint64_t samplesEnd = sound->first + sound->second;
        const uint64_t statedEnd = formEnd >= samplesEnd ? formEnd : after;
        reading.pastForm = !open && wholeChunkPasses(file, after, statedEnd, true);
        return reading;
    };
    for (uint64_t at = 12; file.holds(at, 8);) {
        const uint64_t size = file.big(at + 4, 4);
        const uint64_t body = at + 8;
        if (file.tagAt(at, "COMM")) {
            if (common || size < 18 || !file.holds(body, size))
                return {};
            common = body;
            commonSize = size;
            if (sound)
                return samples(nextChunkAt(file, body, size));
        } else if (file.tagAt(at, "SSND")) {
            const bool noSize = common && size == 0;
            if (sound || (size < 8 && !noSize) || !file.holds(body, 8) || (!noSize && file.big(body, 4) > size - 8))
                return {};
            const uint64_t offset = body + 8 + file.big(body, 4);
            const uint64_t bytes = noSize ? 0 : size - 8 - file.big(body, 4);
            const uint64_t frames = common ? file.big(*common + 2, 4) : 0;
            const uint64_t frameBytes = frames && bytes % frames == 0 ? bytes / frames : 0;
            const bool soxOpen = frameBytes && frameBytes <= 8 * uint64_t(int16_t(file.big(*common, 2))) &&
                                 bytes == SoxAiffOpenBytes - SoxAiffOpenBytes % frameBytes &&
                                 (file.big(4, 4) + 8 <= body + size + size % 2 || file.big(4, 4) == OpenSize);
            open = noSize || soxOpen;
            if (offset > file.size() || (!open && !common && bytes > file.size() - offset))
                return {};
            sound = std::pair {offset, bytes};
            if (common)
                return samples(noSize ? offset : nextChunkAt(file, body, size));
        }
        at = nextChunkAt(file, body, size);
    }
    return {};
}

// The reading of a file, and of a stream of the same bytes.
ModelReading readModel(const std::string& bytes)
{
    const Bytes file(bytes);
    if (file.tagAt(0, Wave64Riff))
        return readWave64(file);
    if (file.tagAt(0, "RIFF") && file.tagAt(8, "WAVE"))
        return readRiff(file, false, false);
    if (file.tagAt(0, "RIFX") && file.tagAt(8, "WAVE"))
        return readRiff(file, false, true);
    if (file.tagAt(0, "RF64") && file.tagAt(8, "WAVE"))
        return readRiff(file, true, false);
    if (file.tagAt(0, "FORM") && (file.tagAt(8, "AIFF") || file.tagAt(8, "AIFC")))
        return readAiff(file);
    return {};
}

// The model's sample values, as libsndfile hands integers out as float: an
// n-byte integer over 2^(8n - 1), rounded to float; unsigned 8-bit ones
// less 128 first.
std::vector<float> modelSamples(const std::string& bytes, const ModelReading& reading)
{
    const Bytes file(bytes);
    const SampleCoding& coding = reading.coding;
    std::vector<float> samples;
    for (uint64_t i = 0; i < reading.frames * uint64_t(reading.channels); ++i) {
        const uint64_t at = reading.offset + i * uint64_t(coding.bytes);
        const uint64_t raw = coding.bigEndian ? file.big(at, coding.bytes) : file.little(at, coding.bytes);
        const int bits = 8 * coding.bytes;
        if (coding.kind == SampleCoding::Unsigned8) {
            samples.push_back(float(int(raw) - 128) / 128);
        } else if (coding.kind == SampleCoding::Integer) {
            const int64_t value = int64_t(raw << (64 - bits)) >> (64 - bits);
            samples.push_back(float(value) * std::ldexp(1.0f, 1 - bits));
        } else if (coding.kind == SampleCoding::Float) {
            float value;
            const uint32_t word = uint32_t(raw);
            std::memcpy(&value, &word, 4);
            samples.push_back(value);
        } else {
            double value;
            std::memcpy(&value, &raw, 8);
            samples.push_back(float(value));
        }
    }
    return samples;
}

// ----------------------------------------------------------------------------
// The generator: small files of each container, valid, then changed.

enum class Container { Wav, Rf64, Wave64, Aiff, Aifc, Rifx };

// The format the generator means; the file's fields may say otherwise.
struct Format {
    int channels = 1;
    int bits = 16;
    uint32_t rate = 44100;
    bool isFloat = false;
    bool extensible = false;          // a Wave64 or RIFX fmt chunk's
    std::string compression = "NONE"; // AIFF-C's
    int frameBytes() const { return channels * ((bits + 7) / 8); }
};

// A chunk as planned: its ID (a Wave64 GUID), its body, and the size it
// states when that is not its body's.
struct PlannedChunk {
    std::string id;
    std::string body;
    std::optional<uint64_t> size;
    std::string name() const { return id.substr(0, 4); }
};

struct Plan {
    Container container = Container::Wav;
    Format format;
    std::vector<PlannedChunk> chunks;
    std::optional<uint64_t> formSize;    // the RIFF, riff or FORM size, when changed
    std::optional<uint64_t> ds64RiffSize; // RF64's, when changed
    size_t cut = SIZE_MAX;               // the bytes kept
    std::string what;                    // how it was made, for a failure

    bool isAiff() const { return container == Container::Aiff || container == Container::Aifc; }
    // Sizes and fields: big-endian in AIFF and RIFX.
    bool isBig() const { return isAiff() || container == Container::Rifx; }
    std::string field(uint64_t value, int bytes) const
    {
        return isBig() ? bigEndian(value, bytes) : littleEndian(value, bytes);
    }
    // The chunk of the ID, or of a Wave64 GUID that starts with it; -1 for none.
    int find(const std::string& name) const
    {
        for (size_t i = 0; i < chunks.size(); ++i)
            if (chunks[i].name() == name)
                return int(i);
        return -1;
    }
    // A chunk's head and body as the file holds them.
    std::string chunkBytes(const PlannedChunk& planned) const
    {
        if (container == Container::Wave64)
            return wave64Chunk(planned.id, planned.body, planned.size);
        return chunk(planned.id, planned.body, planned.size, isBig());
    }
    std::string bytes() const
    {
        std::string body;
        for (const PlannedChunk& planned : chunks)
            body += chunkBytes(planned);
        std::string file;
        switch (container) {
        case Container::Wav: file = wavFile(body); break;
        case Container::Rf64: file = rf64File(body); break;
        case Container::Wave64: file = wave64File(body); break;
        case Container::Aiff: file = aiffFile(body); break;
        case Container::Aifc: file = aiffFile(body, "AIFC"); break;
        case Container::Rifx: file = rifxFile(body); break;
        }
        if (formSize) {
            const std::string size =
                container == Container::Wave64 ? littleEndian(*formSize, 8) : field(*formSize, 4);
            file.replace(container == Container::Wave64 ? 16 : 4, size.size(), size);
        }
        // RF64's RIFF size is the ds64 chunk's first field (after the file's
        // 12 bytes of head, the chunks before it and its own head).
        if (const int ds64 = find("ds64"); container == Container::Rf64 && ds64 >= 0) {
            size_t riffSize = 12 + 8;
            for (int i = 0; i < ds64; ++i)
                riffSize += chunkBytes(chunks[size_t(i)]).size();
            if (riffSize + 8 <= file.size())
                file.replace(riffSize, 8, littleEndian(ds64RiffSize.value_or(file.size() - 8), 8));
        }
        return file.substr(0, std::min(cut, file.size()));
    }
};

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    // A valid file of the container, a few frames long.
    Plan valid(Container container, uint64_t leastFrames = 0);
    // A valid file of a random container, changed once or twice.
    Plan changed();
    std::string randomBytes(size_t count)
    {
        std::string bytes;
        for (size_t i = 0; i < count; ++i)
            bytes += char(random_());
        return bytes;
    }
    uint64_t below(uint64_t count) { return count ? (uint64_t(random_()) << 32 | random_()) % count : 0; }
    template <class T> T pick(std::initializer_list<T> values) { return values.begin()[below(values.size())]; }

private:
    std::string formatBody(const Plan& plan, uint64_t frames);
    void changeSize(Plan& plan);
    void changeFormatField(Plan& plan);
    void changeOrder(Plan& plan);
    void changeDs64(Plan& plan);

    std::mt19937 random_;
};

std::string Generator::formatBody(const Plan& plan, uint64_t frames)
{
    const Format& format = plan.format;
    const int sampleBytes = (format.bits + 7) / 8;
    if (plan.isAiff()) {
        std::string body = bigEndian(uint64_t(format.channels), 2) + bigEndian(frames, 4) +
                           bigEndian(uint64_t(format.bits), 2) + extended(format.rate);
        // The compression type and its name, an empty Pascal string padded to even.
        if (plan.container == Container::Aifc)
            body += format.compression + std::string(2, '\0');
        return body;
    }
    // The extensible format's channel mask: the first speakers, one each.
    if (format.extensible)
        return extensibleFormat(uint64_t(format.channels), format.rate, uint64_t(format.bits), format.isFloat ? 3 : 1,
                                (uint64_t(1) << format.channels) - 1, plan.isBig());
    const uint64_t blockAlign = uint64_t(format.channels * sampleBytes);
    return plan.field(format.isFloat ? 3 : 1, 2) + plan.field(uint64_t(format.channels), 2) +
           plan.field(format.rate, 4) + plan.field(format.rate * blockAlign, 4) + plan.field(blockAlign, 2) +
           plan.field(uint64_t(format.bits), 2);
}

Plan Generator::valid(Container container, uint64_t leastFrames)
{
    Plan plan;
    plan.container = container;
    Format& format = plan.format;
    format.channels = int(1 + below(3));
    format.rate = pick({8000u, 44100u, 48000u, 96000u});
    format.bits = pick({8, 16, 24, 32});
    // Integers of whole bytes, big-endian in AIFF; floats of 32 or 64 bits
    // but in a plain AIFF, AIFF-C's of 32 ("fl32"); AIFF-C's little-endian
    // 16-bit integers ("sowt").
    const uint64_t kind = below(6);
    if (kind == 0 && container != Container::Aiff) {
        format.isFloat = true;
        format.bits = container == Container::Aifc || below(2) ? 32 : 64;
        format.compression = "fl32";
    } else if (kind == 1 && container == Container::Aifc) {
        format.bits = 16;
        format.compression = "sowt";
    }
    format.extensible = (container == Container::Wave64 || container == Container::Rifx) && !below(3);
    const uint64_t frames = leastFrames + below(below(4) ? 10 : 60);
    const std::string samples = randomBytes(size_t(frames) * size_t(format.frameBytes()));
    // A chunk of a kind the host passes over, of about `bytes` random bytes;
    // a LIST chunk is an INFO list of one entry. One in four is of a kind
    // whose fields libsndfile reads, which random ones lead astray.
    const auto other = [&](uint64_t bytes) {
        const bool parsed = !below(4);
        std::string id = container == Container::Wave64 ? Wave64List
                         : plan.isAiff() ? (parsed ? ParsedAiffChunks[below(ParsedAiffChunks.size())]
                                                   : std::string(pick({"ANNO", "NAME", "AUTH"})))
                         : parsed ? ParsedWaveChunks[below(ParsedWaveChunks.size())]
                                  : std::string(pick({"LIST", "junk", "bext"}));
        const std::string body = randomBytes(size_t(bytes));
        return PlannedChunk {id, id == "LIST" ? "INFO" + chunk("INAM", body, std::nullopt, plan.isBig()) : body,
                             std::nullopt};
    };

    const char* formatId = plan.isAiff() ? "COMM" : "fmt ";
    PlannedChunk formatChunk {container == Container::Wave64 ? Wave64Format : formatId,
                              formatBody(plan, frames), std::nullopt};
    PlannedChunk samplesChunk;
    if (plan.isAiff()) {
        const uint64_t offset = below(4) ? 0 : below(8);
        samplesChunk = {"SSND", bigEndian(offset, 4) + bigEndian(0, 4) + randomBytes(size_t(offset)) + samples,
                        std::nullopt};
    } else {
        samplesChunk = {container == Container::Wave64 ? Wave64Data : "data", samples, std::nullopt};
    }
    if (container == Container::Rf64) {
        // libsndfile's RF64 writer puts -1 for the data chunk's own size.
        plan.chunks.push_back({"ds64", littleEndian(0, 8) + littleEndian(samples.size(), 8) +
                                           littleEndian(frames, 8) + littleEndian(0, 4),
                               std::nullopt});
        samplesChunk.size = OpenSize;
    }
    if (container == Container::Aifc && below(2))
        plan.chunks.push_back({"FVER", bigEndian(0xA2805140, 4), std::nullopt});
    if (!below(3))
        plan.chunks.push_back(other(below(10)));
    // An AIFF's COMM chunk may follow its samples.
    const bool commonLast = plan.isAiff() && !below(4);
    if (!commonLast)
        plan.chunks.push_back(formatChunk);
    if (!below(3))
        plan.chunks.push_back(other(below(10)));
    plan.chunks.push_back(samplesChunk);
    if (commonLast)
        plan.chunks.push_back(formatChunk);
    if (!below(2))
        plan.chunks.push_back(other(below(20)));

    static const char* const names[] = {"WAV", "RF64", "Wave64", "AIFF", "AIFF-C", "RIFX"};
    std::ostringstream what;
    what << names[int(container)] << " of " << frames << " frames of " << format.channels << " x " << format.bits
         << (format.isFloat ? "-bit float" : "-bit") << " at " << format.rate << " Hz";
    if (container == Container::Aifc)
        what << " (" << format.compression << ")";
    if (format.extensible)
        what << " (extensible)";
    what << ", chunks";
    for (const PlannedChunk& planned : plan.chunks)
        what << " " << planned.name() << "(" << planned.body.size() << ")";
    plan.what = what.str();
    return plan;
}

// A chunk's stated size set to one of the sizes that matter: 0, 1, odd,
// below the chunk's head or fields, a byte or a frame off, past the end,
// the open sizes, and the largest.
void Generator::changeSize(Plan& plan)
{
    const Format& format = plan.format;
    const size_t index = size_t(below(plan.chunks.size()));
    PlannedChunk& changed = plan.chunks[index];
    const bool wave64 = plan.container == Container::Wave64;
    const uint64_t actual = changed.body.size() + (wave64 ? 24 : 0);
    const uint64_t frameBytes = uint64_t(std::max(format.frameBytes(), 1));
    const uint64_t limit = wave64 ? UINT64_MAX : 0xFFFFFFFF;
    uint64_t size = 0;
    switch (below(wave64 ? 14 : 12)) {
    case 0: size = 0; break;
    case 1: size = 1; break;
    case 2: size = 2 * below(20) + 1; break;
    case 3: size = below(wave64 ? 24 : 18); break; // below a Wave64 chunk's head, or fmt's, COMM's fields
    case 4: size = actual - 1; break;
    case 5: size = actual + 1; break;
    case 6: size = actual + frameBytes; break;
    case 7: size = actual + 100 + below(1000); break; // past the end
    case 8: size = OpenSize; break;
    case 9: size = SoxOpenSize; break;
    case 10: size = SoxOpenSize - SoxOpenSize % frameBytes; break;
    case 11: size = actual > frameBytes ? actual - frameBytes : 0; break;
    case 12: size = UINT64_MAX; break;
    case 13: size = UINT64_MAX - below(64); break;
    }
    changed.size = size & limit;
    plan.what += "; " + changed.name() + " size " + hex(*changed.size);
}

// A format field set to a value libsndfile or the host may refuse: no
// channels or too many, bits it does not decode, a block align that is not
// the frame's, rates out of range.
void Generator::changeFormatField(Plan& plan)
{
    const Format& format = plan.format;
    const int index = plan.find(plan.isAiff() ? "COMM" : "fmt ");
    if (index < 0)
        return;
    std::string& body = plan.chunks[size_t(index)].body;
    const auto set = [&](size_t offset, const std::string& value, const std::string& what) {
        body.replace(offset, value.size(), value);
        plan.what += "; " + what;
    };
    const uint64_t field = below(plan.container == Container::Aifc ? 4 : plan.isAiff() ? 3 : 5);
    if (plan.isAiff()) {
        if (field == 0) {
            const uint64_t channels = pick<uint64_t>({0, 1, 2, 3, 8, 1024, 1025, 0x8000, 0xFFFF});
            set(0, bigEndian(channels, 2), "channels " + std::to_string(channels));
        } else if (field == 1) {
            const uint64_t bits = pick<uint64_t>({0, 1, 7, 8, 9, 12, 16, 20, 24, 31, 32, 33, 64, 0xFFFF});
            set(6, bigEndian(bits, 2), "bits " + std::to_string(bits));
        } else if (field == 2) {
            const double rate = pick<double>({0, 0.5, 1, 22050.5, 1073741823, 1073741824, 1e30, INFINITY, -INFINITY,
                                              NAN, -44100});
            std::ostringstream what;
            what << "rate " << rate;
            set(8, extended(rate), what.str());
        } else {
            const std::string compression = pick<std::string>({"NONE", "twos", "sowt", "fl32", "zzzz"});
            set(18, compression, "compression " + compression);
        }
        return;
    }
    const uint64_t blockAlign = uint64_t(format.frameBytes());
    if (field == 0) {
        const uint64_t channels = pick<uint64_t>({0, 1, 2, 3, 8, 1024, 1025, 0xFFFF});
        set(2, plan.field(channels, 2), "channels " + std::to_string(channels));
    } else if (field == 1) {
        const uint64_t bits = pick<uint64_t>({0, 1, 7, 8, 9, 12, 16, 20, 24, 31, 32, 33, 48, 64});
        set(14, plan.field(bits, 2), "bits " + std::to_string(bits));
    } else if (field == 2) {
        const uint64_t align = pick<uint64_t>({0, 1, blockAlign + 1, blockAlign * 2, 0xFFFF});
        set(12, plan.field(align, 2), "block align " + std::to_string(align));
        // With sox's open size for that block align, half the time.
        if (below(2)) {
            const int samples = plan.find("data");
            if (samples >= 0 && align)
                plan.chunks[size_t(samples)].size = SoxOpenSize - SoxOpenSize % align;
            plan.what += " and sox's open data size for it";
        }
    } else if (field == 3) {
        const uint64_t rate = pick<uint64_t>({0, 1, 8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF});
        set(4, plan.field(rate, 4), "rate " + std::to_string(rate));
    } else {
        const uint64_t tag = pick<uint64_t>({0, 1, 3, 0x1234, 0xFFFE, 0xFFFF});
        set(0, plan.field(tag, 2), "format tag " + std::to_string(tag));
    }
}

// Chunks in another order: samples before the format, two format chunks,
// two sample chunks (the second of another length, or cut), a chunk of odd
// size before the samples.
void Generator::changeOrder(Plan& plan)
{
    const Format& format = plan.format;
    const int formatIndex = plan.find(plan.isAiff() ? "COMM" : "fmt ");
    const int samplesIndex = plan.find(plan.isAiff() ? "SSND" : "data");
    if (formatIndex < 0 || samplesIndex < 0)
        return;
    const PlannedChunk formatChunk = plan.chunks[size_t(formatIndex)];
    const PlannedChunk samplesChunk = plan.chunks[size_t(samplesIndex)];
    switch (below(5)) {
    case 0: // the samples first
        plan.chunks.erase(plan.chunks.begin() + samplesIndex);
        plan.chunks.insert(plan.chunks.begin() + std::min(formatIndex, samplesIndex), samplesChunk);
        plan.what += "; samples moved before the format";
        break;
    case 1: { // a second format chunk, before or after the samples, the same or of other channels
        PlannedChunk second = formatChunk;
        if (below(2))
            second.body.replace(plan.isAiff() ? 0 : 2, 2, plan.field(uint64_t(format.channels % 3 + 1), 2));
        const size_t at = size_t(below(plan.chunks.size() + 1));
        plan.chunks.insert(plan.chunks.begin() + long(at), second);
        plan.what += "; a second " + formatChunk.name() + " at chunk " + std::to_string(at);
        break;
    }
    case 2: { // a second sample chunk after the first, of another length or size
        PlannedChunk second = samplesChunk;
        second.body = second.body.substr(0, size_t(below(second.body.size() + 1))) + randomBytes(size_t(below(12)));
        if (below(2))
            second.size = second.body.size() + below(40);
        plan.chunks.insert(plan.chunks.begin() + samplesIndex + 1, second);
        plan.what += "; a second " + samplesChunk.name() + " of " + std::to_string(second.body.size()) + " bytes";
        break;
    }
    case 3: { // a chunk of odd size before the samples
        const std::string id = plan.container == Container::Wave64 ? Wave64List : plan.isAiff() ? "ANNO" : "junk";
        const uint64_t bytes = 2 * below(5) + 1;
        plan.chunks.insert(plan.chunks.begin() + samplesIndex, PlannedChunk {id, randomBytes(size_t(bytes)), {}});
        plan.what += "; a chunk of " + std::to_string(bytes) + " bytes before the samples";
        break;
    }
    case 4: // the format after the samples
        plan.chunks.erase(plan.chunks.begin() + formatIndex);
        plan.chunks.insert(plan.chunks.begin() + plan.find(plan.isAiff() ? "SSND" : "data") + 1, formatChunk);
        plan.what += "; the format moved after the samples";
        break;
    }
}

// RF64's sizes: the ds64 chunk's data size or RIFF size, the data chunk's
// own 32-bit size, or no ds64 chunk.
void Generator::changeDs64(Plan& plan)
{
    const Format& format = plan.format;
    const int ds64 = plan.find("ds64");
    const int data = plan.find("data");
    if (ds64 < 0 || data < 0)
        return;
    const uint64_t actual = plan.chunks[size_t(data)].body.size();
    const uint64_t frameBytes = uint64_t(std::max(format.frameBytes(), 1));
    switch (below(4)) {
    case 0: {
        const uint64_t size = pick<uint64_t>({0, 1, actual - 1, actual + 1, actual + frameBytes,
                                              actual > frameBytes ? actual - frameBytes : 0, actual + 1000, OpenSize,
                                              UINT64_MAX, UINT64_MAX - 1, uint64_t(1) << 63});
        plan.chunks[size_t(ds64)].body.replace(8, 8, littleEndian(size, 8));
        plan.what += "; ds64 data size " + hex(size);
        break;
    }
    case 1:
        plan.ds64RiffSize = pick<uint64_t>({0, 1, OpenSize, UINT64_MAX});
        plan.what += "; ds64 RIFF size " + hex(*plan.ds64RiffSize);
        break;
    case 2:
        plan.chunks[size_t(data)].size = pick<uint64_t>({0, 1, actual, actual + 2, SoxOpenSize});
        plan.what += "; data size " + hex(*plan.chunks[size_t(data)].size);
        break;
    case 3:
        plan.chunks.erase(plan.chunks.begin() + ds64);
        plan.what += "; no ds64";
        break;
    }
}

Plan Generator::changed()
{
    const auto container = Container(below(6));
    Plan plan = valid(container);
    for (uint64_t changes = 1 + (below(4) == 0); changes > 0; --changes) {
        switch (below(10)) {
        case 0: break; // left valid
        case 1:
        case 2:
            changeSize(plan);
            break;
        case 3:
            plan.formSize = pick<uint64_t>({0, 1, 4, OpenSize, UINT64_MAX});
            if (container != Container::Wave64)
                *plan.formSize &= OpenSize;
            plan.what += "; form size " + hex(*plan.formSize);
            break;
        case 4:
        case 5:
            changeFormatField(plan);
            break;
        case 6:
        case 7:
            changeOrder(plan);
            break;
        case 8:
            if (container == Container::Rf64)
                changeDs64(plan);
            else
                changeSize(plan);
            break;
        case 9:
            plan.cut = size_t(below(plan.bytes().size() + 1));
            plan.what += "; cut to " + std::to_string(plan.cut) + " bytes";
            break;
        }
    }
    return plan;
}

constexpr uint32_t Seed = 20240611;
constexpr int ChangedFiles = 3000;
// The files cut at every byte of the header are longer than the two frames
// cut into.
constexpr uint64_t CutFilesLeastFrames = 3;

// Every case: the changed files, then a valid file of each container cut
// at every byte up to two frames into its samples.
std::vector<Plan> cases()
{
    Generator generator(Seed);
    std::vector<Plan> plans;
    for (int i = 0; i < ChangedFiles; ++i)
        plans.push_back(generator.changed());
    for (const Container container :
         {Container::Wav, Container::Rf64, Container::Wave64, Container::Aiff, Container::Aifc, Container::Rifx}) {
        const Plan whole = generator.valid(container, CutFilesLeastFrames);
        const ModelReading reading = readModel(whole.bytes());
        const uint64_t end = reading.offset + 2 * uint64_t(reading.channels * reading.coding.bytes);
        for (uint64_t cut = 0; cut <= end; ++cut) {
            Plan plan = whole;
            plan.cut = size_t(cut);
            plan.what += "; cut to " + std::to_string(cut) + " bytes";
            plans.push_back(plan);
        }
    }
    return plans;
}

// What the host's reader makes of a file.
struct HostReading {
    bool refused = false;
    std::string message; // the refusal
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    std::vector<float> samples;
    std::vector<std::string> warnings;
    int recounts = 0; // read as a render: the times its reading started again
};

HostReading readWithHost(const std::string& path)
{
    HostReading reading;
    try {
        tul::host::AudioFileReader reader(path);
        reading.channels = reader.format().channels;
        reading.rate = reader.format().sampleRate;
        std::vector<float> block(size_t(64 * reading.channels));
        reading.frames = reader.frames();
        for (int64_t got; (got = reader.read(block.data(), 64)) > 0;)
            reading.samples.insert(reading.samples.end(), block.begin(), block.begin() + got * reading.channels);
        reading.warnings = reader.warnings();
    } catch (const tul::host::HostError& error) {
        reading.refused = true;
        reading.message = error.what();
    }
    return reading;
}

// What the host's reader makes of a file read as a render reads it: opened
// for its frames to be settled later, readied (a FLAC read ahead of its map
// where its frames begin in order), read until it gives fewer than asked,
// and read again from the first frame where its frames settle as other
// than those it gave; frames() once it is read.
HostReading readAsARender(const std::string& path)
{
    HostReading reading;
    try {
        tul::host::AudioFileReader reader(path, tul::host::AudioFileReader::FrameCount::Later);
        reading.channels = reader.format().channels;
        reading.rate = reader.format().sampleRate;
        reader.prepare();
        std::vector<float> block(size_t(64 * reading.channels));
        for (bool read = false; !read;) {
            reading.samples.clear();
            try {
                for (int64_t got = 64; got == 64;) {
                    got = reader.read(block.data(), 64);
                    reading.samples.insert(reading.samples.end(), block.begin(), block.begin() + got * reading.channels);
                }
                read = true;
            } catch (const tul::host::FramesRecounted&) {
                EXPECT_TRUE(reader.settled());
                ++reading.recounts;
            }
        }
        reading.frames = reader.frames();
        reading.warnings = reader.warnings();
    } catch (const tul::host::HostError& error) {
        reading.refused = true;
        reading.message = error.what();
    }
    return reading;
}

// The reading with the input's name in its lines given as IN.
HostReading unnamed(HostReading reading, const std::string& name)
{
    const auto replaced = [&](std::string& line) {
        for (size_t at; (at = line.find(name)) != std::string::npos;)
            line.replace(at, name.size(), "IN");
    };
    replaced(reading.message);
    for (std::string& warning : reading.warnings)
        replaced(warning);
    return reading;
}

bool sameSamples(const std::vector<float>& read, const std::vector<float>& expected)
{
    if (read.size() != expected.size())
        return false;
    for (size_t i = 0; i < read.size(); ++i)
        if (!(read[i] == expected[i] || (std::isnan(read[i]) && std::isnan(expected[i]))))
            return false;
    return true;
}

// Where the reader and the model differ; empty when they agree.
std::string disagreement(const std::string& bytes, const HostReading& host, const std::string& name)
{
    const ModelReading model = readModel(bytes);
    std::ostringstream text;
    if (model.refused != host.refused) {
        if (host.refused)
            text << "the reader refuses it (" << host.message << "), the model reads " << model.frames << " frames of "
                 << model.channels << " channels at byte " << model.offset;
        else
            text << "the model refuses it, the reader reads " << host.frames << " frames of " << host.channels
                 << " channels";
        return text.str();
    }
    if (model.refused)
        return "";
    const auto count = [](uint64_t value, const char* unit) {
        return std::to_string(value) + " " + unit + (value == 1 ? "" : "s");
    };
    std::vector<std::string> warnings;
    if (model.padFrame)
        warnings.push_back(name + ": its samples end in a zero byte after " + count(model.frames, "frame") +
                           ", taken for the pad byte that writers put after an odd count of bytes, not for a frame; "
                           "left out");
    if (model.endsBeforeStated)
        warnings.push_back(name + ": the file ends before the samples its header announces, " +
                           (model.partialBytes ? count(model.partialBytes, "byte") + " into the frame after "
                                               : std::string("after ")) +
                           count(model.frames, "frame") + "; those are rendered");
    else if (model.partialBytes)
        warnings.push_back(name + ": its samples end in " + count(model.partialBytes, "byte") +
                           " of a partial frame; left out");
    if (model.commonFrames > model.frames)
        warnings.push_back(name + ": its COMM chunk states " + count(model.commonFrames, "frame") +
                           ", more than its SSND chunk holds (" + std::to_string(model.frames) +
                           "); those it holds are rendered");
    if (host.channels != model.channels || host.rate != model.rate || uint64_t(host.frames) != model.frames)
        text << "the reader reads " << host.frames << " frames of " << host.channels << " channels at " << host.rate
             << " Hz, the model " << model.frames << " of " << model.channels << " at " << model.rate << " Hz";
    else if (!sameSamples(host.samples, modelSamples(bytes, model)))
        text << "the reader's samples are not those at byte " << model.offset;
    else if (host.warnings != warnings)
        text << "the reader warns " << ::testing::PrintToString(host.warnings) << ", the model "
             << ::testing::PrintToString(warnings);
    return text.str();
}

// A file in memory, for the reader to open by a path.
class MemoryFile {
public:
    MemoryFile() : descriptor_(memfd_create("header", 0)) {}
    ~MemoryFile() { close(descriptor_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool hold(const std::string& bytes) const
    {
        return ftruncate(descriptor_, 0) == 0 &&
               pwrite(descriptor_, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    }
    // The bytes, then zeros up to `size` bytes in all: a hole, which takes
    // no memory.
    bool hold(const std::string& bytes, int64_t size) const
    {
        return hold(bytes) && ftruncate(descriptor_, size) == 0;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

private:
    int descriptor_;
};

constexpr int ReportedFailures = 10;

} // namespace

TEST(AudioFileReader, ReadsTheWholeFramesAHeaderStatesAsAReadingOfItsOwnFindsThem)
{
    const MemoryFile file;
    const std::vector<Plan> plans = cases();
    int failures = 0;
    int refusals = 0;
    for (size_t index = 0; index < plans.size(); ++index) {
        const std::string bytes = plans[index].bytes();
        ASSERT_TRUE(file.hold(bytes));
        const HostReading host = readWithHost(file.path());
        refusals += host.refused;
        const std::string problem = disagreement(bytes, host, file.path());
        if (!problem.empty() && ++failures <= ReportedFailures)
            ADD_FAILURE() << "seed " << Seed << ", case " << index << ": " << plans[index].what << ": " << problem;
    }
    EXPECT_EQ(failures, 0) << "of " << plans.size() << " cases";
    // Both answers are common among the cases.
    EXPECT_GT(refusals, int(plans.size()) / 5);
    EXPECT_LT(refusals, int(plans.size()) * 4 / 5);
}

// A sample of the same files rendered by the host, each from a file and
// from a pipe: the same status and the same lines both ways; a refused file
// writes nothing, a read one renders the model's frames. The sample takes
// the refused files and those the test effect renders (1 or 2 channels at 3
// Hz or more), spread over the cases, as many of each.
TEST(QuellanHostFiles, ASampleOfTheGeneratedHeadersRendersTheSameFromAFileAndAPipe)
{
    constexpr int SampledEach = 20;
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    const std::vector<Plan> plans = cases();
    int read = 0;
    int refused = 0;
    // Every 29th case, a prime stride: the sample spans the changed files
    // and the cut ones.
    for (size_t index = 0; index < plans.size() && (read < SampledEach || refused < SampledEach); index += 29) {
        const std::string bytes = plans[index].bytes();
        const ModelReading model = readModel(bytes);
        int& taken = model.refused ? refused : read;
        if ((!model.refused && (model.channels > 2 || model.rate < 3)) || taken == SampledEach)
            continue;
        ++taken;
        SCOPED_TRACE("seed " + std::to_string(Seed) + ", case " + std::to_string(index) + ": " + plans[index].what);
        std::ofstream(in, std::ios::binary) << bytes;
        const InputPipe stream(bytes);
        // Both runs write the same output, and so name it alike in their lines.
        const std::string out = (folder / "out.wav").string();
        const HostRun fromFile = runHost(withPlugin({"render", "--quiet", in, out}), folder);
        const std::vector<std::string> afterFile = folder.entries();
        const std::string fileOutput = readText(out);
        std::filesystem::remove(out);
        const HostRun fromStream = runHost(withPlugin({"render", "--quiet", "-", out}), folder, stream.path());
        EXPECT_EQ(fromFile.status, model.refused ? 1 : 0) << fromFile.err;
        EXPECT_EQ(fromStream.status, model.refused ? 1 : 0) << fromStream.err;
        // A stream cut short says so of the stream. A chunk that takes a
        // stream's header past its bound (32 MiB) takes a file of a few
        // KiB past its end.
        std::string streamErr = fromStream.err;
        for (size_t at; (at = streamErr.find("standard input")) != std::string::npos;)
            streamErr.replace(at, std::strlen("standard input"), in);
        for (size_t at; (at = streamErr.find("the stream ends")) != std::string::npos;)
            streamErr.replace(at, std::strlen("the stream"), "the file");
        const std::string pastBound = "its header runs past 32 MiB before its samples, more than the host keeps of a "
                                      "stream's";
        if (const size_t at = streamErr.find(pastBound); at != std::string::npos)
            streamErr.replace(at, pastBound.size(), "the file ends inside its header");
        if (!model.pastForm) {
            EXPECT_EQ(streamErr, fromFile.err);
        }
        if (model.refused) {
            EXPECT_EQ(fromFile.err.rfind("quellan-host: cannot read " + in + ": ", 0), 0u) << fromFile.err;
            EXPECT_EQ(afterFile, std::vector<std::string> {"in.wav"});
        } else if (fromFile.status == 0) {
            const AudioData output = readAudio(out);
            EXPECT_EQ(output.channels, model.channels);
            EXPECT_EQ(uint64_t(output.frames()), model.frames);
            EXPECT_TRUE(model.pastForm || readText(out) == fileOutput);
        }
        std::filesystem::remove(out);
    }
    EXPECT_EQ(read, SampledEach);
    EXPECT_EQ(refused, SampledEach);
}

// ----------------------------------------------------------------------------
// Coded samples.

namespace {

std::string codedFixture(const std::string& name) { return testFixturesRoot() + "/Tools/Host/fixtures/coded/" + name; }

// A fixture's expected decode (NAME.s16 beside it: 16-bit samples,
// little-endian), as libsndfile hands 16-bit samples out as float: over
// 2^15.
std::vector<float> expectedDecode(const std::string& name)
{
    const std::string bytes = readText(codedFixture(name + ".s16"));
    std::vector<float> samples;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2)
        samples.push_back(float(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8)) / 32768);
    return samples;
}

// The bytes with the little-endian field of `width` bytes `after` bytes
// past the first `tag` set to `value`.
std::string withField(std::string bytes, const std::string& tag, size_t after, uint32_t value, int width = 4)
{
    const std::string field = littleEndian(value, width);
    bytes.replace(bytes.find(tag) + after, field.size(), field);
    return bytes;
}

// A WAV's fmt chunk's fields, from the chunk's ID: the format tag, the
// channels, the block align and the frames a block of coded samples holds.
constexpr size_t TagField = 8;
constexpr size_t ChannelsField = 10;
constexpr size_t BlockAlignField = 20;
constexpr size_t BlockFramesField = 26;
// ffmpeg's extensible fmt chunk of MS ADPCM: the frames a block after the
// sub-format's GUID, 40 bytes into the body.
constexpr size_t ExtensibleBlockFramesField = 48;

// The WAV with its fmt chunk in the extensible form (tag 0xFFFE, 40
// bytes): its fields up to the bits, then cbSize 22, the frames a block
// (18 bytes into a coded format's chunk) where the valid bits are, no
// channel mask, and its tag as the sub-format's.
std::string asExtensible(const std::string& wav)
{
    const size_t format = wav.find("fmt ");
    const std::string body = wav.substr(format + 8, size_t(Bytes(wav).little(format + 4, 4)));
    std::string fields = extensibleFormat(0, 0, 0, Bytes(body).little(0, 2), 0);
    fields.replace(2, 14, body.substr(2, 14)); // channels, rate, bytes a second, block align, bits
    fields.replace(18, 2, body.substr(18, 2));
    return wavFile(wav.substr(12, format - 12) + chunk("fmt ", fields) + wav.substr(format + 8 + body.size()));
}

} // namespace

// Coded samples as sox, ffmpeg and libsndfile write them (fixtures/coded,
// whose README says how): the frames their fact chunk states where it falls
// in the last of their whole blocks (a fact chunk after the samples as one
// before them), each the sample sox decodes. Not the
// block that libsndfile counts for bytes past the whole blocks (sox counts
// the pad byte after an odd count of GSM 6.10 blocks in the data size;
// libsndfile reads the pad byte after ffmpeg's and its own), decoded from
// stale bytes, nor the encoder's padding after the fact count. libsndfile's
// stereo IMA ADPCM states half its blocks' frames in the fact chunk: all
// are read, with a warning, also of one block, where half falls in it. Its
// MS ADPCM Wave64 states a placeholder, which is no count.
TEST(AudioFileReader, CodedSamplesAreTheFactCountOfTheirWholeBlocks)
{
    struct Case {
        const char* file;
        int channels;
        int64_t frames;
        const char* fact = nullptr; // what the warning says after "its fact chunk states "; none without one
    };
    // GSM 6.10: blocks of 65 bytes, 320 frames; IMA ADPCM of 256 bytes,
    // 505 frames a channel (512 bytes of stereo); MS ADPCM of 256 bytes, 500
    // frames. sox and libsndfile's GSM and MS ADPCM writers state the
    // source's frames in the fact chunk, ffmpeg and libsndfile's mono IMA
    // ADPCM writer the blocks', libsndfile's stereo IMA ADPCM writer half
    // the blocks': 252 of 1 block's 505, 505 of 2 blocks' 1010 (the first
    // block holds 505), 757 of 3 blocks' 1515; sox's true count of 252
    // frames cannot be told from it. libsndfile's MS ADPCM Wave64 states
    // 9223372036854765807, 2^63 - 1 - 10000.
    const char* const HalfCount = "252 frames, fewer than its blocks hold (505); all are rendered: a count of half its "
                                  "blocks' frames, as libsndfile writes stereo IMA ADPCM, is taken as such (a file of "
                                  "252 frames gains 253 frames of padding)";
    const Case cases[] = {
        {"gsm-sox-320.wav", 1, 320},         {"gsm-sox-505.wav", 1, 505},         {"gsm-sox-700.wav", 1, 700},
        {"gsm-ffmpeg-320.wav", 1, 320},      {"gsm-ffmpeg-505.wav", 1, 640},      {"gsm-libsndfile-320.wav", 1, 320},
        {"gsm-libsndfile-505.wav", 1, 505},  {"gsm-libsndfile-505.w64", 1, 505},  {"ima-sox-320.wav", 1, 320},
        {"ima-sox-700.wav", 1, 700},         {"ima-sox-stereo-700.wav", 2, 700},  {"ima-ffmpeg-320.wav", 1, 505},
        {"ima-ffmpeg-700.wav", 1, 1010},     {"ima-libsndfile-320.wav", 1, 505},  {"ima-libsndfile-700.wav", 1, 1010},
        {"ms-sox-320.wav", 1, 320},          {"ms-sox-700.wav", 1, 700},          {"ms-ffmpeg-320.wav", 1, 500},
        {"ms-ffmpeg-700.wav", 1, 1000},      {"ms-libsndfile-320.wav", 1, 320},   {"ms-libsndfile-700.wav", 1, 700},
        {"ms-libsndfile-320.w64", 1, 500},          {"ima-sox-stereo-3000-fact-after.wav", 2, 3000},
        {"ms-ffmpeg-88200-700.wav", 1, 1000},       {"ms-ffmpeg-96000-stereo-700.wav", 2, 1000},
        {"ima-libsndfile-stereo-400.wav", 2, 505, HalfCount},
        {"ima-sox-stereo-252.wav", 2, 505, HalfCount},
        {"ima-libsndfile-stereo-700.wav", 2, 1010, "505 frames, fewer than its blocks hold (1010); all are rendered"},
        {"ima-libsndfile-stereo-1200.w64", 2, 1515, "757 frames, fewer than its blocks hold (1515); all are rendered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const HostReading host = readWithHost(codedFixture(c.file));
        ASSERT_FALSE(host.refused) << host.message;
        EXPECT_EQ(host.channels, c.channels);
        EXPECT_EQ(host.frames, c.frames);
        EXPECT_TRUE(sameSamples(host.samples, expectedDecode(c.file)));
        const std::string warning = codedFixture(c.file) + ": its fact chunk states " + (c.fact ? c.fact : "");
        EXPECT_EQ(host.warnings, c.fact ? std::vector<std::string> {warning} : std::vector<std::string> {});
    }
}

// The same files changed: a fact count outside the last whole block is not
// theirs, and all are read (with a warning); a stated size or an open
// length that ends inside a block leaves it out with a warning, but for the
// pad byte after an odd count of bytes (sox's GSM 6.10 files above); an
// extensible fmt chunk of MS ADPCM, which libsndfile reads, is read as the
// plain one is.
TEST(AudioFileReader, CodedSamplesEndWithTheirWholeBlocks)
{
    const MemoryFile file;
    const std::string gsm = readText(codedFixture("gsm-sox-700.wav"));
    const std::string ms = readText(codedFixture("ms-sox-700.wav"));
    const std::string msOwn = readText(codedFixture("ms-libsndfile-700.wav"));
    const std::string gsmBlock = readText(codedFixture("gsm-ffmpeg-320.wav"));
    const std::string ima = readText(codedFixture("ima-sox-320.wav"));
    const std::string imaHalf = readText(codedFixture("ima-libsndfile-stereo-400.wav"));
    const std::string factAfter = readText(codedFixture("ima-sox-stereo-3000-fact-after.wav"));
    const auto fact = [&file](const std::string& text) {
        return file.path() + ": its fact chunk states " + text + "; all are rendered";
    };
    const auto partial = [&file](const std::string& bytes) {
        return file.path() + ": its samples end in " + bytes + " of a partial block; left out";
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* decoded; // the fixture whose expected decode the frames begin
        int64_t frames;
        std::vector<std::string> warnings;
    };
    // 3 GSM blocks hold 960 frames; 2 MS ADPCM blocks 1000, of 512 bytes.
    // The fixtures state 700 frames. A block of IMA ADPCM holds 505, of
    // which libsndfile's stereo file states 252, half.
    const Case cases[] = {
        {"a fact count past the blocks", withField(gsm, "fact", 8, 961), "gsm-sox-700.wav", 960,
         {fact("961 frames, more than its blocks hold (960)")}},
        {"a fact count of the blocks before the last", withField(gsm, "fact", 8, 640), "gsm-sox-700.wav", 960,
         {fact("640 frames, fewer than its blocks hold (960)")}},
        {"a fact count of 0", withField(ms, "fact", 8, 0), "ms-sox-700.wav", 1000,
         {fact("0 frames, fewer than its blocks hold (1000)")}},
        {"no fact chunk", withField(ms, "fact", 0, 0x6B6E756A), "ms-sox-700.wav", 1000, {}}, // "junk"
        // libsndfile counts the pad byte after the data chunk's 65 bytes.
        {"no fact chunk, and a block of 65 bytes", withField(gsmBlock, "fact", 0, 0x6B6E756A), "gsm-ffmpeg-320.wav",
         320, {}},
        {"a data size of 1 block and 44 bytes", withField(ms, "data", 4, 300), "ms-sox-700.wav", 500,
         {fact("700 frames, more than its blocks hold (500)"), partial("44 bytes")}},
        {"a data size of 1.5 blocks", withField(msOwn, "data", 4, 384), "ms-libsndfile-700.wav", 500,
         {fact("700 frames, more than its blocks hold (500)"), partial("128 bytes")}},
        // No blocks, no frames: no fact count to fall in them.
        {"a data size of half a block", withField(msOwn, "data", 4, 128), "ms-libsndfile-700.wav", 0,
         {partial("128 bytes")}},
        // GSM blocks of 65 bytes: a pad byte follows 1 or 3 of them, not 2.
        {"a data size of 2 blocks and 1 byte", withField(gsm, "data", 4, 131), "gsm-sox-700.wav", 640,
         {fact("700 frames, more than its blocks hold (640)"), partial("1 byte")}},
        // sox's data size of 196 bytes counts the pad byte after 3 blocks,
        // which an open length holds too.
        {"an open length", withField(gsm, "data", 4, 0xFFFFFFFF), "gsm-sox-700.wav", 700, {partial("1 byte")}},
        {"an open length of whole blocks", withField(msOwn, "data", 4, 0xFFFFFFFF), "ms-libsndfile-700.wav", 700, {}},
        // A writer to a pipe writes its fact chunk before it knows the count:
        // sox's placeholder (as its GSM 6.10 stream states), or 0.
        {"an open length and a fact count past the blocks",
         withField(withField(msOwn, "data", 4, 0xFFFFFFFF), "fact", 8, 0x76271280), "ms-libsndfile-700.wav", 1000, {}},
        {"an open length and a fact count of 0", withField(withField(msOwn, "data", 4, 0xFFFFFFFF), "fact", 8, 0),
         "ms-libsndfile-700.wav", 1000, {}},
        // Half a block is libsndfile's count of stereo IMA ADPCM alone.
        {"a fact count of half a block of mono IMA ADPCM", withField(ima, "fact", 8, 252), "ima-sox-320.wav", 252, {}},
        {"a fact count past half a block of stereo IMA ADPCM", withField(imaHalf, "fact", 8, 253),
         "ima-libsndfile-stereo-400.wav", 253, {}},
        {"an open length and half a block of stereo IMA ADPCM", withField(imaHalf, "data", 4, 0xFFFFFFFF),
         "ima-libsndfile-stereo-400.wav", 505,
         {fact("252 frames, fewer than its blocks hold (505)") +
          ": a count of half its blocks' frames, as libsndfile writes stereo IMA ADPCM, is taken as such (a file of "
          "252 frames gains 253 frames of padding)"}},
        // The fact chunk after the samples at byte 3120, past a RIFF size
        // that ends with them (8 + 3112), as a stream is read no further,
        // counts nothing: all 6 blocks' frames are read, 505 each.
        {"a fact chunk after the samples past the form's stated size", withField(factAfter, "RIFF", 4, 3112),
         "ima-sox-stereo-3000-fact-after.wav", 3030, {}},
        {"an extensible fmt chunk", asExtensible(ms), "ms-sox-700.wav", 700, {}},
        {"an extensible fmt chunk and a data size of 1 block and 44 bytes", withField(asExtensible(ms), "data", 4, 300),
         "ms-sox-700.wav", 500, {fact("700 frames, more than its blocks hold (500)"), partial("44 bytes")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const HostReading host = readWithHost(file.path());
        ASSERT_FALSE(host.refused) << host.message;
        EXPECT_EQ(host.frames, c.frames);
        const std::vector<float> expected = expectedDecode(c.decoded);
        const size_t compared = std::min(host.samples.size(), expected.size());
        EXPECT_EQ(host.samples.size(), size_t(c.frames * host.channels));
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(compared), host.samples.begin()));
        EXPECT_EQ(host.warnings, c.warnings);
    }
}

// Formats the host does not read, and coded samples whose blocks libsndfile
// does not decode (what the fmt chunk states of them, against the blocks
// of the format), are refused in the host's words: libsndfile calls a fmt
// chunk of another tag malformed, and says "Unspecified internal error" of
// blocks too small or of other frames than the fmt chunk states. The
// least blocks libsndfile decodes are read.
TEST(AudioFileReader, FormatsAndBlocksThatLibsndfileDoesNotDecodeAreRefusedInTheHostsWords)
{
    const MemoryFile file;
    const std::string ima = readText(codedFixture("ima-sox-320.wav"));
    const std::string imaStereo = readText(codedFixture("ima-sox-stereo-700.wav"));
    const std::string ms = readText(codedFixture("ms-sox-320.wav"));
    const std::string gsm = readText(codedFixture("gsm-sox-320.wav"));
    const std::string ffmpegExtensible = readText(codedFixture("ms-ffmpeg-88200-700.wav"));
    const auto align = [](const std::string& bytes, uint32_t blockAlign, uint32_t blockFrames) {
        return withField(withField(bytes, "fmt ", BlockAlignField, blockAlign, 2), "fmt ", BlockFramesField,
                         blockFrames, 2);
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string message; // empty where the file is read
    };
    const Case cases[] = {
        {"G.726 ADPCM", withField(ima, "fmt ", TagField, 0x45, 2),
         "its samples are G.726 ADPCM (format tag 0x45), which the host does not read"},
        {"TrueSpeech", withField(ima, "fmt ", TagField, 0x22, 2),
         "its samples are TrueSpeech (format tag 0x22), which the host does not read"},
        {"WMA", withField(ima, "fmt ", TagField, 0x161, 2),
         "its samples are WMA (format tag 0x161), which the host does not read"},
        {"a tag of no name", withField(ima, "fmt ", TagField, 0x1234, 2),
         "its samples are of format tag 0x1234, which the host does not read"},
        {"tag 0", withField(ima, "fmt ", TagField, 0, 2),
         "its samples are of format tag 0x0, which the host does not read"},
        // libsndfile reads MS ADPCM alone of the coded sub-formats.
        {"an extensible fmt chunk of IMA ADPCM", asExtensible(ima),
         "its samples are IMA ADPCM (format tag 0x11) in an extensible fmt chunk, which the host does not read"},
        {"an extensible fmt chunk of GSM 6.10", asExtensible(gsm),
         "its samples are GSM 6.10 (format tag 0x31) in an extensible fmt chunk, which the host does not read"},
        {"an extensible fmt chunk of a tag of no name", asExtensible(withField(ima, "fmt ", TagField, 0x1234, 2)),
         "its samples are of format tag 0x1234 in an extensible fmt chunk, which the host does not read"},
        // IMA ADPCM: a head of 4 bytes for each channel with a frame, then
        // 2 frames a byte: 256 bytes hold 505 frames, 4 bytes 1, 8 bytes of
        // stereo 1.
        {"IMA ADPCM blocks of 3 bytes", align(ima, 3, 505),
         "its IMA ADPCM blocks of 3 bytes are smaller than the 4 bytes a block's head takes for each channel"},
        {"IMA ADPCM blocks of 0 bytes", align(ima, 0, 505),
         "its IMA ADPCM blocks of 0 bytes are smaller than the 4 bytes a block's head takes for each channel"},
        {"stereo IMA ADPCM blocks of 7 bytes", align(imaStereo, 7, 505),
         "its IMA ADPCM blocks of 7 bytes are smaller than the 8 bytes a block's head takes (4 for each channel)"},
        {"IMA ADPCM blocks of 504 frames", align(ima, 256, 504),
         "its fmt chunk states 504 frames a block, where its IMA ADPCM blocks of 256 bytes hold 505"},
        {"IMA ADPCM blocks of no frames", align(ima, 256, 0),
         "its fmt chunk states 0 frames a block, where its IMA ADPCM blocks of 256 bytes hold 505"},
        {"IMA ADPCM blocks of 4 bytes", align(ima, 4, 1), ""},
        {"stereo IMA ADPCM blocks of 8 bytes", align(imaStereo, 8, 1), ""},
        // MS ADPCM: a head of 7 bytes for each channel with 2 frames, then 2
        // frames a byte, 7 for each channel at least: 10 bytes of mono (8
        // frames), 26 of stereo (14).
        {"MS ADPCM blocks of 9 bytes", align(ms, 9, 6),
         "its MS ADPCM blocks of 9 bytes are smaller than the 10 bytes that hold 7 frames for each channel, the "
         "fewest the host reads"},
        {"MS ADPCM blocks of 0 bytes", align(ms, 0, 500),
         "its MS ADPCM blocks of 0 bytes are smaller than the 10 bytes that hold 7 frames for each channel, the "
         "fewest the host reads"},
        {"stereo MS ADPCM blocks of 25 bytes", withField(align(ms, 25, 13), "fmt ", ChannelsField, 2, 2),
         "its MS ADPCM blocks of 25 bytes are smaller than the 26 bytes that hold 7 frames for each channel, the "
         "fewest the host reads"},
        {"MS ADPCM blocks of 499 frames", align(ms, 256, 499),
         "its fmt chunk states 499 frames a block, where its MS ADPCM blocks of 256 bytes hold 500"},
        // The valid bits of an extensible chunk, where libsndfile reads the
        // frames a block holds.
        {"an extensible fmt chunk of MS ADPCM, its valid bits 4", asExtensible(align(ms, 256, 4)),
         "its fmt chunk states 4 frames a block, where its MS ADPCM blocks of 256 bytes hold 500"},
        // ffmpeg's, its valid bits 4 and the frames a block after the
        // sub-format: those are the count.
        {"ffmpeg's extensible fmt chunk of MS ADPCM, 499 frames after its sub-format",
         withField(ffmpegExtensible, "fmt ", ExtensibleBlockFramesField, 499, 2),
         "its fmt chunk states 499 frames a block, where its MS ADPCM blocks of 256 bytes hold 500"},
        {"MS ADPCM blocks of 10 bytes", align(ms, 10, 8), ""},
        {"stereo MS ADPCM blocks of 26 bytes", withField(align(ms, 26, 14), "fmt ", ChannelsField, 2, 2), ""},
        // GSM 6.10: blocks of 65 bytes, 320 frames, of 1 channel.
        {"GSM 6.10 blocks of 64 bytes", align(gsm, 64, 320), "its GSM 6.10 blocks of 64 bytes are not the format's 65"},
        {"GSM 6.10 blocks of 0 bytes", align(gsm, 0, 320), "its GSM 6.10 blocks of 0 bytes are not the format's 65"},
        {"GSM 6.10 blocks of 319 frames", align(gsm, 65, 319),
         "its fmt chunk states 319 frames a block, where its GSM 6.10 blocks of 65 bytes hold 320"},
        {"stereo GSM 6.10", withField(gsm, "fmt ", ChannelsField, 2, 2),
         "its GSM 6.10 samples are of 2 channels, where the format has 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const HostReading host = readWithHost(file.path());
        EXPECT_EQ(host.message, c.message.empty() ? "" : "cannot read " + file.path() + ": " + c.message);
    }
}

// G.721 as libsndfile writes it, which states a block align of 64 bytes
// and decodes in blocks of 60 (120 frames), the frames it writes padded to
// whole blocks: the fact count of them, each as libsndfile decodes it.
TEST(AudioFileReader, G721SamplesAreTheFactCountOfLibsndfilesBlocks)
{
    TemporaryFolder folder;
    // One block, fewer bytes than the stated block align; 5 blocks, 600
    // frames for 505.
    for (const long long frames : {120LL, 505LL}) {
        SCOPED_TRACE(frames);
        AudioData source {SF_FORMAT_WAV | SF_FORMAT_G721_32, 8000, 1, {}};
        for (long long frame = 0; frame < frames; ++frame)
            source.samples.push_back(0.5 * std::sin(double(frame) * 0.3));
        writeAudio(folder / "in.wav", source);
        const AudioData decoded = readAudio(folder / "in.wav");
        const HostReading host = readWithHost((folder / "in.wav").string());
        ASSERT_FALSE(host.refused) << host.message;
        ASSERT_EQ(host.frames, frames);
        for (long long frame = 0; frame < frames; ++frame)
            EXPECT_EQ(host.samples[size_t(frame)], float(decoded.samples[size_t(frame)])) << frame;
    }
}

// ----------------------------------------------------------------------------
// FLAC.

namespace {

std::string flacFixture(const std::string& name) { return testFixturesRoot() + "/Tools/Host/fixtures/flac/" + name; }

// White noise, which FLAC does not compress: its frames take about what
// its samples take verbatim.
AudioData noiseAudio(int format, int channels, long long frames)
{
    std::mt19937 random {uint32_t(channels)};
    std::uniform_real_distribution<double> sample(-1, 1);
    AudioData data {format, 48000, channels, std::vector<double>(size_t(frames * channels))};
    for (double& value : data.samples)
        value = sample(random);
    return data;
}

} // namespace

// A FLAC file or stream is read to its last frame, however near its frames
// come to the most that the host lets them take: noise of 8, 16 and 24
// bits, 1 to 8 channels, in blocks of the least size (16 samples) and of
// each encoder's own, as the flac tool and ffmpeg (fixtures/flac, whose
// README says how) and libsndfile encode it. The reader reads the frames
// and samples that libsndfile decodes of the whole file.
TEST(AudioFileReader, ReadsEveryFrameOfAFlacFileOrStream)
{
    TemporaryFolder folder;
    const std::filesystem::path files[] = {
        folder / "libsndfile-8bit-mono-noise.flac",
        folder / "libsndfile-16bit-5ch-noise.flac",
        folder / "libsndfile-24bit-8ch-noise.flac",
        flacFixture("flac-8bit-mono-noise.flac"),
        flacFixture("flac-16bit-stereo-noise-block16.flac"),
        flacFixture("flac-24bit-8ch-noise.flac"),
        flacFixture("ffmpeg-16bit-stereo-noise-block16.flac"),
        flacFixture("ffmpeg-24bit-6ch-noise.flac"),
    };
    writeAudio(files[0], noiseAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 1, 1000));
    writeAudio(files[1], noiseAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 5, 1000));
    writeAudio(files[2], noiseAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 8, 1000));
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const AudioData whole = readAudio(path);
        const std::vector<float> expected(whole.samples.begin(), whole.samples.end());
        const InputPipe stream(readText(path));
        for (const std::string& input : {path.string(), stream.path()}) {
            SCOPED_TRACE(input);
            const HostReading host = readWithHost(input);
            ASSERT_FALSE(host.refused) << host.message;
            EXPECT_EQ(host.channels, whole.channels);
            EXPECT_EQ(host.frames, whole.frames());
            EXPECT_TRUE(sameSamples(host.samples, expected));
        }
    }
}

// The metadata blocks of a FLAC are walked to the one flagged last, and no
// further than a writer's go: a second STREAMINFO, a block of the type that
// FLAC rules out (127), and more than MaxChunks blocks are refused at once,
// from a file and a stream alike. A block of a type that FLAC reserves (7
// to 126, as one bit flipped in a comment block's type makes it) is passed
// over by its length, as FLAC's decoders pass it, with a line, the last
// block too. A STREAMINFO not flagged last with gigabytes of zeros after it
// (a sparse file) is refused at the second STREAMINFO that its zeros begin.
TEST(AudioFileReader, WalksNoFlacMetadataThatNoWriterMakes)
{
    TemporaryFolder folder;
    writeAudio(folder / "ramp.flac", rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 100));
    const std::string flac = readText(folder / "ramp.flac");
    // libsndfile writes "fLaC", the STREAMINFO (a head of 4 bytes, the top
    // bit of its first clear: not the last block; 34 bytes) and a comment
    // block flagged last: a block put between them is at byte 42.
    constexpr size_t Between = 4 + 4 + 34;
    const std::string head = flac.substr(0, Between);
    const std::string rest = flac.substr(Between);
    const auto emptyBlock = [](int type) { return std::string(1, char(type)) + std::string(3, '\0'); };
    // The comment block that ends the metadata, its type 4 read as 12.
    std::string lastReserved = flac;
    ASSERT_EQ(lastReserved[Between], char(0x84));
    lastReserved[Between] = char(0x8C);
    const auto padding = [&](int blocks) {
        std::string all;
        for (int i = 0; i < blocks; ++i)
            all += emptyBlock(1);
        return all;
    };
    const std::string atBlock = "its metadata block at byte 42 ";
    const auto reserved = [](int type) {
        return "its metadata block at byte 42 is of type " + std::to_string(type) +
               ", which FLAC reserves; passed over, as no output keeps it";
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string refusal; // none: read
        std::string warning = "";
    };
    const Case cases[] = {
        {"a second STREAMINFO", head + flac.substr(4, Between - 4) + rest, atBlock + "is a second STREAMINFO"},
        {"a block of type 7", head + emptyBlock(7) + rest, "", reserved(7)},
        {"a block of type 126", head + emptyBlock(126) + rest, "", reserved(126)},
        {"the last block of type 12", lastReserved, "", reserved(12)},
        {"a block of type 127", head + emptyBlock(127) + rest, atBlock + "is of type 127, which FLAC rules out"},
        // The STREAMINFO and the comment block count among the blocks.
        {"as many blocks as MaxChunks", head + padding(tul::host::MaxChunks - 2) + rest, ""},
        {"a block more than MaxChunks", head + padding(tul::host::MaxChunks - 1) + rest,
         "its header has more than 1000 metadata blocks before its frames"},
    };
    const MemoryFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const InputPipe stream(c.bytes);
        for (const std::string& input : {file.path(), stream.path()}) {
            const HostReading host = readWithHost(input);
            EXPECT_EQ(host.message, c.refusal.empty() ? "" : "cannot read " + input + ": " + c.refusal);
            if (c.refusal.empty()) {
                EXPECT_EQ(host.frames, 100);
                EXPECT_EQ(host.warnings, c.warning.empty() ? std::vector<std::string> {}
                                                           : std::vector<std::string> {input + ": " + c.warning});
            }
        }
    }
    const std::filesystem::path sparse = folder / "sparse.flac";
    std::ofstream(sparse, std::ios::binary) << head;
    std::filesystem::resize_file(sparse, uint64_t(4) << 30);
    EXPECT_EQ(readWithHost(sparse.string()).message,
              "cannot read " + sparse.string() + ": " + atBlock + "is a second STREAMINFO");
}

// A FLAC's frames end where libFLAC's decoding of them fails and no frame
// that decodes follows, however many bytes come after them: 64 KiB of zeros
// or 100 KB of random bytes after the frames of ffmpeg's stream of no total
// and of flac's copy of sox's stream (a preallocating writer's crash, a
// copy padded to a block), a copy of a frame's header after whole frames
// (as a recorder's end may leave), and a file cut inside a middle frame,
// with a copy of its last frame's header after the cut, which states the
// total, or without. The frames before are read as sox decodes them (the
// decode beside each fixture, or the whole file's), with a line where they
// are fewer than the total stated, the file ends inside a frame after
// them, or a frame's header follows them with bytes that are no frame. The
// first frame that decodes past the whole frames tells what failed by its
// number. The last frame forged whole after a cut skips ahead: the frames
// end at the cut, as without it (frames damaged in the middle are
// AFlacDamagedInItsMiddleKeepsEveryWholeFrameAtItsTime's). A last frame
// whose header is whole, cut short or its body zeros, is a damaged one:
// silence for its block, up to the total stated; bytes without a header
// after the frames stand for none short of that total. A file cut inside
// its first frame holds no whole frame. From a pipe alike, but that the
// stream ends.
TEST(AudioFileReader, AFlacsFramesEndWhereNoFrameThatDecodesFollows)
{
    const std::string soxCopy = readText(flacFixture("flac-of-sox-pipe.flac"));
    const std::string noTotal = readText(flacFixture("ffmpeg-pipe.flac"));
    const std::string blocks = readText(flacFixture("ffmpeg-16bit-stereo-noise-block16.flac"));
    const AudioData soxCopyDecoded = readAudio(flacFixture("flac-of-sox-pipe.sox.wav"));
    const AudioData noTotalDecoded = readAudio(flacFixture("ffmpeg-pipe.sox.wav"));
    const AudioData blocksDecoded = readAudio(flacFixture("ffmpeg-16bit-stereo-noise-block16.flac"));
    const std::string zeros(64 * 1024, '\0');
    std::string noise(100000, '\0');
    std::mt19937 random {1};
    for (char& byte : noise)
        byte = char(random());
    // The frames of 16 samples of 1000 in all: the header of each takes 7
    // bytes (sync and codes, the number, the block size less 1, the CRC-8),
    // the last, frame 62, states 8 samples, and frame 31 starts 89 bytes
    // before frame 32.
    const size_t middle = flacFrameAt(blocks, 31);
    const size_t last = flacFrameAt(blocks, 62);
    ASSERT_NE(middle, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    const std::string firstHeader = blocks.substr(flacFrameAt(blocks, 0), 7);
    const std::string lastHeader = blocks.substr(last, 7);
    const std::string cutInMiddle = blocks.substr(0, middle + 20);
    // The last frame forged whole after the cut: its header, then constant
    // subframes of 0 (a head byte of 0 and the sample, of 16 bits on the
    // left and 17 in the side channel: 49 bits, 7 bytes of zeros), and the
    // CRC-16.
    const std::string forgedLast = lastHeader + std::string(7, '\0') + flacCrc16(lastHeader + std::string(7, '\0'));
    const std::string soxCopyLine =
        "its STREAMINFO states 536869888 frames, more than it holds (4410); those it holds are rendered";
    const auto blocksLine = [](const std::string& held) {
        return "its STREAMINFO states 1000 frames, more than it holds (" + held + "); those it holds are rendered";
    };
    struct Case {
        const char* what;
        std::string bytes;
        const AudioData* decoded;
        long long frames;     // the first of those decoded
        std::string warning;  // after the name, in a file's words, lines apart by '\n'; none: no warning
        std::string refusal;  // none: read
        long long silentFrom = -1; // the frames from this one on are silence
    };
    const Case cases[] = {
        {"ffmpeg's stream of no total, then 64 KiB of zeros", noTotal + zeros, &noTotalDecoded, 1000, "", ""},
        {"ffmpeg's stream of no total, then random bytes", noTotal + noise, &noTotalDecoded, 1000, "", ""},
        {"flac's copy of sox's stream, then 64 KiB of zeros", soxCopy + zeros, &soxCopyDecoded, 4410, soxCopyLine, ""},
        {"flac's copy of sox's stream, then random bytes", soxCopy + noise, &soxCopyDecoded, 4410, soxCopyLine, ""},
        {"whole frames of the total, then a copy of the first frame's header", blocks + firstHeader, &blocksDecoded,
         1000, "", ""},
        {"ffmpeg's stream of no total, then a copy of a frame's header", noTotal + firstHeader, &noTotalDecoded, 1000,
         "the file ends inside a frame after 1000 frames; those before it are rendered", ""},
        {"cut 2 bytes short of its end, inside its last frame", blocks.substr(0, blocks.size() - 2), &blocksDecoded,
         1000, "frames 992 to 999 are cut short where the file ends; silence in their place", "", 992},
        // The cut frame's header is whole: its block of silence.
        {"cut 20 bytes into frame 31", cutInMiddle, &blocksDecoded, 512,
         "frames 496 to 511 are cut short where the file ends; silence in their place\n" +
             blocksLine("512: the file ends inside a frame"),
         "", 496},
        {"cut 20 bytes into frame 31, then a copy of the last frame's header", cutInMiddle + lastHeader,
         &blocksDecoded, 512,
         "frames 496 to 511 are cut short where the file ends; silence in their place\n" +
             blocksLine("512: the file ends inside a frame"),
         "", 496},
        {"frames 0 to 61, then a copy of the last frame's header and 100 zeros",
         blocks.substr(0, last) + lastHeader + std::string(100, '\0'), &blocksDecoded, 1000,
         "frames 992 to 999 are damaged; silence in their place", "", 992},
        {"ffmpeg's stream of no total, then a copy of a frame's header and 100 zeros",
         noTotal + firstHeader + std::string(100, '\0'), &noTotalDecoded, 1000,
         "bytes that are no frame follow its frames; the 1000 before them are rendered", ""},
        // The frame after the cut is the file's: silence in place of those
        // the cut lost (the forged frame's samples are 0s too).
        {"cut 20 bytes into frame 31, then the last frame forged whole", cutInMiddle + forgedLast, &blocksDecoded,
         1000, "frames 496 to 991 are damaged; silence in their place", "", 496},
        {"cut 20 bytes into its first frame", blocks.substr(0, flacFrameAt(blocks, 0) + 20), &blocksDecoded, 0, "",
         "it holds no whole frame"},
    };
    const MemoryFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const InputPipe stream(c.bytes);
        for (const std::string& input : {file.path(), stream.path()}) {
            SCOPED_TRACE(input);
            const bool fromPipe = input == stream.path();
            const HostReading host = readWithHost(input);
            EXPECT_EQ(host.message, c.refusal.empty() ? "" : "cannot read " + input + ": " + c.refusal);
            if (host.refused)
                continue;
            std::vector<std::string> warnings;
            std::istringstream lines(c.warning);
            for (std::string warning; std::getline(lines, warning);) {
                for (size_t file; fromPipe && (file = warning.find("the file ends")) != std::string::npos;)
                    warning.replace(file, std::strlen("the file"), "the stream");
                warnings.push_back(input + ": " + warning);
            }
            EXPECT_EQ(host.warnings, warnings);
            EXPECT_EQ(host.frames, c.frames);
            std::vector<float> expected(c.decoded->samples.begin(),
                                        c.decoded->samples.begin() + c.frames * c.decoded->channels);
            if (c.silentFrom >= 0)
                std::fill(expected.begin() + c.silentFrom * c.decoded->channels, expected.end(), 0.0f);
            EXPECT_TRUE(sameSamples(host.samples, expected));
        }
    }
}

// A FLAC damaged in its middle reads as the clean file does but for the
// frames whose bytes are damaged or lost: silence in their place, every
// other frame at its time, and a line naming where and why. On ffmpeg's
// frames of 16 samples, frame 31 from sample 496: a bit flipped inside
// frame 31 (its CRC-16 fails); 40 zeros at its start, and inside it; zeros
// from inside frame 30 to inside frame 32, over the headers of 31 and 32
// (frames 30 to 32 silent); holes of 1, 2 and 6 whole frames from frame 31,
// whose numbers the frame after them skips (missing); zeros inside frame 60
// and inside frame 61, before the last frame (62, of 8 samples), which then
// follows alone; zeros at the first frame's start, silence in place of its
// 16 frames. The frame after a damaged one decodes, whole as it is (flac -d
// -F silences it too). A mono frame in place of frame 31 is passed over,
// silence in its place, named as what it is. A lone frame forged 1 and 4
// blocks on after a cut inside frame 31 ends the file whole: it is the
// file's, after silence for the frames the cut lost, as flac -d -F renders
// it, and the total stated is not met. From a file and a pipe alike.
TEST(AudioFileReader, AFlacDamagedInItsMiddleKeepsEveryWholeFrameAtItsTime)
{
    const std::string blocks = readText(flacFixture("ffmpeg-16bit-stereo-noise-block16.flac"));
    const AudioData decoded = readAudio(flacFixture("ffmpeg-16bit-stereo-noise-block16.flac"));
    const auto frame = [&](int number) { return flacFrameAt(blocks, number); };
    const auto zeroed = [&](size_t from, size_t to) {
        return blocks.substr(0, from) + std::string(to - from, '\0') + blocks.substr(to);
    };
    const auto withoutFrames = [&](int first, int count) {
        return blocks.substr(0, frame(first)) + blocks.substr(frame(first + count));
    };
    std::string flipped = blocks;
    flipped[frame(31) + 30] = char(flipped[frame(31) + 30] ^ 0x04);
    const std::string mono = readText(flacFixture("flac-8bit-mono-noise.flac"));
    const std::string monoInMiddle = blocks.substr(0, frame(31)) + mono.substr(mono.find("\xFF\xF8")) +
                                     blocks.substr(frame(32));
    // A frame of 16 samples forged whole, of the stream's rate (code 9) and
    // sample size (code 4), after a cut 20 bytes into frame 31.
    const auto forgedAfterCut = [&](uint64_t number) {
        return blocks.substr(0, frame(31) + 20) + forgedFlacFrame(number, false, 16, 2, 16, 9, 4);
    };
    const auto totalLine = [](int frames) {
        return "its STREAMINFO states 1000 frames, more than it holds (" + std::to_string(frames) +
               "); those it holds are rendered";
    };
    const auto silenceLine = [](int first, int last) {
        return "frames " + std::to_string(first) + " to " + std::to_string(last) +
               " are damaged; silence in their place";
    };
    const auto missingLine = [](int first, int last) {
        return "frames " + std::to_string(first) + " to " + std::to_string(last) +
               " are missing from it; silence in their place";
    };
    struct Case {
        const char* what;
        std::string bytes;
        long long frames;
        long long silentFrom = 0;
        long long silentFrames = 0;
        std::vector<std::string> warnings; // after the name
    };
    const Case cases[] = {
        {"a bit flipped inside frame 31", flipped, 1000, 496, 16, {silenceLine(496, 511)}},
        {"zeros at frame 31's start", zeroed(frame(31), frame(31) + 40), 1000, 496, 16, {silenceLine(496, 511)}},
        {"zeros inside frame 31", zeroed(frame(31) + 20, frame(31) + 60), 1000, 496, 16, {silenceLine(496, 511)}},
        {"zeros over the headers of frames 31 and 32", zeroed(frame(30) + 20, frame(32) + 20), 1000, 480, 48,
         {silenceLine(480, 527)}},
        {"a hole of frame 31", withoutFrames(31, 1), 1000, 496, 16, {missingLine(496, 511)}},
        {"a hole of frames 31 and 32", withoutFrames(31, 2), 1000, 496, 32, {missingLine(496, 527)}},
        {"a hole of frames 31 to 36", withoutFrames(31, 6), 1000, 496, 96, {missingLine(496, 591)}},
        {"zeros inside frame 60", zeroed(frame(60) + 20, frame(60) + 60), 1000, 960, 16, {silenceLine(960, 975)}},
        {"zeros inside frame 61", zeroed(frame(61) + 20, frame(61) + 60), 1000, 976, 16, {silenceLine(976, 991)}},
        {"zeros at the first frame's start", zeroed(frame(0), frame(0) + 40), 1000, 0, 16, {silenceLine(0, 15)}},
        {"a mono frame in place of frame 31", monoInMiddle, 1000, 496, 16,
         {"frames 496 to 511 are of 1 channel, 8 bits and 8000 Hz, not of its STREAMINFO's format; silence in their "
          "place"}},
        {"a lone frame forged a block on after a cut", forgedAfterCut(32), 528, 496, 32,
         {silenceLine(496, 511), totalLine(528)}},
        {"a lone frame forged 4 blocks on after a cut", forgedAfterCut(35), 576, 496, 80,
         {silenceLine(496, 559), totalLine(576)}},
    };
    const MemoryFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const InputPipe stream(c.bytes);
        std::vector<float> expected(decoded.samples.begin(), decoded.samples.begin() + c.frames * 2);
        std::fill_n(expected.begin() + c.silentFrom * 2, c.silentFrames * 2, 0.0f);
        for (const std::string& input : {file.path(), stream.path()}) {
            SCOPED_TRACE(input);
            const HostReading host = readWithHost(input);
            ASSERT_FALSE(host.refused) << host.message;
            std::vector<std::string> warnings;
            for (const std::string& warning : c.warnings)
                warnings.push_back(input + ": " + warning);
            EXPECT_EQ(host.warnings, warnings);
            EXPECT_EQ(host.frames, c.frames);
            EXPECT_TRUE(sameSamples(host.samples, expected));
        }
    }
}

// A FLAC cut between frames or inside one, and followed by frames whole
// (forged: constant subframes of 0, their CRC-16 right) that run to its
// end, renders them as the file's, as flac -d -F does: the frames before
// the cut, silence for those the frames after it skip (missing where the
// cut falls between frames, damaged where it leaves bytes of a frame),
// then those frames, with a line for the silence and one for the total
// stated where they do not reach it; from a file and a pipe alike. A frame
// numbered two blocks past the cut (the least that skips ahead), three of
// them, one that leaves its rate and sample size to the STREAMINFO, and
// the stream's last frame (which ends at the total stated); a lone frame
// numbered far past the cut, which the file does not confirm (no frame
// follows it, it ends at no total) and past what the file's bytes could
// hold, follows the frames before the cut (and the cut frame's silence,
// its own block, its header being whole) with a line that says so. In the streams of flac
// and ffmpeg (16 bits, blocks of 16), of libsndfile (8 bits mono and 24
// bits stereo, blocks of 4096), and of flac's numbered by sample, as a
// stream of blocks of varying size is.
TEST(AudioFileReader, AFlacCutAndFollowedByFramesRendersThemAfterTheCut)
{
    TemporaryFolder folder;
    writeAudio(folder / "8bit-mono.flac", noiseAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 1, 20000));
    writeAudio(folder / "24bit-stereo.flac", noiseAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 20000));
    const std::string flacBlocks = readText(flacFixture("flac-16bit-stereo-noise-block16.flac"));
    struct Stream {
        const char* what;
        std::string bytes;
        int channels;
        int bits;
        uint64_t block;  // the samples of each frame but the last
        uint64_t total;  // stated
        int cutAt;       // the frame
        bool bySample = false;
    };
    const Stream streams[] = {
        {"flac's", flacBlocks, 2, 16, 16, 1000, 31},
        {"ffmpeg's", readText(flacFixture("ffmpeg-16bit-stereo-noise-block16.flac")), 2, 16, 16, 1000, 31},
        {"libsndfile's of 8 bits", readText(folder / "8bit-mono.flac"), 1, 8, 4096, 20000, 2},
        {"libsndfile's of 24 bits", readText(folder / "24bit-stereo.flac"), 2, 24, 4096, 20000, 2},
        {"flac's numbered by sample", flacNumberedBySample(flacBlocks, 16), 2, 16, 16, 1000, 31, true},
    };
    const MemoryFile file;
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.what);
        // Where a frame's header starts: numbered by sample, its sync ends in
        // 1 and its number is its first sample.
        const auto frameAt = [&](int index) {
            if (!stream.bySample)
                return flacFrameAt(stream.bytes, index);
            const std::string number = flacNumber(uint64_t(index) * stream.block);
            const size_t first = stream.bytes.find("\xFF\xF9");
            for (size_t at = first; at != std::string::npos; at = stream.bytes.find("\xFF\xF9", at + 1))
                if (stream.bytes[at + 2] == stream.bytes[first + 2] &&
                    stream.bytes.compare(at + 4, number.size(), number) == 0)
                    return at;
            return std::string::npos;
        };
        const size_t first = frameAt(0);
        const size_t cut = frameAt(stream.cutAt);
        ASSERT_NE(cut, std::string::npos);
        const int rateCode = stream.bytes[first + 2] & 0x0F;
        const int sizeCode = stream.bytes[first + 3] >> 1 & 0x07;
        // A frame's number: its index, or its first sample.
        const auto number = [&](uint64_t index) { return stream.bySample ? index * stream.block : index; };
        const auto forged = [&](uint64_t index, int samples, int rate, int size) {
            return forgedFlacFrame(number(index), stream.bySample, samples, stream.channels, stream.bits, rate, size);
        };
        const uint64_t lastIndex = (stream.total - 1) / stream.block;
        const int lastSamples = int(stream.total - lastIndex * stream.block);
        const uint64_t skip = uint64_t(stream.cutAt) + 2;
        const uint64_t cutSample = uint64_t(stream.cutAt) * stream.block;
        // Each forgery, the index of its first frame, and the sample its
        // frames reach where they follow the silence for those they skip
        // (none: where they are moved). A lone frame after all the others
        // keeps its number only where the gap before it is shorter than the
        // frames before it.
        const auto lone = [&](uint64_t reaches) {
            return skip - uint64_t(stream.cutAt) < uint64_t(stream.cutAt) ? std::optional(reaches) : std::nullopt;
        };
        struct Forgery {
            const char* what;
            std::string frames;
            uint64_t first;
            std::optional<uint64_t> reaches;
        };
        const Forgery forgeries[] = {
            {"a frame two blocks past the cut", forged(skip, 100, rateCode, sizeCode), skip,
             lone(skip * stream.block + 100)},
            {"a frame far past the cut", forged(100000, 100, rateCode, sizeCode), 100000, std::nullopt},
            {"three frames",
             forged(skip, int(stream.block), rateCode, sizeCode) +
                 forged(skip + 1, int(stream.block), rateCode, sizeCode) + forged(skip + 2, 100, rateCode, sizeCode),
             skip, (skip + 2) * stream.block + 100},
            {"a frame of the STREAMINFO's rate and sample size", forged(skip, 100, 0, 0), skip,
             lone(skip * stream.block + 100)},
            {"the last frame", forged(lastIndex, lastSamples, rateCode, sizeCode), lastIndex, stream.total},
        };
        // The reading of the bytes from a file and from a pipe.
        const auto readings = [&](const std::string& bytes) {
            EXPECT_TRUE(file.hold(bytes));
            const InputPipe pipe(bytes);
            return std::pair {readWithHost(file.path()), unnamed(readWithHost(pipe.path()), pipe.path())};
        };
        for (const std::string& cutShort : {stream.bytes.substr(0, cut), stream.bytes.substr(0, cut + 20)}) {
            const bool between = cutShort.size() == cut;
            SCOPED_TRACE(between ? "cut between frames" : "cut inside a frame");
            // Without frames after it, a cut inside a frame whose header is
            // whole has that frame's silence, up to the total stated.
            const auto without = readings(cutShort);
            ASSERT_FALSE(without.first.refused) << without.first.message;
            ASSERT_EQ(without.first.frames, int64_t(cutSample + (between ? 0 : stream.block)));
            for (const Forgery& forgery : forgeries) {
                SCOPED_TRACE(forgery.what);
                const auto with = readings(cutShort + forgery.frames);
                for (const HostReading* reading : {&with.first, &with.second}) {
                    ASSERT_FALSE(reading->refused) << reading->message;
                    ASSERT_GE(reading->frames, int64_t(cutSample));
                    std::vector<float> expected = without.first.samples;
                    expected.resize(size_t(reading->frames) * size_t(stream.channels), 0.0f);
                    EXPECT_TRUE(sameSamples(reading->samples, expected));
                    std::vector<std::string> lines;
                    if (forgery.reaches) {
                        EXPECT_EQ(reading->frames, int64_t(*forgery.reaches));
                        lines.push_back("IN: frames " + std::to_string(cutSample) + " to " +
                                        std::to_string(forgery.first * stream.block - 1) + " are " +
                                        (between ? "missing from it" : "damaged") + "; silence in their place");
                    } else {
                        // After the silence of the cut frame, whose header
                        // is whole (its block), or of none.
                        const uint64_t cutFrame = between ? 0 : stream.block;
                        EXPECT_EQ(reading->frames, int64_t(cutSample + cutFrame + 100));
                        const uint64_t numbered = forgery.first * stream.block;
                        const int64_t at = reading->frames - 100;
                        if (uint64_t(at) > cutSample)
                            lines.push_back("IN: frames " + std::to_string(cutSample) + " to " +
                                            std::to_string(at - 1) + " are damaged; silence in their place");
                        lines.push_back("IN: its frames numbered from frame " + std::to_string(numbered) +
                                        " on are past what its bytes could hold: rendered from frame " +
                                        std::to_string(at) + ", " + std::to_string(numbered - uint64_t(at)) +
                                        " frames early");
                    }
                    const std::string stated = "IN: its STREAMINFO states " + std::to_string(stream.total) +
                                               " frames, ";
                    const std::string held = std::to_string(reading->frames);
                    if (uint64_t(reading->frames) < stream.total)
                        lines.push_back(stated + "more than it holds (" + held + "); those it holds are rendered");
                    else if (uint64_t(reading->frames) > stream.total)
                        lines.push_back(stated + "fewer than it holds (" + held + "); all are rendered");
                    for (std::string& line : lines)
                        line.replace(0, 2, reading == &with.first ? file.path() : "IN");
                    EXPECT_EQ(reading->warnings, lines);
                }
            }
        }
    }
}

// Every frame of a FLAC comes at its time, whatever its STREAMINFO's hints
// and whatever damage the file holds, each shape made by hand (verbatim
// frames of a test signal, HeaderBytes.h) and its expectation taken from
// the signal: the clean samples, silence in place of the frames whose bytes
// are damaged or lost (from frame 0 on, and up to the total stated), and a
// line for every frame silenced, moved or left out. On a stream of 2
// channels of 16 bits at 48000 Hz in 15 blocks of 1152 samples and a last
// of 500 (17780 in all):
// - STREAMINFO block sizes that are not its frames' (a least of 16, 1151,
//   500, 0 or 1; a most of 576 or 0), and frames of 65536 samples: every
//   frame, as the clean file.
// - A damaged first frame, a flipped bit in frame 4 and 60 frames of 192
//   samples zeroed: silence for those frames alone, the frames after them
//   at their time; a hole of 4 frames that took their bytes, where no total
//   is stated: silence for them, the frames after at their time.
// - Frames numbered a million blocks on after frame 5, where no total is
//   stated: more than the file's bytes could hold, so they follow frame 5,
//   with a line that says so; 10 such runs, of which the lines name 8.
// - No total stated and one of the last four frames damaged: silence in
//   its place; the last frame damaged: left out with a line, and its
//   decoding running into the file's end: a cut, with a line; with a
//   total, silence for it up to the total.
// - Frames at 24000 Hz, of 1 channel or of 8 bits from frame 8 on (streams
//   joined), or numbered from 0 again from frame 10: the render ends there
//   with a line; one frame at 24000 Hz in place of frame 5: silence there,
//   named as what it is.
// - 12, 20 and 32 bits (stated by the frames or left to the STREAMINFO):
//   the clean samples at their depth.
// - Frames without the stream's "fLaC" and STREAMINFO: refused.
// - A total stated lifts no bound: eight frames and one a thousand blocks
//   on, a total past it, and frame 0 and a run of four from 2^25 blocks
//   on, a total of 2^36 - 1: the frames, each after the ones before it.
// - A lone frame after the others keeps its number only where the gap
//   before it is shorter than the frames before it: frame 14 gone, kept at
//   its time; a frame of a later take 467 blocks past the take, a stray
//   that follows the take.
// - One frame numbered wrongly (frame 7, or frame 0, numbered 100000): in
//   the gap its neighbours leave for it, with a line.
// - Frames with no byte-adjacent pair in order (64 of 16 samples back to
//   front, but for two pairs a block apart by chance): numbered by index,
//   as their flag says.
// - Blocks of varying size cut before a frame whose CRC-8 is changed: from
//   the first whole frame.
// The frames that decode one after another, as flac -d, ffmpeg and sox
// play them (each shape was played by them beside this table):
// - Blocks of varying size numbered by sample under the flag of fixed
//   blocks (encoders before that flag), and blocks of varying size numbered
//   by index (a malformed writer's): every frame, in order, no line.
// - Frames 4 to 15 alone, as a stream copy cut at the start leaves them:
//   rendered from frame 4's first sample, with a line where a total is
//   stated; its first frame damaged: silence for it alone.
// - A frame written twice (frame 5, or the last), two frames sent again,
//   frames 5 and 6 swapped: the clean file, a line for each repeat.
// - Frame 13 or 14 gone whole, a total stated or not: silence for it
//   alone, named missing; the last frame gone: the frames before it.
// - A total of 2^36 - 1 over four frames numbered ten million blocks on:
//   those four frames, and a line; a total less than the frames: every
//   frame, and a line, as far as the host reads for that total.
// From a file and a pipe alike.
TEST(AudioFileReader, AFlacRendersEveryFrameAtItsTime)
{
    constexpr uint64_t Block = 1152, Last = 500, Total = 15 * Block + Last;
    const HandFlacFormat stereo; // 2 channels, 16 bits, 48000 Hz, numbered by index
    const std::vector<std::string> clean = handFlacFrames(stereo, Block, 0, Total);
    const auto joined = [](const std::vector<std::string>& frames) {
        std::string bytes;
        for (const std::string& frame : frames)
            bytes += frame;
        return bytes;
    };
    // "fLaC" and a STREAMINFO of the stream's format stating `total`, and
    // one stating other block sizes or depth.
    const auto stating = [](uint64_t total, uint64_t least, uint64_t most, int bits) {
        return handFlacHead({least, most, 48000, 2, bits, total});
    };
    const auto head = [&](uint64_t total) { return stating(total, Block, Block, 16); };
    const std::string frames = joined(clean);
    // The frames with one changed: its bytes from `from` to `to` zeros, a
    // bit of a byte flipped, or left out.
    const auto zeroed = [&](size_t frame, size_t from, size_t to) {
        std::vector<std::string> changed = clean;
        std::fill(changed[frame].begin() + long(from), changed[frame].begin() + long(to), '\0');
        return joined(changed);
    };
    const auto flipped = [&](size_t frame, size_t at) {
        std::vector<std::string> changed = clean;
        changed[frame][at] = char(changed[frame][at] ^ 0x10);
        return joined(changed);
    };
    const auto without = [&](size_t first, size_t count) {
        std::vector<std::string> kept = clean;
        kept.erase(kept.begin() + long(first), kept.begin() + long(first + count));
        return joined(kept);
    };
    // The first 8 frames, then frames of `format` from sample 9216 on,
    // numbered on.
    const auto changingTo = [&](const HandFlacFormat& format) {
        return joined({clean.begin(), clean.begin() + 8}) +
               joined(handFlacFrames(format, Block, 8 * Block, 8 * Block, 8));
    };
    HandFlacFormat slower = stereo, mono = stereo, eightBits = stereo;
    slower.rateCode = 7;
    mono.channels = 1;
    eightBits.bits = 8;
    eightBits.sampleSizeCode = 1;
    // 100 frames of 192 samples, frames 20 to 79 zeros from their 20th
    // byte on (their headers too).
    const std::vector<std::string> small = handFlacFrames(stereo, 192, 0, 100 * 192);
    std::string smallZeroed = joined(small);
    const size_t zerosFrom = joined({small.begin(), small.begin() + 20}).size() + 20;
    const size_t zerosTo = joined({small.begin(), small.begin() + 80}).size();
    std::fill(smallZeroed.begin() + long(zerosFrom), smallZeroed.begin() + long(zerosTo), '\0');
    // Stereo samples at other depths, their codes stated or left to the
    // STREAMINFO (0).
    const auto deep = [&](int bits, int sampleSizeCode) {
        HandFlacFormat format = stereo;
        format.bits = bits;
        format.sampleSizeCode = sampleSizeCode;
        return stating(Total, Block, Block, bits) + joined(handFlacFrames(format, Block, 0, Total));
    };
    // Runs of 4 frames of 16 samples, each numbered a million blocks past
    // the one before: 10 moved, named one by one up to 8.
    std::string runs = head(0);
    std::vector<std::string> runLines;
    for (uint64_t run = 0; run < 11; ++run) {
        runs += joined(handFlacFrames(stereo, 16, run * 64, 64, run * 1000000));
        if (run > 0 && run <= 8)
            runLines.push_back("its frames numbered from frame " + std::to_string(run * 16000000) +
                               " on are past what its bytes could hold: rendered from frame " +
                               std::to_string(run * 64) + ", " + std::to_string(run * (16000000 - 64)) +
                               " frames early");
    }
    runLines.push_back("2 more runs of its frames are past what its bytes could hold: each rendered after the frames "
                       "before it");
    const auto damagedLine = [](uint64_t first, uint64_t last) {
        return "frames " + std::to_string(first) + " to " + std::to_string(last) +
               " are damaged; silence in their place";
    };
    const auto missingLine = [](uint64_t first, uint64_t last) {
        return "frames " + std::to_string(first) + " to " + std::to_string(last) +
               " are missing from it; silence in their place";
    };
    // Frames of the signal in blocks of these sizes, numbered by sample or
    // by index under the flag of fixed blocks.
    const std::vector<uint64_t> sizes {1152, 576, 2304, 1152, 4608, 192, 1152, 2304, 576, 3744};
    const uint64_t sized = std::accumulate(sizes.begin(), sizes.end(), uint64_t(0));
    std::string numberedBySample = stating(sized, 192, 4608, 16), numberedByIndex = head(sized);
    for (uint64_t index = 0, first = 0; index < sizes.size(); first += sizes[index++]) {
        numberedBySample += handFlacFrame(stereo, first, first, sizes[index]);
        numberedByIndex += handFlacFrame(stereo, index, first, sizes[index]);
    }
    // The frames in another order, by index into the clean ones.
    const auto upTo = [](size_t last) {
        std::vector<size_t> indices(last);
        std::iota(indices.begin(), indices.end(), 0);
        return indices;
    };
    const auto orderedFrom = [&](std::vector<size_t> order) {
        std::string bytes;
        for (size_t index : order)
            bytes += clean[index];
        return bytes;
    };
    std::vector<size_t> repeated = upTo(6), resent = upTo(8), swapped = upTo(16);
    repeated.insert(repeated.end(), {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15});
    resent.insert(resent.end(), {6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    std::swap(swapped[5], swapped[6]);
    std::vector<std::string> trimmed(clean.begin() + 4, clean.end());
    const std::string trimmedLine = "its STREAMINFO states 17780 frames, more than it holds (13172: its first frame "
                                    "is numbered at frame 4608, as in a file cut at its start); those it holds are "
                                    "rendered";
    std::vector<std::string> trimmedDamaged = trimmed;
    std::fill(trimmedDamaged[0].begin() + 20, trimmedDamaged[0].begin() + 60, '\0');
    // Four frames numbered ten million blocks on, a total of 2^36 - 1.
    const std::string farOn =
        stating(0xFFFFFFFFF, Block, Block, 16) + joined(handFlacFrames(stereo, Block, 0, 4 * Block, 10000000));
    // The silence a total stated allows is no more than 16 times the frames
    // the file holds: eight frames and one numbered a thousand blocks on, a
    // total past it; frame 0 and a run of four numbered from 2^25 blocks on,
    // a total of 2^36 - 1. Where frames numbered by index are, each index
    // stands at the block size past the frames' last (17780).
    const uint64_t afterFrames = 17780;
    const auto indexAt = [&](uint64_t index) { return afterFrames + (index - 16) * Block; };
    const std::string thousandOn = head(1009 * Block + 1000) + joined({clean.begin(), clean.begin() + 8}) +
                                   handFlacFrame(stereo, 1008, 8 * Block, Block);
    const std::string runFarOn = stating(0xFFFFFFFFF, Block, Block, 16) + clean[0] +
                                 joined(handFlacFrames(stereo, Block, Block, 4 * Block, uint64_t(1) << 25));
    const auto movedLine = [](uint64_t numbered, uint64_t at) {
        return "its frames numbered from frame " + std::to_string(numbered) +
               " on are past what its bytes could hold: rendered from frame " + std::to_string(at) + ", " +
               std::to_string(numbered - at) + " frames early";
    };
    // A frame of a later take after the whole take, numbered 467 blocks
    // past it: a stray that follows the take, with a total or none.
    const std::string strayAfter = frames + handFlacFrame(stereo, 16 + 467, 483 * Block, Block);
    // Frame 7 numbered 100000 by a writer that lost count, and frame 0 so:
    // each in the gap its neighbours leave for it.
    std::vector<std::string> misnumbered = clean, misnumberedFirst = clean;
    misnumbered[7] = handFlacFrame(stereo, 100000, 7 * Block, Block);
    misnumberedFirst[0] = handFlacFrame(stereo, 100000, 0, Block);
    const auto slottedLine = [](uint64_t numbered, uint64_t at) {
        return "its frame numbered at frame " + std::to_string(numbered) +
               " stands where the frames around it in the file leave its block free: rendered there, at frame " +
               std::to_string(at);
    };
    // 64 frames of 16 samples numbered by index with no byte-adjacent pair
    // in order: back to front, and so but for two pairs a block of 16
    // samples apart (5 then 21, 40 then 56), which a shuffle makes by
    // chance and which do not number the stream by sample.
    const std::vector<std::string> tiny = handFlacFrames(stereo, 16, 0, 64 * 16);
    std::string tinyBackwards = stating(64 * 16, 16, 16, 16), tinyByChance = tinyBackwards;
    for (size_t index = 64; index-- > 0;)
        tinyBackwards += tiny[index];
    tinyByChance += tiny[5] + tiny[21] + tiny[40] + tiny[56];
    for (size_t index = 64; index-- > 0;)
        if (index != 5 && index != 21 && index != 40 && index != 56)
            tinyByChance += tiny[index];
    // Blocks of varying size numbered by sample, cut before its fourth frame
    // and that frame's CRC-8 changed: the render begins at the first whole
    // frame, as flac -d -F and ffmpeg begin it.
    std::string cutVarying = stating(sized, 192, 4608, 16);
    HandFlacFormat varying = stereo;
    varying.bySample = true;
    uint64_t fifth = 0;
    for (uint64_t index = 3, first = 1152 + 576 + 2304; index < sizes.size(); first += sizes[index++]) {
        std::string frame = handFlacFrame(varying, first, first, sizes[index]);
        if (index == 3)
            frame[forgedFlacHeader(first, true, sizes[index], 2, varying.rateCode, varying.sampleSizeCode).size() - 1] ^= 1;
        else if (index == 4)
            fifth = first;
        cutVarying += frame;
    }
    // A stretch of the render: the signal's samples from `from`, or silence
    // (from < 0).
    struct Stretch {
        int64_t from;
        uint64_t frames;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Stretch> rendered;
        std::vector<std::string> lines; // after the name
        int bits = 16;
        std::string refusal = "";
    };
    const std::vector<Stretch> whole {{0, Total}};
    const Case cases[] = {
        {"a least block size of 16", stating(Total, 16, Block, 16) + frames, whole, {}},
        {"a least block size of 1151", stating(Total, 1151, Block, 16) + frames, whole, {}},
        {"a least block size of the last block's", stating(Total, Last, Block, 16) + frames, whole, {}},
        {"a least block size of 0", stating(Total, 0, Block, 16) + frames, whole, {}},
        {"a least block size of 1", stating(Total, 1, Block, 16) + frames, whole, {}},
        {"a most block size of 576", stating(Total, Block, 576, 16) + frames, whole, {}},
        {"a most block size of 0", stating(Total, Block, 0, 16) + frames, whole, {}},
        {"frames of 65536 samples",
         stating(2 * 65536 + 100, 4096, 4096, 16) + joined(handFlacFrames(stereo, 65536, 0, 2 * 65536 + 100)),
         {{0, 2 * 65536 + 100}}, {}},
        {"its first frame damaged", head(Total) + zeroed(0, 20, 60), {{-1, Block}, {Block, Total - Block}},
         {damagedLine(0, Block - 1)}},
        {"a bit flipped in frame 4", head(Total) + flipped(4, 300),
         {{0, 4 * Block}, {-1, Block}, {5 * Block, Total - 5 * Block}}, {damagedLine(4 * Block, 5 * Block - 1)}},
        {"60 frames of 192 samples zeroed", stating(100 * 192, 192, 192, 16) + smallZeroed,
         {{0, 20 * 192}, {-1, 60 * 192}, {80 * 192, 20 * 192}}, {damagedLine(20 * 192, 80 * 192 - 1)}},
        {"a hole of 4 frames, no total stated", head(0) + without(4, 4),
         {{0, 4 * Block}, {-1, 4 * Block}, {8 * Block, Total - 8 * Block}}, {missingLine(4 * Block, 8 * Block - 1)}},
        {"frames numbered a million blocks on, no total stated",
         head(0) + joined({clean.begin(), clean.begin() + 6}) +
             joined(handFlacFrames(stereo, Block, 6 * Block, 4 * Block, 1000000)),
         {{0, 10 * Block}},
         {"its frames numbered from frame 1152000000 on are past what its bytes could hold: rendered from frame 6912, "
          "1151993088 frames early"}},
        {"11 runs, each numbered a million blocks past the one before, no total stated", runs, {{0, 11 * 64}},
         runLines},
        {"frame 12 of 16 damaged, no total stated", head(0) + zeroed(12, 20, 60),
         {{0, 12 * Block}, {-1, Block}, {13 * Block, Total - 13 * Block}}, {damagedLine(12 * Block, 13 * Block - 1)}},
        {"frame 14 of 16 damaged, no total stated", head(0) + zeroed(14, 20, 60),
         {{0, 14 * Block}, {-1, Block}, {15 * Block, Last}}, {damagedLine(14 * Block, 15 * Block - 1)}},
        {"the last frame damaged, no total stated", head(0) + zeroed(15, 20, 60), {{0, 15 * Block}},
         {"its last frame, after 17280 frames, is damaged; left out"}},
        // Its decoding runs into the file's end: a cut, however few bytes
        // are gone.
        {"the last frame's decoding running into the file's end, no total stated",
         head(0) + frames.substr(0, frames.size() - 2), {{0, 15 * Block}},
         {"the file ends inside a frame after 17280 frames; those before it are rendered"}},
        {"a bit flipped in the last frame", head(Total) + flipped(15, 300), {{0, 15 * Block}, {-1, Last}},
         {damagedLine(15 * Block, Total - 1)}},
        {"frames at 24000 Hz from frame 8 on", head(0) + changingTo(slower), {{0, 8 * Block}},
         {"its frames change to 24000 Hz at frame 9216; the frames before it are rendered"}},
        {"frames of 1 channel from frame 8 on, a total stated", head(16 * Block) + changingTo(mono), {{0, 8 * Block}},
         {"its frames change to 1 channel at frame 9216; the frames before it are rendered"}},
        {"frames of 8 bits from frame 8 on", head(0) + changingTo(eightBits), {{0, 8 * Block}},
         {"its frames change to 8 bits at frame 9216; the frames before it are rendered"}},
        // Frames written again are repeats, however many; frames of other
        // bytes numbered where the stream's are, another stream's, left out
        // with all the bytes after them.
        {"frames 0 to 9, then frames 0 to 5 written again", head(0) + joined({clean.begin(), clean.begin() + 10}) +
             joined({clean.begin(), clean.begin() + 6}),
         {{0, 10 * Block}},
         {"its frames numbered at frames 0, 1152, 2304, 3456, 4608 and 5760 come twice; the repeats are left out"}},
        {"frames 0 to 9, then another stream's frames numbered from 0",
         head(Total) + joined({clean.begin(), clean.begin() + 10}) + joined(handFlacFrames(stereo, Block, Block, 6 * Block)) +
             joined({clean.begin() + 10, clean.end()}),
         {{0, 10 * Block}},
         {"another stream's frames follow its own from byte " + std::to_string(42 + joined({clean.begin(), clean.begin() + 10}).size()) +
              " (numbered from frame 0); left out",
          "its STREAMINFO states 17780 frames, more than it holds (11520); those it holds are rendered"}},
        {"a frame at 24000 Hz in place of frame 5",
         head(Total) + joined({clean.begin(), clean.begin() + 5}) + handFlacFrame(slower, 5, 5 * Block, Block) +
             joined({clean.begin() + 6, clean.end()}),
         {{0, 5 * Block}, {-1, Block}, {6 * Block, Total - 6 * Block}},
         {"frames 5760 to 6911 are of 24000 Hz, not of its STREAMINFO's format; silence in their place"}},
        {"12 bits", deep(12, 2), whole, {}, 12},
        {"20 bits", deep(20, 5), whole, {}, 20},
        {"32 bits", deep(32, 7), whole, {}, 32},
        {"20 bits left to the STREAMINFO", deep(20, 0), whole, {}, 20},
        {"blocks of varying size numbered by sample, flagged fixed", numberedBySample, {{0, sized}}, {}},
        {"blocks of varying size numbered by index", numberedByIndex, {{0, sized}}, {}},
        {"frames 4 to 15", head(Total) + joined(trimmed), {{4 * Block, Total - 4 * Block}}, {trimmedLine}},
        {"frames 4 to 15, no total stated", head(0) + joined(trimmed), {{4 * Block, Total - 4 * Block}}, {}},
        {"frames 4 to 15, frame 4 damaged", head(Total) + joined(trimmedDamaged),
         {{-1, Block}, {5 * Block, Total - 5 * Block}}, {damagedLine(0, Block - 1), trimmedLine}},
        {"frames 5 and 15 written twice", head(Total) + orderedFrom(repeated), whole,
         {"its frames numbered at frames 5760 and 17280 come twice; the repeats are left out"}},
        {"frames 6 and 7 sent again, no total stated", head(0) + orderedFrom(resent), whole,
         {"its frames numbered at frames 6912 and 8064 come twice; the repeats are left out"}},
        {"frames 5 and 6 swapped", head(Total) + orderedFrom(swapped), whole, {}},
        {"frame 13 gone", head(Total) + without(13, 1),
         {{0, 13 * Block}, {-1, Block}, {14 * Block, Total - 14 * Block}}, {missingLine(13 * Block, 14 * Block - 1)}},
        {"frame 14 gone, no total stated", head(0) + without(14, 1), {{0, 14 * Block}, {-1, Block}, {15 * Block, Last}},
         {missingLine(14 * Block, 15 * Block - 1)}},
        {"the last frame gone, no total stated", head(0) + without(15, 1), {{0, 15 * Block}}, {}},
        {"four frames numbered ten million blocks on, a total of 2^36 - 1", farOn, {{0, 4 * Block}},
         {"its STREAMINFO states 68719476735 frames, more than it holds (4608: its first frame is numbered at frame "
          "11520000000, as in a file cut at its start); those it holds are rendered"}},
        {"a total of 10000", head(10000) + frames, whole,
         {"its STREAMINFO states 10000 frames, fewer than it holds (17780); all are rendered"}},
        // A total is no bound of the reading, however small.
        {"a total of 1", head(1) + frames, whole,
         {"its STREAMINFO states 1 frame, fewer than it holds (17780); all are rendered"}},
        {"eight frames and one a thousand blocks on, a total past it", thousandOn, {{0, 9 * Block}},
         {movedLine(1008 * Block, 8 * Block),
          "its STREAMINFO states 1163368 frames, more than it holds (10368); those it holds are rendered"}},
        {"frame 0 and four frames from 2^25 blocks on, a total of 2^36 - 1", runFarOn, {{0, 5 * Block}},
         {movedLine((uint64_t(1) << 25) * Block, Block),
          "its STREAMINFO states 68719476735 frames, more than it holds (5760); those it holds are rendered"}},
        {"a frame of a later take after it", head(Total) + strayAfter, {{0, Total}, {483 * Block, Block}},
         {movedLine(indexAt(483), Total),
          "its STREAMINFO states 17780 frames, fewer than it holds (18932); all are rendered"}},
        {"a frame of a later take after it, no total stated", head(0) + strayAfter,
         {{0, Total}, {483 * Block, Block}}, {movedLine(indexAt(483), Total)}},
        {"frame 14 gone", head(Total) + without(14, 1), {{0, 14 * Block}, {-1, Block}, {15 * Block, Last}},
         {missingLine(14 * Block, 15 * Block - 1)}},
        {"frame 7 numbered 100000", head(Total) + joined(misnumbered), whole,
         {slottedLine(indexAt(100000), 7 * Block)}},
        {"frame 0 numbered 100000, no total stated", head(0) + joined(misnumberedFirst), whole,
         {slottedLine(indexAt(100000), 0)}},
        {"64 frames of 16 samples back to front", tinyBackwards, {{0, 64 * 16}}, {}},
        {"64 frames of 16 samples back to front but for two pairs 16 apart", tinyByChance, {{0, 64 * 16}}, {}},
        {"blocks of varying size cut before a frame whose CRC-8 is changed", cutVarying,
         {{int64_t(fifth), sized - fifth}},
         {"its STREAMINFO states " + std::to_string(sized) + " frames, more than it holds (" +
          std::to_string(sized - fifth) + ": its first frame is numbered at frame " + std::to_string(fifth) +
          ", as in a file cut at its start); those it holds are rendered"}},
        {"frames without the stream's head", frames, {}, {}, 16,
         "it begins with a FLAC frame, without the \"fLaC\" and STREAMINFO that start a FLAC stream (as a stream "
         "joined partway does); the host reads a FLAC stream from its start"},
    };
    const MemoryFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const InputPipe stream(c.bytes);
        std::vector<float> expected;
        for (const Stretch& stretch : c.rendered)
            for (uint64_t frame = 0; frame < stretch.frames; ++frame)
                for (int channel = 0; channel < 2; ++channel)
                    expected.push_back(
                        stretch.from < 0
                            ? 0.0f
                            : std::ldexp(float(handFlacSample(channel, uint64_t(stretch.from) + frame, c.bits)),
                                         1 - c.bits));
        for (const std::string& input : {file.path(), stream.path()}) {
            SCOPED_TRACE(input);
            const HostReading host = readWithHost(input);
            EXPECT_EQ(host.message, c.refusal.empty() ? "" : "cannot read " + input + ": " + c.refusal);
            if (host.refused)
                continue;
            std::vector<std::string> lines;
            for (std::string line : c.lines) {
                if (const size_t at = line.find("the file ends"); input == stream.path() && at != std::string::npos)
                    line.replace(at, std::strlen("the file"), "the stream");
                lines.push_back(input + ": " + line);
            }
            EXPECT_EQ(host.warnings, lines);
            EXPECT_EQ(host.frames, int64_t(expected.size() / 2));
            EXPECT_TRUE(sameSamples(host.samples, expected));
            // Read as a render reads it (ahead of its map where its frames
            // begin in order), the same.
            const HostReading rendered = readAsARender(input);
            EXPECT_EQ(rendered.warnings, lines);
            EXPECT_EQ(rendered.frames, int64_t(expected.size() / 2));
            EXPECT_TRUE(sameSamples(rendered.samples, expected));
        }
    }
}

// FLAC's CRC-16 taken 8 bytes a step is the bitwise one, of any length and
// from any CRC before it.
TEST(AudioFileReader, TheFlacCrc16OfEightBytesAStepIsTheBitwiseOne)
{
    std::mt19937 random {7};
    std::string bytes(100, '\0');
    for (char& byte : bytes)
        byte = char(random());
    for (size_t from = 0; from < 9; ++from)
        for (size_t count = 0; from + count <= bytes.size(); ++count) {
            const std::string part = bytes.substr(from, count);
            const uint16_t crc =
                tul::host::flacCrc16(0, reinterpret_cast<const unsigned char*>(part.data()), int64_t(count));
            ASSERT_EQ(crc, uint16_t(uint8_t(flacCrc16(part)[0]) << 8 | uint8_t(flacCrc16(part)[1])))
                << from << " " << count;
            // In two parts, the first's CRC going on.
            const size_t half = count / 2;
            const uint16_t first =
                tul::host::flacCrc16(0, reinterpret_cast<const unsigned char*>(part.data()), int64_t(half));
            ASSERT_EQ(tul::host::flacCrc16(first, reinterpret_cast<const unsigned char*>(part.data()) + half,
                                           int64_t(count - half)),
                      crc);
        }
}

// A FLAC whose first frames are in order is read ahead of its map, as a
// render reads it; where the whole file then places those frames
// otherwise (three frames numbered by index, then frames numbered by their
// first sample under the flag of fixed blocks, as encoders before that flag
// wrote them, which number the stream by sample), the reading starts again
// from the first frame, once, and reads as the reader that maps the file
// before its first frame reads it.
TEST(AudioFileReader, AFlacReadAheadOfItsMapThatSettlesOtherwiseIsReadAgain)
{
    constexpr uint64_t Block = 1152, Frames = 16;
    const HandFlacFormat stereo;
    std::string bytes = handFlacHead({Block, Block, 48000, 2, 16, Frames * Block});
    for (uint64_t index = 0; index < Frames; ++index)
        bytes += handFlacFrame(stereo, index < 3 ? index : index * Block, index * Block, Block);
    const MemoryFile file;
    ASSERT_TRUE(file.hold(bytes));
    const InputPipe stream(bytes);
    for (const std::string& input : {file.path(), stream.path()}) {
        SCOPED_TRACE(input);
        const HostReading mapped = readWithHost(input);
        const HostReading rendered = readAsARender(input);
        ASSERT_FALSE(mapped.refused) << mapped.message;
        EXPECT_EQ(rendered.recounts, 1);
        EXPECT_EQ(rendered.frames, mapped.frames);
        EXPECT_EQ(rendered.warnings, mapped.warnings);
        EXPECT_TRUE(sameSamples(rendered.samples, mapped.samples));
    }
}

// A tail of forged frame headers after a FLAC's frames is passed over at
// the pace of its bytes: 4 MiB of headers after ffmpeg's frame of 1000
// samples, each of a frame past those samples and of the largest block
// (65536 samples, whose frame may take 557,114 bytes: twice 2 * 5 bytes of
// subframe heads and 19 of header, CRC and padding, and 65536 samples of 17
// bits in each channel). Each header's first subframe is read before the
// rest of its frame, and is none (the next header's first bit is set): the
// file renders its frame with one line, and its bytes are read from the
// system a few times in all. The host's calls on its files under
// QUELLAN_HOST_IO_LOG show it: a read call fills a buffer of
// BufferedFile::BlockBytes; a render reads its input three times at most
// (its first frame's decoding ahead of the map, the scan, and the render's
// decoding), with a call or two for the output read back: at most 4 calls
// for each of the input's blocks,
// where each header's frame read to the most it may take would take 3
// calls more (46 calls, of 17 blocks). Not timed: the count is the same on
// a loaded machine.
TEST(QuellanHostFiles, ATailOfForgedFlacFrameHeadersIsPassedOverAtThePaceOfItsBytes)
{
    TemporaryFolder folder;
    const std::string frames = readText(flacFixture("ffmpeg-pipe.flac"));
    // Sync; block size code 7 (the size less 1 in 2 bytes) and the rate code
    // 9 of ffmpeg's frame; its left and side channels of 16 bits; frame
    // number 1 (its samples from 1000 on, after the first frame's 1000); a
    // block of 65536; the CRC-8.
    std::string header("\xFF\xF8\x79\x88\x01\xFF\xFF", 7);
    header += flacCrc8(header);
    std::string bytes = frames;
    while (bytes.size() < frames.size() + (size_t(4) << 20))
        bytes += header;
    const std::string in = (folder / "in.flac").string();
    const std::string out = (folder / "out.wav").string();
    std::ofstream(in, std::ios::binary) << bytes;
    const std::string log = (folder / "calls.log").string();
    HostRun run;
    {
        const HostEnvironment logged("QUELLAN_HOST_IO_LOG", log);
        run = runHost(withPlugin({"render", "--quiet", in, out}), folder);
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "quellan-host: warning: " + in +
                           ": bytes that are no frame follow its frames; the 1000 before them are rendered\n");
    EXPECT_EQ(readAudio(out).samples, readAudio(flacFixture("ffmpeg-pipe.sox.wav")).samples);
    std::istringstream calls(readText(log));
    size_t reads = 0;
    std::string kind;
    for (size_t callBytes; calls >> kind >> callBytes;)
        reads += kind == "read";
    const size_t inputBlocks = (bytes.size() + tul::host::BufferedFile::BlockBytes - 1) /
                               tul::host::BufferedFile::BlockBytes;
    EXPECT_LE(reads, 4 * inputBlocks);
}

// A FLAC whose STREAMINFO states a rate that the host does not render is
// refused at it, in the words of the host's refusal of any input's
// format, and a stream is let go there: written into a pipe as far as its
// frames, whose writer then holds it open, the host refuses it at once, and
// the frames written after meet a reader that has gone. The rate is the
// STREAMINFO's top 20 bits from byte 18 ("fLaC", the block's head, then 10
// bytes of block and frame sizes).
TEST(QuellanHostFiles, AFlacOfARateTheHostDoesNotRenderIsRefusedAtItsStreaminfo)
{
    TemporaryFolder folder;
    writeAudio(folder / "ramp.flac", rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 1000));
    std::string flac = readText(folder / "ramp.flac");
    flac[18] = 0;
    flac[19] = 0;
    flac[20] = char(0x10 | (flac[20] & 0x0F));
    const size_t frames = flac.find("\xFF\xF8");
    ASSERT_NE(frames, std::string::npos);
    const std::string refusal = "its rate of 1 Hz is below 3 Hz, the least the host renders";
    const std::string in = (folder / "in.flac").string();
    std::ofstream(in, std::ios::binary) << flac;
    const HostRun fromFile = runHost(withPlugin({"render", "--quiet", in, (folder / "out.wav").string()}), folder);
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(fromFile.err, "quellan-host: cannot read " + in + ": " + refusal + "\n");

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], flac.data(), frames), ssize_t(frames));
    const std::string base = folder.path().string() + ".run";
    HostStart start;
    start.input = "/proc/self/fd/" + std::to_string(ends[0]);
    const pid_t host = startHost(withPlugin({"render", "--quiet", "-", (folder / "out.wav").string()}), base, start);
    close(ends[0]);
    const bool ended = endedOrKilled(host);
    const HostRun fromStream = finishHost(host, base);
    EXPECT_TRUE(ended);
    EXPECT_EQ(fromStream.status, 1);
    EXPECT_EQ(fromStream.err, "quellan-host: cannot read standard input: " + refusal + "\n");
    const IgnoredSignal pipeSignal(SIGPIPE);
    EXPECT_EQ(::write(ends[1], flac.data() + frames, flac.size() - frames), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
}

// ----------------------------------------------------------------------------
// Cue and LIST chunks hidden from libsndfile.

namespace {

// A cue chunk of points 1 to `count`, each at the frame of its ID times 3;
// an adtl list labelling them "label ID"; a WAV of 16-bit mono samples with
// `chunks` before them.
std::string cueChunk(uint32_t count)
{
    std::string body = littleEndian(count, 4);
    for (uint32_t id = 1; id <= count; ++id)
        body += littleEndian(id, 4) + littleEndian(3 * id, 4) + "data" + littleEndian(0, 8) + littleEndian(3 * id, 4);
    return chunk("cue ", body);
}
std::string labelList(uint32_t count)
{
    std::string body = "adtl";
    for (uint32_t id = 1; id <= count; ++id)
        body += chunk("labl", littleEndian(id, 4) + "label " + std::to_string(id) + '\0');
    return chunk("LIST", body);
}
std::string wavWith(const std::string& chunks)
{
    const std::string format = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(44100, 4) +
                               littleEndian(88200, 4) + littleEndian(2, 2) + littleEndian(16, 2);
    std::string samples;
    for (int i = 0; i < 100; ++i)
        samples += littleEndian(uint64_t(i * 300), 2);
    return wavFile(chunk("fmt ", format) + chunks + chunk("data", samples));
}

// A file's frames and metadata as the reader reads them.
struct ReadMetadata {
    int64_t frames = 0;
    tul::host::AudioMetadata metadata;
};
ReadMetadata readMetadata(const MemoryFile& file, const std::string& bytes)
{
    EXPECT_TRUE(file.hold(bytes));
    const tul::host::AudioFileReader reader(file.path());
    return {reader.frames(), reader.metadata()};
}

// The cue points of an SF_CUES_VAR record.
std::vector<SF_CUE_POINT> cuePoints(const std::vector<char>& record)
{
    if (record.empty())
        return {};
    uint32_t count = 0;
    std::memcpy(&count, record.data(), sizeof count);
    std::vector<SF_CUE_POINT> points(count);
    std::memcpy(points.data(), record.data() + offsetof(SF_CUES, cue_points), count * sizeof(SF_CUE_POINT));
    return points;
}

// Whether two records hold the same cue points, their names up to the NUL
// (libsndfile leaves the bytes after it as they were).
bool sameCuePoints(const std::vector<char>& record, const std::vector<char>& expected)
{
    const std::vector<SF_CUE_POINT> points = cuePoints(record);
    const std::vector<SF_CUE_POINT> expectedPoints = cuePoints(expected);
    return std::equal(points.begin(), points.end(), expectedPoints.begin(), expectedPoints.end(),
                      [](const SF_CUE_POINT& point, const SF_CUE_POINT& other) {
                          return point.indx == other.indx && point.position == other.position &&
                                 point.fcc_chunk == other.fcc_chunk && point.chunk_start == other.chunk_start &&
                                 point.block_start == other.block_start &&
                                 point.sample_offset == other.sample_offset &&
                                 std::strcmp(point.name, other.name) == 0;
                      });
}

} // namespace

// libsndfile reads a header's cue points into a buffer that may end 51200
// bytes in: where the samples start past it, the cue chunks before them are
// hidden from it, as the LIST chunks always are, and the host reads of them
// what libsndfile reads of the same chunks nearer the start. The INFO
// entries, as libsndfile reads them: a title given twice (the last kept),
// an entry libsndfile keeps none for, which is named, and two comments, the
// last of 2047 bytes, longer than libsndfile reads, and kept whole.
TEST(AudioFileReader, ChunksHiddenFromLibsndfileAreReadAsItReadsThem)
{
    const MemoryFile file;
    const std::string lists = cueChunk(3) + labelList(3) +
                              chunk("LIST", "INFO" + chunk("INAM", std::string("first\0", 6)) +
                                                chunk("ICMT", std::string("a comment\0", 10)) +
                                                chunk("ITCH", "encoder") + chunk("INAM", std::string("take\0", 5)) +
                                                chunk("ICMT", std::string(2047, 'x')));
    const ReadMetadata near = readMetadata(file, wavWith(lists));
    // 60000 bytes of junk put the samples past 51200.
    const ReadMetadata far = readMetadata(file, wavWith(chunk("junk", std::string(60000, '\0')) + lists));
    EXPECT_EQ(far.frames, 100);
    EXPECT_EQ(far.metadata.strings, near.metadata.strings);
    EXPECT_EQ(far.metadata.strings, (std::vector<std::pair<int, std::string>> {{SF_STR_TITLE, "take"},
                                                                              {SF_STR_COMMENT, std::string(2047, 'x')}}));
    EXPECT_EQ(far.metadata.unkeptInfoEntries, near.metadata.unkeptInfoEntries);
    EXPECT_EQ(far.metadata.unkeptInfoEntries, (std::vector<std::string> {"ITCH"}));
    const std::vector<SF_CUE_POINT> points = cuePoints(far.metadata.cues);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(sameCuePoints(far.metadata.cues, near.metadata.cues));
    EXPECT_EQ(points[2].position, 9u);
    EXPECT_STREQ(points[2].name, "label 3");
}

// Chunks whose sizes or counts a writer got wrong, read for what they hold,
// from a file and from a pipe, with nothing named that is not lost: an
// ID3v1 tag right after a tagger's LIST of odd size without its pad byte
// (counted in the RIFF size, which a stream reads as far as, or not) is the
// tag, as after the pad byte, not a chunk of the bytes one past its start
// ("AGTa"); a cue chunk that states 0xFFFFFFFF points and holds one is
// that point, not a count past libsndfile's 2500; an empty cue chunk (of no
// points) carries nothing to lose.
TEST(AudioFileReader, ChunksAWriterGotWrongAreReadForWhatTheyHold)
{
    const MemoryFile file;
    // "take" and its NUL: an INFO list of 17 bytes, unpadded.
    const std::string list = "LIST" + littleEndian(17, 4) + "INFO" + "INAM" + littleEndian(5, 4) + std::string("take\0", 5);
    const std::string id3v1 = "TAG" + std::string("a title") + std::string(118, '\0');
    const std::string tagged = wavWith("") + list;
    const std::string untagged = wavWith("");
    const std::string onePoint = cueChunk(1);
    std::string overstated = onePoint;
    overstated.replace(8, 4, littleEndian(0xFFFFFFFF, 4));
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<int, std::string>> strings;
        size_t cuePoints;
    };
    const Case cases[] = {
        {"an ID3v1 tag after an unpadded odd LIST, counted in the RIFF size",
         "RIFF" + littleEndian(tagged.size() + 128 - 8, 4) + tagged.substr(8) + id3v1, {{SF_STR_TITLE, "take"}}, 0},
        {"an ID3v1 tag after an unpadded odd LIST, past the RIFF size", wavFile(tagged.substr(12)) + id3v1,
         {{SF_STR_TITLE, "take"}}, 0},
        {"a cue chunk of 0xFFFFFFFF points that holds one", wavWith(overstated), {}, 1},
        {"a cue chunk of 0xFFFFFFFF points after the samples", wavFile(untagged.substr(12) + overstated), {}, 1},
        {"an empty cue chunk", wavWith(chunk("cue ", littleEndian(0, 4))), {}, 0},
        {"an empty cue chunk after the samples", wavFile(untagged.substr(12) + chunk("cue ", littleEndian(0, 4))), {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const InputPipe stream(c.bytes);
        for (const std::string& path : {file.path(), stream.path()}) {
            const tul::host::AudioFileReader reader(path);
            const tul::host::AudioMetadata& metadata = reader.metadata();
            EXPECT_EQ(reader.frames(), 100);
            EXPECT_EQ(metadata.strings, c.strings);
            EXPECT_EQ(cuePoints(metadata.cues).size(), c.cuePoints);
            EXPECT_EQ(metadata.passedCuePoints, 0u);
            EXPECT_EQ(metadata.unkeptChunks, std::vector<std::string> {});
        }
    }
}

// Lists that pass libsndfile's buffer, which alone it refuses ("No 'data'
// chunk marker"), are read: 939 cue points with labels, and 6548 INFO
// entries, titles and comments by turns (the last of each kept). A cue
// chunk of more than 2500 points is passed over, as libsndfile passes over
// one nearer the start.
TEST(AudioFileReader, LongListsBeforeTheSamplesAreRead)
{
    const MemoryFile file;
    std::string entries = "INFO";
    for (int i = 0; i < 6548; ++i)
        entries += chunk(i % 2 ? "ICMT" : "INAM", "text " + std::to_string(i) + '\0');
    const ReadMetadata cues = readMetadata(file, wavWith(cueChunk(939) + labelList(939)));
    const std::vector<SF_CUE_POINT> points = cuePoints(cues.metadata.cues);
    ASSERT_EQ(points.size(), 939u);
    EXPECT_EQ(points[938].indx, 939);
    EXPECT_EQ(points[938].sample_offset, 3u * 939);
    EXPECT_STREQ(points[938].name, "label 939");
    const ReadMetadata strings = readMetadata(file, wavWith(chunk("LIST", entries)));
    EXPECT_EQ(strings.frames, 100);
    EXPECT_EQ(strings.metadata.strings, (std::vector<std::pair<int, std::string>> {{SF_STR_TITLE, "text 6546"},
                                                                                   {SF_STR_COMMENT, "text 6547"}}));
    EXPECT_TRUE(readMetadata(file, wavWith(cueChunk(2501) + labelList(2501))).metadata.cues.empty());
}

namespace {

// A smpl chunk, little-endian or `big`: nine fields (manufacturer, product,
// sample period in ns, unity note, pitch fraction, SMPTE format and offset,
// the count of loops stated, the bytes of sampler data), then each loop's
// six (ID, type, start, last frame, fraction, play count), then the
// sampler data.
using SamplerLoop = std::array<uint32_t, 6>;
std::string samplerChunk(uint32_t note, uint32_t pitchFraction, uint32_t statedLoops,
                         const std::vector<SamplerLoop>& loops, const std::string& samplerData = "", bool big = false)
{
    const auto field = [big](uint32_t value) { return big ? bigEndian(value, 4) : littleEndian(value, 4); };
    std::string body;
    for (const uint32_t value : {0u, 0u, 22676u, note, pitchFraction, 0u, 0u, statedLoops})
        body += field(value);
    body += field(uint32_t(samplerData.size()));
    for (const SamplerLoop& loop : loops)
        for (const uint32_t value : loop)
            body += field(value);
    return chunk("smpl", body + samplerData, std::nullopt, big);
}

// The instrument libsndfile reads of a file; none where it reads none.
std::optional<SF_INSTRUMENT> libsndfileInstrument(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    SF_INSTRUMENT instrument {};
    const bool read = sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
    sf_close(file);
    return read ? std::optional<SF_INSTRUMENT>(instrument) : std::nullopt;
}

} // namespace

// The loop points are the host's own reading of a WAV's smpl chunk, before
// the samples or after them: of an ordinary file, the instrument that
// libsndfile reads, field by field, so that no output changes. The pitch
// fractions: a quarter and three quarters of a semitone (25 and 75 cents),
// all its 2^32 parts but one (100 cents, rounded), and either side of half
// a cent (0x0147AE14 and 0x0147AE15 parts, 2^32 / 200 = 21474836.48), and
// 0.7 cents (30064771 parts), which rounding and cutting tell apart.
TEST(AudioFileReader, TheLoopsTheHostReadsAreThoseLibsndfileReadsOfAnOrdinaryFile)
{
    const MemoryFile file;
    const SamplerLoop forward = {0, 0, 20, 79, 0, 0};
    std::vector<SamplerLoop> seventeen;
    for (uint32_t id = 0; id < 17; ++id)
        seventeen.push_back({id, 0, id, id + 1, 0, id});
    // 16-bit mono in a RIFX: tag 1, 1 channel, 44100 Hz, 88200 bytes a
    // second, 2 bytes a frame, 16 bits.
    const std::string rifxFormat = bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(44100, 4) + bigEndian(88200, 4) +
                                   bigEndian(2, 2) + bigEndian(16, 2);
    const std::string rifxSamples(200, '\1');
    struct Case {
        const char* what;
        std::string smpl;
    };
    const Case cases[] = {
        {"one forward loop", samplerChunk(60, 0, 1, {forward})},
        {"a loop of each type, and of a type of no name",
         samplerChunk(60, 0, 4, {forward, {1, 1, 10, 19, 0, 3}, {2, 2, 5, 9, 0, 0}, {3, 7, 1, 2, 0, 1}})},
        {"a unity note of 200", samplerChunk(200, 0, 1, {forward})},
        {"a unity note of 0x1234", samplerChunk(0x1234, 0, 1, {forward})},
        {"a quarter of a semitone", samplerChunk(61, 0x40000000, 1, {forward})},
        {"three quarters of a semitone", samplerChunk(61, 0xC0000000, 1, {forward})},
        {"all of a semitone but a part", samplerChunk(61, 0xFFFFFFFF, 1, {forward})},
        {"just under half a cent", samplerChunk(61, 0x0147AE14, 1, {forward})},
        {"just over half a cent", samplerChunk(61, 0x0147AE15, 1, {forward})},
        {"0.7 cents", samplerChunk(61, 30064771, 1, {forward})},
        {"a loop's last frame of 0xFFFFFFFF", samplerChunk(60, 0, 1, {{0, 0, 20, 0xFFFFFFFF, 0, 0}})},
        {"3 loops stated, 1 held", samplerChunk(60, 0, 3, {forward})},
        {"1 loop stated, 2 held", samplerChunk(60, 0, 1, {forward, {1, 0, 1, 5, 0, 0}})},
        {"no loop stated, 1 held", samplerChunk(60, 0, 0, {forward})},
        {"17 loops, 1 more than an instrument holds", samplerChunk(60, 0, 17, seventeen)},
        {"4 bytes of sampler data", samplerChunk(60, 0, 1, {forward}, "abcd")},
        {"24 bytes of sampler data, which libsndfile reads as a loop",
         samplerChunk(60, 0, 1, {forward}, littleEndian(9, 4) + littleEndian(1, 4) + littleEndian(3, 4) +
                                               littleEndian(4, 4) + littleEndian(0, 4) + littleEndian(5, 4))},
        {"no loops", samplerChunk(60, 0, 0, {})},
        {"a chunk of 32 bytes, no loops stated and no sampler data",
         chunk("smpl", samplerChunk(60, 0, 0, {}).substr(8, 32))},
        {"two smpl chunks", samplerChunk(60, 0, 1, {forward}) + samplerChunk(70, 0, 1, {{0, 1, 1, 9, 0, 2}})},
    };
    // Each in a WAV before the samples and after them (the RIFF size
    // counting it), and one in a RIFX, big-endian.
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : cases) {
        const std::string after = wavWith("") + c.smpl;
        files.emplace_back(c.what + std::string(" before the samples"), wavWith(c.smpl));
        files.emplace_back(c.what + std::string(" after the samples"),
                           "RIFF" + littleEndian(after.size() - 8, 4) + after.substr(8));
    }
    files.emplace_back("a loop in a RIFX",
                       rifxFile(chunk("fmt ", rifxFormat, std::nullopt, true) +
                                samplerChunk(61, 0x40000000, 1, {{0, 1, 20, 79, 0, 3}}, "", true) +
                                chunk("data", rifxSamples, std::nullopt, true)));
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const std::vector<char> read = readMetadata(file, bytes).metadata.instrument;
        const std::optional<SF_INSTRUMENT> expected = libsndfileInstrument(file.path());
        ASSERT_EQ(!read.empty(), expected.has_value());
        if (!expected)
            continue;
        ASSERT_EQ(read.size(), sizeof(SF_INSTRUMENT));
        SF_INSTRUMENT instrument;
        std::memcpy(&instrument, read.data(), sizeof instrument);
        EXPECT_EQ(instrument.gain, expected->gain);
        EXPECT_EQ(instrument.basenote, expected->basenote);
        EXPECT_EQ(instrument.detune, expected->detune);
        EXPECT_EQ(instrument.velocity_lo, expected->velocity_lo);
        EXPECT_EQ(instrument.velocity_hi, expected->velocity_hi);
        EXPECT_EQ(instrument.key_lo, expected->key_lo);
        EXPECT_EQ(instrument.key_hi, expected->key_hi);
        EXPECT_EQ(instrument.loop_count, expected->loop_count);
        for (size_t i = 0; i < std::size(instrument.loops); ++i) {
            SCOPED_TRACE("loop " + std::to_string(i));
            EXPECT_EQ(instrument.loops[i].mode, expected->loops[i].mode);
            EXPECT_EQ(instrument.loops[i].start, expected->loops[i].start);
            EXPECT_EQ(instrument.loops[i].end, expected->loops[i].end);
            EXPECT_EQ(instrument.loops[i].count, expected->loops[i].count);
        }
    }
}

// The host renders such a file from a file and from a pipe, its cue points
// and strings in the output; a WAV keeps no cue labels, which it names.
TEST(QuellanHostFiles, AWavOfLongListsBeforeItsSamplesRendersWithItsCuePointsAndStrings)
{
    TemporaryFolder folder;
    const std::string bytes =
        wavWith(cueChunk(939) + labelList(939) + chunk("LIST", "INFO" + chunk("INAM", std::string("take\0", 5))));
    std::ofstream(folder / "in.wav", std::ios::binary) << bytes;
    const InputPipe stream(bytes);
    for (const bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream ? "from a pipe" : "from a file");
        const HostRun run = runHost(withPlugin({"render", "--quiet", fromStream ? "-" : (folder / "in.wav").string(),
                                                (folder / "out.wav").string()}),
                                    folder, fromStream ? stream.path() : "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "quellan-host: warning: " + (folder / "out.wav").string() +
                               ": WAV does not keep the input's cue labels; left out\n");
        const tul::host::AudioFileReader output((folder / "out.wav").string());
        EXPECT_EQ(output.frames(), 100);
        EXPECT_EQ(output.metadata().strings, (std::vector<std::pair<int, std::string>> {{SF_STR_TITLE, "take"}}));
        EXPECT_EQ(cuePoints(output.metadata().cues).size(), 939u);
    }
}

// ----------------------------------------------------------------------------
// Standard error inside libsndfile's open.

namespace {

// A line that the first read libsndfile makes through the host's view
// writes to descriptor 2 before it reads, as a sanitizer's report raised in
// the host's callback writes there; empty once written, or when none is
// asked for.
std::string openProbe;
SF_VIRTUAL_IO probedCalls {};
sf_count_t (*hostRead)(void*, sf_count_t, void*) = nullptr;

sf_count_t probedRead(void* to, sf_count_t bytes, void* data)
{
    if (!openProbe.empty()) {
        EXPECT_EQ(::write(STDERR_FILENO, openProbe.data(), openProbe.size()), ssize_t(openProbe.size()));
        openProbe.clear();
    }
    return hostRead(to, bytes, data);
}

} // namespace

// libsndfile's open as the host's library calls it in this program, which
// defines it before libsndfile does: the library's own, with the read call
// probed while a probe is asked for.
extern "C" SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* calls, int mode, SF_INFO* info, void* data)
{
    using Open = SNDFILE* (*)(SF_VIRTUAL_IO*, int, SF_INFO*, void*);
    static const auto libraryOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "sf_open_virtual"));
    if (openProbe.empty())
        return libraryOpen(calls, mode, info, data);
    probedCalls = *calls;
    hostRead = calls->read;
    probedCalls.read = probedRead;
    return libraryOpen(&probedCalls, mode, info, data);
}

// What is written on descriptor 2 while libsndfile reads a header through
// the host's callbacks (a sanitizer's report there) reaches the process's
// standard error: the host points it nowhere else.
TEST(AudioFileReader, StandardErrorIsTheProcesssOwnInsideLibsndfilesOpen)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100));
    std::fflush(stderr);
    const int standardError = dup(STDERR_FILENO);
    const int captured = open((folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(captured, 0);
    ASSERT_EQ(dup2(captured, STDERR_FILENO), STDERR_FILENO);
    const std::string report = "a report raised inside the open\n";
    openProbe = report;
    std::optional<tul::host::HostError> failure;
    try {
        const tul::host::AudioFileReader reader((folder / "in.wav").string());
    } catch (const tul::host::HostError& error) {
        failure = error;
    }
    dup2(standardError, STDERR_FILENO);
    close(standardError);
    close(captured);
    EXPECT_FALSE(failure) << failure->what();
    EXPECT_TRUE(openProbe.empty()) << "libsndfile read nothing through the host's view";
    EXPECT_EQ(readText(folder / "err"), report);
}

// ----------------------------------------------------------------------------
// Streams.

namespace {

std::string streamFixture(const std::string& name)
{
    return testFixturesRoot() + "/Tools/Host/fixtures/streams/" + name;
}

// A fixture's expected decode (NAME.f32 beside it: floats, little-endian).
std::vector<float> expectedFloats(const std::string& name)
{
    const std::string bytes = readText(streamFixture(name + ".f32"));
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace

// The AIFF, AIFF-C and Wave64 streams that sox and ffmpeg write into a pipe
// (fixtures/streams, whose README says how) state their writers'
// placeholders, which are open lengths as their WAV ones are: sox's 0x7F000000
// bytes of samples cut to whole frames, ffmpeg's AIFF sizes of 0 and its
// Wave64 size of 2^63 - 1. Every frame to the end is read, each the sample
// sox decodes, from a file and from a pipe; a stream that stops a byte into
// a frame reads the frames before it, with a line.
TEST(AudioFileReader, TheAiffAndWave64StreamsOfSoxAndFfmpegAreReadToTheirEnd)
{
    const MemoryFile file;
    for (const char* name : {"sox-s16-stereo.aiff", "sox-s16-stereo.aifc", "sox-s24-3ch.aiff",
                             "ffmpeg-s16-stereo.aiff", "ffmpeg-f32-stereo.aiff", "ffmpeg-s16-stereo.w64"}) {
        const std::string bytes = readText(streamFixture(name));
        for (const bool partial : {false, true}) {
            SCOPED_TRACE(std::string(name) + (partial ? " and a byte" : ""));
            const std::string written = partial ? bytes + "x" : bytes;
            ASSERT_TRUE(file.hold(written));
            const InputPipe stream(written);
            for (const std::string& path : {file.path(), stream.path()}) {
                const HostReading host = readWithHost(path);
                ASSERT_FALSE(host.refused) << host.message;
                EXPECT_TRUE(sameSamples(host.samples, expectedFloats(name)));
                EXPECT_EQ(host.warnings, partial ? std::vector<std::string> {path + ": its samples end in 1 byte of "
                                                                                    "a partial frame; left out"}
                                                 : std::vector<std::string> {});
            }
        }
    }
}

// A stream's header is shown to libsndfile as it reaches the samples, before
// a byte of them is copied, and refused there when libsndfile does not read
// it: every header that libsndfile reads with its samples it reads without
// them. So the fixtures' WAV, Wave64 and AIFF files of other writers, and
// the files that libsndfile writes of every container and sample format it
// writes that the host reads a header of (RIFX among them; mono and stereo),
// read the same from a pipe as from a file: the same frames and samples, or
// the same refusal.
TEST(AudioFileReader, EveryWritersHeaderReadsTheSameFromAStreamAsFromAFile)
{
    TemporaryFolder folder;
    std::vector<std::filesystem::path> files;
    for (const char* fixtures : {"aiff", "arecord", "coded", "flac", "streams"})
        for (const auto& entry :
             std::filesystem::directory_iterator(testFixturesRoot() + "/Tools/Host/fixtures/" + fixtures))
            if (const std::string extension = entry.path().extension().string();
                extension == ".wav" || extension == ".w64" || extension == ".aiff" || extension == ".aifc")
                files.push_back(entry.path());
    const int containers[] = {SF_FORMAT_WAV,  SF_FORMAT_WAV | SF_ENDIAN_BIG, SF_FORMAT_WAVEX,
                              SF_FORMAT_RF64, SF_FORMAT_W64,                 SF_FORMAT_AIFF};
    // libsndfile's sample formats of these containers, but MPEG audio (which
    // the host does not read, nor libsndfile write here) and 12-bit DWVW
    // (whose writer writes no frames).
    const int subtypes[] = {SF_FORMAT_PCM_S8,  SF_FORMAT_PCM_U8,       SF_FORMAT_PCM_16,       SF_FORMAT_PCM_24,
                            SF_FORMAT_PCM_32,  SF_FORMAT_FLOAT,        SF_FORMAT_DOUBLE,       SF_FORMAT_ULAW,
                            SF_FORMAT_ALAW,    SF_FORMAT_IMA_ADPCM,    SF_FORMAT_MS_ADPCM,     SF_FORMAT_GSM610,
                            SF_FORMAT_G721_32, SF_FORMAT_DWVW_16,      SF_FORMAT_DWVW_24,      SF_FORMAT_NMS_ADPCM_16,
                            SF_FORMAT_NMS_ADPCM_24, SF_FORMAT_NMS_ADPCM_32};
    for (const int container : containers)
        for (const int subtype : subtypes)
            for (const int channels : {1, 2}) {
                SF_INFO info {};
                info.format = container | subtype;
                info.channels = channels;
                info.samplerate = 44100;
                if (!sf_format_check(&info))
                    continue;
                char name[64];
                std::snprintf(name, sizeof name, "libsndfile-%08X-%d", unsigned(info.format), channels);
                files.push_back(folder / name);
                writeAudio(files.back(), rampAudio(info.format, 44100, channels, 1000));
            }
    int read = 0;
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const InputPipe stream(readText(path));
        const HostReading fromFile = readWithHost(path.string());
        HostReading fromStream = readWithHost(stream.path());
        if (const size_t at = fromStream.message.find(stream.path()); at != std::string::npos)
            fromStream.message.replace(at, stream.path().size(), path.string());
        EXPECT_EQ(fromStream.message, fromFile.message);
        EXPECT_EQ(fromStream.frames, fromFile.frames);
        EXPECT_TRUE(sameSamples(fromStream.samples, fromFile.samples));
        read += !fromFile.refused;
    }
    // libsndfile's every integer, float, A-law, u-law and ADPCM format is
    // read, and the fixtures of other writers.
    EXPECT_GT(read, int(files.size()) * 3 / 4) << "of " << files.size();
}

// ----------------------------------------------------------------------------
// AIFF and WAV shapes of what a header states against what the file holds.

namespace {

// An AIFF COMM chunk of `channels` x `bits` at 44.1 kHz that states `frames`,
// and an AIFF-C's `compression` and its empty name where one is given; an
// SSND chunk of its offset and block size (0), then `samples`.
std::string commonChunk(int channels, uint32_t frames, int bits, const char* compression = nullptr)
{
    return aiffChunk("COMM", bigEndian(uint64_t(channels), 2) + bigEndian(frames, 4) + bigEndian(uint64_t(bits), 2) +
                                 extended(44100) + (compression ? compression + std::string(2, '\0') : ""));
}
std::string soundChunkOf(const std::string& samples) { return aiffChunk("SSND", bigEndian(0, 8) + samples); }
// `count` bytes of samples, none of them 0.
std::string sampleBytes(size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += char(1 + i % 200);
    return bytes;
}

// The host's reading of the bytes from a file and from a pipe, each with
// its lines in the words of a file.
std::vector<HostReading> readFromFileAndPipe(const MemoryFile& file, const std::string& bytes)
{
    EXPECT_TRUE(file.hold(bytes));
    const InputPipe stream(bytes);
    std::vector<HostReading> readings = {readWithHost(file.path()), readWithHost(stream.path())};
    std::vector<std::string*> lines = {&readings[1].message};
    for (std::string& line : readings[1].warnings)
        lines.push_back(&line);
    for (std::string* line : lines) {
        if (const size_t at = line->find(stream.path()); at != std::string::npos)
            line->replace(at, stream.path().size(), file.path());
        if (const size_t at = line->find("the stream ends"); at != std::string::npos)
            line->replace(at, std::strlen("the stream"), "the file");
    }
    return readings;
}

} // namespace

// An AIFF whose COMM chunk states more frames than its SSND chunk holds
// renders those the SSND chunk holds, as libsndfile, sox and ffmpeg read
// them, with one line that says so: of none (an SSND chunk of its offset
// and block size alone, which sox refuses and libsndfile reads as 0 frames)
// an output of no frames, from a file and from a pipe. The first of two
// SSND chunks is the file's, empty or not.
TEST(QuellanHostFiles, AnAiffOfFewerFramesThanItsCommChunkStatesRendersThoseItHoldsWithALine)
{
    TemporaryFolder folder;
    const auto fewer = [](const char* stated, const char* held) {
        return std::string("its COMM chunk states ") + stated + " frames, more than its SSND chunk holds (" + held +
               "); those it holds are rendered";
    };
    struct Case {
        const char* what;
        std::string bytes;
        long long frames;
        std::string line;
    };
    const Case cases[] = {
        // 54 bytes: 12 of the form's head, 26 of COMM, 16 of SSND.
        {"stereo 16-bit of an empty SSND", aiffFile(commonChunk(2, 1000, 16) + soundChunkOf("")), 0,
         fewer("1000", "0")},
        {"AIFF-C of an empty SSND",
         aiffFile(aiffChunk("FVER", bigEndian(0xA2805140, 4)) + commonChunk(1, 1000, 24, "NONE") + soundChunkOf(""),
                  "AIFC"),
         0, fewer("1000", "0")},
        // IMA ADPCM, whose COMM chunk counts its blocks of 64 frames.
        {"AIFF-C of IMA ADPCM of an empty SSND",
         aiffFile(aiffChunk("FVER", bigEndian(0xA2805140, 4)) + commonChunk(1, 16, 16, "ima4") + soundChunkOf(""),
                  "AIFC"),
         0, fewer("16", "0")},
        {"two empty SSND chunks", aiffFile(commonChunk(2, 1000, 16) + soundChunkOf("") + soundChunkOf("")), 0,
         fewer("1000", "0")},
        {"an empty SSND before one of samples",
         aiffFile(commonChunk(2, 1000, 16) + soundChunkOf("") + soundChunkOf(sampleBytes(40))), 0, fewer("1000", "0")},
        {"0xFFFFFFFF frames and an empty SSND before an odd chunk",
         aiffFile(commonChunk(1, 0xFFFFFFFF, 8) + soundChunkOf("") + aiffChunk("FLLR", "abc")), 0,
         fewer("4294967295", "0")},
        {"COMM after an empty SSND", aiffFile(soundChunkOf("") + commonChunk(1, 1000, 24)), 0, fewer("1000", "0")},
        {"8-bit mono of 10 frames", aiffFile(commonChunk(1, 1000, 8) + soundChunkOf(sampleBytes(10))), 10,
         fewer("1000", "10")},
    };
    const std::string in = (folder / "in.aiff").string();
    const std::string out = (folder / "out.wav").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(in, std::ios::binary) << c.bytes;
        const InputPipe stream(c.bytes);
        const HostRun fromFile = runHost(withPlugin({"render", "--quiet", in, out}), folder);
        const long long fileFrames = readAudio(out).frames();
        std::filesystem::remove(out);
        const HostRun fromStream = runHost(withPlugin({"render", "--quiet", "-", out}), folder, stream.path());
        EXPECT_EQ(fromFile.status, 0);
        EXPECT_EQ(fromFile.err, "quellan-host: warning: " + in + ": " + c.line + "\n");
        EXPECT_EQ(fileFrames, c.frames);
        EXPECT_EQ(fromStream.status, 0);
        EXPECT_EQ(fromStream.err, "quellan-host: warning: standard input: " + c.line + "\n");
        EXPECT_EQ(readAudio(out).frames(), c.frames);
        std::filesystem::remove(out);
    }
}

// A size that a writer into a pipe puts and a finished file may state too
// (sox's and the round WAV sizes, sox's AIFF count) is an open length only
// where the form's stated size holds nothing after the samples: a form size
// that counts a chunk after them states their length, and a file that ends
// before it is cut short, its frames read with the line that it ends before
// the samples its header announces. A round WAV size under a RIFF size that
// ends with the samples, which a finished file of 2 GiB states as arecord's
// placeholder does, reads the frames the input holds with that line too;
// under one of 0, which no finished file states, without. The placeholder
// alone (a recording stopped before its first frame) reads as no frame
// under every RIFF size that a writer puts there, as sox, ffmpeg and
// libsndfile read it, none refused as cut short; so does one with a byte of
// a partial frame, which is named. From a file and from a pipe alike.
TEST(AudioFileReader, AWritersPlaceholderIsOpenOnlyUnderAFormSizeOfNothingAfterTheSamples)
{
    const MemoryFile file;
    const std::string format = chunk("fmt ", MonoFormat);
    std::string samples;
    for (int i = 0; i < 100; ++i)
        samples += littleEndian(uint64_t(i * 300), 2);
    // The RIFF size of a form of `samples` stated bytes of samples after the
    // 36 bytes of "WAVE" and the fmt and data chunks' heads, and `after`
    // bytes after them.
    const auto wavOf = [&](uint32_t size, uint64_t riffSize, const std::string& after = "") {
        return "RIFF" + littleEndian(riffSize, 4) + "WAVE" + format + "data" + littleEndian(size, 4) + samples + after;
    };
    const std::string title = chunk("LIST", "INFO" + chunk("INAM", std::string("take\0", 5)));
    const std::string cutShort = "the file ends before the samples its header announces";
    // sox's AIFF count of 16-bit stereo, as many frames in COMM, and a NAME
    // chunk after the samples that the FORM size counts.
    const uint32_t soxBytes = 0x7F000000;
    const std::string soxHead =
        commonChunk(2, soxBytes / 4, 16) + "SSND" + bigEndian(soxBytes + 8, 4) + bigEndian(0, 8);
    const std::string name = aiffChunk("NAME", "Title");
    struct Case {
        const char* what;
        std::string bytes;
        int64_t frames;
        std::string line;
    };
    // The line of an input that ends after `frames` whole frames; of a
    // stated length, the LIST's 26 bytes are 13 frames more of it.
    const auto after = [&](int frames) {
        return cutShort + ", after " + std::to_string(frames) + " frames; those are rendered";
    };
    const Case cases[] = {
        {"0x80000000 under a RIFF size that ends with the samples", wavOf(0x80000000, 0x80000024), 100, after(100)},
        {"the same ending a byte into a frame", wavOf(0x80000000, 0x80000024, "x"), 100,
         cutShort + ", 1 byte into the frame after 100 frames; those are rendered"},
        {"0x7FFFFFFF under a RIFF size that ends with its pad byte", wavOf(0x7FFFFFFF, 0x80000024), 100, after(100)},
        {"0x80000000 under a RIFF size of 0", wavOf(0x80000000, 0), 100, ""},
        {"0x80000000 under a RIFF size that holds a LIST after it",
         wavOf(0x80000000, 0x80000024 + title.size(), title), 113, after(113)},
        {"sox's size under a RIFF size that ends with the samples", wavOf(0x7FFFF000, 0x7FFFF024), 100, ""},
        {"sox's size under a RIFF size that holds a LIST after it", wavOf(0x7FFFF000, 0x7FFFF024 + title.size(), title),
         113, after(113)},
        {"sox's AIFF count under a FORM size that ends with the samples",
         "FORM" + bigEndian(4 + soxHead.size() + soxBytes, 4) + "AIFF" + soxHead + sampleBytes(400), 100, ""},
        {"sox's AIFF count under a FORM size that holds a NAME after it",
         "FORM" + bigEndian(4 + soxHead.size() + soxBytes + name.size(), 4) + "AIFF" + soxHead + sampleBytes(400), 100,
         after(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const HostReading& reading : readFromFileAndPipe(file, c.bytes)) {
            ASSERT_FALSE(reading.refused) << reading.message;
            EXPECT_EQ(reading.frames, c.frames);
            EXPECT_EQ(reading.warnings, c.line.empty() ? std::vector<std::string> {}
                                                        : std::vector<std::string> {file.path() + ": " + c.line});
        }
    }
    // The RIFF sizes after a header of 44 bytes: 0, the 36 of the header
    // alone, one that ends with the samples (0x7FFFFFFF's without and with
    // its pad byte), and -1.
    const std::pair<uint32_t, uint32_t> placeholders[] = {
        {0x80000000, 0},          {0x80000000, 36},         {0x80000000, 0x80000024},
        {0x80000000, 0xFFFFFFFF}, {0x7FFFFFFF, 0x80000023}, {0x7FFFFFFF, 0x80000024},
    };
    for (const auto& [size, riffSize] : placeholders)
        for (const std::string partial : {"", "x"}) {
            SCOPED_TRACE(std::to_string(size) + " under " + std::to_string(riffSize) + " and " + partial);
            const std::string bytes = "RIFF" + littleEndian(riffSize, 4) + "WAVE" + format + "data" +
                                      littleEndian(size, 4) + partial;
            for (const HostReading& reading : readFromFileAndPipe(file, bytes)) {
                ASSERT_FALSE(reading.refused) << reading.message;
                EXPECT_EQ(reading.frames, 0);
                const std::string line = file.path() + ": its samples end in 1 byte of a partial frame; left out";
                EXPECT_EQ(reading.warnings,
                          partial.empty() ? std::vector<std::string> {} : std::vector<std::string> {line});
            }
        }
    // The whole AIFF of sox's count and its NAME chunk, 2 GiB of samples in a
    // file of holes: its frames are those its SSND chunk states, and its
    // title is read after them. Not through a pipe, which would copy them.
    TemporaryFolder folder;
    const std::filesystem::path whole = folder / "sox-count.aiff";
    const std::string head = "FORM" + bigEndian(4 + soxHead.size() + soxBytes + name.size(), 4) + "AIFF" + soxHead;
    std::ofstream(whole, std::ios::binary) << head;
    std::filesystem::resize_file(whole, head.size() + soxBytes);
    std::ofstream(whole, std::ios::binary | std::ios::app) << name;
    const tul::host::AudioFileReader reader(whole.string());
    EXPECT_EQ(reader.frames(), soxBytes / 4);
    EXPECT_EQ(reader.warnings(), std::vector<std::string> {});
    EXPECT_EQ(reader.metadata().strings, (std::vector<std::pair<int, std::string>> {{SF_STR_TITLE, "Title"}}));
}

// A WAV, RIFX, RF64, Wave64, AIFF or AIFF-C cut short in its samples (a
// download cut short) renders the whole frames it holds, each the clean
// file's sample, with one line that says where it ends, from a file and
// from a pipe: at a frame's end or inside a frame, of 8-bit mono that ends
// in a zero byte at an even count (a sample, not a pad byte: the pad byte
// would follow all the samples stated), and where chunks were to follow the
// samples, which are lost unnamed; coded samples their whole blocks, a fact
// chunk after them lost too. One that holds no whole frame or block, or an
// AIFF whose COMM chunk was to follow its samples, ends before the samples
// its header announces, refused in those words.
TEST(AudioFileReader, AFileCutShortInItsSamplesRendersTheWholeFramesItHolds)
{
    const MemoryFile file;
    const std::string cutShort = "the file ends before the samples its header announces";
    const std::string title = chunk("LIST", "INFO" + chunk("INAM", std::string("take\0", 5)));
    const std::string stereo = littleEndian(1, 2) + littleEndian(2, 2) + littleEndian(44100, 4) +
                               littleEndian(176400, 4) + littleEndian(4, 2) + littleEndian(16, 2);
    const std::string unsigned8 = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(8000, 4) +
                                  littleEndian(8000, 4) + littleEndian(1, 2) + littleEndian(8, 2);
    const std::string mono24 = bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(44100, 4) + bigEndian(132300, 4) +
                               bigEndian(3, 2) + bigEndian(24, 2);
    // 101 bytes of 8-bit mono whose 50th is 0: cut after it, an even count.
    std::string zeroAt50 = sampleBytes(101);
    zeroAt50[49] = '\0';
    // The sizes of a user's download cut short: a RIFF size of 0xFFFFFFBF
    // over a data size of 0xFFFFFF9B after a header of 44 bytes, and 2478
    // frames of 16-bit mono.
    const std::string download = wavFile(chunk("fmt ", MonoFormat) + chunk("data", sampleBytes(2 * 2478)));
    std::string downloadCut = download;
    downloadCut.replace(4, 4, littleEndian(0xFFFFFFBF, 4));
    downloadCut.replace(40, 4, littleEndian(0xFFFFFF9B, 4));
    struct Case {
        const char* what;
        std::string clean;
        std::string bytes; // the clean file cut short, or changed
        int64_t frames; // -1: refused
        std::string end = ""; // where the line says it ends
        std::vector<float> samples = {}; // the clean file's, where the model reads none (coded ones)
    };
    const std::string wav = wavFile(chunk("fmt ", stereo) + chunk("data", sampleBytes(400)) + title);
    const std::string rifx = rifxFile(aiffChunk("fmt ", mono24) + aiffChunk("data", sampleBytes(300)));
    const std::string rf64 = rf64File(ds64Chunk(400, 4 + 36 + 24 + 8 + 400) + chunk("fmt ", MonoFormat) +
                                      chunk("data", sampleBytes(400), 0xFFFFFFFF));
    const std::string rf64Plain = rf64File(chunk("fmt ", MonoFormat) + chunk("data", sampleBytes(400)));
    const std::string wave64 = wave64File(wave64Chunk(Wave64Format, stereo) +
                                          wave64Chunk(Wave64Data, sampleBytes(400)) + wave64Chunk(Wave64List, "INFO"));
    const std::string floats = aiffFile(aiffChunk("FVER", bigEndian(0xA2805140, 4)) + commonChunk(2, 100, 32, "fl32") +
                                            soundChunkOf(sampleBytes(800)) + aiffChunk("NAME", "Title"),
                                        "AIFC");
    const std::string aiff8 = aiffFile(commonChunk(1, 101, 8) + soundChunkOf(zeroAt50));
    const std::string wav8 = wavFile(chunk("fmt ", unsigned8) + chunk("data", zeroAt50));
    const std::string commonLast = aiffFile(soundChunkOf(sampleBytes(200)) + commonChunk(1, 100, 16));
    // sox's IMA ADPCM of 6 blocks of 512 bytes (505 frames of stereo each)
    // with its fact chunk after them, and its MS ADPCM of 2 blocks of 256
    // bytes (500 frames; fact 700); each cut inside a block.
    const std::string ima = readText(codedFixture("ima-sox-stereo-3000-fact-after.wav"));
    const size_t imaSamples = ima.find("data") + 8;
    const std::string ms = readText(codedFixture("ms-sox-700.wav"));
    const size_t msSamples = ms.find("data") + 8;
    const auto cut = [](const std::string& bytes, size_t kept) { return bytes.substr(0, kept); };
    const Case cases[] = {
        // 44 bytes of header: the form's 12, fmt's 24, data's head.
        {"a WAV of 16-bit stereo cut at a frame's end, its LIST lost", wav, cut(wav, 44 + 200), 50, "after 50 frames"},
        {"the same cut 3 bytes into a frame", wav, cut(wav, 44 + 203), 50, "3 bytes into the frame after 50 frames"},
        {"the same cut inside its first frame", wav, cut(wav, 44 + 3), -1},
        {"a WAV of a cut download's sizes", download, downloadCut, 2478, "after 2478 frames"},
        {"an unsigned 8-bit WAV cut after a zero byte", wav8, cut(wav8, 44 + 50), 50, "after 50 frames"},
        // 54 bytes of header: the form's 12, COMM's 26, SSND's head, offset
        // and block size.
        {"a signed 8-bit AIFF cut after a zero byte", aiff8, cut(aiff8, 54 + 50), 50, "after 50 frames"},
        {"a RIFX of 24-bit mono cut a byte into a frame", rifx, cut(rifx, 44 + 100), 33,
         "1 byte into the frame after 33 frames"},
        // 80 bytes of header: the form's 12, ds64's 36, fmt's 24, data's head.
        {"an RF64 cut a byte into a frame", rf64, cut(rf64, 80 + 151), 75, "1 byte into the frame after 75 frames"},
        {"an RF64 of no ds64 chunk, its data size -1", rf64Plain,
         cut(rf64Plain, 44 + 200).replace(40, 4, littleEndian(0xFFFFFFFF, 4)), 100, "after 100 frames"},
        // 104 bytes of header: the riff head's 40, fmt's 40, data's head.
        {"a Wave64 of 16-bit stereo cut a byte into a frame, its list lost", wave64, cut(wave64, 104 + 201), 50,
         "1 byte into the frame after 50 frames"},
        // 72 bytes of header: the form's 12, FVER's 12, COMM's 32, SSND's 16.
        {"an AIFF-C of float stereo cut 5 bytes into a frame, its NAME lost", floats, cut(floats, 72 + 405), 50,
         "5 bytes into the frame after 50 frames"},
        {"an AIFF whose COMM chunk was to follow its samples", commonLast, cut(commonLast, 28 + 100), -1},
        {"IMA ADPCM cut inside its fourth block, its fact chunk lost", ima, cut(ima, imaSamples + 3 * 512 + 100), 1515,
         "100 bytes into the block after 1515 frames", expectedDecode("ima-sox-stereo-3000-fact-after.wav")},
        {"MS ADPCM cut inside its second block", ms, cut(ms, msSamples + 256 + 7), 500,
         "7 bytes into the block after 500 frames", expectedDecode("ms-sox-700.wav")},
        {"MS ADPCM cut inside its first block", ms, cut(ms, msSamples + 255), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelReading clean = readModel(c.clean);
        const std::vector<float> samples = c.samples.empty() ? modelSamples(c.clean, clean) : c.samples;
        for (const HostReading& reading : readFromFileAndPipe(file, c.bytes)) {
            if (c.frames < 0) {
                EXPECT_EQ(reading.message, "cannot read " + file.path() + ": " + cutShort);
                continue;
            }
            ASSERT_FALSE(reading.refused) << reading.message;
            EXPECT_EQ(reading.frames, c.frames);
            const size_t count = size_t(c.frames * reading.channels);
            ASSERT_LE(count, samples.size());
            EXPECT_TRUE(sameSamples(reading.samples, std::vector<float>(samples.begin(), samples.begin() + count)));
            EXPECT_EQ(reading.warnings,
                      std::vector<std::string> {file.path() + ": " + cutShort + ", " + c.end + "; those are rendered"});
        }
    }
}

// A writer into a pipe puts a placeholder in its header, and the stream
// goes on past it: sox's WAV of 2 GiB, which a recording of 3 hours of
// 16-bit stereo at 48 kHz passes, its AIFF's of 0x7F000000 bytes of
// samples, ffmpeg's -1 of 4 GiB. Every whole frame held is read, whatever
// libsndfile makes of the placeholder: shown a WAV's true size, or past
// 4 GiB as RF64 (a cue chunk before the samples, which its RF64 reader
// passes over, read by the host, an odd bext chunk read past its pad
// byte), an AIFF's true size, or past 4 GiB ffmpeg's 0. Coded samples and
// a RIFX past 4 GiB, which libsndfile reads in no RF64, are refused in
// those words. Files of those bytes, their samples holes.
TEST(AudioFileReader, AnOpenLengthReadsEveryFrameItHoldsPastItsPlaceholder)
{
    const MemoryFile file;
    constexpr int64_t GiB = int64_t(1) << 30;
    const std::string stereo = littleEndian(1, 2) + littleEndian(2, 2) + littleEndian(48000, 4) +
                               littleEndian(192000, 4) + littleEndian(4, 2) + littleEndian(16, 2);
    // A WAV head whose RIFF size ends with `dataSize` bytes of samples
    // (sox's) or is -1 (ffmpeg's), with `chunks` before the data chunk.
    const auto wavHead = [](const std::string& chunks, uint32_t dataSize, bool soxRiffSize) {
        const uint64_t riff = soxRiffSize ? 4 + chunks.size() + 8 + dataSize : 0xFFFFFFFF;
        return "RIFF" + littleEndian(riff, 4) + "WAVE" + chunks + "data" + littleEndian(dataSize, 4);
    };
    const std::string soxWav = wavHead(chunk("fmt ", stereo), 0x7FFFF000, true);
    // sox's 24-bit stereo: the extensible fmt chunk and a fact placeholder,
    // its sizes cut to whole frames of 6 bytes.
    const uint32_t soxWide = 0x7FFFF000 - 0x7FFFF000 % 6;
    const std::string soxWide24 =
        wavHead(chunk("fmt ", extensibleFormat(2, 48000, 24, 1, 3)) + chunk("fact", littleEndian(soxWide / 6, 4)),
                soxWide, true);
    const std::string isft = chunk("LIST", "INFO" + chunk("ISFT", std::string("Lavf59.27.100\0", 14)));
    const std::string ffmpegWav = wavHead(chunk("fmt ", stereo) + isft, 0xFFFFFFFF, false);
    const std::string bext = chunk("bext", "Scene 1" + std::string(602 - 7, '\0') + "A");
    const std::string tagged = wavHead(chunk("fmt ", stereo) + cueChunk(2) + bext, 0xFFFFFFFF, false);
    const std::string rifx = "RIFX" + bigEndian(0xFFFFFFFF, 4) + "WAVE" +
                             aiffChunk("fmt ", bigEndian(1, 2) + bigEndian(2, 2) + bigEndian(48000, 4) +
                                                   bigEndian(192000, 4) + bigEndian(4, 2) + bigEndian(16, 2)) +
                             "data" + bigEndian(0x7FFFF000, 4);
    // MS ADPCM of 256-byte blocks of mono (500 frames).
    const std::string msFormat = littleEndian(2, 2) + littleEndian(1, 2) + littleEndian(48000, 4) +
                                 littleEndian(24000, 4) + littleEndian(256, 2) + littleEndian(4, 2) +
                                 littleEndian(32, 2) + littleEndian(500, 2) + littleEndian(7, 2) +
                                 littleEndian(0x00000100, 4) + littleEndian(0xFF000200, 4) + littleEndian(0, 4) +
                                 littleEndian(0x004000C0, 4) + littleEndian(0x000000F0, 4) +
                                 littleEndian(0xFF3001CC, 4) + littleEndian(0xFF180188, 4);
    const std::string ms = wavHead(chunk("fmt ", msFormat), 0xFFFFFFFF, false);
    // sox's AIFF: 0x7F000000 bytes of 16-bit stereo, as many frames in COMM,
    // a FORM size that ends with them; ffmpeg's: an SSND size of 0.
    const std::string soxAiffHead = commonChunk(2, 0x7F000000 / 4, 16) + "SSND" + bigEndian(0x7F000008, 4) +
                                    bigEndian(0, 8);
    const std::string soxAiff = "FORM" + bigEndian(4 + soxAiffHead.size() + 0x7F000000, 4) + "AIFF" + soxAiffHead;
    const std::string ffmpegAiff =
        "FORM" + bigEndian(0, 4) + "AIFF" + commonChunk(2, 0, 16) + "SSND" + bigEndian(0, 4) + bigEndian(0, 8);
    const std::string coded = "pass 4 GiB (4294967552 bytes), more than a WAV's data size states, and libsndfile "
                              "reads no RF64 of coded samples";
    struct Case {
        const char* what;
        std::string head;
        int64_t sampleBytes;
        int64_t frames; // -1: refused
        std::string refusal = "";
    };
    const Case cases[] = {
        {"sox's WAV past 2 GiB", soxWav, 2 * GiB + 400, (2 * GiB + 400) / 4},
        {"sox's WAV past 4 GiB", soxWav, 4 * GiB + 400, (4 * GiB + 400) / 4},
        {"sox's 24-bit WAV past 2 GiB", soxWide24, 3 * GiB, 3 * GiB / 6},
        {"sox's 24-bit WAV past 4 GiB", soxWide24, 5 * GiB / 6 * 6, 5 * GiB / 6},
        {"ffmpeg's WAV past 4 GiB", ffmpegWav, 4 * GiB + 400, (4 * GiB + 400) / 4},
        {"ffmpeg's WAV of 4 GiB", ffmpegWav, 4 * GiB, GiB},
        {"a RIFX past 2 GiB", rifx, 3 * GiB, 3 * GiB / 4},
        {"a RIFX past 4 GiB", rifx, 4 * GiB + 400, -1,
         "its samples of an open length pass 4 GiB (4294967696 bytes), more than a RIFX's data size states, and "
         "libsndfile reads no big-endian RF64"},
        {"MS ADPCM past 4 GiB", ms, 4 * GiB + 256, -1, "its samples of an open length " + coded},
        {"sox's AIFF past 2 GiB", soxAiff, 2 * GiB + 400, (2 * GiB + 400) / 4},
        {"sox's AIFF past 4 GiB", soxAiff, 4 * GiB + 400, (4 * GiB + 400) / 4},
        {"ffmpeg's AIFF past 4 GiB", ffmpegAiff, 4 * GiB + 400, (4 * GiB + 400) / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.head, int64_t(c.head.size()) + c.sampleBytes));
        try {
            const tul::host::AudioFileReader reader(file.path());
            EXPECT_EQ(reader.frames(), c.frames);
            EXPECT_EQ(reader.warnings(), std::vector<std::string> {});
        } catch (const tul::host::HostError& error) {
            EXPECT_EQ(error.what(), "cannot read " + file.path() + ": " + c.refusal);
        }
    }
    // Past 4 GiB, the cue points and broadcast info before the samples.
    ASSERT_TRUE(file.hold(tagged, int64_t(tagged.size()) + 4 * GiB + 400));
    const tul::host::AudioFileReader reader(file.path());
    EXPECT_EQ(reader.frames(), (4 * GiB + 400) / 4);
    EXPECT_EQ(cuePoints(reader.metadata().cues).size(), 2u);
    ASSERT_FALSE(reader.metadata().broadcastInfo.empty());
    EXPECT_EQ(std::string(reader.metadata().broadcastInfo.data(), 7), "Scene 1");
}

// The same from a pipe, as sox writes 3 hours of 16-bit stereo at 48 kHz
// into one: its WAV placeholder of 2 GiB, then 2 GiB and 400 bytes of
// samples, every whole frame read from the one copy of the stream. (Past
// 4 GiB a pipe reads as the file above: its copy is such a file, whose
// gigabytes this test would write.)
TEST(AudioFileReader, AStreamPastItsPlaceholderOf2GiBIsReadToItsEnd)
{
    const std::string stereo = littleEndian(1, 2) + littleEndian(2, 2) + littleEndian(48000, 4) +
                               littleEndian(192000, 4) + littleEndian(4, 2) + littleEndian(16, 2);
    const std::string head = "RIFF" + littleEndian(0x7FFFF024, 4) + "WAVE" + chunk("fmt ", stereo) + "data" +
                             littleEndian(0x7FFFF000, 4);
    constexpr int64_t SampleBytes = (int64_t(2) << 30) + 400;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const IgnoredSignal pipeSignal(SIGPIPE); // a refusal lets go of the stream before its end
    std::thread writer([&] {
        const std::vector<char> zeros(1 << 20);
        bool open = ::write(ends[1], head.data(), head.size()) == ssize_t(head.size());
        for (int64_t left = SampleBytes; open && left > 0;) {
            const ssize_t wrote = ::write(ends[1], zeros.data(), size_t(std::min<int64_t>(left, int64_t(zeros.size()))));
            open = wrote > 0;
            left -= wrote;
        }
        close(ends[1]);
    });
    try {
        const tul::host::AudioFileReader reader(std::make_shared<tul::host::StreamCopy>(ends[0], "the stream"),
                                                "the stream");
        EXPECT_EQ(reader.frames(), SampleBytes / 4);
        EXPECT_EQ(reader.warnings(), std::vector<std::string> {});
    } catch (const tul::host::HostError& error) {
        ADD_FAILURE() << error.what();
    }
    writer.join();
}

// sox and ffmpeg writing into a pipe end an odd count of sample bytes with
// the zero byte that pads a chunk to an even length (fixtures/streams, whose
// README says how): that byte is no sample, neither a frame of 8-bit mono
// (which sox and libsndfile read as a 1002nd frame) nor a partial frame of
// 24-bit mono. Each reads as the 1001 frames written, each the sample sox
// decodes, from a file and from a pipe. 1002 frames of 8-bit mono ending in
// a zero byte are the same bytes: a line says so of the WAV's unsigned
// samples, whose zero byte is the most negative sample, and none of the
// AIFFs' signed ones, whose zero byte is a last frame of silence.
TEST(AudioFileReader, TheZeroByteThatPadsAStreamsOddSampleBytesIsNoSample)
{
    const MemoryFile file;
    for (const char* name : {"ffmpeg-s8-mono.aiff", "ffmpeg-s24-mono.aiff", "sox-s8-mono.aiff", "sox-u8-mono.wav",
                             "sox-s24-mono.wav"}) {
        SCOPED_TRACE(name);
        const bool unsigned8 = std::strstr(name, "u8-mono") != nullptr;
        for (const HostReading& reading : readFromFileAndPipe(file, readText(streamFixture(name)))) {
            ASSERT_FALSE(reading.refused) << reading.message;
            EXPECT_EQ(reading.frames, 1001);
            EXPECT_TRUE(sameSamples(reading.samples, expectedFloats(name)));
            EXPECT_EQ(reading.warnings,
                      unsigned8 ? std::vector<std::string> {file.path() +
                                                            ": its samples end in a zero byte after 1001 frames, taken "
                                                            "for the pad byte that writers put after an odd count of "
                                                            "bytes, not for a frame; left out"}
                                : std::vector<std::string> {});
        }
    }
}

// What libsndfile alone would misread of an AIFF is read as sox and ffmpeg
// read it, from a file and from a pipe: an AIFF-C COMM chunk of 8300 bytes
// (its compression name, then padding), longer than libsndfile reads a
// chunk into, before the samples or after them; an APPL chunk of 1 or 3
// bytes after the samples, after whose pad byte the MARK chunk's marker is
// kept; and ffmpeg's CHAN chunk moved after both COMM and SSND, whose
// channel map is the one it gives before COMM.
TEST(AudioFileReader, AnAiffChunkThatLibsndfileAloneWouldMisreadIsReadAsSoxReadsIt)
{
    const MemoryFile file;
    std::string samples;
    for (int i = 0; i < 1000; ++i)
        samples += bigEndian(uint64_t(i * 30), 2);
    // 18 bytes of fields, "NONE", a name of 254 bytes and its length, a pad
    // byte, and zeros to 8300 bytes.
    const std::string longCommon =
        aiffChunk("COMM", bigEndian(1, 2) + bigEndian(1000, 4) + bigEndian(16, 2) + extended(44100) + "NONE" +
                              char(254) + std::string(254, 'n') + std::string(8300 - 18 - 4 - 255, '\0'));
    const std::string version = aiffChunk("FVER", bigEndian(0xA2805140, 4));
    const std::string marker = aiffChunk("MARK", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(10, 4) + "\x05Slate");
    struct Case {
        const char* what;
        std::string bytes;
        size_t cuePoints;
    };
    const Case cases[] = {
        {"a long COMM before the samples", aiffFile(version + longCommon + soundChunkOf(samples), "AIFC"), 0},
        {"a long COMM after the samples", aiffFile(version + soundChunkOf(samples) + longCommon, "AIFC"), 0},
        {"an APPL of 1 byte after the samples",
         aiffFile(commonChunk(1, 1000, 16) + soundChunkOf(samples) + aiffChunk("APPL", "a") + marker), 1},
        {"an APPL of 3 bytes after the samples",
         aiffFile(commonChunk(1, 1000, 16) + soundChunkOf(samples) + aiffChunk("APPL", "abc") + marker), 1},
        {"an APPL of 3 bytes between SSND and COMM",
         aiffFile(soundChunkOf(samples) + aiffChunk("APPL", "abc") + marker + commonChunk(1, 1000, 16)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.hold(c.bytes));
        const InputPipe stream(c.bytes);
        for (const std::string& path : {file.path(), stream.path()}) {
            const tul::host::AudioFileReader reader(path);
            EXPECT_EQ(reader.frames(), 1000);
            EXPECT_EQ(reader.warnings(), std::vector<std::string> {});
            const std::vector<SF_CUE_POINT> points = cuePoints(reader.metadata().cues);
            ASSERT_EQ(points.size(), c.cuePoints);
            if (c.cuePoints > 0) {
                EXPECT_EQ(points[0].sample_offset, 10u);
                EXPECT_STREQ(points[0].name, "Slate");
            }
        }
    }
    // ffmpeg's 5.1 AIFF (fixtures/aiff), its CHAN chunk (first) moved last.
    const std::string ffmpeg = readText(testFixturesRoot() + "/Tools/Host/fixtures/aiff/ffmpeg-6ch-s16.aiff");
    ASSERT_EQ(ffmpeg.substr(12, 4), "CHAN");
    const size_t layoutBytes = 8 + Bytes(ffmpeg).big(16, 4);
    const std::string moved = "FORM" + ffmpeg.substr(4, 8) + ffmpeg.substr(12 + layoutBytes) +
                              ffmpeg.substr(12, layoutBytes);
    ASSERT_TRUE(file.hold(ffmpeg));
    const std::vector<int> map = tul::host::AudioFileReader(file.path()).metadata().channelMap;
    ASSERT_EQ(map.size(), 6u);
    ASSERT_TRUE(file.hold(moved));
    const InputPipe stream(moved);
    for (const std::string& path : {file.path(), stream.path()}) {
        const tul::host::AudioFileReader reader(path);
        EXPECT_EQ(reader.metadata().channelMap, map);
        EXPECT_EQ(reader.warnings(), std::vector<std::string> {});
    }
}

// A chunk of odd size whose pad byte its writer left out, the next chunk's
// ID right after its body, is followed to that chunk, as one with its pad
// byte is (nothing of the header is lost, every frame read the clean file's),
// from a file and from a pipe: an AIFF's APPL chunk of 1 or 3 bytes before
// COMM, after the samples before a MARK chunk whose marker is kept, and
// between SSND and COMM; a WAV's LIST before the samples, whose title is
// kept; a WAV's and an RF64's bext chunk before them, whose description
// and coding history are kept, and a WAV's fmt chunk of 17 bytes, which
// libsndfile, shown them, reads with a pad byte. The next chunk, at an odd
// offset then, is padded from its start as its writer pads it: an AIFF's
// NAME of 1 byte after an unpadded APPL, with its pad byte or without, a
// WAV's chunk of 1 byte after an unpadded LIST, and after the samples a
// bext and a LIST after an unpadded chunk of 3 bytes.
TEST(AudioFileReader, AChunkWithoutItsPadByteIsFollowedToTheChunkRightAfterIt)
{
    const MemoryFile file;
    std::string samples;
    for (int i = 0; i < 1000; ++i)
        samples += bigEndian(uint64_t(i * 30), 2);
    const std::string marker = aiffChunk("MARK", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(10, 4) + "\x05Slate");
    // A chunk as its writer left it, without the pad byte after an odd body.
    const auto unpadded = [](const std::string& padded) { return padded.substr(0, padded.size() - 1); };
    const std::string common = commonChunk(1, 1000, 16);
    const std::string sound = soundChunkOf(samples);
    // "take" and its NUL: an INFO list of 17 bytes, as a tagger writes it.
    const std::string title =
        "LIST" + littleEndian(17, 4) + "INFO" + "INAM" + littleEndian(5, 4) + std::string("take\0\0", 6);
    const std::string data = chunk("data", sampleBytes(2000));
    const std::string description = chunk("bext", "Scene 1" + std::string(602 - 7, '\0') + "A");
    struct Case {
        const char* what;
        std::string clean;
        std::string bytes;
        size_t cuePoints;
        std::vector<std::pair<int, std::string>> strings;
    };
    const auto aiffCase = [&](const char* what, const std::string& before, const std::string& odd,
                              const std::string& after, size_t cuePoints) {
        return Case {what, aiffFile(before + odd + after), aiffFile(before + unpadded(odd) + after), cuePoints, {}};
    };
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string application = aiffChunk("APPL", "abc");
    const std::string name = aiffChunk("NAME", "x");
    const std::string junk = chunk("junk", "abc");
    const std::string oneByte = chunk("junk", "x");
    const Case cases[] = {
        aiffCase("an AIFF's APPL of 1 byte before COMM", "", aiffChunk("APPL", "a"), common + sound, 0),
        aiffCase("an AIFF's APPL of 3 bytes before COMM", "", aiffChunk("APPL", "abc"), common + sound, 0),
        aiffCase("an AIFF's APPL of 3 bytes after the samples", common + sound, aiffChunk("APPL", "abc"), marker, 1),
        aiffCase("an AIFF's APPL of 3 bytes between SSND and COMM", sound, aiffChunk("APPL", "abc"),
                 marker + common, 1),
        {"an AIFF's NAME of 1 byte after an APPL of 3", aiffFile(common + application + name + sound),
         aiffFile(common + unpadded(application) + name + sound), 0, {{SF_STR_TITLE, "x"}}},
        {"an AIFF's NAME of 1 byte without its pad byte after an APPL of 3",
         aiffFile(common + application + name + sound),
         aiffFile(common + unpadded(application) + unpadded(name) + sound), 0, {{SF_STR_TITLE, "x"}}},
        {"a WAV's LIST before the samples", wavFile(format + title + data), wavFile(format + unpadded(title) + data), 0,
         {{SF_STR_TITLE, "take"}}},
        {"a WAV's chunk of 1 byte after a LIST", wavFile(format + title + oneByte + data),
         wavFile(format + unpadded(title) + oneByte + data), 0, {{SF_STR_TITLE, "take"}}},
        {"a WAV's fmt chunk of 17 bytes", wavFile(chunk("fmt ", MonoFormat + '\0') + data),
         wavFile(unpadded(chunk("fmt ", MonoFormat + '\0')) + data), 0, {}},
        {"a WAV's bext before the samples", wavFile(format + description + data),
         wavFile(format + unpadded(description) + data), 0, {}},
        {"a WAV's LIST and bext after the samples and a chunk of 3 bytes",
         wavFile(format + data + junk + title + description),
         wavFile(format + data + unpadded(junk) + title + description), 0, {{SF_STR_TITLE, "take"}}},
        // The RF64's RIFF size: its 12 bytes of head, 36 of ds64, 24 of fmt,
        // the bext chunk and the samples' 2008, less the first 8.
        {"an RF64's bext before the samples",
         rf64File(ds64Chunk(2000, 12 + 36 + 24 + description.size() + 2008 - 8) + chunk("fmt ", MonoFormat) +
                  description + data),
         rf64File(ds64Chunk(2000, 12 + 36 + 24 + description.size() - 1 + 2008 - 8) + chunk("fmt ", MonoFormat) +
                  unpadded(description) + data),
         0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> clean = modelSamples(c.clean, readModel(c.clean));
        ASSERT_EQ(clean.size(), 1000u);
        for (const HostReading& reading : readFromFileAndPipe(file, c.bytes)) {
            ASSERT_FALSE(reading.refused) << reading.message;
            EXPECT_TRUE(sameSamples(reading.samples, clean));
            EXPECT_EQ(reading.warnings, std::vector<std::string> {});
        }
        ASSERT_TRUE(file.hold(c.bytes));
        const InputPipe stream(c.bytes);
        for (const std::string& path : {file.path(), stream.path()}) {
            const tul::host::AudioMetadata metadata = tul::host::AudioFileReader(path).metadata();
            EXPECT_EQ(cuePoints(metadata.cues).size(), c.cuePoints);
            EXPECT_EQ(metadata.strings, c.strings);
            // The description and the coding history "A" whole (an RF64's
            // reading of a padded chunk counts the pad byte after it).
            const std::string broadcast(metadata.broadcastInfo.begin(), metadata.broadcastInfo.end());
            const size_t historyAt = offsetof(SF_BROADCAST_INFO, coding_history);
            const std::string history = broadcast.size() > historyAt ? broadcast.substr(historyAt) : "";
            const bool described = c.clean.find("bext") != std::string::npos;
            EXPECT_EQ(broadcast.substr(0, 7), described ? "Scene 1" : "");
            EXPECT_EQ(history.substr(0, history.find_last_not_of('\0') + 1), described ? "A" : "");
        }
    }
}
