#include "Reading/ShownChunks.h"

#include "Reading/BufferedFile.h"
#include "Reading/ListChunks.h"

#include <algorithm>

namespace tul::host {

namespace {

// The least end of libsndfile's header buffer (see the header).
constexpr int64_t LeastHeaderBufferBytes = 51200;
// A size of -1, which an RF64's chunks put in place of the size their
// ds64 chunk states: no odd size to pad.
constexpr uint64_t OpenSize = 0xFFFFFFFF;
// The AIFF chunks whose readers in libsndfile miss the pad byte after an
// odd size.
const char* const AiffPaddedChunks[] = {"APPL"};
// An AIFF INST chunk's size, the only one libsndfile reads.
constexpr uint64_t InstrumentBytes = 20;
// A MARK chunk's count of markers, then each marker's ID, position and the
// length of its name; the name's bytes are the length made odd, so that
// with the length's byte they end even. libsndfile reads no markers of a
// chunk that states more than MostMarkers, and passes it whole.
constexpr int64_t MarkerCountBytes = 2;
constexpr int64_t MarkerHeadBytes = 7;
constexpr int64_t MarkerNameLengthOffset = 6;
constexpr uint64_t MostMarkers = 2500;

bool showsWave(BufferedFile& file, const Chunk& chunk, Header kind, const ChunkPlace& place)
{
    if (chunk.is("cue "))
        return kind != Header::Rf64 && (place.afterSamples || place.samplesAt <= LeastHeaderBufferBytes) &&
               holdsItsCuePoints(file, chunk, kind == Header::Rifx ? ByteOrder::Big : ByteOrder::Little);
    return chunk.is("bext") ||
           (!place.afterSamples && (chunk.is("fmt ") || (kind == Header::Rf64 && chunk.is("ds64"))));
}

bool showsAiff(BufferedFile& file, const Chunk& chunk, const ChunkPlace& place)
{
    if (chunk.is("MARK"))
        return (place.afterSamples || place.samplesAt <= LeastHeaderBufferBytes) && holdsItsMarkers(file, chunk);
    if (chunk.is("INST"))
        return chunk.size == InstrumentBytes;
    return chunk.is("COMM") || chunk.is("APPL");
}

} // namespace

bool showsLibsndfile(BufferedFile& file, const Chunk& chunk, Header kind, const ChunkPlace& place)
{
    switch (kind) {
    case Header::Wave:
    case Header::Rifx:
    case Header::Rf64:
        return showsWave(file, chunk, kind, place);
    case Header::Aiff:
        return showsAiff(file, chunk, place);
    case Header::Wave64:
    case Header::None:
    case Header::Cut:
        break;
    }
    return false;
}

std::optional<HeaderField> shownPaddedSize(BufferedFile& file, const ChunkWalk& walk, const Chunk& chunk,
                                           Header kind, const ChunkPlace& place)
{
    const bool missesPad =
        (kind == Header::Rf64 && chunk.size < OpenSize) || (kind == Header::Aiff && chunk.isOneOf(AiffPaddedChunks));
    if (chunk.size % 2 == 0 || !missesPad || !showsLibsndfile(file, chunk, kind, place) ||
        walk.paddedEnd(chunk) == chunk.end())
        return std::nullopt;
    return walk.paddedSize(chunk);
}

void showChunk(BufferedFile& file, const ChunkWalk& walk, const Chunk& chunk, Header kind, const ChunkPlace& place,
               HiddenStretches& hidden, std::vector<HeaderField>& fields)
{
    const bool unpaddedAiffChunk = kind == Header::Aiff && chunk.isOneOf(AiffPaddedChunks) && chunk.size % 2 == 1 &&
                                   walk.paddedEnd(chunk) == chunk.end();
    if (!showsLibsndfile(file, chunk, kind, place) || unpaddedAiffChunk) {
        hideChunk(walk, chunk, hidden);
    } else if (kind == Header::Aiff && chunk.is("COMM") && chunk.size > MostCommonBytes) {
        fields.push_back({chunk.head + TagBytes, 4, MostCommonBytes, ByteOrder::Big});
        hidden.emplace_back(chunk.body + int64_t(MostCommonBytes), walk.paddedEnd(chunk));
    } else if (const std::optional<HeaderField> padded = shownPaddedSize(file, walk, chunk, kind, place)) {
        fields.push_back(*padded);
    }
}

bool isHidden(const HiddenStretches& hidden, const Chunk& chunk)
{
    return std::any_of(hidden.begin(), hidden.end(), [&chunk](const std::pair<int64_t, int64_t>& stretch) {
        return stretch.first <= chunk.head && chunk.head < stretch.second;
    });
}

ShownPads padsLeftOut(const ChunkWalk& walk, const std::vector<Chunk>& chunks, const HiddenStretches& hidden,
                      Header kind)
{
    ShownPads pads;
    if (kind == Header::Rf64)
        return pads;
    for (const Chunk& chunk : chunks) {
        const int64_t end = chunk.end();
        const bool shown = std::none_of(hidden.begin(), hidden.end(), [end](const auto& stretch) {
            return stretch.first < end && end <= stretch.second;
        });
        if (chunk.size % 2 == 1 && shown && walk.paddedEnd(chunk) == end)
            pads.push_back(end);
    }
    return pads;
}

std::optional<std::pair<int64_t, int64_t>> samplesPad(Header kind, int64_t samplesEnd, int64_t paddedEnd)
{
    if (kind != Header::Rf64 || paddedEnd == samplesEnd)
        return std::nullopt;
    return std::make_pair(samplesEnd, paddedEnd);
}

bool holdsItsMarkers(BufferedFile& file, const Chunk& chunk)
{
    unsigned char count[MarkerCountBytes];
    if (chunk.size < uint64_t(MarkerCountBytes) || !readAt(file, chunk.body, count, MarkerCountBytes))
        return false;
    const uint64_t markers = readBigEndian(count, MarkerCountBytes);
    if (markers > MostMarkers)
        return true;
    uint64_t read = MarkerCountBytes;
    for (uint64_t marker = 0; marker < markers && read < chunk.size; ++marker) {
        unsigned char head[MarkerHeadBytes];
        if (!readAt(file, chunk.body + int64_t(read), head, MarkerHeadBytes))
            return false;
        const uint64_t nameLength = head[MarkerNameLengthOffset];
        read += MarkerHeadBytes + (nameLength % 2 == 1 ? nameLength : nameLength + 1);
    }
    return read <= chunk.size;
}

void hideChunk(const ChunkWalk& walk, const Chunk& chunk, HiddenStretches& hidden)
{
    if (!hidden.empty() && hidden.back().second == chunk.head)
        hidden.back().second = walk.paddedEnd(chunk);
    else
        hidden.emplace_back(chunk.head, walk.paddedEnd(chunk));
}

} // namespace tul::host
