#include "Reading/HeaderReading.h"

#include "Reading/AiffHeader.h"
#include "Reading/AudioFormat.h"
#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/HeaderSteps.h"
#include "Reading/Wave64Header.h"
#include "Reading/WaveHeader.h"
#include "System/Wording.h"

#include <cstdint>
#include <string>

namespace tul::host {

namespace {

// Samples cut short, in the words of the input's kind.
HeaderError endsInSamples(const BufferedFile& file) { return HeaderError(endsBeforeSamples(file)); }

} // namespace

uint64_t formEnd(BufferedFile& file, const ChunkLayout& layout, OptionalSize ds64Size)
{
    const auto headBytes = uint64_t(layout.sizeCountsHead ? 0 : layout.idBytes + layout.sizeBytes);
    unsigned char size[8];
    if (!ds64Size && !readAt(file, layout.idBytes, size, layout.sizeBytes))
        return 0;
    const uint64_t stated = ds64Size ? *ds64Size : readUnsigned(size, layout.sizeBytes, layout.order);
    const bool open = !ds64Size && layout.sizeBytes == 4 && stated == OpenSize;
    return open || stated > UINT64_MAX - headBytes ? UINT64_MAX : stated + headBytes;
}

HeaderReading settleSamples(BufferedFile& file, HeaderReading samples, uint64_t stated, bool openLength,
                            bool formatRead, const SamplesReached& reached)
{
    const int64_t offset = samples.offset;
    if (!file.holds(offset))
        throw endsInHeader(file);
    // A size that passes the largest offset passes the input's end too.
    const int64_t statedEnd = stated > uint64_t(INT64_MAX - offset) ? INT64_MAX : offset + int64_t(stated);
    samples.end = offset;
    reached(formatRead ? &samples : nullptr, openLength ? std::nullopt : std::optional<int64_t>(statedEnd));
    // An input that ends before the samples stated (a download cut short,
    // a stream that stopped) is read to its end as an open length is, the
    // bytes stated kept to name it by; not where a failed read ended it, nor
    // where the format chunk that was to follow the samples is lost with
    // the rest.
    const bool cutShort = !openLength && !file.holds(statedEnd);
    if (cutShort && (file.failed() || !formatRead))
        throw endsInSamples(file);
    const bool toInputEnd = openLength || cutShort;
    const int64_t held = toInputEnd ? file.length() - offset : 0;
    if (held < 0)
        throw endsInHeader(file);
    samples.openLength = toInputEnd;
    samples.bytes = toInputEnd ? held : int64_t(stated);
    samples.end = offset + samples.bytes;
    if (cutShort)
        samples.announcedBytes = statedEnd - offset;
    return samples;
}

std::string tooSmallForFields(const Chunk& chunk, const char* name, int64_t bytes)
{
    return std::string("its ") + name + " chunk states " + countText(chunk.size, "byte") + ", fewer than the " +
           std::to_string(bytes) + " of its fields";
}

void readFields(BufferedFile& file, const Chunk& chunk, const char* name, unsigned char* to, int64_t bytes)
{
    if (chunk.size < uint64_t(bytes))
        throw HeaderError(tooSmallForFields(chunk, name, bytes));
    if (!readAt(file, chunk.body, to, bytes))
        throw endsInHeader(file);
}

void checkRendered(int64_t channels, int64_t rate)
{
    if (const std::optional<std::string> reason = unrenderedFormat(channels, rate))
        throw HeaderError(*reason);
}

bool holdsNothingAfter(uint64_t formEnd, uint64_t paddedEnd)
{
    return formEnd <= paddedEnd || formEnd == UINT64_MAX;
}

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

} // namespace tul::host
