#include "Reading/ForeignStart.h"

#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "Reading/FlacReading.h"

#include <cstring>
#include <optional>

namespace tul::host {

namespace {

// An ID3v2 tag, which MP3 and FLAC writers put before the stream: "ID3", a
// version, a revision and flags, then its size after these 10 bytes in 4
// bytes of 7 bits each, the highest first. A version 4 tag whose flags have
// 0x10 set ends in a footer of 10 bytes more, which the size does not count.
constexpr int64_t Id3HeadBytes = 10;
constexpr int64_t Id3VersionOffset = 3;
constexpr int64_t Id3FlagsOffset = 5;
constexpr int64_t Id3SizeOffset = 6;
constexpr unsigned char Id3FooterFlag = 0x10;
constexpr int64_t Id3FooterBytes = 10;

// What follows ID3v2 tags (see ForeignStart); none after more than
// MostId3Tags of them.
std::optional<int64_t> afterId3Tags(BufferedFile& file)
{
    int64_t at = 0;
    unsigned char head[Id3HeadBytes];
    for (int tags = 0; readAt(file, at, head, Id3HeadBytes) && std::memcmp(head, "ID3", 3) == 0 &&
                       head[Id3VersionOffset] >= 2 && head[Id3VersionOffset] <= 4;
         ++tags) {
        if (tags == MostId3Tags)
            return std::nullopt;
        int64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 7 | (head[Id3SizeOffset + i] & 0x7F);
        const bool footer = head[Id3VersionOffset] == 4 && (head[Id3FlagsOffset] & Id3FooterFlag);
        at += Id3HeadBytes + size + (footer ? Id3FooterBytes : 0);
    }
    return at;
}

// Whether the bytes begin as MPEG audio: a frame's 11 bits of sync, or an
// ID3 tag (which MP3 files put first).
bool beginsAsMpeg(BufferedFile& file, int64_t offset)
{
    unsigned char head[3];
    return readAt(file, offset, head, sizeof head) &&
           ((head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) || std::memcmp(head, "ID3", 3) == 0);
}

// The layer of the MPEG audio frame at `offset`, from the 2 bits after its
// sync and version (3 for layer I, 2 for II, 1 for III); 0 for none, or
// for the 0 of a frame of no layer (AAC's).
int mpegLayerAt(BufferedFile& file, int64_t offset)
{
    unsigned char head[2];
    if (!readAt(file, offset, head, sizeof head) || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0)
        return 0;
    const int layerBits = head[1] >> 1 & 3;
    return layerBits ? 4 - layerBits : 0;
}

} // namespace

ForeignStart foreignStart(BufferedFile& file)
{
    const std::optional<int64_t> afterTags = afterId3Tags(file);
    if (!afterTags)
        return {ForeignStart::TooManyTags};
    const int64_t start = *afterTags;
    if (flacStreamAt(file, start))
        return {ForeignStart::Flac, Container::Wav, 0, start};
    switch (headerAt(file, start)) {
    case Header::Wave:
    case Header::Rifx:
        return {ForeignStart::HeaderAfterTags, Container::Wav};
    case Header::Rf64:
        return {ForeignStart::HeaderAfterTags, Container::Rf64};
    case Header::Wave64:
        return {ForeignStart::HeaderAfterTags, Container::W64};
    case Header::Aiff:
        return {ForeignStart::HeaderAfterTags, Container::Aiff};
    case Header::None:
    case Header::Cut:
        break;
    }
    unsigned char frameHead[MostFlacFrameHeaderBytes];
    if (flacFrameHeader(frameHead, readUpTo(file, start, frameHead, MostFlacFrameHeaderBytes)))
        return {ForeignStart::FlacFrame};
    if (beginsAsMpeg(file, 0) || beginsAsMpeg(file, start))
        return {ForeignStart::Mpeg, Container::Wav, mpegLayerAt(file, start)};
    return {ForeignStart::Other};
}

} // namespace tul::host
