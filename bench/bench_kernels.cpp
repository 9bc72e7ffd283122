// The elementwise kernels against a plain for loop of the same formula, both
// called through the kernel signature on the same prepared schedule, for
// n = 64, 256, 512 and 4096; this file is built with the kernels' flags
// (-O2 -fno-math-errno). The table at the end gives the kernel's time
// divided by the loop's (below 1: the kernel is faster). The row
// "round(add2)" times a whole schedule round at n = 64 (allocSchedule, three
// setScheduleArg, executeSchedule of add2) against the plain add2 loop.

#include "Audio/Kernels/CDCDAWContext.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tul::CDCDAWFunction;
using tul::CDCDAWSchedule;

// A plain loop, one sample at a time, in the kernel's formula; value is an
// expression of out, in1 to in4, c and i.
#define PLAIN_LOOP(name, value)                                                                                    \
    [[gnu::noinline]] void plain_##name(const CDCDAWSchedule& s)                                                 \
    {                                                                                                              \
        double* out = s.samples(0);                                                                                \
        [[maybe_unused]] const double* in1 = s.samples(1);                                                         \
        [[maybe_unused]] const double* in2 = s.samples(2);                                                         \
        [[maybe_unused]] const double* in3 = s.samples(3);                                                         \
        [[maybe_unused]] const double* in4 = s.samples(4);                                                         \
        [[maybe_unused]] const double c = s.scalar;                                                                \
        for (int i = 0; i < s.length; ++i)                                                                         \
            out[i] = value;                                                                                        \
    }

// The same, for a kernel that reads one value of argument 1 (or two of
// argument 3) once, before the loop.
#define PLAIN_LOOP_FIRST(name, argument, value)                                                                    \
    [[gnu::noinline]] void plain_##name(const CDCDAWSchedule& s)                                                 \
    {                                                                                                              \
        if (s.length < 1)                                                                                          \
            return;                                                                                                \
        double* out = s.samples(0);                                                                                \
        [[maybe_unused]] const double* in1 = s.samples(1);                                                         \
        [[maybe_unused]] const double* in2 = s.samples(2);                                                         \
        const double first = s.samples(argument)[0];                                                               \
        [[maybe_unused]] const double second = argument == 3 ? s.samples(argument)[1] : 0.0;                       \
        for (int i = 0; i < s.length; ++i)                                                                         \
            out[i] = value;                                                                                        \
    }

inline double maxOf(double a, double b) { return a > b ? a : b; }
inline double minOf(double a, double b) { return a < b ? a : b; }

PLAIN_LOOP(copy, in1[i])
PLAIN_LOOP(addc, in1[i] + c)
PLAIN_LOOP_FIRST(addcid, 1, out[i] + first)
PLAIN_LOOP(add2, in1[i] + in2[i])
PLAIN_LOOP(add2i, out[i] + in1[i])
PLAIN_LOOP(add3, (in1[i] + in2[i]) + in3[i])
PLAIN_LOOP(add4, ((in1[i] + in2[i]) + in3[i]) + in4[i])
PLAIN_LOOP(sub2, in1[i] - in2[i])
PLAIN_LOOP(max2, maxOf(in1[i], in2[i]))
PLAIN_LOOP(max2i, in1[i] > out[i] ? in1[i] : out[i])
PLAIN_LOOP(max3, maxOf(maxOf(in1[i], in2[i]), in3[i]))
PLAIN_LOOP(max4, maxOf(maxOf(in1[i], in2[i]), maxOf(in3[i], in4[i])))
PLAIN_LOOP(min2, minOf(in1[i], in2[i]))
PLAIN_LOOP(min3, minOf(minOf(in1[i], in2[i]), in3[i]))
PLAIN_LOOP(min4, minOf(minOf(in1[i], in2[i]), minOf(in3[i], in4[i])))
PLAIN_LOOP(mix, (in1[i] - in2[i]) * c + in2[i])
PLAIN_LOOP_FIRST(mix2, 3, in1[i] * first + in2[i] * second)
PLAIN_LOOP(mixb, (in1[i] - in2[i]) * in3[i] + in2[i])
PLAIN_LOOP(mixbc, ((in1[i] - in2[i]) * in3[i] + in2[i]) * c)
PLAIN_LOOP(add2mul, (in1[i] + in2[i]) * c)
PLAIN_LOOP(add3mul, ((in1[i] + in2[i]) + in3[i]) * c)
PLAIN_LOOP(mulc, in1[i] * c)
PLAIN_LOOP(mulci, out[i] * c)
PLAIN_LOOP(mul2, in1[i] * in2[i])
PLAIN_LOOP(mul2i, out[i] * in1[i])
PLAIN_LOOP(mul2addi, out[i] + in1[i] * in2[i])
PLAIN_LOOP(div2, in1[i] / in2[i])
PLAIN_LOOP(abs, std::fabs(in1[i]))
PLAIN_LOOP(sqrt, std::sqrt(in1[i]))
PLAIN_LOOP(fill0, 0.0)
PLAIN_LOOP(fillc, c)
PLAIN_LOOP_FIRST(filld, 1, first)

