#include "Reading/WaveHeader.h"

#include "Reading/ByteOrder.h"
#include "Reading/HeaderSteps.h"
#include "Reading/ShownChunks.h"
#include "Reading/WaveHead.h"

#include <cstdint>
#include <vector>

namespace tul::host {

namespace {

// The ds64 chunk's RIFF size and data size.
constexpr int64_t Ds64Bytes = 16;
constexpr int64_t Ds64DataSizeOffset = 8;
// The open lengths (see the header).
constexpr uint32_t SoxOpenSize = 0x7FFFF000;
constexpr uint32_t LargestSize = 0x7FFFFFFF;
constexpr uint32_t ArecordOpenSize = 0x80000000;
constexpr uint64_t OpenSize64 = UINT64_MAX;

Ds64 readDs64(BufferedFile& file, const Chunk& chunk)
{
    unsigned char fields[Ds64Bytes];
    readFields(file, chunk, "ds64", fields, Ds64Bytes);
    return {readLittleEndian(fields, 8), readLittleEndian(fields + Ds64DataSizeOffset, 8),
            chunk.body + Ds64DataSizeOffset};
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

// libsndfile adds the pad byte after an odd data size (-1 among them) to
// the bytes it reads where the file ends them, and counts coded samples by
// these: it is shown an even size, an open one as the whole blocks'.
void showEvenDataSize(HeaderReading& samples, const Chunk& data, ByteOrder order)
{
    const uint64_t size = samples.openLength ? uint64_t(samples.end - samples.offset) : data.size;
    if (samples.blockBytes > 0 && (samples.openLength || size % 2 == 1))
        samples.shownFields.push_back({data.head + TagBytes, 4, size + size % 2, order});
}

} // namespace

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

} // namespace tul::host
