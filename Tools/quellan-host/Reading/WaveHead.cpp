#include "Reading/WaveHead.h"

#include "Reading/ByteOrder.h"
#include "Reading/HeaderSteps.h"
#include "System/Wording.h"

#include <algorithm>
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

} // namespace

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
    const bool extensible = head.formatTag == ExtensibleTag;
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
        // An extensible chunk of MS ADPCM as ffmpeg writes it (above 48 kHz
        // or 2 channels) has the valid bits (4) in place of the frames a
        // block, and the plain chunk's fields after cbSize (the frames a
        // block, the coefficients) after the sub-format: where the chunk
        // holds them, those frames are its count, shown to libsndfile in
        // the place it reads.
        unsigned char afterSubFormat[2];
        if (extensible && head.formatTag == MsAdpcmTag && chunk.size >= uint64_t(ExtensibleFormatBytes + 2) &&
            readUpTo(file, chunk.body + ExtensibleFormatBytes, afterSubFormat, 2) == 2) {
            blockFrames = uint32_t(readUnsigned(afterSubFormat, 2, order));
            head.shownFields.push_back({chunk.body + BlockFramesOffset, 2, *blockFrames, order});
        }
        checkCodedBlocks(head, blockFrames);
    }
    checkRendered(*head.channels, int64_t(readUnsigned(fields + FormatRateOffset, 4, order)));
}

std::optional<uint64_t> readFact(BufferedFile& file, const Chunk& chunk, int countBytes, ByteOrder order)
{
    unsigned char count[8];
    if (chunk.size < uint64_t(countBytes) || !readAt(file, chunk.body, count, countBytes))
        return std::nullopt;
    return readUnsigned(count, countBytes, order);
}

void takeFactAfter(std::optional<uint64_t> frames, WaveHead& head)
{
    if (!head.factFrames)
        head.factFrames = frames;
}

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

HeaderReading headBefore(Header kind, int64_t offset, const WaveHead& head)
{
    HeaderReading samples;
    samples.kind = kind;
    samples.offset = offset;
    samples.shownFields = head.shownFields;
    samples.channelMask = head.channelMask;
    return samples;
}

} // namespace tul::host
