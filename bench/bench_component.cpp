// The component as a host drives it: Quellan.so loaded with dlopen, stereo
// 32-bit floats at 44.1 kHz rendered through the entry point in calls of 512
// frames, against a naive effect of the same job in the same process (float
// to double, a ring buffer delaying 10000 samples, double to float). The
// table gives the component's time divided by the reference's (goal: at
// most 1.5); "x_realtime" is seconds of audio per second of CPU (goal: at
// least 2000). Then the time to open an instance: the first, with the
// library's load (cold, goal at most 5 ms on a quiet machine), and a later
// one (warm, goal at most 1 ms).
//
// A library loads once per process, so each cold sample is a fresh run of
// this program ("--cold-sample") that times dlopen, the registration, the
// first open and its close with the clock running throughout and reports the
// nanoseconds of each step, and the processor time of all three, on its
// standard output; the parent takes the steps' sum as the sample's time and
// shows the means as counters. A fresh process gets every page of its heap
// new from the system, which some machines (virtual ones above all) make
// slow; "Open/cold-used-heap" times the same steps in a process that has
// first used and freed 8 MiB of heap, as a host that has been running has.

#include "Platform/AudioUnit/AudioUnitAPI.h"

#include "RandomSignal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr UInt32 CallLength = 512;
constexpr int Channels = 2;
constexpr int Delay = 10000;
constexpr double SampleRate = 44100.0;
constexpr ComponentDescription Description{fourCharCode("aufx"), fourCharCode("747r"), fourCharCode("Tlmr"), 0, 0};

// The library measured: the build's, or another build's named by
// BENCH_COMPONENT_LIBRARY, to compare two builds with the same program.
const char* libraryPath()
{
    const char* chosen = std::getenv("BENCH_COMPONENT_LIBRARY");
    return chosen && chosen[0] ? chosen : QUELLAN_LIBRARY;
}

// The library and its registration, for as long as the object lives.
struct CLoadedComponent {
    CLoadedComponent()
    {
        library = dlopen(libraryPath(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "bench_component: %s\n", dlerror());
            std::exit(1);
        }
        component = RegisterComponent(
            &Description, reinterpret_cast<ComponentRoutine>(dlsym(library, "CAudioWrapperAUEntry")), "Quellan", "");
    }
    ~CLoadedComponent()
    {
        (void)UnregisterComponent(component);
        dlclose(library);
    }
    void* library = nullptr;
    Component component = nullptr;
};

std::vector<float> inputSignal()
{
    const std::vector<double> samples = randomSamples(CallLength, 7);
    return std::vector<float>(samples.begin(), samples.end());
}

OSStatus supplyInput(void* user, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                     AudioBufferList* data)
{
    const auto& signal = *static_cast<const std::vector<float>*>(user);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        std::copy(signal.begin(), signal.begin() + frames, static_cast<float*>(data->mBuffers[b].mData));
    return noErr;
}

