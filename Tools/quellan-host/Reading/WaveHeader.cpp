#include "Reading/WaveHeader.h"

#include "Reading/ByteOrder.h"
#include "Reading/HeaderSteps.h"
#include "Reading/ShownChunks.h"
#include "Reading/WaveHead.h"
#include "System/Wording.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tul::host {

namespace {

// The ds64 chunk's RIFF size and data size; the chunk as RF64 writers put
// it, with the count of frames and the length of a table after them (28
// bytes); the head of a WAV or RF64 before its first chunk, and of an RF64
// with its ds64 chunk.
constexpr int64_t Ds64Bytes = 16;
constexpr int64_t Ds64DataSizeOffset = 8;
constexpr uint32_t Rf64Ds64Bytes = 28;
constexpr int64_t FirstChunkOffset = 12;
constexpr int64_t Rf64HeadBytes = FirstChunkOffset + 8 + Rf64Ds64Bytes;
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
// an open length is named where the input ends before it, after a whole
// frame.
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
// when the samples are reached; one that the file ends before is shown as
// the bytes held too, in the ds64 chunk or the data chunk (libsndfile's
// RF64 reader refuses a data chunk's -1 of no ds64 chunk). The form ends at
// `formEnd` by its stated size.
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
    else if (rf64 && samples.openLength)
        samples.shownFields.push_back(fromDs64 ? HeaderField {head.ds64->dataSizeField, 8, uint64_t(samples.bytes)}
                                               : HeaderField {data.head + TagBytes, 4, uint64_t(samples.bytes)});
    // An input of no whole frame is the placeholder of a recording that
    // stopped before its first (sox, ffmpeg and libsndfile read none under
    // any RIFF size): none, as under any other RIFF size.
    if (length == DataLength::OpenAsFinished && samples.bytes >= int64_t(*head.blockAlign))
        samples.announcedBytes = int64_t(stated);
    return samples;
}

// The bytes held after the WAV's head that libsndfile is shown, to the
// samples' end: the view holds nothing after an open length.
int64_t shownBytesAfterHead(const HeaderReading& samples)
{
    int64_t bytes = samples.end - FirstChunkOffset;
    for (const auto& [from, to] : samples.hiddenChunks)
        bytes -= std::max<int64_t>(std::min(to, samples.end) - from, 0);
    return bytes;
}

// A WAV whose open length passes what its 32-bit data size states, shown
// to libsndfile as RF64: an RF64's head and ds64 chunk (the RIFF size, the
// data size, no count of frames, which only coded samples need, and no
// table) in place of the WAV's head, the data chunk's size -1, as RF64's
// is, and the chunks before the samples shown as its RF64 reader is to be
// shown them (ShownChunks: a cue chunk hidden, whose points the host reads,
// and an odd chunk's pad byte counted).
void showAsRf64(BufferedFile& file, const ChunkWalk& walk, HeaderReading& samples, const Chunk& data)
{
    for (const Chunk& before : samples.chunks) {
        if (before.head > samples.offset || isHidden(samples.hiddenChunks, before))
            continue;
        const ChunkPlace place {false, samples.offset};
        if (!showsLibsndfile(file, before, Header::Rf64, place))
            hideChunk(walk, before, samples.hiddenChunks);
        else if (const std::optional<HeaderField> padded = shownPaddedSize(file, walk, before, Header::Rf64, place))
            samples.shownFields.push_back(*padded);
    }
    std::sort(samples.hiddenChunks.begin(), samples.hiddenChunks.end());
    samples.shownFields.push_back({data.head + TagBytes, 4, OpenSize});
    unsigned char head[Rf64HeadBytes];
    std::memcpy(head, "RF64", TagBytes);
    writeLittleEndian(head + TagBytes, OpenSize, 4);
    std::memcpy(head + 2 * TagBytes, "WAVE", TagBytes);
    std::memcpy(head + FirstChunkOffset, "ds64", TagBytes);
    writeLittleEndian(head + FirstChunkOffset + TagBytes, Rf64Ds64Bytes, 4);
    const int64_t shownBytes = Rf64HeadBytes + shownBytesAfterHead(samples);
    unsigned char* fields = head + FirstChunkOffset + 2 * TagBytes;
    writeLittleEndian(fields, uint64_t(shownBytes - 2 * TagBytes), 8);
    writeLittleEndian(fields + Ds64DataSizeOffset, uint64_t(samples.end - samples.offset), 8);
    std::memset(fields + Ds64DataSizeOffset + 8, 0, Rf64Ds64Bytes - Ds64DataSizeOffset - 8);
    samples.shownHead.assign(reinterpret_cast<const char*>(head), sizeof head);
    samples.replacedHead = FirstChunkOffset;
}

// The data size that libsndfile is shown. It reads a WAV's as it stands,
// where the view holds the samples (a placeholder past them is the bytes
// the view holds); but a placeholder short of them (sox's 0x7FFFF000 of a
// stream of three hours) as that many bytes. So an open length is shown as
// the bytes it holds, and as RF64 where they pass what the 32-bit size
// states (showAsRf64); libsndfile reads no RF64 of coded samples, nor a
// big-endian one, and those are refused. Coded samples are shown their
// whole blocks, in an even size: libsndfile adds the pad byte after an odd
// data size to the bytes it reads where the file ends them, and counts
// coded samples by these.
void showDataSize(BufferedFile& file, const ChunkWalk& walk, HeaderReading& samples, const Chunk& data, Header kind,
                  ByteOrder order)
{
    const bool coded = samples.blockBytes > 0;
    if (!samples.openLength && !(coded && data.size % 2 == 1))
        return;
    const uint64_t size = samples.openLength ? uint64_t(samples.end - samples.offset) : data.size;
    const uint64_t shown = coded ? size + size % 2 : size;
    if (shown <= OpenSize) {
        samples.shownFields.push_back({data.head + TagBytes, 4, shown, order});
        return;
    }
    if (coded || kind == Header::Rifx)
        throw HeaderError("its samples of an open length pass 4 GiB (" + countText(size, "byte") +
                          "), more than a " + (coded ? "WAV's" : "RIFX's") + " data size states, and libsndfile reads " +
                          (coded ? "no RF64 of coded samples" : "no big-endian RF64"));
    showAsRf64(file, walk, samples, data);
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
            samples.shownPads = padsLeftOut(walk, samples.chunks, samples.hiddenChunks, header);
            samples = waveSamples(file, *chunk, head, rf64, statedEnd, std::move(samples), reached);
            // The next chunk follows the samples the header states (an
            // RF64's in its ds64 chunk); an open length runs to the end.
            Chunk data = *chunk;
            walk.resize(data, uint64_t(samples.bytes));
            if (const auto pad = samplesPad(header, data.end(), walk.paddedEnd(data)))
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
            if (!rf64) // whose size is its ds64 chunk's
                showDataSize(file, walk, samples, *chunk, header, layout.order);
            samples.shownPads = padsLeftOut(walk, samples.chunks, samples.hiddenChunks,
                                            samples.shownHead.empty() ? header : Header::Rf64);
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
