#include "SampleChunk.h"

#include "BufferedFile.h"
#include "ByteOrder.h"
#include "Wording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace tul::host {

namespace {

// A header of more chunks before its samples is no header that a writer
// made: every writer puts a handful.
constexpr int MaxChunks = 1000;
constexpr int64_t FormHeadBytes = 12;        // "RIFF", "RF64" or "FORM", size, form type
constexpr int64_t Wave64HeadBytes = 40;      // "riff" GUID, size, "wave" GUID
constexpr int64_t Wave64ChunkHeadBytes = 24; // GUID and size
// The fmt chunk's fields up to the bits; its format tag first, its block
// align (bytes a frame) 12 bytes into them. The extensible format's fields
// run to 40 bytes: the channel mask 20 bytes in, the sub-format's GUID 24
// bytes in, its format tag first, then a tail that every sub-format of a
// plain format tag shares.
constexpr int64_t FormatBytes = 16;
constexpr int64_t BlockAlignOffset = 12;
constexpr int64_t ExtensibleFormatBytes = 40;
constexpr int64_t ChannelMaskOffset = 20;
constexpr int64_t SubFormatOffset = 24;
constexpr uint32_t ExtensibleTag = 0xFFFE;
const unsigned char SubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The sub-formats whose plain tags libsndfile's Wave64 reader decodes as
// they are: integers it decodes from the extensible tag itself.
constexpr uint32_t PcmTag = 1;
constexpr uint32_t ShownSubFormatTags[] = {3, 6, 7}; // float, A-law, u-law
// A LIST chunk's list type, and the head of each entry after it: an ID
// and a size, the body padded to even as a chunk's.
constexpr int64_t ListTypeBytes = 4;
constexpr int64_t ListEntryHeadBytes = 8;
// The ds64 chunk's RIFF size and data size.
constexpr int64_t Ds64Bytes = 16;
constexpr int64_t Ds64DataSizeOffset = 8;
// The COMM chunk's fields up to the rate: the channels first, the rate 8
// bytes into them.
constexpr int64_t CommonBytes = 18;
constexpr int64_t RateOffset = 8;
// The CHAN chunk's layout tag, channel bitmap and count of descriptions;
// the tag's low 16 bits count its channels, but for the two tags that say
// the bitmap or the descriptions lay them out.
constexpr int64_t ChannelLayoutBytes = 12;
constexpr uint32_t LayoutByDescriptions = 0;
constexpr uint32_t LayoutByBitmap = 0x10000;
// An AIFF sample chunk's body starts with its offset and block size.
constexpr int64_t SoundHeadBytes = 8;
// The AIFF rates libsndfile reads as they are: from 1 Hz to below 2^30 Hz.
constexpr double LeastAiffRate = 1;
constexpr double AiffRateLimit = 1073741824.0;
// An AIFF COMT chunk's count of comments, and each comment's head: its
// time, marker and the length of its text.
constexpr int64_t CommentCountBytes = 2;
constexpr int64_t CommentHeadBytes = 8;
constexpr int64_t CommentLengthOffset = 6;

// The chunks before the samples whose readers in libsndfile do not skip
// the pad byte after an odd size (an RF64's every chunk).
const char* const WavePaddedChunks[] = {"fact", "PEAK", "smpl", "acid"};
const char* const AiffPaddedChunks[] = {"APPL", "PEAK"};

// The open lengths (see the header).
constexpr uint32_t OpenSize = 0xFFFFFFFF;
constexpr uint32_t SoxOpenSize = 0x7FFFF000;
constexpr uint64_t OpenSize64 = UINT64_MAX;

const char* const EndsInHeader = "the file ends inside its header";
const char* const EndsInSamples = "the file ends before the samples its header announces";

const unsigned char Wave64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                      0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const unsigned char Wave64Format[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char Wave64Data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// The bytes at an offset; false when the file ends before them.
bool readAt(BufferedFile& file, int64_t offset, unsigned char* to, int64_t bytes)
{
    return file.seek(offset, SEEK_SET) == offset && file.read(to, bytes) == bytes;
}

// How a container lays out its chunks.
struct ChunkLayout {
    int64_t first;       // where the first chunk starts
    int idBytes;         // 4, or a Wave64 GUID's 16
    int sizeBytes;       // 4 or 8
    ByteOrder order;     // of sizes and fields: big in AIFF and RIFX
    bool sizeCountsHead; // Wave64: the size counts the ID and itself
    int64_t align;       // a chunk is padded to a multiple of this
};

const ChunkLayout WaveChunks = {FormHeadBytes, 4, 4, ByteOrder::Little, false, 2};
const ChunkLayout RifxChunks = {FormHeadBytes, 4, 4, ByteOrder::Big, false, 2};
const ChunkLayout Wave64Chunks = {Wave64HeadBytes, 16, 8, ByteOrder::Little, true, 8};
const ChunkLayout AiffChunks = {FormHeadBytes, 4, 4, ByteOrder::Big, false, 2};

// A chunk as the walk meets it; its body may pass the end of the file.
struct Chunk {
    unsigned char id[16];
    int idBytes;
    int64_t head;  // where it starts
    int64_t body;  // where its body starts
    uint64_t size; // its body's bytes, as stated
    bool is(const void* tag) const { return std::memcmp(id, tag, size_t(idBytes)) == 0; }
    template <size_t Count> bool isOneOf(const char* const (&tags)[Count]) const
    {
        return std::any_of(tags, tags + Count, [this](const char* tag) { return is(tag); });
    }
    // Where its body ends, or one past any file's end.
    int64_t end() const { return size > uint64_t(INT64_MAX - body) ? INT64_MAX : body + int64_t(size); }
};

// The chunks of a file in order, from the first.
class ChunkWalk {
public:
    ChunkWalk(BufferedFile& file, int64_t fileBytes, const ChunkLayout& layout)
        : file_(file), fileBytes_(fileBytes), layout_(layout), next_(layout.first)
    {
    }

    // The next chunk; none when the file ends before its head does. Throws
    // past MaxChunks, and for a Wave64 size smaller than the chunk's head.
    std::optional<Chunk> next()
    {
        const int headBytes = layout_.idBytes + layout_.sizeBytes;
        unsigned char head[Wave64ChunkHeadBytes];
        if (next_ > fileBytes_ - headBytes || !readAt(file_, next_, head, headBytes))
            return std::nullopt;
        if (++count_ > MaxChunks)
            throw HeaderError("its header has more than " + std::to_string(MaxChunks) + " chunks before its samples");
        Chunk chunk {};
        chunk.idBytes = layout_.idBytes;
        std::memcpy(chunk.id, head, size_t(layout_.idBytes));
        chunk.head = next_;
        chunk.body = next_ + headBytes;
        chunk.size = readUnsigned(head + layout_.idBytes, layout_.sizeBytes, layout_.order);
        if (layout_.sizeCountsHead) {
            if (chunk.size < uint64_t(headBytes))
                throw HeaderError("its chunk at byte " + std::to_string(chunk.head) + " states " +
                                  countText(chunk.size, "byte") + ", fewer than the " + std::to_string(headBytes) +
                                  " of its own head");
            chunk.size -= uint64_t(headBytes);
        }
        const int64_t end = chunk.end();
        next_ = end > INT64_MAX - layout_.align ? INT64_MAX : (end + layout_.align - 1) / layout_.align * layout_.align;
        return chunk;
    }

    // The chunk's size as libsndfile is to be shown it: counting its pad
    // byte.
    HeaderField paddedSize(const Chunk& chunk) const
    {
        return {chunk.head + layout_.idBytes, layout_.sizeBytes, chunk.size + 1, layout_.order};
    }

private:
    BufferedFile& file_;
    int64_t fileBytes_;
    const ChunkLayout& layout_;
    int64_t next_;
    int count_ = 0;
};

// The samples at `offset`, `stated` bytes of them, all in the file; or, when
// the length is open, the rest of the file.
SampleChunk settleSamples(int64_t offset, uint64_t stated, bool openLength, int64_t fileBytes)
{
    if (offset > fileBytes)
        throw HeaderError(EndsInHeader);
    SampleChunk samples;
    samples.offset = offset;
    const int64_t held = fileBytes - offset;
    if (!openLength && stated > uint64_t(held))
        throw HeaderError(EndsInSamples);
    samples.openLength = openLength;
    samples.bytes = openLength ? held : int64_t(stated);
    samples.end = offset + samples.bytes;
    return samples;
}

// A chunk's fields, `bytes` of them at its start: none may lie outside it
// or past the end of the file.
void readFields(BufferedFile& file, const Chunk& chunk, const char* name, unsigned char* to, int64_t bytes)
{
    if (chunk.size < uint64_t(bytes))
        throw HeaderError(std::string("its ") + name + " chunk states " + countText(chunk.size, "byte") +
                          ", fewer than the " + std::to_string(bytes) + " of its fields");
    if (!readAt(file, chunk.body, to, bytes))
        throw HeaderError(EndsInHeader);
}

// What a WAV, RF64 or Wave64 header states before its samples.
struct WaveHead {
    std::optional<uint32_t> blockAlign; // the fmt chunk's; none before one
    std::optional<uint64_t> dataSize;   // RF64: the ds64 chunk's
    int64_t dataSizeField = 0;          // where that lies
    std::vector<HeaderField> shownFields;
    std::optional<uint32_t> channelMask; // Wave64's, where its reader is shown a plain tag
};

// A Wave64 extensible format: its sub-format's plain tag shown in the
// format tag's place, but for integers; a sub-format of no plain tag, or of
// another, is refused.
void showSubFormat(BufferedFile& file, const Chunk& chunk, WaveHead& head)
{
    unsigned char fields[ExtensibleFormatBytes];
    readFields(file, chunk, "extensible fmt", fields, ExtensibleFormatBytes);
    const auto subFormat = uint32_t(readLittleEndian(fields + SubFormatOffset, 4));
    if (std::memcmp(fields + SubFormatOffset + 4, SubFormatTail, sizeof SubFormatTail) != 0 ||
        (subFormat != PcmTag && std::find(std::begin(ShownSubFormatTags), std::end(ShownSubFormatTags), subFormat) ==
                                    std::end(ShownSubFormatTags)))
        throw HeaderError("its extensible fmt chunk's sub-format is none of integer, float, A-law or u-law samples");
    if (subFormat == PcmTag)
        return;
    head.shownFields.push_back({chunk.body, 2, subFormat});
    head.channelMask = uint32_t(readLittleEndian(fields + ChannelMaskOffset, 4));
}

void readFormat(BufferedFile& file, const Chunk& chunk, ByteOrder order, bool wave64, WaveHead& head)
{
    if (head.blockAlign)
        throw HeaderError("it has two fmt chunks");
    unsigned char fields[FormatBytes];
    readFields(file, chunk, "fmt", fields, FormatBytes);
    head.blockAlign = uint32_t(readUnsigned(fields + BlockAlignOffset, 2, order));
    if (wave64 && readLittleEndian(fields, 2) == ExtensibleTag)
        showSubFormat(file, chunk, head);
}

void readDataSize(BufferedFile& file, const Chunk& chunk, WaveHead& head)
{
    unsigned char fields[Ds64Bytes];
    readFields(file, chunk, "ds64", fields, Ds64Bytes);
    head.dataSize = readLittleEndian(fields + Ds64DataSizeOffset, 8);
    head.dataSizeField = chunk.body + Ds64DataSizeOffset;
}

// WAV's open sizes: -1, and sox's cut to whole frames.
bool isOpenWaveSize(uint64_t size, uint32_t blockAlign)
{
    return size == OpenSize || (blockAlign != 0 && size == SoxOpenSize - SoxOpenSize % blockAlign);
}

// A LIST chunk's entries: libsndfile takes one with the data chunk's ID
// for the samples.
void checkListEntries(BufferedFile& file, const Chunk& chunk, ByteOrder order)
{
    for (int64_t at = chunk.body + ListTypeBytes; chunk.end() - at >= ListEntryHeadBytes;) {
        unsigned char head[ListEntryHeadBytes];
        if (!readAt(file, at, head, ListEntryHeadBytes))
            return;
        if (std::memcmp(head, "data", 4) == 0)
            throw HeaderError("its LIST chunk holds an entry named data, which libsndfile takes for the samples");
        const uint64_t size = readUnsigned(head + 4, 4, order);
        at += ListEntryHeadBytes + int64_t(size + size % 2);
    }
}

// RF64's open sizes: a ds64 data size of -1, and ffmpeg's 0 with a data
// chunk size of -1.
bool isOpenRf64Size(uint64_t ds64Size, uint64_t dataSize)
{
    return ds64Size == OpenSize64 || (ds64Size == 0 && dataSize == OpenSize);
}

// The samples of a WAV's or RF64's data chunk: RF64's size is the ds64
// chunk's when there is one, and an open one is shown as the bytes held.
SampleChunk waveSamples(const Chunk& data, const WaveHead& head, bool rf64, int64_t fileBytes)
{
    if (!head.blockAlign)
        throw HeaderError("its data chunk comes before its fmt chunk");
    const uint64_t stated = rf64 && head.dataSize ? *head.dataSize : data.size;
    const bool openLength = rf64 ? head.dataSize && isOpenRf64Size(stated, data.size)
                                 : isOpenWaveSize(stated, *head.blockAlign);
    SampleChunk samples = settleSamples(data.body, stated, openLength, fileBytes);
    if (rf64 && samples.openLength && head.dataSize)
        samples.shownFields.push_back({head.dataSizeField, 8, uint64_t(samples.bytes)});
    return samples;
}

// The samples with what the walk found to show libsndfile before them.
SampleChunk withHead(SampleChunk samples, const WaveHead& head)
{
    samples.shownFields.insert(samples.shownFields.end(), head.shownFields.begin(), head.shownFields.end());
    samples.channelMask = head.channelMask;
    return samples;
}

// WAV, RIFX and RF64: the first "data" chunk, after "fmt " and RF64's
// "ds64"; a chunk of odd size before it that libsndfile reads without its
// pad byte is shown with it.
std::optional<SampleChunk> findWaveSamples(BufferedFile& file, int64_t fileBytes, const ChunkLayout& layout,
                                           bool rf64)
{
    ChunkWalk walk(file, fileBytes, layout);
    WaveHead head;
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (chunk->is("data"))
            return withHead(waveSamples(*chunk, head, rf64, fileBytes), head);
        if (chunk->is("fmt "))
            readFormat(file, *chunk, layout.order, false, head);
        else if (rf64 && chunk->is("ds64"))
            readDataSize(file, *chunk, head);
        else if (chunk->is("LIST"))
            checkListEntries(file, *chunk, layout.order);
        if (chunk->size % 2 == 1 && chunk->size < OpenSize && (rf64 || chunk->isOneOf(WavePaddedChunks)))
            head.shownFields.push_back(walk.paddedSize(*chunk));
    }
    throw HeaderError(EndsInHeader);
}

// Wave64: the first chunk of the "data" GUID, after the "fmt " GUID's.
std::optional<SampleChunk> findWave64Samples(BufferedFile& file, int64_t fileBytes)
{
    ChunkWalk walk(file, fileBytes, Wave64Chunks);
    WaveHead head;
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (chunk->is(Wave64Data)) {
            if (!head.blockAlign)
                throw HeaderError("its data chunk comes before its fmt chunk");
            return withHead(settleSamples(chunk->body, chunk->size, false, fileBytes), head);
        }
        if (chunk->is(Wave64Format))
            readFormat(file, *chunk, ByteOrder::Little, true, head);
    }
    throw HeaderError(EndsInHeader);
}