void reportRealTime(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(CallLength / SampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void runComponent(benchmark::State& state)
{
    CLoadedComponent loaded;
    AudioUnit unit = nullptr;
    if (OpenAComponent(loaded.component, &unit) != noErr) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<float> signal = inputSignal();
    AURenderCallbackStruct callback{&supplyInput, &signal};
    (void)AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                               sizeof callback);
    if (AudioUnitInitialize(unit) != noErr) {
        state.SkipWithError("initialize failed");
        return;
    }
    std::vector<std::vector<float>> output(Channels, std::vector<float>(CallLength));
    std::vector<std::byte> listBytes(AudioBufferListByteSize(Channels));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    AudioTimeStamp stamp{};
    for (auto _ : state) {
        list->mNumberBuffers = Channels;
        for (int c = 0; c < Channels; ++c)
            list->mBuffers[c] = {1, CallLength * 4, output[size_t(c)].data()};
        AudioUnitRenderActionFlags flags = 0;
        benchmark::DoNotOptimize(AudioUnitRender(unit, &flags, &stamp, 0, CallLength, list));
        benchmark::ClobberMemory();
    }
    reportRealTime(state);
    (void)CloseComponent(unit);
}
BENCHMARK(runComponent)->Name("Render/component")->MeasureProcessCPUTime();

// The same job done plainly: each channel widened into doubles, through a
// ring of 10000 doubles, narrowed into the output.
void runReference(benchmark::State& state)
{
    const std::vector<float> signal = inputSignal();
    std::vector<std::vector<double>> rings(Channels, std::vector<double>(Delay, 0.0));
    std::vector<std::vector<float>> output(Channels, std::vector<float>(CallLength));
    std::vector<double> block(CallLength);
    size_t position = 0;
    for (auto _ : state) {
        for (int c = 0; c < Channels; ++c) {
            for (UInt32 k = 0; k < CallLength; ++k)
                block[k] = double(signal[k]);
            std::vector<double>& ring = rings[size_t(c)];
            size_t at = position;
            for (UInt32 k = 0; k < CallLength; ++k) {
                const double delayed = ring[at];
                ring[at] = block[k];
                block[k] = delayed;
                at = at + 1 == ring.size() ? 0 : at + 1;
            }
            for (UInt32 k = 0; k < CallLength; ++k)
                output[size_t(c)][k] = float(block[k]);
        }
        position = (position + CallLength) % size_t(Delay);
        benchmark::DoNotOptimize(output[0].data());
        benchmark::ClobberMemory();
    }
    reportRealTime(state);
}
BENCHMARK(runReference)->Name("Render/reference")->MeasureProcessCPUTime();

// The steps of a cold sample, in order.
constexpr std::array<const char*, 3> ColdSteps = {"load_ms", "open_ms", "close_ms"};
// The processor time of the three steps together, which load from elsewhere
// on the machine moves less than their wall-clock time.
constexpr char ColdProcessorTime[] = "cpu_ms";
constexpr char ColdSampleArgument[] = "--cold-sample";
constexpr char UsedHeapSampleArgument[] = "--cold-sample-used-heap";

// Touches and frees 8 MiB of heap that the allocator keeps for the requests
// that follow.
void useHeap()
{
    constexpr int Bytes = 8 << 20;
    mallopt(M_TRIM_THRESHOLD, 2 * Bytes);
    mallopt(M_MMAP_THRESHOLD, 2 * Bytes);
    void* used = std::malloc(Bytes);
    std::memset(used, 1, Bytes);
    benchmark::DoNotOptimize(used);
    benchmark::ClobberMemory();
    std::free(used);
}

// The process's processor time so far, in nanoseconds.
long long processorNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The child's side: the library loaded, registered, opened and closed, each
// step timed, then the processor time of all three; the nanoseconds printed
// as one line. The library stays loaded until the process ends, as in a
// host.
int runColdSample()
{
    using Clock = std::chrono::steady_clock;
    const long long startProcessor = processorNanoseconds();
    const Clock::time_point start = Clock::now();
    auto* loaded = new CLoadedComponent;
    const Clock::time_point afterLoad = Clock::now();
    AudioUnit unit = nullptr;
    if (OpenAComponent(loaded->component, &unit) != noErr)
        return 1;
    const Clock::time_point afterOpen = Clock::now();
    if (CloseComponent(unit) != noErr)
        return 1;
    const Clock::time_point afterClose = Clock::now();
    const long long processor = processorNanoseconds() - startProcessor;
    auto nanoseconds = [](Clock::duration span) {
        return (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
    };
    std::printf("%lld %lld %lld %lld\n", nanoseconds(afterLoad - start), nanoseconds(afterOpen - afterLoad),
                nanoseconds(afterClose - afterOpen), processor);
    return 0;
}

// The parent's side: runs this program for one sample and reads the step
// times and the processor time it printed; false when the child failed.
bool takeColdSample(const char* sampleArgument, std::array<double, ColdSteps.size()>& seconds,
                    double& processorSeconds)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char program[] = "/proc/self/exe";
    std::string argument = sampleArgument;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    const bool started = posix_spawn(&child, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    if (!started || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    long long load = 0, open = 0, closing = 0, processor = 0;
    if (std::sscanf(text.c_str(), "%lld %lld %lld %lld", &load, &open, &closing, &processor) != 4)
        return false;
    seconds = {load * 1e-9, open * 1e-9, closing * 1e-9};
    processorSeconds = processor * 1e-9;
    return true;
}

// The first instance, the library's load included: one child process per
// iteration, timed by the child itself (its start-up is not counted).
void runColdOpen(benchmark::State& state, const char* sampleArgument)
{
    std::array<double, ColdSteps.size()> totals{};
    double processorTotal = 0;
    for (auto _ : state) {
        std::array<double, ColdSteps.size()> seconds{};
        double processorSeconds = 0;
        if (!takeColdSample(sampleArgument, seconds, processorSeconds)) {
            state.SkipWithError("cold sample failed");
            return;
        }
        double sum = 0;
        for (size_t step = 0; step < seconds.size(); ++step) {
            sum += seconds[step];
            totals[step] += seconds[step];
        }
        state.SetIterationTime(sum);
        processorTotal += processorSeconds;
    }
    for (size_t step = 0; step < ColdSteps.size(); ++step)
        state.counters[ColdSteps[step]] = 1e3 * totals[step] / double(state.iterations());
    state.counters[ColdProcessorTime] = 1e3 * processorTotal / double(state.iterations());
}
BENCHMARK_CAPTURE(runColdOpen, fresh, ColdSampleArgument)
    ->Name("Open/cold")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(runColdOpen, usedHeap, UsedHeapSampleArgument)
    ->Name("Open/cold-used-heap")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

// An instance opened while another is open.
void runWarmOpen(benchmark::State& state)
{
    CLoadedComponent loaded;
    AudioUnit first = nullptr;
    (void)OpenAComponent(loaded.component, &first);
    for (auto _ : state) {
        AudioUnit unit = nullptr;
        benchmark::DoNotOptimize(OpenAComponent(loaded.component, &unit));
        state.PauseTiming();
        (void)CloseComponent(unit);
        state.ResumeTiming();
    }
    (void)CloseComponent(first);
}
BENCHMARK(runWarmOpen)->Name("Open/warm")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], ColdSampleArgument) == 0)
        return runColdSample();
    if (argc == 2 && std::strcmp(argv[1], UsedHeapSampleArgument) == 0) {
        useHeap();
        return runColdSample();
    }
    return runWithRatios(argc, argv, "component", "reference");
}
