// Render calls of the product's main graph, the delay path as the wrapper
// drives it: the host's input into the main process, the composite with its
// node, the stacked delay chain and the bypass, the output process drained
// in pull mode, on the product's modules (the delay module delays by
// 10000 - amount on its delay line, the bypass's input delayers delay the
// dry input by 10000). For 1, 2, 4 and 8 channels at 64-, 512- and
// 4096-frame calls, steady (a fixed amount) and gliding (a new amount at
// every call, so that the delay line glides from one tap to the next).
//
// The reference does the same work with plain ring buffers of doubles:
// every channel written into a ring, the wet signal read 10000 - amount
// back, the dry one 10000 back, the bypass's choice (the wet one) copied
// out; gliding, the wet signal crossfades between the two taps along the
// same half cosine over the same 441 samples (0.01 s at 44.1 kHz), a change
// during a glide waiting for its end as in the delay line.
//
// The tables give the graph's time divided by the reference's (goal: at
// most 2 for 512 frames x 8 channels). A ratio says little of a 64-frame
// call, whose few microseconds are mostly the fixed steps that the design
// asks for (hand-over, process steps, ports), so the delay path is judged
// by absolute budgets instead: each case's fixed cost per call and its cost
// per sample, set against the plain ring's (goals: a fixed cost of at most
// 2 us per call, a slope of at most 1.5 times the ring's). After them, the
// heap allocations per steady-state call (operator new and block-pool
// requests, 0 expected) and the 512 x 8 call's time as a share of the
// 11.6 ms that 512 frames last at 44.1 kHz.
//
// The instance is the tests' host binding, configured and primed; the
// render call itself is the bench's own (below), on the wrapper's render
// pieces with the copies in and out done by memcpy, so that the figures are
// the graph's.

#include "../Tests/Audio/AudioTestEnvironment.h"
#include "../Tests/Audio/WrapperTestSupport.h"
#include "../Tests/Startup/StartupTestSupport.h"

#include "RandomSignal.h"
#include "CountingNew.h"
#include "RatioReporter.h"

#include "Core/CMemoryBlockPoolAllocator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tul;

constexpr int Latency = 10000;
constexpr int Amount = 3000;
constexpr double SampleRate = 44100.0;
constexpr int GlideLength = 441; // the delay module's 0.01 s at 44.1 kHz
constexpr char AmountParam[] = "plugin.modMain.modQuellan.sample-delay";

// The amount of the glide case's call n: a new one every call, never back
// to the one just glided to within a glide's span of calls.
int glideAmount(long call) { return Amount + int(call % 1000); }

// The harness's instance, primed, with the amount set and the delay lines
// filled; render() makes one call the way the wrapper makes it.
class CPrimedGraph {
public:
    CPrimedGraph(int channels, int frames)
        : channelCount(channels), frames(frames), signal(randomSamples(frames, 1)),
          outputs(size_t(channels), std::vector<double>(size_t(frames)))
    {
        harness.configure(channels, channels);
        harness.set(AmountParam, Amount);
        for (auto& output : outputs)
            out.push_back(output.data());
        for (int i = 0; i < 2 * Latency / frames + 4; ++i)
            render();
        checkOutput();
    }

    // Not inlined, so that a profiler can count its calls and cost apart
    // from the set-up.
    [[gnu::noinline]] void render()
    {
        harness.getParamCollector()->distributeEvents(harness.getEnv()->runningTime);
        CDCDAWContext& context = *harness.getDCDAWContext();
        for (int i = 0; i < channelCount; ++i) {
            const CDCDAWHandle block = context.acquireBlock(frames * 8);
            std::memcpy(context.getBlockData(block), signal.data(), size_t(frames) * sizeof(double));
            harness.feedInput(i, block, frames);
        }
        harness.runMainProcess();
        drain();
        harness.advanceRunningTime(frames);
    }

    void setAmount(int amount) { harness.set(AmountParam, amount); }

private:
    // The same input block every call: once the lines are full, the output
    // is that block turned by the delay, 10000 - amount. A bench of a graph
    // that computes something else would measure nothing.
    void checkOutput() const
    {
        const int delay = (Latency - Amount) % frames;
        for (const auto& output : outputs)
            for (int k = 0; k < frames; ++k)
                if (output[size_t(k)] != signal[size_t((k - delay + frames) % frames)]) {
                    std::fprintf(stderr, "graph output differs from the delayed input at sample %d\n", k);
                    std::abort();
                }
    }

    // The output process stepped in pull mode while its inputs reach, each
    // step's channels copied out.
    void drain()
    {
        const CDCDAWContext& context = *harness.getDCDAWContext();
        int written = 0;
        harness.drainOutput([&](CAudioProcessBase& output) {
            const int count = std::min(output.getStepLength(), frames - written);
            const CAudioProcessBase::CInputPortData* port = output.getMainInputPort();
            if (count > 0 && port)
                for (int j = 0; j < port->channelCount; ++j) {
                    const int channel = port->channels[j].channel;
                    if (channel < 0 || channel >= channelCount)
                        continue;
                    std::memcpy(out[size_t(channel)] + written, context.getBlockData(port->channelSlots[j]->block),
                                size_t(count) * sizeof(double));
                }
            written += std::max(count, 0);
        });
    }

