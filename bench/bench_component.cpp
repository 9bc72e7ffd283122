// The component as a host drives it: Quellan.so loaded with dlopen, stereo
// 32-bit floats at 44.1 kHz rendered through the entry point in calls of 512
// frames, against a naive effect of the same job in the same process (float
// to double, a ring buffer delaying 10000 samples, double to float). The
// table gives the component's time divided by the reference's (goal: at
// most 1.5); "x_realtime" is seconds of audio per second of CPU (goal: at
// least 2000). Then the time to open an instance: the first after loading
// the library (cold, goal at most 5 ms) and a later one (warm, goal at most
// 1 ms).

#include "Platform/AudioUnit/AudioUnitAPI.h"

#include "RandomSignal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr UInt32 CallLength = 512;
constexpr int Channels = 2;
constexpr int Delay = 10000;
constexpr double SampleRate = 44100.0;
constexpr ComponentDescription Description{fourCharCode("aufx"), fourCharCode("747r"), fourCharCode("Tlmr"), 0, 0};

// The library and its registration, for as long as the object lives.
struct CLoadedComponent {
    CLoadedComponent()
    {
        library = dlopen(QUELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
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

// The first instance after the library is loaded.
void runColdOpen(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* loaded = new CLoadedComponent;
        AudioUnit unit = nullptr;
        state.ResumeTiming();
        benchmark::DoNotOptimize(OpenAComponent(loaded->component, &unit));
        state.PauseTiming();
        (void)CloseComponent(unit);
        delete loaded;
        state.ResumeTiming();
    }
}
BENCHMARK(runColdOpen)->Name("Open/cold")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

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

int main(int argc, char** argv) { return runWithRatios(argc, argv, "component", "reference"); }
