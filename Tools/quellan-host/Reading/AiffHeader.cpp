#include "Reading/AiffHeader.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"
#include "Reading/HeaderSteps.h"
#include "Reading/ShownChunks.h"
#include "System/Wording.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tul::host {

namespace {

// The COMM chunk's fields up to the rate: the channels first, the frames 2
// bytes into them, the rate 8 (libsndfile reads on to MostCommonBytes).
constexpr int64_t CommonBytes = 18;
constexpr int64_t RateOffset = 8;
constexpr int64_t CommonFramesOffset = 2;
// The CHAN chunk's layout tag, channel bitmap and count of descriptions;
// the tag's low 16 bits count its channels, but for the two tags that say
// the bitmap or the descriptions lay them out. libsndfile maps neither of
// those two.
constexpr int64_t ChannelLayoutBytes = 12;
constexpr uint32_t LayoutByDescriptions = 0;
constexpr uint32_t LayoutByBitmap = 0x10000;
constexpr int64_t BitmapOffset = 4;
constexpr int64_t DescriptionCountOffset = 8;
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
// The open lengths (see the header).
constexpr uint32_t SoxAiffOpenBytes = 0x7F000000;
// The most bytes a frame of an AIFF takes: 8 for each channel, of 64-bit
// floats.
constexpr uint64_t LargestAiffSampleBytes = 8;

// AIFF's open sizes, of an SSND chunk after COMM (which states
// `commonFrames` of `channels`): a chunk size of 0, which cannot hold the
// chunk's own offset and block size (ffmpeg's, whose FORM size and frame
// count are 0 too), and, where the form's stated end (`formEnd`) holds
// nothing after the chunk (holdsNothingAfter), sox's samples of 0x7F000000
// bytes cut to whole frames, with a frame count to match (`sampleBytes`
// after the offset; none is no count of frames).
bool isOpenAiffSize(const Chunk& sound, uint64_t sampleBytes, uint32_t commonFrames, int channels, uint64_t formEnd)
{
    if (sound.size == 0)
        return true;
    if (sampleBytes == 0 || commonFrames == 0 || channels < 1 || sampleBytes % commonFrames != 0)
        return false;
    const uint64_t frameBytes = sampleBytes / commonFrames;
    return frameBytes <= LargestAiffSampleBytes * uint64_t(channels) &&
           sampleBytes == SoxAiffOpenBytes - SoxAiffOpenBytes % frameBytes &&
           holdsNothingAfter(formEnd, uint64_t(sound.end()) + sound.size % 2);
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
// is (in whole Hz, the fraction dropped) and channels and a rate that the
// host renders; its channels.
int readCommon(BufferedFile& file, const Chunk& chunk)
{
    unsigned char fields[CommonBytes];
    readFields(file, chunk, "COMM", fields, CommonBytes);
    if (!file.holds(chunk.end()))
        throw endsInHeader(file);
    const double rate = readExtended(fields + RateOffset);
    if (std::isnan(rate))
        throw HeaderError("its sample rate is not a number");
    if (!(rate >= LeastAiffRate && rate < AiffRateLimit)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", rate);
        throw HeaderError(std::string("its sample rate of ") + text + " Hz is outside 1 to " +
                          std::to_string(int64_t(AiffRateLimit) - 1) + " Hz");
    }
    const int channels = int16_t(readBigEndian32(fields) >> 16);
    checkRendered(channels, int64_t(rate));
    return channels;
}

// The frames that AIFF's COMM chunk states (readCommon has read its fields).
uint32_t readCommonFrames(BufferedFile& file, const Chunk& chunk)
{
    unsigned char frames[4];
    return readAt(file, chunk.body + CommonFramesOffset, frames, 4) ? readBigEndian32(frames) : 0;
}

// AIFF's CHAN chunk against the channels that COMM states: libsndfile sizes
// its channel map by the channels of the layout, and hands out as many as
// COMM states, and so does the host of a bitmap's channels. Why no map is
// read (the chunk holds no layout, or one of fewer channels than COMM
// states); none where one may be.
std::optional<std::string> layoutFault(BufferedFile& file, const Chunk& chunk, int channels)
{
    if (chunk.size < uint64_t(ChannelLayoutBytes))
        return tooSmallForFields(chunk, "CHAN", ChannelLayoutBytes);
    unsigned char fields[ChannelLayoutBytes];
    if (!readAt(file, chunk.body, fields, ChannelLayoutBytes))
        throw endsInHeader(file);
    const uint32_t layout = readBigEndian32(fields);
    if (layout == LayoutByDescriptions)
        return std::nullopt;
    const int laidOut = layout == LayoutByBitmap ? int(std::bitset<32>(readBigEndian32(fields + BitmapOffset)).count())
                                                 : int(layout & 0xFFFF);
    if (laidOut < channels)
        return "its CHAN chunk lays out " + countText(uint64_t(laidOut), "channel") + ", its COMM chunk states " +
               std::to_string(channels);
    return std::nullopt;
}

// An AIFF header of the file's form type that holds its COMM chunk, then the
// layout of its CHAN chunk, then no samples: the layout as libsndfile reads
// it after COMM. COMM as far as libsndfile
// reads it; of the layout its tag and bitmap, without the descriptions that
// libsndfile does not map.
std::string layoutAfterCommon(BufferedFile& file, const Chunk& common, const Chunk& layout)
{
    const auto bytesAt = [&file](int64_t offset, int64_t count) {
        std::string bytes(size_t(count), '\0');
        if (!readAt(file, offset, reinterpret_cast<unsigned char*>(bytes.data()), count))
            throw endsInHeader(file);
        return bytes;
    };
    const auto chunkOf = [](const char* id, const std::string& body) {
        unsigned char size[4];
        writeUnsigned(size, body.size(), 4, ByteOrder::Big);
        return std::string(id, TagBytes) + std::string(reinterpret_cast<const char*>(size), 4) + body +
               std::string(body.size() % 2, '\0');
    };
    std::string layoutFields = bytesAt(layout.body, ChannelLayoutBytes);
    layoutFields.replace(DescriptionCountOffset, 4, 4, '\0');
    const std::string commonFields = bytesAt(common.body, int64_t(std::min(common.size, MostCommonBytes)));
    return chunkOf("FORM", bytesAt(FormHeadBytes - TagBytes, TagBytes) + chunkOf("COMM", commonFields) +
                               chunkOf("CHAN", layoutFields) + chunkOf("SSND", std::string(SoundHeadBytes, '\0')));
}

// The samples of AIFF's SSND chunk after the header before them
// (`samples`; `channels` and `commonFrames` where it holds COMM), after the
// chunk's offset and block size and `offset` bytes more, which are the
// header's. An open size of 0 (isOpenAiffSize) leaves the offset and block
// size in the bytes after the chunk's head all the same. The form ends at
// `formEnd` by its stated size.
HeaderReading soundSamples(BufferedFile& file, const Chunk& chunk, HeaderReading samples, std::optional<int> channels,
                           uint32_t commonFrames, uint64_t formEnd, const SamplesReached& reached)
{
    unsigned char head[SoundHeadBytes];
    const bool sizeLeftOpen = channels && chunk.size == 0;
    if (!sizeLeftOpen)
        readFields(file, chunk, "SSND", head, SoundHeadBytes);
    else if (!readAt(file, chunk.body, head, SoundHeadBytes))
        throw endsInHeader(file);
    const uint32_t offset = readBigEndian32(head);
    if (!sizeLeftOpen && offset > chunk.size - SoundHeadBytes)
        throw HeaderError("its SSND chunk's offset of " + countText(offset, "byte") + " passes the chunk's end");
    samples.offset = chunk.body + SoundHeadBytes + offset;
    const uint64_t stated = sizeLeftOpen ? 0 : chunk.size - SoundHeadBytes - offset;
    const bool openLength = channels && isOpenAiffSize(chunk, stated, commonFrames, *channels, formEnd);
    return settleSamples(file, std::move(samples), stated, openLength, channels.has_value(), reached);
}

// The size that libsndfile is shown of an SSND chunk of an open length: the
// bytes it holds, or 0 past what its size states (see the header).
HeaderField shownSoundSize(const Chunk& sound, const HeaderReading& samples)
{
    const auto held = uint64_t(samples.end - sound.body);
    return {sound.head + TagBytes, 4, held <= UINT32_MAX ? held : 0, ByteOrder::Big};
}

// The layout of an AIFF's CHAN chunk (`chunk`), whose COMM chunk is
// `common`, of `channels`; none, with the fault, where the chunk holds none
// that a map may be read of.
void readLayout(BufferedFile& file, const Chunk& chunk, const Chunk& common, int channels, HeaderReading& samples)
{
    if (const std::optional<std::string> fault = layoutFault(file, chunk, channels)) {
        samples.layoutFault = *fault;
        return;
    }
    unsigned char fields[ChannelLayoutBytes];
    if (!readAt(file, chunk.body, fields, ChannelLayoutBytes))
        throw endsInHeader(file);
    samples.layout = HeaderReading::Layout {readBigEndian32(fields), readBigEndian32(fields + BitmapOffset),
                                            layoutAfterCommon(file, common, chunk)};
}

// libsndfile reads the loops of an INST chunk between the markers of the
// MARK chunks it reads: where one is hidden from it, so is every INST chunk.
void hideLoopsOfHiddenMarkers(const ChunkWalk& walk, HeaderReading& samples)
{
    const auto hiddenMarkers = [&samples](const Chunk& chunk) {
        return chunk.is("MARK") && isHidden(samples.hiddenChunks, chunk);
    };
    if (std::none_of(samples.chunks.begin(), samples.chunks.end(), hiddenMarkers))
        return;
    for (const Chunk& chunk : samples.chunks)
        if (chunk.is("INST") && !isHidden(samples.hiddenChunks, chunk))
            hideChunk(walk, chunk, samples.hiddenChunks);
    std::sort(samples.hiddenChunks.begin(), samples.hiddenChunks.end());
}

// The texts of a COMT chunk's comments that lie within it and the file,
// added to `comments` until their bytes (`commentBytes`) reach `mostBytes`.
void readComments(BufferedFile& file, const Chunk& chunk, size_t mostBytes, std::vector<std::string>& comments,
                  size_t& commentBytes)
{
    unsigned char count[CommentCountBytes];
    if (chunk.size < CommentCountBytes || !readAt(file, chunk.body, count, CommentCountBytes))
        return;
    int64_t at = chunk.body + CommentCountBytes;
    for (uint64_t left = readBigEndian(count, CommentCountBytes); left > 0 && commentBytes < mostBytes; --left) {
        unsigned char commentHead[CommentHeadBytes];
        if (chunk.end() - at < CommentHeadBytes || !readAt(file, at, commentHead, CommentHeadBytes))
            return;
        const auto length = int64_t(readBigEndian(commentHead + CommentLengthOffset, 2));
        at += CommentHeadBytes;
        if (chunk.end() - at < length)
            return;
        std::string text(size_t(length), '\0');
        if (!readAt(file, at, reinterpret_cast<unsigned char*>(text.data()), length))
            return;
        commentBytes += text.size();
        comments.push_back(std::move(text));
        at += length + length % 2;
    }
}

} // namespace

std::optional<HeaderReading> findAiffSamples(BufferedFile& file, const SamplesReached& reached)
{
    ChunkWalk walk(file, AiffChunks);
    std::optional<HeaderReading> samples;
    std::optional<int> channels; // COMM's; none before it
    uint32_t commonFrames = 0;
    std::optional<Chunk> common;
    std::optional<Chunk> layout; // the last CHAN chunk
    HiddenStretches hidden;
    std::vector<HeaderField> shownFields;
    std::vector<Chunk> chunks; // but SSND, kept for the metadata
    const auto settled = [&] {
        samples->chunks = std::move(chunks);
        samples->hiddenChunks = hidden;
        samples->shownFields = shownFields;
        samples->commonFrames = commonFrames;
        endWithForm(file, walk, formEnd(file, AiffChunks), *samples, [&](const Chunk& after, bool whole, bool) {
            if (whole) {
                showChunk(file, walk, after, Header::Aiff, {true, samples->offset}, samples->hiddenChunks,
                          samples->shownFields);
                if (after.is("CHAN"))
                    layout = after;
            }
            samples->chunks.push_back(after);
        });
        if (layout)
            readLayout(file, *layout, *common, *channels, *samples);
        hideLoopsOfHiddenMarkers(walk, *samples);
        samples->shownPads = padsLeftOut(walk, samples->chunks, samples->hiddenChunks, Header::Aiff);
        return samples;
    };
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (!chunk->is("SSND")) {
            chunks.push_back(*chunk);
            showChunk(file, walk, *chunk, Header::Aiff, {samples.has_value()}, hidden, shownFields);
        }
        if (chunk->is("COMM")) {
            if (channels)
                throw HeaderError("it has two COMM chunks");
            channels = readCommon(file, *chunk);
            commonFrames = readCommonFrames(file, *chunk);
            common = *chunk;
            if (samples) {
                samples->end = std::max(samples->end, chunk->end());
                return settled();
            }
        } else if (chunk->is("CHAN")) {
            layout = *chunk;
        } else if (chunk->is("SSND")) {
            if (samples)
                throw HeaderError("it has a second SSND chunk before its COMM chunk");
            // What libsndfile is shown before the samples may hang on where
            // they start.
            for (const Chunk& before : chunks)
                if (!isHidden(hidden, before) && !showsLibsndfile(file, before, Header::Aiff, {false, chunk->body}))
                    hideChunk(walk, before, hidden);
            std::sort(hidden.begin(), hidden.end());
            HeaderReading head;
            head.kind = Header::Aiff;
            head.shownFields = shownFields;
            head.hiddenChunks = hidden;
            head.shownPads = padsLeftOut(walk, chunks, hidden, Header::Aiff);
            samples = soundSamples(file, *chunk, std::move(head), channels, commonFrames, formEnd(file, AiffChunks),
                                   reached);
            if (samples->openLength)
                shownFields.push_back(shownSoundSize(*chunk, *samples));
            // The next chunk follows the samples the header states; an open
            // length runs to the end.
            Chunk sound = *chunk;
            walk.resize(sound, uint64_t(samples->end - sound.body));
            if (channels)
                return settled();
        }
    }
    throw samples ? HeaderError("it has no COMM chunk") : endsInHeader(file);
}

std::vector<std::string> readAiffComments(BufferedFile& file, const HeaderReading& header, size_t mostBytes)
{
    std::vector<std::string> comments;
    size_t commentBytes = 0;
    if (header.kind == Header::Aiff)
        for (const Chunk& chunk : header.chunks)
            if (chunk.is("COMT") && file.holds(chunk.end()))
                readComments(file, chunk, mostBytes, comments, commentBytes);
    return comments;
}

} // namespace tul::host
