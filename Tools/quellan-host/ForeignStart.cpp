#include "ForeignStart.h"

#include "BufferedFile.h"
#include "ChunkWalk.h"

#include <cstring>

namespace tul::host {

namespace {

// An ID3v2 tag, which MP3 and FLAC writers put before the stream: "ID3", a
// version, a revision and flags, then its size after these 10 bytes in 4
// bytes of 7 bits each, the highest first.
constexpr int64_t Id3HeadBytes = 10;
constexpr int64_t Id3VersionOffset = 3;
constexpr int64_t Id3SizeOffset = 6;

// What follows ID3v2 tags (see ForeignStart).
int64_t afterId3Tags(BufferedFile& file)
{
    int64_t at = 0;
    unsigned char head[Id3HeadBytes];
    while (readAt(file, at, head, Id3HeadBytes) && std::memcmp(head, "ID3", 3) == 0 && head[Id3VersionOffset] >= 2 &&
           head[Id3VersionOffset] <= 4) {
        int64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 7 | (head[Id3SizeOffset + i] & 0x7F);
        at += Id3HeadBytes + size;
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
    const int64_t start = afterId3Tags(file);
    unsigned char flac[4];
    if (readAt(file, start, flac, sizeof flac) && std::memcmp(flac, "fLaC", sizeof flac) == 0)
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
    if (beginsAsMpeg(file, 0) || beginsAsMpeg(file, start))
        return {ForeignStart::Mpeg, Container::Wav, mpegLayerAt(file, start)};
    return {ForeignStart::Other};
}

} // namespace tul::host
