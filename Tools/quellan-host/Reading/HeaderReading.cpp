#include "Reading/HeaderReading.h"

#include "Reading/AudioFormat.h"
#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ListChunks.h"
#include "Reading/ShownChunks.h"
#include "System/Wording.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace tul::host {

namespace {

// The fmt chunk's fields up to the bits; its format tag first, its
// channels 2 bytes into them, its rate 4, its block align (bytes a frame)
// 12. Coded samples' fields go on with the count of bytes after them, then
// the frames a block holds, 18 bytes in. The extensible format's fields run
// to 40 bytes: the valid bits 18 bytes in (where libsndfile reads the frames
// a block holds of coded samples), the channel mask 20 bytes in, the
// sub-format's GUID 24 bytes in, its format tag first, then a tail that
// every sub-format of a plain format tag shares.
constexpr int64_t FormatBytes = 16;
constexpr int64_t ChannelsOffset = 2;
constexpr int64_t FormatRateOffset = 4;
constexpr int64_t BlockAlignOffset = 12;
constexpr int64_t BlockFramesOffset = 18;
constexpr int64_t ExtensibleFormatBytes = 40;
constexpr int64_t ChannelMaskOffset = 20;
constexpr int64_t SubFormatOffset = 24;
constexpr uint32_t ExtensibleTag = 0xFFFE;
const unsigned char SubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The sub-formats of a plain tag that the host shows libsndfile as that
// tag: integers, float, A-law and u-law.
constexpr uint32_t PcmTag = 1;
constexpr uint32_t SubFormatTags[] = {PcmTag, 3, 6, 7};
// Coded samples: MS ADPCM, IMA ADPCM, GSM 6.10 and G.721.
constexpr uint32_t MsAdpcmTag = 2;
constexpr uint32_t ImaAdpcmTag = 0x11;
constexpr uint32_t Gsm610Tag = 0x31;
constexpr uint32_t G721Tag = 0x40;
constexpr uint32_t CodedTags[] = {MsAdpcmTag, ImaAdpcmTag, Gsm610Tag, G721Tag};

// The format tags that lines name, and whether the host reads their samples
// in a plain fmt chunk and as an extensible one's sub-format (a WAV's or
// RF64's, which libsndfile reads as it is). libsndfile reads in a WAV the
// tags marked so, the extensible one, and MPEG audio (layers 1 and 2, layer
// 3), which it hands to libmpg123, which prints lines of its own on damaged
// samples; it calls a fmt chunk of any other tag malformed. The tags of no
// mark are others that writers put in a WAV.
struct FormatTag {
    uint32_t tag;
    const char* name;
    bool plain;
    bool extensible;
};
const FormatTag FormatTags[] = {
    {PcmTag, "integers", true, true},       {MsAdpcmTag, "MS ADPCM", true, true},
    {3, "float", true, true},               {6, "A-law", true, true},
    {7, "u-law", true, true},               {ImaAdpcmTag, "IMA ADPCM", true, false},
    {0x22, "TrueSpeech", false, false},     {Gsm610Tag, "GSM 6.10", true, false},
    {G721Tag, "G.721 ADPCM", true, false},  {0x45, "G.726 ADPCM", false, false},
    {0x50, "MPEG audio", false, false},     {0x55, "MPEG audio", false, false},
    {0xFF, "AAC", false, false},            {0x160, "WMA", false, false},
    {0x161, "WMA", false, false},           {0x2000, "AC-3", false, false},
    {0x2001, "DTS", false, false},          {0xF1AC, "FLAC", false, false},
};

// Coded samples' blocks as libsndfile decodes them: of the fmt chunk's
// block align, but G.721's, which it decodes in blocks of 60 bytes (120
// samples) whatever the fmt chunk states (its own writer states 64).
// libsndfile refuses blocks that do not hold the frames their fmt chunk
// states, or too few, in words that do not say so ("Unspecified internal
// error", "Invalid format chunk"): an IMA ADPCM block holds a head of 4
// bytes for each channel with one frame, then 2 frames a byte; an MS ADPCM
// block a head of 7 bytes for each channel with 2 frames, then 2 frames a
// byte, and libsndfile decodes 7 frames for each channel at least; a GSM
// 6.10 block of 1 channel is 65 bytes of 320 frames. It says true words of
// its own of their other faults (bits, channels of ADPCM, a fmt chunk too
// short for its fields).
constexpr int64_t G721BlockBytes = 60;
constexpr uint32_t ImaHeadBytes = 4;
constexpr uint32_t MsHeadBytes = 7;
constexpr uint32_t MsLeastFrames = 7;
constexpr uint32_t GsmBlockBytes = 65;
constexpr uint32_t GsmBlockFrames = 320;
// The ds64 chunk's RIFF size and data size.
constexpr int64_t Ds64Bytes = 16;
constexpr int64_t Ds64DataSizeOffset = 8;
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
constexpr uint32_t OpenSize = 0xFFFFFFFF;
constexpr uint32_t SoxOpenSize = 0x7FFFF000;
constexpr uint32_t LargestSize = 0x7FFFFFFF;
constexpr uint32_t ArecordOpenSize = 0x80000000;
constexpr uint64_t OpenSize64 = UINT64_MAX;
constexpr uint32_t SoxAiffOpenBytes = 0x7F000000;
// The most bytes a frame of an AIFF takes: 8 for each channel, of 64-bit
// floats.
constexpr uint64_t LargestAiffSampleBytes = 8;

// Samples cut short, in the words of the input's kind (inputEnds).
HeaderError endsInSamples(const BufferedFile& file)
{
    return HeaderError(inputEnds(file) + " before the samples its header announces");
}

const unsigned char Wave64Format[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char Wave64Data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char Wave64Fact[16] = {'f', 'a', 'c', 't', 0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

using OptionalSize = std::optional<uint64_t>;

// Where the form ends by the size its head states, which counts the bytes
// after it (a Wave64 size counts the head too), or by an RF64's in its
// ds64 chunk (`ds64Size`; the head's is -1). UINT64_MAX for a size past any
// file or left open (-1, what streaming writers put), 0 for a head the file
// does not hold.
uint64_t formEnd(BufferedFile& file, const ChunkLayout& layout, OptionalSize ds64Size = std::nullopt)
{
    const auto headBytes = uint64_t(layout.sizeCountsHead ? 0 : layout.idBytes + layout.sizeBytes);
    unsigned char size[8];
    if (!ds64Size && !readAt(file, layout.idBytes, size, layout.sizeBytes))
        return 0;
    const uint64_t stated = ds64Size ? *ds64Size : readUnsigned(size, layout.sizeBytes, layout.order);
    const bool open = !ds64Size && layout.sizeBytes == 4 && stated == OpenSize;
    return open || stated > UINT64_MAX - headBytes ? UINT64_MAX : stated + headBytes;
}

// The chunks after the samples, which every reading after the samples' own
// reads (libsndfile's, the metadata's; see the header): the walk goes on from
// the samples, `visit` gets each chunk, whether the input holds it whole and
// whether the form's stated size holds it, and the input is to end after the
// last whole one (inputEnd). The form's
// stated size (`formEnd`) holds them when it holds the samples, else none: a
// writer that left it open or wrong, as writers to a pipe do, left none there.
// A stream is held to it, so that an endless stream after a form is copied no
// further, however long it goes on; a regular file is not, where the size is
// too small for the chunks that follow it: past it, the walk takes only the
// whole chunks of a writer's ID, which the form's writer may have appended.
// Inside the stated size or past it, the walk ends at the bytes of anything
// else (a second file after the first, an ID3v1 tag; isForeignHead), which
// libsndfile is not shown either. The walk ends at a chunk that the input
// does not hold whole, visited only where the stated size holds its whole
// head (a stream, held to the size, reads no head that passes it), and at
// one that the walk cannot take: libsndfile goes no further either.
// A stream's chunks after the samples are read no further than its
// copy's bound past them, whatever the form states (an RF64's or Wave64's size
// may state exabytes): a chunk cut there is not held whole.
template <class Visit>
void endWithForm(BufferedFile& file, ChunkWalk& walk, uint64_t formEnd, HeaderReading& samples, Visit visit)
{
    const bool holdsSamples = formEnd >= uint64_t(samples.end) && formEnd <= uint64_t(INT64_MAX);
    const int64_t statedEnd = holdsSamples ? int64_t(formEnd) : samples.end;
    if (file.isStream())
        file.endAt(std::min(statedEnd, file.bound()));
    int64_t end = samples.end;
    for (;;) {
        std::optional<Chunk> chunk;
        try {
            chunk = walk.next();
        } catch (const HeaderError&) {
            break;
        }
        if (!chunk || isForeignHead(file, *chunk, statedEnd))
            break;
        const std::string id(reinterpret_cast<const char*>(chunk->id), TagBytes);
        if (chunk->head >= statedEnd && !isWriterId(id))
            break;
        const bool whole = file.holds(chunk->end());
        if (whole || chunk->body <= statedEnd)
            visit(*chunk, whole, chunk->end() <= statedEnd);
        if (!whole)
            break;
        // A tagger that leaves out the pad byte after an odd chunk (a LIST)
        // puts what it appends right after the body: an ID3v1 tag or another
        // file there ends the walk, as one after the pad byte does.
        const int64_t paddedEnd = walk.paddedEnd(*chunk);
        const std::optional<Chunk> unpadded = paddedEnd > chunk->end() ? walk.at(chunk->end()) : std::nullopt;
        if (unpadded && isForeignHead(file, *unpadded, statedEnd)) {
            end = chunk->end();
            break;
        }
        end = file.holds(paddedEnd) ? paddedEnd : chunk->end();
    }
    samples.inputEnd = end;
}

// The samples at the offset of `samples` (the header before them as
// libsndfile is shown it), `stated` bytes of them, all in the file; or, when
// the length is open, the rest of the file: only then is a stream read to
// its end. The bytes before them are the header's: `reached` is told of
// the samples once the file holds their start, before it is asked for more,
// with that header where it holds its format chunk (`formatRead`).
HeaderReading settleSamples(BufferedFile& file, HeaderReading samples, uint64_t stated, bool openLength,
                            bool formatRead, const SamplesReached& reached)
{
    const int64_t offset = samples.offset;
    if (!file.holds(offset))
        throw endsInHeader(file);
    if (!openLength && stated > uint64_t(INT64_MAX - offset))
        throw endsInSamples(file);
    samples.end = offset;
    reached(formatRead ? &samples : nullptr,
            openLength ? std::nullopt : std::optional<int64_t>(offset + int64_t(stated)));
    if (!openLength && !file.holds(offset + int64_t(stated)))
        throw endsInSamples(file);
    const int64_t held = openLength ? file.length() - offset : 0;
    if (held < 0)
        throw endsInHeader(file);
    samples.openLength = openLength;
    samples.bytes = openLength ? held : int64_t(stated);
    samples.end = offset + samples.bytes;
    return samples;
}

// A chunk too small for its fields, `bytes` of them: "its COMM chunk states
// 4 bytes, fewer than the 18 of its fields".
std::string tooSmallForFields(const Chunk& chunk, const char* name, int64_t bytes)
{
    return std::string("its ") + name + " chunk states " + countText(chunk.size, "byte") + ", fewer than the " +
           std::to_string(bytes) + " of its fields";
}

// A chunk's fields, `bytes` of them at its start: none may lie outside it
// or past the end of the file.
void readFields(BufferedFile& file, const Chunk& chunk, const char* name, unsigned char* to, int64_t bytes)
{
    if (chunk.size < uint64_t(bytes))
        throw HeaderError(tooSmallForFields(chunk, name, bytes));
    if (!readAt(file, chunk.body, to, bytes))
        throw endsInHeader(file);
}

// A format that the host does not render (more channels than it takes, too
// low a rate), refused as soon as the format chunk states it: a stream is
// then copied no further than its header, and its writer let go.
void checkRendered(int64_t channels, int64_t rate)
{
    if (const std::optional<std::string> reason = unrenderedFormat(channels, rate))
        throw HeaderError(*reason);
}

// An RF64's ds64 chunk: the RIFF size and the data size, and where the
// latter lies.
struct Ds64 {
    uint64_t riffSize = 0;
    uint64_t dataSize = 0;
    int64_t dataSizeField = 0;
};

// What a WAV, RF64 or Wave64 header states before its samples.
struct WaveHead {
    std::optional<uint32_t> blockAlign; // the fmt chunk's; none before one
    std::optional<int> channels;        // the fmt chunk's; none before one
    uint32_t formatTag = 0;             // the samples': the fmt chunk's, or its sub-format's
    std::optional<uint64_t> factFrames; // a fact chunk's
    std::optional<Ds64> ds64;           // RF64's
    std::vector<HeaderField> shownFields;
    std::optional<uint32_t> channelMask; // where libsndfile is shown a plain tag
};

// How libsndfile's reader of a container takes an extensible fmt chunk:
// WAV's and RF64's as it is; Wave64's takes its samples for integers
// whatever the sub-format; RIFX's reads no sub-format that sox writes, whose
// GUID's first field is big-endian.
enum class ExtensibleReading { AsItIs, IntegersOnly, None };

template <size_t Count> bool isOneOf(uint32_t tag, const uint32_t (&tags)[Count])
{
    return std::find(tags, tags + Count, tag) != tags + Count;
}

// The plain tag of an extensible format's sub-format: its GUID's first
// field, a u32le in a WAV; in a RIFX, as sox writes it, a u16be and two
// zero bytes. None for a GUID of no plain tag.
std::optional<uint32_t> subFormatTag(const unsigned char* guid, ByteOrder order)
{
    if (std::memcmp(guid + 4, SubFormatTail, sizeof SubFormatTail) != 0)
        return std::nullopt;
    const auto field = uint32_t(readUnsigned(guid, 4, order));
    if (order == ByteOrder::Little)
        return field;
    return field & 0xFFFF ? std::nullopt : std::optional<uint32_t>(field >> 16);
}

// The entry of a format tag; none for a tag of no name here.
const FormatTag* formatTagOf(uint32_t tag)
{
    const auto entry = std::find_if(std::begin(FormatTags), std::end(FormatTags),
                                    [tag](const FormatTag& known) { return known.tag == tag; });
    return entry == std::end(FormatTags) ? nullptr : entry;
}

// Samples of a tag the host does not read (`where` they are, after their
// tag): "its samples are G.726 ADPCM (format tag 0x45), which the host does
// not read", and "of format tag 0x1234" for a tag of no name here.
HeaderError unreadTag(uint32_t tag, const char* where)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", unsigned(tag));
    const FormatTag* known = formatTagOf(tag);
    const std::string samples =
        known ? std::string(known->name) + " (format tag " + hex + ")" : std::string("of format tag ") + hex;
    return HeaderError("its samples are " + samples + where + ", which the host does not read");
}

// An extensible format whose sub-format libsndfile does not read: the
// sub-format's plain tag is shown in the format tag's place (but integers
// to a reader that takes every sub-format for them), and its channel mask
// is read here; a sub-format of no plain tag, or of another, is refused.
void showSubFormat(BufferedFile& file, const Chunk& chunk, ByteOrder order, ExtensibleReading reading,
                   WaveHead& head)
{
    unsigned char fields[ExtensibleFormatBytes];
    readFields(file, chunk, "extensible fmt", fields, ExtensibleFormatBytes);
    const std::optional<uint32_t> subFormat = subFormatTag(fields + SubFormatOffset, order);
    if (!subFormat || !isOneOf(*subFormat, SubFormatTags))
        throw HeaderError("its extensible fmt chunk's sub-format is none of integer, float, A-law or u-law samples");
    head.formatTag = *subFormat;
    if (*subFormat == PcmTag && reading == ExtensibleReading::IntegersOnly)
        return;
    head.shownFields.push_back({chunk.body, 2, *subFormat, order});
    head.channelMask = uint32_t(readUnsigned(fields + ChannelMaskOffset, 4, order));
}

// The frames a block holds by the fmt chunk (`stated`; none in a chunk too
// short for them) against those its blocks hold.
void checkBlockFrames(const std::string& blocks, uint32_t frames, std::optional<uint32_t> stated)
{
    if (stated && *stated != frames)
        throw HeaderError("its fmt chunk states " + countText(*stated, "frame") + " a block, where " + blocks +
                          " hold " + std::to_string(frames));
}

// Coded samples' blocks, refused in the host's words where libsndfile would
// refuse them in its own untrue ones (see ImaHeadBytes): too small, or not
// holding the frames the fmt chunk states. ADPCM of other than 1 or 2
// channels is left to libsndfile's own words.
void checkCodedBlocks(const WaveHead& head, std::optional<uint32_t> statedFrames)
{
    const uint32_t align = *head.blockAlign;
    const auto channels = uint32_t(*head.channels);
    const std::string blocks =
        std::string("its ") + formatTagOf(head.formatTag)->name + " blocks of " + countText(align, "byte");
    if ((head.formatTag == ImaAdpcmTag || head.formatTag == MsAdpcmTag) && (channels < 1 || channels > 2))
        return;
    if (head.formatTag == ImaAdpcmTag) {
        const uint32_t headBytes = ImaHeadBytes * channels;
        const std::string eachChannel = channels > 1 ? " (" + std::to_string(ImaHeadBytes) + " for each channel)"
                                                     : " for each channel";
        if (align < headBytes)
            throw HeaderError(blocks + " are smaller than the " + std::to_string(headBytes) +
                              " bytes a block's head takes" + eachChannel);
        checkBlockFrames(blocks, 2 * (align - headBytes) / channels + 1, statedFrames);
    } else if (head.formatTag == MsAdpcmTag) {
        // Of a block that holds its head.
        const auto framesOf = [channels](uint32_t bytes) {
            return 2 * (bytes - MsHeadBytes * channels) / channels + 2;
        };
        uint32_t least = MsHeadBytes * channels;
        while (framesOf(least) < MsLeastFrames * channels)
            ++least;
        if (align < least)
            throw HeaderError(blocks + " are smaller than the " + std::to_string(least) + " bytes that hold " +
                              std::to_string(MsLeastFrames) + " frames for each channel, the fewest the host reads");
        checkBlockFrames(blocks, framesOf(align), statedFrames);
    } else if (head.formatTag == Gsm610Tag) {
        if (channels != 1)
            throw HeaderError("its GSM 6.10 samples are of " + countText(channels, "channel") +
                              ", where the format has 1");
        if (align != GsmBlockBytes)
            throw HeaderError(blocks + " are not the format's " + std::to_string(GsmBlockBytes));
        checkBlockFrames(blocks, GsmBlockFrames, statedFrames);
    }
}

// The fmt chunk: one, of samples the host reads (FormatTags), whose tag is
// an extensible chunk's sub-format's where that has a plain tag, coded
// samples in blocks that libsndfile decodes, and channels and a rate that
// the host renders.
void readFormat(BufferedFile& file, const Chunk& chunk, ByteOrder order, ExtensibleReading reading, WaveHead& head)
{
    if (head.blockAlign)
        throw HeaderError("it has two fmt chunks");
    unsigned char fields[ExtensibleFormatBytes];
    readFields(file, chunk, "fmt", fields, FormatBytes);
    // The fields after those that every fmt chunk has, as far as the chunk
    // and the file hold them.
    const int64_t held =
        FormatBytes + readUpTo(file, chunk.body + FormatBytes, fields + FormatBytes,
                               int64_t(std::min<uint64_t>(chunk.size, ExtensibleFormatBytes)) - FormatBytes);
    head.blockAlign = uint32_t(readUnsigned(fields + BlockAlignOffset, 2, order));
    head.channels = int(readUnsigned(fields + ChannelsOffset, 2, order));
    head.formatTag = uint32_t(readUnsigned(fields, 2, order));
    if (head.formatTag == ExtensibleTag && reading != ExtensibleReading::AsItIs) {
        showSubFormat(file, chunk, order, reading, head);
    } else if (head.formatTag == ExtensibleTag) {
        // libsndfile reads the sub-format as it is; one of no plain tag (an
        // ambisonic one), or in a chunk cut short, is left to it.
        const std::optional<uint32_t> subFormat =
            held == ExtensibleFormatBytes ? subFormatTag(fields + SubFormatOffset, order) : std::nullopt;
        if (subFormat) {
            const FormatTag* known = formatTagOf(*subFormat);
            if (!(known && known->extensible))
                throw unreadTag(*subFormat, " in an extensible fmt chunk");
            head.formatTag = *subFormat;
        }
    } else if (const FormatTag* known = formatTagOf(head.formatTag); !(known && known->plain)) {
        throw unreadTag(head.formatTag, "");
    }
    if (isOneOf(head.formatTag, CodedTags)) {
        std::optional<uint32_t> blockFrames;
        if (held >= BlockFramesOffset + 2)
            blockFrames = uint32_t(readUnsigned(fields + BlockFramesOffset, 2, order));
        checkCodedBlocks(head, blockFrames);
    }
    checkRendered(*head.channels, int64_t(readUnsigned(fields + FormatRateOffset, 4, order)));
}

// A fact chunk's count of frames, `countBytes` of it (a WAV's 4, a
// Wave64's 8); none in a chunk too short to hold it.
std::optional<uint64_t> readFact(BufferedFile& file, const Chunk& chunk, int countBytes, ByteOrder order)
{
    unsigned char count[8];
    if (chunk.size < uint64_t(countBytes) || !readAt(file, chunk.body, count, countBytes))
        return std::nullopt;
    return readUnsigned(count, countBytes, order);
}

// A fact chunk after the samples, which a writer that knows the count only
// at the end appends there: its count stands as one before them does, but
// where one before them states a count already. Only one inside the form's
// stated size counts: the frames of a file are those of its stream, which
// is read no further than that size.
void takeFactAfter(std::optional<uint64_t> frames, WaveHead& head)
{
    if (!head.factFrames)
        head.factFrames = frames;
}

Ds64 readDs64(BufferedFile& file, const Chunk& chunk)
{
    unsigned char fields[Ds64Bytes];
    readFields(file, chunk, "ds64", fields, Ds64Bytes);
    return {readLittleEndian(fields, 8), readLittleEndian(fields + Ds64DataSizeOffset, 8),
            chunk.body + Ds64DataSizeOffset};
}

// Whether the form's stated end (`formEnd`) holds nothing after a sample
// chunk whose bytes end, padded, at `paddedEnd`: it ends with them or before
// them (a size of 0), or is left open (-1). Only so is a size that a
// finished file may state too a writer's placeholder: a finished file
// counts the chunks after its samples in its form's size.
bool holdsNothingAfter(uint64_t formEnd, uint64_t paddedEnd)
{
    return formEnd <= paddedEnd || formEnd == UINT64_MAX;
}

// How a WAV's data size is read: as the length its writer meant, or open.
// The round sizes are those of a finished file of 2 GiB as well, under a
// RIFF size that ends with its samples as arecord's placeholder does: such
// an open length is named where the input ends before it.
enum class DataLength { Stated, Open, OpenAsFinished };

// WAV's open sizes: -1, and, where the form's stated end (`formEnd`) holds
// nothing after the samples at `samplesAt` (holdsNothingAfter), sox's cut to
// whole frames and the round sizes 0x7FFFFFFF and arecord's 0x80000000 (a
// finished file of those sizes holds nothing after its samples either, and
// its reading to the end reads those alike).
DataLength waveDataLength(uint64_t size, uint32_t blockAlign, int64_t samplesAt, uint64_t formEnd)
{
    if (size == OpenSize)
        return DataLength::Open;
    const bool soxSize = blockAlign != 0 && size == SoxOpenSize - SoxOpenSize % blockAlign;
    const bool roundSize = size == LargestSize || size == ArecordOpenSize;
    const uint64_t end = uint64_t(samplesAt) + size;
    if (!(soxSize || roundSize) || !holdsNothingAfter(formEnd, end + size % 2))
        return DataLength::Stated;
    return roundSize && (formEnd == end || formEnd == end + size % 2) ? DataLength::OpenAsFinished
                                                                       : DataLength::Open;
}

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

// Wave64's open size: a data chunk's size (counting its head) that no file
// holds, past INT64_MAX, or ffmpeg's 2^63 - 1, what it writes to a pipe.
bool isOpenWave64Size(const Chunk& data) { return data.size >= uint64_t(INT64_MAX) - Wave64ChunkHeadBytes; }

// RF64's open sizes: a ds64 data size of -1, and the ds64 chunk's RIFF and
// data sizes both 0 with a data chunk size of -1, what ffmpeg leaves when
// writing to a pipe. A finished file states its RIFF size: its data size
// of 0 is no frames.
bool isOpenRf64Size(const Ds64& ds64, uint64_t dataChunkSize)
{
    return ds64.dataSize == OpenSize64 || (ds64.riffSize == 0 && ds64.dataSize == 0 && dataChunkSize == OpenSize);
}

// The samples of a WAV's or RF64's data chunk after the header before them
// (`samples`): RF64's size is the ds64 chunk's when there is one, and an
// open one is shown as the bytes held after the data chunk's head, none
// when the samples are reached. The form ends at `formEnd` by its stated
// size.
HeaderReading waveSamples(BufferedFile& file, const Chunk& data, const WaveHead& head, bool rf64, uint64_t formEnd,
                          HeaderReading samples, const SamplesReached& reached)
{
    const bool fromDs64 = rf64 && head.ds64;
    const uint64_t stated = fromDs64 ? head.ds64->dataSize : data.size;
    const DataLength length = rf64 ? DataLength::Stated : waveDataLength(stated, *head.blockAlign, data.body, formEnd);
    const bool openLength = rf64 ? fromDs64 && isOpenRf64Size(*head.ds64, data.size) : length != DataLength::Stated;
    const bool showsOpenDs64 = fromDs64 && openLength;
    if (showsOpenDs64)
        samples.shownFields.push_back({head.ds64->dataSizeField, 8, 0});
    samples = settleSamples(file, std::move(samples), stated, openLength, true, reached);
    if (showsOpenDs64)
        samples.shownFields.back().value = uint64_t(samples.bytes);
    if (length == DataLength::OpenAsFinished)
        samples.announcedBytes = int64_t(stated);
    return samples;
}

// Coded samples (see HeaderReading): libsndfile is shown their whole blocks,
// and a fact chunk's count is kept for the reader to end their frames at.
void endAtWholeBlocks(HeaderReading& samples, const WaveHead& head)
{
    if (!isOneOf(head.formatTag, CodedTags))
        return;
    samples.blockBytes = head.formatTag == G721Tag ? G721BlockBytes : int64_t(*head.blockAlign);
    if (samples.blockBytes == 0) // ADPCM of channels that libsndfile refuses
        return;
    samples.end = samples.offset + samples.bytes - samples.bytes % samples.blockBytes;
    samples.factFrames = head.factFrames;
}

// libsndfile adds the pad byte after an odd data size (-1 among them) to
// the bytes it reads where the file ends them, and counts coded samples by
// these: it is shown an even size, an open one as the whole blocks'.
void showEvenDataSize(HeaderReading& samples, const Chunk& data, ByteOrder order)
{
    const uint64_t size = samples.openLength ? uint64_t(samples.end - samples.offset) : data.size;
    if (samples.blockBytes > 0 && (samples.openLength || size % 2 == 1))
        samples.shownFields.push_back({data.head + TagBytes, 4, size + size % 2, order});
}

// The header of a sample chunk's body at `offset`, before the samples are
// settled: what the walk found to show libsndfile before them.
HeaderReading headBefore(Header kind, int64_t offset, const WaveHead& head)
{
    HeaderReading samples;
    samples.kind = kind;
    samples.offset = offset;
    samples.shownFields = head.shownFields;
    samples.channelMask = head.channelMask;
    return samples;
}

// WAV, RIFX and RF64: the first "data" chunk, after "fmt " and RF64's
// "ds64". Every chunk but it is kept for the metadata, and libsndfile is
// shown those it needs alone (showsLibsndfile), an RF64's of odd size with
// its pad byte counted.
std::optional<HeaderReading> findWaveSamples(BufferedFile& file, Header header, const SamplesReached& reached)
{
    const bool rf64 = header == Header::Rf64;
    const ChunkLayout& layout = header == Header::Rifx ? RifxChunks : WaveChunks;
    const ExtensibleReading reading = header == Header::Rifx ? ExtensibleReading::None : ExtensibleReading::AsItIs;
    ChunkWalk walk(file, layout);
    WaveHead head;
    std::vector<Chunk> chunks; // before the samples
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (chunk->is("data")) {
            if (!head.blockAlign)
                throw HeaderError("its data chunk comes before its fmt chunk");
            const uint64_t statedEnd = formEnd(file, layout, rf64 && head.ds64 ? head.ds64->riffSize : OptionalSize());
            HeaderReading samples = headBefore(header, chunk->body, head);
            samples.chunks = std::move(chunks);
            for (const Chunk& before : samples.chunks)
                if (!showsLibsndfile(file, before, header, {false, samples.offset}))
                    hideChunk(walk, before, samples.hiddenChunks);
            samples = waveSamples(file, *chunk, head, rf64, statedEnd, std::move(samples), reached);
            // The next chunk follows the samples the header states (an
            // RF64's in its ds64 chunk); an open length runs to the end.
            Chunk data = *chunk;
            walk.resize(data, uint64_t(samples.bytes));
            if (const auto pad = samplesPad(header, samples.offset, samples.bytes))
                samples.hiddenChunks.push_back(*pad);
            endWithForm(file, walk, statedEnd,
                        samples, [&](const Chunk& after, bool whole, bool stated) {
                            if (whole)
                                showChunk(file, walk, after, header, {true, samples.offset}, samples.hiddenChunks,
                                          samples.shownFields);
                            if (whole && stated && after.is("fact"))
                                takeFactAfter(readFact(file, after, 4, layout.order), head);
                            samples.chunks.push_back(after);
                        });
            endAtWholeBlocks(samples, head);
            if (!rf64) // whose coded samples libsndfile does not decode
                showEvenDataSize(samples, *chunk, layout.order);
            return samples;
        }
        if (chunk->is("fmt "))
            readFormat(file, *chunk, layout.order, reading, head);
        else if (chunk->is("fact"))
            head.factFrames = readFact(file, *chunk, 4, layout.order);
        else if (rf64 && chunk->is("ds64"))
            head.ds64 = readDs64(file, *chunk);
        chunks.push_back(*chunk);
        if (const std::optional<HeaderField> padded = shownPaddedSize(file, walk, *chunk, header, {}))
            head.shownFields.push_back(*padded);
    }
    throw endsInHeader(file);
}

// Wave64: the first chunk of the "data" GUID, after the "fmt " GUID's.
// libsndfile is shown these alone: the host takes nothing else of its
// reading of a Wave64 header.
std::optional<HeaderReading> findWave64Samples(BufferedFile& file, const SamplesReached& reached)
{
    ChunkWalk walk(file, Wave64Chunks);
    WaveHead head;
    std::vector<Chunk> others; // before the samples
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (chunk->is(Wave64Data)) {
            if (!head.blockAlign)
                throw HeaderError("its data chunk comes before its fmt chunk");
            HeaderReading samples = headBefore(Header::Wave64, chunk->body, head);
            for (const Chunk& other : others)
                hideChunk(walk, other, samples.hiddenChunks);
            samples = settleSamples(file, std::move(samples), chunk->size, isOpenWave64Size(*chunk), true, reached);
            Chunk data = *chunk;
            walk.resize(data, uint64_t(samples.bytes));
            endWithForm(file, walk, formEnd(file, Wave64Chunks), samples, [&](const Chunk& after, bool whole,
                                                                               bool stated) {
                if (whole)
                    hideChunk(walk, after, samples.hiddenChunks);
                if (whole && stated && after.is(Wave64Fact))
                    takeFactAfter(readFact(file, after, 8, ByteOrder::Little), head);
            });
            endAtWholeBlocks(samples, head);
            return samples;
        }
        if (chunk->is(Wave64Format))
            readFormat(file, *chunk, ByteOrder::Little, ExtensibleReading::IntegersOnly, head);
        else
            others.push_back(*chunk);
        if (chunk->is(Wave64Fact))
            head.factFrames = readFact(file, *chunk, 8, ByteOrder::Little);
    }
    throw endsInHeader(file);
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

// AIFF and AIFF-C: the first "SSND" chunk, and one "COMM" before or after
// it (a stream's looked for within its copy's bound past the samples).
// libsndfile is shown what ShownChunks shows of the chunks before them and
// after them; the last CHAN chunk among them, wherever it lies, is the
// file's layout.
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
            samples = soundSamples(file, *chunk, std::move(head), channels, commonFrames, formEnd(file, AiffChunks),
                                   reached);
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

std::optional<HeaderReading> readHeader(BufferedFile& file, const SamplesReached& reached)
{
    switch (const Header header = headerAt(file, 0)) {
    case Header::None:
        return std::nullopt;
    case Header::Cut:
        throw endsInHeader(file);
    case Header::Wave64:
        return findWave64Samples(file, reached);
    case Header::Aiff:
        return findAiffSamples(file, reached);
    case Header::Wave:
    case Header::Rifx:
    case Header::Rf64:
        return findWaveSamples(file, header, reached);
    }
    return std::nullopt;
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
