#include "ShownChunks.h"

#include "ListChunks.h"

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

bool showsWave(BufferedFile& file, const Chunk& chunk, Header kind, const ChunkPlace& place)
{
    if (chunk.is("cue "))
        return kind != Header::Rf64 && (place.afterSamples || place.samplesAt <= LeastHeaderBufferBytes) &&
               holdsItsCuePoints(file, chunk, kind == Header::Rifx ? ByteOrder::Big : ByteOrder::Little);
    return chunk.is("bext") ||
           (!place.afterSamples && (chunk.is("fmt ") || (kind == Header::Rf64 && chunk.is("ds64"))));
}

bool showsAiff(const Chunk& chunk, const ChunkPlace& place) { return place.afterFormat || !chunk.is("CHAN"); }

} // namespace

bool showsLibsndfile(BufferedFile& file, const Chunk& chunk, Header kind, const ChunkPlace& place)
{
    switch (kind) {
    case Header::Wave:
    case Header::Rifx:
    case Header::Rf64:
        return showsWave(file, chunk, kind, place);
    case Header::Aiff:
        return showsAiff(chunk, place);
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
    if (place.afterSamples || chunk.size % 2 == 0 || !missesPad || !showsLibsndfile(file, chunk, kind, place))
        return std::nullopt;
    return walk.paddedSize(chunk);
}

void hideChunk(const ChunkWalk& walk, const Chunk& chunk, HiddenStretches& hidden)
{
    if (!hidden.empty() && hidden.back().second == chunk.head)
        hidden.back().second = walk.paddedEnd(chunk);
    else
        hidden.emplace_back(chunk.head, walk.paddedEnd(chunk));
}

} // namespace tul::host
