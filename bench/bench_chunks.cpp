// Compressed chunks against zlib called directly: writing a chunk into a
// CMemoryWriteBuffer against compress2 into a flat buffer, and reading it
// back from a CMemoryReader against uncompress, for contents of 100 B,
// 1 KiB, 4 KiB, 64 KiB and 1 MiB. The content is preset-like: doubles of slowly changing
// parameter values mixed with short texts. At the end a table gives the
// chunk's time divided by zlib's for each case (1 means no overhead).

#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CompressedChunk.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

using tul::CBuffer;

const int ChunkId = tul::makeChunkId("aprs");

CBuffer<unsigned char> presetLikeContent(int size)
{
    CBuffer<unsigned char> content;
    content.realloc(size);
    static const char names[] = "delay-left delay-right feedback mix bypass ";
    for (int i = 0; i < size; i += 16) {
        const double value = std::sin(i * 0.001) * 100.0;
        unsigned char record[16];
        std::memcpy(record, &value, 8);
        std::memcpy(record + 8, names + (i / 16) % (sizeof names - 9), 8);
        std::memcpy(content.getData() + i, record, size_t(std::min(16, size - i)));
    }
    return content;
}

CBuffer<unsigned char> chunkOf(const CBuffer<unsigned char>& content)
{
    tul::CMemoryWriteBuffer buffer;
    // The read cases measure this chunk; without it there is nothing to run.
    if (tul::isError(buffer.writeCompressedData(content, ChunkId)))
        std::abort();
    CBuffer<unsigned char> chunk;
    buffer.assignToBuffer(chunk, false);
    return chunk;
}

void writeChunk(benchmark::State& state)
{
    const CBuffer<unsigned char> content = presetLikeContent(int(state.range(0)));
    for (auto _ : state) {
        tul::CMemoryWriteBuffer buffer;
        if (tul::isError(buffer.writeCompressedData(content, ChunkId)))
            state.SkipWithError("writeCompressedData failed");
        long long size = 0;
        if (tul::isError(buffer.getSize(size)))
            state.SkipWithError("getSize failed");
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void writeZlib(benchmark::State& state)
{
    const CBuffer<unsigned char> content = presetLikeContent(int(state.range(0)));
    std::vector<unsigned char> out(compressBound(uLong(content.getSize())));
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        if (compress2(out.data(), &length, content.getData(), uLong(content.getSize()), Z_DEFAULT_COMPRESSION) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void readChunk(benchmark::State& state)
{
    const CBuffer<unsigned char> chunk = chunkOf(presetLikeContent(int(state.range(0))));
    for (auto _ : state) {
        tul::CMemoryReader reader(chunk.getData(), chunk.getSize());
        CBuffer<unsigned char> data;
        if (tul::isError(reader.readCompressedData(data, ChunkId)))
            state.SkipWithError("readCompressedData failed");
        benchmark::DoNotOptimize(data.getData());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void readZlib(benchmark::State& state)
{
    const CBuffer<unsigned char> chunk = chunkOf(presetLikeContent(int(state.range(0))));
    std::vector<unsigned char> out(size_t(state.range(0)));
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        // The zlib stream starts after the 12-byte chunk header.
        if (uncompress(out.data(), &length, chunk.getData() + 12, uLong(chunk.getSize() - 12)) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

int main(int argc, char** argv)
{
    // Each size runs the chunk and zlib cases back to back, so that both meet
    // the same state of the heap that zlib's state comes from.
    for (int size : {100, 1 << 10, 4 << 10, 64 << 10, 1 << 20}) {
        for (auto* bench : {benchmark::RegisterBenchmark("Write/Chunk", writeChunk),
                            benchmark::RegisterBenchmark("Write/zlib", writeZlib),
                            benchmark::RegisterBenchmark("Read/Chunk", readChunk),
                            benchmark::RegisterBenchmark("Read/zlib", readZlib)})
            bench->Arg(size)->Unit(benchmark::kMicrosecond);
    }
    return runWithRatios(argc, argv, "Chunk", "zlib");
}