// An 80-bit extended float: a sign bit and a 15-bit exponent, then a 64-bit
// mantissa whose top bit is the integer part.
double readExtended(const unsigned char* bytes)
{
    constexpr int MaxExponent = 0x7FFF;
    constexpr int ExponentBias = 16383 + 63; // and the mantissa's 63 bits of fraction
    const int exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
    const uint64_t mantissa = readBigEndian64(bytes + 2);
    double value = exponent == MaxExponent ? (mantissa << 1 == 0 ? HUGE_VAL : NAN)
                                           : std::ldexp(double(mantissa), exponent - ExponentBias);
    return bytes[0] & 0x80 ? -value : value;
}

// AIFF's COMM chunk, whole in the file, with a rate libsndfile reads as it
// is; its channels.
int readCommon(BufferedFile& file, const Chunk& chunk, int64_t fileBytes)
{
    unsigned char fields[CommonBytes];
    readFields(file, chunk, "COMM", fields, CommonBytes);
    if (chunk.end() > fileBytes)
        throw HeaderError(EndsInHeader);
    const double rate = readExtended(fields + RateOffset);
    if (std::isnan(rate))
        throw HeaderError("its sample rate is not a number");
    if (!(rate >= LeastAiffRate && rate < AiffRateLimit)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", rate);
        throw HeaderError(std::string("its sample rate of ") + text + " Hz is outside 1 to " +
                          std::to_string(int64_t(AiffRateLimit) - 1) + " Hz");
    }
    return int16_t(readBigEndian32(fields) >> 16);
}

