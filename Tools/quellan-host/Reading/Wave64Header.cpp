/*
 * Gathers a Wave64 file's format and fact count chunk by chunk until the data chunk, then turns
 * them into a HeaderReading that says where the samples lie. The same walk goes on past the
 * samples, so later chunks are hidden too and a late fact count can still reach the reading. Each
 * path returns a reading or throws; none returns an empty optional.
 */
#include "Reading/Wave64Header.h"

#include "Reading/ChunkWalk.h"
#include "Reading/HeaderSteps.h"
#include "Reading/ShownChunks.h"
#include "Reading/WaveHead.h"

#include <cstdint>
#include <vector>

namespace tul::host {

namespace {

const unsigned char Wave64Format[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char Wave64Data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char Wave64Fact[16] = {'f', 'a', 'c', 't', 0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// Wave64's open size: a data chunk's size (counting its head) that no file
// holds, past INT64_MAX, or ffmpeg's 2^63 - 1, what it writes to a pipe.
bool isOpenWave64Size(const Chunk& data) { return data.size >= uint64_t(INT64_MAX) - Wave64ChunkHeadBytes; }

} // namespace

std::optional<HeaderReading> findWave64Samples(BufferedFile& file, const SamplesReached& reached)
{
    ChunkWalk walk(file, Wave64Chunks);
    WaveHead head;
    std::vector<Chunk> others; // before the samples
    while (const std::optional<Chunk> chunk = walk.next()) {
        if (chunk->is(Wave64Data)) {
            // A block align is set only by readFormat, so its absence means no fmt chunk has come
            // yet.
            if (!head.blockAlign)
                throw HeaderError("its data chunk comes before its fmt chunk");
            // Chunks met earlier wait in `others` because the list that hides them belongs to this
            // reading, made only here.
            HeaderReading samples = headBefore(Header::Wave64, chunk->body, head);
            for (const Chunk& other : others)
                hideChunk(walk, other, samples.hiddenChunks);
            samples = settleSamples(file, std::move(samples), chunk->size, isOpenWave64Size(*chunk), true, reached);
            Chunk data = *chunk;
            // The walk goes on from the settled length, since an open size would lead it past the
            // file.
            walk.resize(data, uint64_t(samples.bytes));
            endWithForm(file, walk, formEnd(file, Wave64Chunks), samples, [&](const Chunk& after, bool whole,
                                                                               bool stated) {
                if (whole)
                    hideChunk(walk, after, samples.hiddenChunks);
                // A count read before the samples stands: takeFactAfter fills only an empty one.
                if (whole && stated && after.is(Wave64Fact))
                    takeFactAfter(readFact(file, after, 8, ByteOrder::Little), head);
            });
            // Comes after the walk because it copies the fact count; coded samples of 1000 bytes
            // in 256-byte blocks end at 768.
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

} // namespace tul::host