struct CKernelPair {
    const char* name;
    CDCDAWFunction kernel;
    CDCDAWFunction plain;
    int inputCount;
};

#define PAIR(name, inputs) {#name, tul::DCDAW_##name, plain_##name, inputs}

const CKernelPair Pairs[] = {
    PAIR(copy, 1),    PAIR(addc, 1),    PAIR(addcid, 1),  PAIR(add2, 2),     PAIR(add2i, 1),    PAIR(add3, 3),
    PAIR(add4, 4),    PAIR(sub2, 2),    PAIR(max2, 2),    PAIR(max2i, 1),    PAIR(max3, 3),     PAIR(max4, 4),
    PAIR(min2, 2),    PAIR(min3, 3),    PAIR(min4, 4),    PAIR(mix, 2),      PAIR(mix2, 3),     PAIR(mixb, 3),
    PAIR(mixbc, 3),   PAIR(add2mul, 2), PAIR(add3mul, 3), PAIR(mulc, 1),     PAIR(mulci, 0),    PAIR(mul2, 2),
    PAIR(mul2i, 1),   PAIR(mul2addi, 2), PAIR(div2, 2),   PAIR(abs, 1),      PAIR(sqrt, 1),     PAIR(fill0, 0),
    PAIR(fillc, 0),   PAIR(filld, 1),
};

// Output and inputs of n samples in [0.5, 1.5], scalar 1: repeated in-place
// products and sums stay far from overflow and denormals. Each variant
// gets its own copy of the same data.
struct CPreparedCall {
    CPreparedCall(int n, int inputCount)
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> spread(0.5, 1.5);
        for (int k = 0; k <= 4; ++k) {
            buffers[k].resize(static_cast<size_t>(n));
            for (double& value : buffers[k])
                value = k <= inputCount ? spread(rng) : 0.0;
        }
        std::memset(&schedule, 0, sizeof schedule);
        schedule.length = n;
        schedule.scalar = 1.0;
        for (int k = 0; k <= 4; ++k)
            schedule.data[k] = buffers[k].data();
    }
    std::vector<double> buffers[5];
    CDCDAWSchedule schedule;
};

void runCall(benchmark::State& state, CDCDAWFunction function, int inputCount)
{
    CPreparedCall call(static_cast<int>(state.range(0)), inputCount);
    // A product that could drift: keep its factor at 1.
    if (function == tul::DCDAW_mul2i || function == plain_mul2i)
        std::fill(call.buffers[1].begin(), call.buffers[1].end(), 1.0);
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

void registerBenchmarks()
{
    for (const CKernelPair& pair : Pairs) {
        for (auto [variant, function] : {std::pair{"kernel", pair.kernel}, std::pair{"plain", pair.plain}}) {
            const std::string name = std::string(pair.name) + "/" + variant;
            benchmark::RegisterBenchmark(name.c_str(), runCall, function, pair.inputCount)
                ->Arg(64)
                ->Arg(256)
                ->Arg(512)
                ->Arg(4096);
        }
    }
    benchmark::RegisterBenchmark("round(add2)/kernel", runScheduleRound)->Arg(64);
    benchmark::RegisterBenchmark("round(add2)/plain", runCall, plain_add2, 2)->Arg(64);
}

} // namespace

int main(int argc, char** argv)
{
    registerBenchmarks();
    return runWithRatios(argc, argv, "kernel", "plain");
}
