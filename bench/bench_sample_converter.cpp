// The host's conversion of the plug-in's floats to 24-bit integers
// (SampleConverter), on one batch of the render (8192 stereo frames), against
// a memcpy of the same bytes (the least any conversion of them costs) and a
// plain loop that rounds to nearest and clips, with no dither and no checks.
// WholeSteps: whole 24-bit steps, as a plug-in that passes the input through
// gives back; they convert in packed operations. Fractions: values between
// steps, each dithered and rounded one at a time.

#include "Writing/SampleConverter.h"

#include "RandomSignal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using tul::host::SampleConverter;
using tul::host::SampleFormat;

constexpr int Channels = 2;
constexpr int Frames = 8192;
constexpr int Samples = Frames * Channels;
constexpr double FullScale = 8388608; // 2^23 steps of 24 bits

// Half-scale noise, as bench/host_render.sh renders.
std::vector<float> signal(bool wholeSteps)
{
    const std::vector<double> spread = randomSamples(Samples, 1);
    std::vector<float> samples(spread.size());
    for (size_t i = 0; i < spread.size(); ++i) {
        const double scaled = spread[i] * 0.5 * FullScale;
        samples[i] = static_cast<float>((wholeSteps ? std::round(scaled) : scaled) / FullScale);
    }
    return samples;
}

// Times `convert` turning the signal's batch into integers.
template <class Convert>
void runOnBatch(benchmark::State& state, bool wholeSteps, Convert convert)
{
    const std::vector<float> samples = signal(wholeSteps);
    std::vector<int32_t> integers(samples.size());
    for (auto _ : state) {
        convert(samples.data(), integers.data());
        benchmark::DoNotOptimize(integers.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Samples);
}

void runConverter(benchmark::State& state, bool wholeSteps)
{
    SampleConverter converter(SampleFormat::Pcm24, Channels, true);
    runOnBatch(state, wholeSteps,
               [&](const float* samples, int32_t* integers) { converter.convert(samples, Frames, integers); });
}

void runCopy(benchmark::State& state, bool wholeSteps)
{
    runOnBatch(state, wholeSteps, [](const float* samples, int32_t* integers) {
        std::memcpy(integers, samples, Samples * sizeof(float));
    });
}

void runRounding(benchmark::State& state, bool wholeSteps)
{
    runOnBatch(state, wholeSteps, [](const float* samples, int32_t* integers) {
        for (int i = 0; i < Samples; ++i) {
            const double scaled = std::clamp(double(samples[i]) * FullScale, -FullScale, FullScale - 1);
            integers[i] = static_cast<int32_t>(std::lround(scaled)) * 256;
        }
    });
}

BENCHMARK_CAPTURE(runConverter, WholeSteps, true)->Name("WholeSteps/Converter");
BENCHMARK_CAPTURE(runCopy, WholeSteps, true)->Name("WholeSteps/Copy");
BENCHMARK_CAPTURE(runRounding, WholeSteps, true)->Name("WholeSteps/Rounding");
BENCHMARK_CAPTURE(runConverter, Fractions, false)->Name("Fractions/Converter");
BENCHMARK_CAPTURE(runCopy, Fractions, false)->Name("Fractions/Copy");
BENCHMARK_CAPTURE(runRounding, Fractions, false)->Name("Fractions/Rounding");

} // namespace

int main(int argc, char** argv) { return runWithRatios(argc, argv, "Converter", {"Copy", "Rounding"}); }
