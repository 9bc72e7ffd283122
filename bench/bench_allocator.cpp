// The block pool against glibc malloc: allocate and release runs of blocks
// of mixed small sizes, the pattern of strings, map nodes and arrays.

#include "Core/CMemoryBlockPoolAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int Batch = 256;

size_t sizeAt(int i) { return 16 + (i * 53) % 480; }

template <typename Alloc, typename Free>
void churn(benchmark::State& state, Alloc alloc, Free release)
{
    std::vector<void*> blocks(Batch);
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i)
            blocks[i] = alloc(sizeAt(i));
        benchmark::DoNotOptimize(blocks.data());
        for (int i = Batch - 1; i >= 0; --i)
            release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

void BM_PoolAllocFree(benchmark::State& state) { churn(state, tul::allocmem, tul::freemem); }
void BM_MallocFree(benchmark::State& state) { churn(state, std::malloc, std::free); }

void BM_PoolRealloc(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = nullptr;
        for (size_t n = 8; n < 4000; n = n * 2 + 1)
            p = tul::reallocmem(p, n);
        tul::freemem(p);
    }
}

void BM_SystemRealloc(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = nullptr;
        for (size_t n = 8; n < 4000; n = n * 2 + 1)
            p = std::realloc(p, n);
        std::free(p);
    }
}

} // namespace

BENCHMARK(BM_PoolAllocFree);
BENCHMARK(BM_MallocFree);
BENCHMARK(BM_PoolRealloc);
BENCHMARK(BM_SystemRealloc);
BENCHMARK_MAIN();