// AIFF's CHAN chunk, after COMM: libsndfile sizes its channel map by the
// channels COMM has stated so far and those of the layout, and hands out as
// many as COMM states.
void checkChannelLayout(BufferedFile& file, const Chunk& chunk, std::optional<int> channels)
{
    if (!channels)
        throw HeaderError("its CHAN chunk comes before its COMM chunk");
    unsigned char fields[ChannelLayoutBytes];
    readFields(file, chunk, "CHAN", fields, ChannelLayoutBytes);
    const uint32_t layout = readBigEndian32(fields);
    const int laidOut = int(layout & 0xFFFF);
    if (layout != LayoutByDescriptions && layout != LayoutByBitmap && laidOut < *channels)
        throw HeaderError("its CHAN chunk lays out " + countText(uint64_t(laidOut), "channel") +
                          ", its COMM chunk states " + std::to_string(*channels));
}

// The samples of AIFF's SSND chunk, after its offset and block size and
// `offset` bytes more.
SampleChunk soundSamples(BufferedFile& file, const Chunk& chunk, int64_t fileBytes)
{
    unsigned char head[SoundHeadBytes];
    readFields(file, chunk, "SSND", head, SoundHeadBytes);
    const uint32_t offset = readBigEndian32(head);
    if (offset > chunk.size - SoundHeadBytes)
        throw HeaderError("its SSND chunk's offset of " + countText(offset, "byte") + " passes the chunk's end");
    return settleSamples(chunk.body + SoundHeadBytes + offset, chunk.size - SoundHeadBytes - offset, false, fileBytes);
}

