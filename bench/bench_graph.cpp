// One 512-frame render call of the product's main graph with 8 channels, as
// the wrapper makes it (the tests' host binding: input into the main
// process, the composite with its node, the stacked delay chain and the
// bypass, the output process drained in pull mode), on the product's modules: the delay
// module delays by 10000 - amount on its delay line, the bypass's input
// delayers delay the dry input by 10000.
// The reference does the same work with plain ring buffers of doubles:
// every channel written into a ring, the wet signal read 10000 - amount
// back, the dry one 10000 back, the bypass's choice copied out. The table
// gives the graph's time divided by the reference's (goal: at most 2); the
// line after it the graph's render time as a share of the 11.6 ms that 512
// frames last at 44.1 kHz.

#include "../Tests/Audio/WrapperTestSupport.h"
#include "../Tests/Startup/StartupTestSupport.h"

#include "RandomSignal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tul;

constexpr int Channels = 8;
constexpr int Frames = 512;
constexpr int Latency = 10000;
constexpr int Amount = 3000;

// The harness primed, the amount set, the delay lines filled; render()
// makes one call.
struct CPrimedGraph {
    CPrimedGraph() : signal(randomSamples(Frames, 1)), outputs(Channels, std::vector<double>(Frames))
    {
        harness.configure(Channels, Channels);
        harness.set("plugin.modMain.modQuellan.sample-delay", Amount);
        in.assign(Channels, signal.data());
        for (auto& output : outputs)
            out.push_back(output.data());
        for (int i = 0; i < 2 * Latency / Frames + 4; ++i)
            render();
    }
    void render() { harness.render(in.data(), out.data(), Frames); }

    test::CTestHost harness;
    std::vector<double> signal;
    std::vector<std::vector<double>> outputs;
    std::vector<const double*> in;
    std::vector<double*> out;
};

void runGraph(benchmark::State& state)
{
    CPrimedGraph graph;
    for (auto _ : state) {
        graph.render();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Channels * Frames);
}

// One channel: a ring of doubles, written once, read at two taps.
struct CPlainChannel {
    static constexpr size_t Size = 16384; // more than the longest delay plus a call
    std::vector<double> samples = std::vector<double>(Size);
    size_t position = 0;

    void read(size_t delay, double* to) const
    {
        const size_t at = (position + Size - delay) % Size;
        const size_t first = std::min<size_t>(Frames, Size - at);
        std::memcpy(to, &samples[at], first * sizeof(double));
        std::memcpy(to + first, samples.data(), (Frames - first) * sizeof(double));
    }
    void process(const double* input, double* output, bool dry)
    {
        const size_t first = std::min<size_t>(Frames, Size - position);
        std::memcpy(&samples[position], input, first * sizeof(double));
        std::memcpy(samples.data(), input + first, (Frames - first) * sizeof(double));
        position = (position + Frames) % Size;
        // Both taps are read, as the graph computes both paths.
        double wet[Frames];
        double late[Frames];
        read(Frames + Latency - Amount, wet);
        read(Frames + Latency, late);
        std::memcpy(output, dry ? late : wet, Frames * sizeof(double));
    }
};

void runPlain(benchmark::State& state)
{
    std::vector<CPlainChannel> channels(Channels);
    const std::vector<double> signal = randomSamples(Frames, 1);
    std::vector<std::vector<double>> outputs(Channels, std::vector<double>(Frames));
    for (auto _ : state) {
        for (int c = 0; c < Channels; ++c)
            channels[size_t(c)].process(signal.data(), outputs[size_t(c)].data(), false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Channels * Frames);
}

// The graph's render time, as a share of the call's duration in real time.
void printShare()
{
    CPrimedGraph graph;
    constexpr int Calls = 2000;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < Calls; ++i)
        graph.render();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / Calls;
    const double callLength = double(Frames) / 44100.0;
    std::printf("\nrender of %d frames x %d channels: %.2f us, %.3f%% of the %.1f ms the frames last\n", Frames,
                Channels, seconds * 1e6, 100.0 * seconds / callLength, callLength * 1e3);
}

} // namespace

BENCHMARK(runGraph)->Name("render512x8/graph");
BENCHMARK(runPlain)->Name("render512x8/plain");

int main(int argc, char** argv)
{
    // The audio tests' start-up, which the host binding's headers declare
    // (its table is embedded under their name by bench/CMakeLists.txt).
    test::CStartupEnvironment startup(
        {.resources = AudioTestResources, .contribute = &test::contributeAudioTestClasses});
    startup.SetUp();
    const int result = runWithRatios(argc, argv, "graph", "plain");
    printShare();
    startup.TearDown();
    return result;
}
