// The delay line (CModUtilDelay: a ring of context blocks, every sample
// moved by a kernel) against a plain ring buffer of doubles moved with
// memcpy, both delaying 8 channels by 10000 samples in calls of 512 samples,
// out of place. The table at the end gives the line's time divided by the
// plain ring's (goal: at most 2).

#include "Audio/Kernels/CModUtilDelay.h"

#include "RandomSignal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int Channels = 8;
constexpr int Delay = 10000;
constexpr int CallLength = 512;

void runLine(benchmark::State& state)
{
    auto context = std::make_unique<tul::CDCDAWContext>();
    std::vector<std::unique_ptr<tul::CModUtilDelay>> lines;
    std::vector<tul::CDCDAWHandle> inputs, outputs;
    const std::vector<double> signal = randomSamples(CallLength, 1);
    for (int channel = 0; channel < Channels; ++channel) {
        lines.push_back(std::make_unique<tul::CModUtilDelay>());
        lines.back()->init(context.get(), 1024, 512, 0.0, true);
        lines.back()->setDelay(Delay);
        inputs.push_back(context->acquireBlock(CallLength * 8));
        outputs.push_back(context->acquireBlock(CallLength * 8));
        std::memcpy(context->getBlockData(inputs.back()), signal.data(), CallLength * sizeof(double));
    }
    for (auto _ : state) {
        for (int channel = 0; channel < Channels; ++channel)
            lines[size_t(channel)]->process(inputs[size_t(channel)], outputs[size_t(channel)], CallLength);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Channels * CallLength);
    lines.clear();
    for (int channel = 0; channel < Channels; ++channel) {
        context->releaseBlock(inputs[size_t(channel)]);
        context->releaseBlock(outputs[size_t(channel)]);
    }
}

// A ring of exactly Delay samples: write the call in, read the call out,
// each in at most two memcpy pieces around the wrap.
struct CPlainRing {
    std::vector<double> samples = std::vector<double>(Delay + CallLength, 0.0);
    size_t position = 0;

    void process(const double* input, double* output, size_t count)
    {
        const size_t size = samples.size();
        auto copyIn = [&](size_t at, const double* from, size_t n) {
            const size_t first = std::min(n, size - at);
            std::memcpy(&samples[at], from, first * sizeof(double));
            std::memcpy(samples.data(), from + first, (n - first) * sizeof(double));
        };
        auto copyOut = [&](size_t at, double* to, size_t n) {
            const size_t first = std::min(n, size - at);
            std::memcpy(to, &samples[at], first * sizeof(double));
            std::memcpy(to + first, samples.data(), (n - first) * sizeof(double));
        };
        copyIn(position, input, count);
        copyOut((position + size - Delay) % size, output, count);
        position = (position + count) % size;
    }
};

void runPlain(benchmark::State& state)
{
    std::vector<CPlainRing> rings(Channels);
    const std::vector<double> signal = randomSamples(CallLength, 1);
    std::vector<std::vector<double>> inputs(Channels, signal), outputs(Channels, std::vector<double>(CallLength));
    for (auto _ : state) {
        for (int channel = 0; channel < Channels; ++channel)
            rings[size_t(channel)].process(inputs[size_t(channel)].data(), outputs[size_t(channel)].data(),
                                           CallLength);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Channels * CallLength);
}

} // namespace

BENCHMARK(runLine)->Name("delay10000x8/line");
BENCHMARK(runPlain)->Name("delay10000x8/plain");

int main(int argc, char** argv) { return runWithRatios(argc, argv, "line", "plain"); }