// AIFF and AIFF-C: the first "SSND" chunk, and one "COMM" before or after
// it; a "CHAN" chunk among them follows COMM. A chunk of odd size before
// the samples that libsndfile reads without its pad byte is shown with it
// (the shown fields all lie before the samples).
std::optional<SampleChunk> findAiffSamples(BufferedFile& file, int64_t fileBytes)
{
    ChunkWalk walk(file, fileBytes, AiffChunks);
    std::optional<SampleChunk> samples;
    std::optional<int> channels; // COMM's; none before it
    std::vector<HeaderField> paddedSizes;
    const auto settled = [&] {
        samples->shownFields = paddedSizes;
        return samples;
    };
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (chunk->is("COMM")) {
            if (channels)
                throw HeaderError("it has two COMM chunks");
            channels = readCommon(file, *chunk, fileBytes);
            if (samples) {
                samples->end = std::max(samples->end, chunk->end());
                return settled();
            }
        } else if (chunk->is("CHAN")) {
            checkChannelLayout(file, *chunk, channels);
        } else if (chunk->is("SSND")) {
            if (samples)
                throw HeaderError("it has a second SSND chunk before its COMM chunk");
            samples = soundSamples(file, *chunk, fileBytes);
            if (channels)
                return settled();
        } else if (!samples && chunk->size % 2 == 1 && chunk->isOneOf(AiffPaddedChunks)) {
            paddedSizes.push_back(walk.paddedSize(*chunk));
        }
    }
    throw HeaderError(samples ? "it has no COMM chunk" : EndsInHeader);
}