    test::CTestHost harness;
    int channelCount;
    int frames;
    std::vector<double> signal;
    std::vector<std::vector<double>> outputs;
    std::vector<double*> out;
};

void runGraph(benchmark::State& state, int channels, int frames, bool glide)
{
    CPrimedGraph graph(channels, frames);
    long call = 0;
    for (auto _ : state) {
        if (glide)
            graph.setAmount(glideAmount(call++));
        graph.render();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * channels * frames);
}

// The half-cosine weights of the old tap over a glide, as the delay line's
// oscillator gives them: 0.5 + 0.5 cos(pi k / length).
std::vector<double> glideWeights()
{
    std::vector<double> weights(GlideLength);
    for (int k = 0; k < GlideLength; ++k)
        weights[size_t(k)] = 0.5 + 0.5 * std::cos(std::numbers::pi * k / GlideLength);
    return weights;
}

// One channel: a ring of doubles, written once per call, read at two taps.
class CPlainChannel {
public:
    static constexpr size_t Size = 16384; // more than the longest delay plus a call
    static constexpr size_t Mask = Size - 1;

    explicit CPlainChannel(int frames) : wet(size_t(frames)), late(size_t(frames)) {}

    // A new amount: at once in the reset state, else a glide, or a wait for
    // the running glide's end (the latest wins).
    void setAmount(int amount)
    {
        if (remaining > 0)
            pending = amount == targetAmount ? -1 : amount;
        else if (amount != targetAmount)
            startGlide(amount);
    }

    void process(const double* input, double* output, int frames, const std::vector<double>& weights)
    {
        const size_t count = size_t(frames);
        const size_t first = std::min(count, Size - position);
        std::memcpy(&samples[position], input, first * sizeof(double));
        std::memcpy(samples.data(), input + first, (count - first) * sizeof(double));
        position = (position + count) & Mask;
        // Both taps are read, as the graph computes both paths.
        size_t done = 0;
        while (done < count && remaining > 0) {
            const int k = GlideLength - remaining;
            const double weight = weights[size_t(k)];
            const size_t back = count - done;
            wet[done] = weight * at(back + size_t(Latency - fromAmount)) +
                        (1.0 - weight) * at(back + size_t(Latency - targetAmount));
            ++done;
            if (--remaining == 0 && pending != -1)
                startGlide(std::exchange(pending, -1));
        }
        read(count - done, size_t(Latency - targetAmount), wet.data() + done);
        read(count, size_t(Latency), late.data());
        std::memcpy(output, wet.data(), count * sizeof(double));
    }

private:
    double at(size_t back) const { return samples[(position - back) & Mask]; }
    // count samples of the tap delay back, the last of them the newest.
    void read(size_t count, size_t delay, double* to) const
    {
        const size_t from = (position + Size - delay - count) & Mask;
        const size_t first = std::min(count, Size - from);
        std::memcpy(to, &samples[from], first * sizeof(double));
        std::memcpy(to + first, samples.data(), (count - first) * sizeof(double));
    }
    void startGlide(int amount)
    {
        fromAmount = targetAmount;
        targetAmount = amount;
        remaining = GlideLength;
    }

    std::vector<double> samples = std::vector<double>(Size);
    size_t position = 0;
    int fromAmount = Amount;
    int targetAmount = Amount;
    int remaining = 0;
    int pending = -1;
    std::vector<double> wet;
    std::vector<double> late;
};

