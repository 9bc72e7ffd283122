// CMap against std::map on int keys: insertion of N random keys, lookup of
// every key in another random order, and removal of every key in random
// order, for N = 1,000 and 100,000. Both run in the same process; at the end
// a table gives CMap's time divided by std::map's for each case (below 1:
// CMap is faster). CString-keyed cases come with CString.

#include "Core/CMap.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

struct CMapOps {
    static constexpr const char* Name = "CMap";
    tul::CMap<int, int> map;
    void insert(int key) { map.insertNode(key)->value = key; }
    bool find(int key) const { return map.findNode(key) != map.end; }
    void erase(int key) { map.deleteKey(key); }
    void clear() { map.removeAll(); }
    int size() const { return map.getCount(); }
};

struct StdMapOps {
    static constexpr const char* Name = "std::map";
    std::map<int, int> map;
    void insert(int key) { map.try_emplace(key, key); }
    bool find(int key) const { return map.find(key) != map.end(); }
    void erase(int key) { map.erase(key); }
    void clear() { map.clear(); }
    int size() const { return static_cast<int>(map.size()); }
};

// N distinct random keys, in random order.
std::vector<int> randomKeys(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> spread(0, 1 << 30);
    std::vector<int> drawn;
    drawn.reserve(n);
    while (static_cast<int>(drawn.size()) < n) {
        while (static_cast<int>(drawn.size()) < n)
            drawn.push_back(spread(rng));
        std::sort(drawn.begin(), drawn.end());
        drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    }
    std::shuffle(drawn.begin(), drawn.end(), rng);
    return drawn;
}

// Every iteration works on a different order of the keys (shuffled while the
// timer is paused, or taken from a long random sequence), so that the branch
// predictor cannot learn one repeated sequence of comparisons.
template <typename Ops>
void insertKeys(benchmark::State& state)
{
    std::vector<int> keys = randomKeys(static_cast<int>(state.range(0)), 1);
    std::mt19937 rng(6);
    Ops ops;
    for (auto _ : state) {
        for (int key : keys)
            ops.insert(key);
        benchmark::DoNotOptimize(ops.size());
        state.PauseTiming();
        ops.clear();
        std::shuffle(keys.begin(), keys.end(), rng);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Ops>
void findKeys(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> keys = randomKeys(n, 2);
    // A random sequence of present keys far longer than one iteration.
    constexpr int ProbeCount = 1 << 21;
    std::vector<int> probes(ProbeCount);
    std::mt19937 rng(3);
    for (int& probe : probes)
        probe = keys[rng() % n];
    Ops ops;
    for (int key : keys)
        ops.insert(key);
    size_t cursor = 0;
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < n; ++i) {
            found += ops.find(probes[cursor]);
            cursor = (cursor + 1) & (ProbeCount - 1);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <typename Ops>
void eraseKeys(benchmark::State& state)
{
    const std::vector<int> keys = randomKeys(static_cast<int>(state.range(0)), 4);
    std::vector<int> order = keys;
    std::mt19937 rng(5);
    Ops ops;
    for (auto _ : state) {
        state.PauseTiming();
        for (int key : keys)
            ops.insert(key);
        std::shuffle(order.begin(), order.end(), rng);
        state.ResumeTiming();
        for (int key : order)
            ops.erase(key);
        benchmark::DoNotOptimize(ops.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Ops>
void registerCases()
{
    const std::string suffix = std::string("/") + Ops::Name;
    for (auto* bench : {benchmark::RegisterBenchmark(("Insert" + suffix).c_str(), insertKeys<Ops>),
                        benchmark::RegisterBenchmark(("Find" + suffix).c_str(), findKeys<Ops>),
                        benchmark::RegisterBenchmark(("Erase" + suffix).c_str(), eraseKeys<Ops>)})
        bench->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    registerCases<CMapOps>();
    registerCases<StdMapOps>();
    return runWithRatios(argc, argv, "CMap", "std::map");
}