bool isAiff(const unsigned char* head)
{
    return std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
}

// The texts of a COMT chunk's comments that lie within it and the file.
void readComments(BufferedFile& file, const Chunk& chunk, std::vector<std::string>& comments)
{
    unsigned char count[CommentCountBytes];
    if (chunk.size < CommentCountBytes || !readAt(file, chunk.body, count, CommentCountBytes))
        return;
    int64_t at = chunk.body + CommentCountBytes;
    for (uint64_t left = readBigEndian(count, CommentCountBytes); left > 0; --left) {
        unsigned char commentHead[CommentHeadBytes];
        if (chunk.end() - at < CommentHeadBytes || !readAt(file, at, commentHead, CommentHeadBytes))
            return;
        const auto length = int64_t(readBigEndian(commentHead + CommentLengthOffset, 2));
        std::string text(size_t(length), '\0');
        at += CommentHeadBytes;
        if (chunk.end() - at < length || !readAt(file, at, reinterpret_cast<unsigned char*>(text.data()), length))
            return;
        comments.push_back(text);
        at += length + length % 2;
    }
}

} // namespace

std::optional<SampleChunk> findSampleChunk(BufferedFile& file)
{
    const int64_t fileBytes = std::max<int64_t>(file.length(), 0);
    unsigned char head[sizeof Wave64Riff];
    if (readAt(file, 0, head, sizeof Wave64Riff) && std::memcmp(head, Wave64Riff, sizeof Wave64Riff) == 0)
        return findWave64Samples(file, fileBytes);
    if (!readAt(file, 0, head, FormHeadBytes))
        return std::nullopt;
    const bool wave = std::memcmp(head + 8, "WAVE", 4) == 0;
    if (std::memcmp(head, "RIFF", 4) == 0 && wave)
        return findWaveSamples(file, fileBytes, WaveChunks, false);
    if (std::memcmp(head, "RIFX", 4) == 0 && wave)
        return findWaveSamples(file, fileBytes, RifxChunks, false);
    if (std::memcmp(head, "RF64", 4) == 0 && wave)
        return findWaveSamples(file, fileBytes, WaveChunks, true);
    if (isAiff(head))
        return findAiffSamples(file, fileBytes);
    return std::nullopt;
}

std::vector<std::string> readAiffComments(BufferedFile& file)
{
    unsigned char head[FormHeadBytes];
    if (!readAt(file, 0, head, FormHeadBytes) || !isAiff(head))
        return {};
    std::vector<std::string> comments;
    ChunkWalk walk(file, std::max<int64_t>(file.length(), 0), AiffChunks);
    try {
        while (const std::optional<Chunk> chunk = walk.next())
            if (chunk->is("COMT"))
                readComments(file, *chunk, comments);
    } catch (const HeaderError&) {
        // More chunks than a header has: the comments before them are all.
    }
    return comments;
}

} // namespace tul::host
