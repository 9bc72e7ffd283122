// The block pool against glibc malloc on one mixed workload: each thread
// keeps a window of live blocks of small mixed sizes (strings, map nodes,
// tree objects) and replaces them in a scattered order. Run with 1 and 8
// threads; the pool's figure divided by malloc's is the ratio that counts.

#include "Core/CMemoryBlockPoolAllocator.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int Window = 512;
constexpr int StepsPerIteration = 1024;

struct Pool {
    static void* alloc(size_t n) { return tul::allocmem(n); }
    static void release(void* p) { tul::freemem(p); }
};

struct Malloc {
    static void* alloc(size_t n) { return std::malloc(n); }
    static void release(void* p) { std::free(p); }
};

template <typename Allocator>
void mixedSmallBlocks(benchmark::State& state)
{
    std::vector<void*> live(Window, nullptr);
    uint32_t random = 0x9E3779B9u ^ uint32_t(state.thread_index());
    for (auto _ : state) {
        for (int step = 0; step < StepsPerIteration; ++step) {
            random = random * 1664525u + 1013904223u;
            const int slot = int(random >> 23) % Window;
            const size_t size = 8 + (random >> 8) % 248; // 8 to 255 bytes
            Allocator::release(live[slot]);
            live[slot] = Allocator::alloc(size);
            std::memset(live[slot], 1, 8);
        }
        benchmark::ClobberMemory();
    }
    for (void* p : live)
        Allocator::release(p);
    state.SetItemsProcessed(state.iterations() * StepsPerIteration);
}

void BM_PoolMixedSmall(benchmark::State& state) { mixedSmallBlocks<Pool>(state); }
void BM_MallocMixedSmall(benchmark::State& state) { mixedSmallBlocks<Malloc>(state); }

template <typename Allocator>
void growByRealloc(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = nullptr;
        for (size_t n = 8; n < 4000; n = n * 2 + 1) {
            if constexpr (std::is_same_v<Allocator, Pool>)
                p = tul::reallocmem(p, n);
            else
                p = std::realloc(p, n);
        }
        Allocator::release(p);
    }
}

void BM_PoolRealloc(benchmark::State& state) { growByRealloc<Pool>(state); }
void BM_MallocRealloc(benchmark::State& state) { growByRealloc<Malloc>(state); }

} // namespace

BENCHMARK(BM_PoolMixedSmall)->Name("MixedSmall/pool")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MallocMixedSmall)->Name("MixedSmall/malloc")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PoolRealloc)->Name("GrowByRealloc/pool");
BENCHMARK(BM_MallocRealloc)->Name("GrowByRealloc/malloc");

int main(int argc, char** argv) { return runWithRatios(argc, argv, "pool", "malloc"); }
