// The elementwise kernels against plain for loops of the same formulas, all
// called through the kernel signature on the same prepared schedule, for
// n = 64, 256, 512 and 4096. The loops are built twice in their own
// translation unit (plain_kernel_loops.cpp): "plain-O2" with the kernels'
// flags (-O2 -fno-math-errno), where g++ leaves them scalar, and "plain-O3",
// where it vectorises them. The tables at the end give the kernel's time
// divided by each loop's (below 1: the kernel is faster; goal against the
// vectorised loops: at most 1.0). The row "round(add2)" times a whole
// schedule round at n = 64 (allocSchedule, three setScheduleArg,
// executeSchedule of add2) against the plain add2 loops.

#include "Audio/Kernels/CDCDAWContext.h"

#include "PlainKernelLoops.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tul::CDCDAWFunction;
using tul::CDCDAWSchedule;

struct CKernelPair {
    const char* name;
    CDCDAWFunction kernel;
    int inputCount;
};

#define PAIR(name, inputs) {#name, tul::DCDAW_##name, inputs}

const CKernelPair Pairs[] = {
    PAIR(copy, 1),    PAIR(addc, 1),    PAIR(addcid, 1),  PAIR(add2, 2),     PAIR(add2i, 1),    PAIR(add3, 3),
    PAIR(add4, 4),    PAIR(sub2, 2),    PAIR(max2, 2),    PAIR(max2i, 1),    PAIR(max3, 3),     PAIR(max4, 4),
    PAIR(min2, 2),    PAIR(min3, 3),    PAIR(min4, 4),    PAIR(mix, 2),      PAIR(mix2, 3),     PAIR(mixb, 3),
    PAIR(mixbc, 3),   PAIR(add2mul, 2), PAIR(add3mul, 3), PAIR(mulc, 1),     PAIR(mulci, 0),    PAIR(mul2, 2),
    PAIR(mul2i, 1),   PAIR(mul2addi, 2), PAIR(div2, 2),   PAIR(abs, 1),      PAIR(sqrt, 1),     PAIR(fill0, 0),
    PAIR(fillc, 0),   PAIR(filld, 1),
};

// The reference builds, by variant name.
struct CLoopBuild {
    const char* variant;
    const CPlainLoop* loops;
    int count;
};

const CLoopBuild LoopBuilds[] = {
    {"plain-O2", ScalarLoops::Loops, ScalarLoops::LoopCount},
    {"plain-O3", VectorisedLoops::Loops, VectorisedLoops::LoopCount},
};

// Output and inputs of n samples in [0.5, 1.5], scalar 1: repeated in-place
// products and sums stay far from overflow and denormals. Each variant
// gets its own copy of the same data, laid out the same way: the five
// buffers in one 64-byte aligned block, each starting three cache lines
// after the previous one ends. Separate allocations would put the buffers
// at distances that differ from variant to variant, and loads whose
// addresses match an earlier store's in their low 12 bits wait for it: the
// ratio would then measure the heap's placement.
struct CPreparedCall {
    static constexpr size_t LineBytes = 64;
    static constexpr size_t GapBytes = 3 * LineBytes;

    CPreparedCall(int n, int inputCount)
    {
        const size_t bufferBytes = (static_cast<size_t>(n) * sizeof(double) + LineBytes - 1) / LineBytes * LineBytes;
        const size_t stride = bufferBytes + GapBytes;
        block.reset(static_cast<double*>(std::aligned_alloc(LineBytes, stride * 5)));
        if (!block)
            std::abort();
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> spread(0.5, 1.5);
        std::memset(&schedule, 0, sizeof schedule);
        schedule.length = n;
        schedule.scalar = 1.0;
        for (int k = 0; k <= 4; ++k) {
            double* buffer = block.get() + k * stride / sizeof(double);
            for (int i = 0; i < n; ++i)
                buffer[i] = k <= inputCount ? spread(rng) : 0.0;
            schedule.data[k] = buffer;
        }
    }
    struct CFree {
        void operator()(double* memory) const { std::free(memory); }
    };
    std::unique_ptr<double, CFree> block;
    CDCDAWSchedule schedule;
};

void runCall(benchmark::State& state, CDCDAWFunction function, const CKernelPair* pair)
{
    CPreparedCall call(static_cast<int>(state.range(0)), pair->inputCount);
    // A product that could drift: keep its factor at 1.
    if (std::strcmp(pair->name, "mul2i") == 0)
        std::fill(call.schedule.samples(1), call.schedule.samples(1) + state.range(0), 1.0);
    for (auto _ : state) {
        function(call.schedule);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// allocSchedule, the three arguments and executeSchedule of add2 on blocks
// of the context.
void runScheduleRound(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto context = std::make_unique<tul::CDCDAWContext>();
    tul::CDCDAWHandle blocks[3];
    for (tul::CDCDAWHandle& block : blocks) {
        block = context->acquireBlock(n * 8);
        double* samples = reinterpret_cast<double*>(context->getBlockData(block));
        for (int i = 0; i < n; ++i)
            samples[i] = 1.0 + i * 0.001;
    }
    for (auto _ : state) {
        CDCDAWSchedule* schedule = context->allocSchedule(context->kernelAdd2, n);
        context->setScheduleArg(schedule, 0, blocks[0]);
        context->setScheduleArg(schedule, 1, blocks[1]);
        context->setScheduleArg(schedule, 2, blocks[2]);
        context->executeSchedule(schedule);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

const CKernelPair& pairOf(const char* name)
{
    for (const CKernelPair& pair : Pairs)
        if (std::strcmp(pair.name, name) == 0)
            return pair;
    std::abort();
}

void registerBenchmarks()
{
    for (const CKernelPair& pair : Pairs) {
        std::vector<std::pair<std::string, CDCDAWFunction>> variants = {{"kernel", pair.kernel}};
        for (const CLoopBuild& build : LoopBuilds)
            variants.emplace_back(build.variant, findPlainLoop(build.loops, build.count, pair.name));
        for (const auto& [variant, function] : variants)
            benchmark::RegisterBenchmark((std::string(pair.name) + "/" + variant).c_str(), runCall, function, &pair)
                ->Arg(64)
                ->Arg(256)
                ->Arg(512)
                ->Arg(4096);
    }
    benchmark::RegisterBenchmark("round(add2)/kernel", runScheduleRound)->Arg(64);
    for (const CLoopBuild& build : LoopBuilds)
        benchmark::RegisterBenchmark((std::string("round(add2)/") + build.variant).c_str(), runCall,
                                     findPlainLoop(build.loops, build.count, "add2"), &pairOf("add2"))
            ->Arg(64);
}

} // namespace

int main(int argc, char** argv)
{
    registerBenchmarks();
    return runWithRatios(argc, argv, "kernel", std::vector<std::string>{"plain-O2", "plain-O3"});
}