void runPlain(benchmark::State& state, int channels, int frames, bool glide)
{
    const CPlainChannel prototype(frames);
    std::vector<CPlainChannel> lines(size_t(channels), prototype);
    const std::vector<double> signal = randomSamples(frames, 1);
    const std::vector<double> weights = glideWeights();
    std::vector<std::vector<double>> outputs(size_t(channels), std::vector<double>(static_cast<size_t>(frames)));
    long call = 0;
    for (auto _ : state) {
        const int amount = glideAmount(call++);
        for (int c = 0; c < channels; ++c) {
            if (glide)
                lines[size_t(c)].setAmount(amount);
            lines[size_t(c)].process(signal.data(), outputs[size_t(c)].data(), frames, weights);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * channels * frames);
}

constexpr int ChannelCounts[] = {1, 2, 4, 8};
constexpr int FrameCounts[] = {64, 512, 4096};

std::string caseName(bool glide, int frames, int channels)
{
    return std::string(glide ? "glide" : "steady") + std::to_string(frames) + "x" + std::to_string(channels);
}

// The delay path's budgets, from the medians of the timed cases. The cost
// per sample is the slope between the 512- and the 4096-frame calls; the
// fixed cost per call is what the 64-frame call takes beyond 64 samples at
// that slope. Both are measured alike for the ring.
class CBudgetReporter : public RatioReporter {
public:
    CBudgetReporter() : RatioReporter({"graph"}, {"plain"}) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1)
                nanoseconds[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        RatioReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        RatioReporter::Finalize();
        std::printf("\ndelay path budgets (fixed cost per call at most %.0f us; cost per sample at most %.1f x the "
                    "ring's):\n%-12s %14s %14s %16s %16s %8s\n",
                    MaxFixedMicroseconds, MaxSlopeRatio, "case", "graph fixed us", "ring fixed us",
                    "graph ns/sample", "ring ns/sample", "slope");
        for (const bool glide : {false, true})
            for (const int channels : ChannelCounts) {
                const std::string name = caseName(glide, 64, channels);
                const auto graph = costs(glide, channels, "graph");
                const auto ring = costs(glide, channels, "plain");
                if (!graph || !ring)
                    continue;
                const double slope = graph->second / ring->second;
                const bool within = graph->first <= MaxFixedMicroseconds * 1e3 && slope <= MaxSlopeRatio;
                std::printf("%-12s %14.3f %14.3f %16.3f %16.3f %8.2f %s\n", name.c_str(), graph->first / 1e3,
                            ring->first / 1e3, graph->second, ring->second, slope, within ? "within" : "OVER");
            }
    }

private:
    static constexpr double MaxFixedMicroseconds = 2;
    static constexpr double MaxSlopeRatio = 1.5;

    // The fixed nanoseconds per call and the nanoseconds per sample of one
    // variant; nothing when a case did not run.
    std::optional<std::pair<double, double>> costs(bool glide, int channels, const char* variant) const
    {
        auto time = [&](int frames) {
            const auto found = nanoseconds.find(caseName(glide, frames, channels) + "/" + variant);
            return found == nanoseconds.end() ? -1.0 : found->second;
        };
        const double small = time(64), middle = time(512), large = time(4096);
        if (small < 0 || middle < 0 || large < 0)
            return std::nullopt;
        const double perSample = (large - middle) / (4096 - 512);
        return std::pair {small - 64 * perSample, perSample};
    }

    std::map<std::string, double> nanoseconds; // case name -> median CPU time per call
};

// Heap allocations per steady-state render call, outside the timed runs:
// global operator new calls and block-pool requests of this thread during
// the calls. The glide cases' new amounts are set between the calls, as the
// host's thread would, and not counted: each is one pooled event (and the
// parameter's notification) on that thread.
void printAllocations()
{
    std::printf("\nheap allocations per render call after warm-up (operator new / block pool; 0 expected):\n");
    for (const bool glide : {false, true})
        for (const int frames : FrameCounts)
            for (const int channels : ChannelCounts) {
                CPrimedGraph graph(channels, frames);
                constexpr int Calls = 200;
                long call = 0;
                // A glide's first cycle of amounts grows the rings once.
                for (int i = 0; i < Calls; ++i) {
                    if (glide)
                        graph.setAmount(glideAmount(call++));
                    graph.render();
                }
                long newCalls = 0;
                uint64_t poolRequests = 0;
                for (int i = 0; i < Calls; ++i) {
                    if (glide)
                        graph.setAmount(glideAmount(call++));
                    const long newBefore = NewCalls.load();
                    const uint64_t poolBefore = CMemoryBlockPoolAllocator::getThreadAllocationCount();
                    graph.render();
                    newCalls += NewCalls.load() - newBefore;
                    poolRequests += CMemoryBlockPoolAllocator::getThreadAllocationCount() - poolBefore;
                }
                std::printf("%-16s %6.2f / %6.2f\n", caseName(glide, frames, channels).c_str(),
                            double(newCalls) / Calls, double(poolRequests) / Calls);
            }
}

// The graph's render time, as a share of the call's duration in real time.
void printShare()
{
    constexpr int Channels = 8;
    constexpr int Frames = 512;
    CPrimedGraph graph(Channels, Frames);
    constexpr int Calls = 2000;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < Calls; ++i)
        graph.render();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / Calls;
    const double callLength = double(Frames) / SampleRate;
    std::printf("\nrender of %d frames x %d channels: %.2f us, %.3f%% of the %.1f ms the frames last\n", Frames,
                Channels, seconds * 1e6, 100.0 * seconds / callLength, callLength * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    // The audio tests' start-up, which the host binding's headers declare
    // (its table is embedded under their name by bench/CMakeLists.txt).
    test::CStartupEnvironment startup(
        {.resources = AudioTestResources, .contribute = &test::contributeAudioTestClasses});
    startup.SetUp();
    for (const bool glide : {false, true})
        for (const int frames : FrameCounts)
            for (const int channels : ChannelCounts) {
                const std::string name = caseName(glide, frames, channels);
                // Five runs each; the medians count, so that a burst of load
                // from elsewhere on the machine moves no figure.
                benchmark::RegisterBenchmark((name + "/graph").c_str(), runGraph, channels, frames, glide)
                    ->Repetitions(5)
                    ->DisplayAggregatesOnly();
                benchmark::RegisterBenchmark((name + "/plain").c_str(), runPlain, channels, frames, glide)
                    ->Repetitions(5)
                    ->DisplayAggregatesOnly();
            }
    benchmark::Initialize(&argc, argv);
    CBudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printAllocations();
    printShare();
    startup.TearDown();
    return 0;
}
