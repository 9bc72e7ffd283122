// Host calls made on the host's own thread while its render thread renders:
// a global reset, an uninitialise followed by an initialise, the host's
// bypass and offline switches flipped and the input's render callback set
// again, each a few
// hundred times between renders of random lengths. Meant for the
// sanitizers: nothing crashes or races, every sample that comes out is
// finite and within the input's peak, and once the calls stop the effect
// renders exactly as it should.

#include "EffectHost.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace tul::test {
namespace {

// Factory preset 10, "8192": the graph's 10000 samples less 8192.
constexpr SInt32 Preset8192 = 10;
constexpr size_t Delay = 10000 - 8192;
constexpr float Peak = 0.75f;
// Calls made while the renders run; even, so that the last call, with no
// render running, leaves the host's bypass off.
constexpr int CallCount = 300;
// The noise the renders cycle through while the calls go on.
constexpr size_t NoiseFrames = 1 << 16;

std::vector<std::vector<float>> noise(size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-Peak, Peak);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    for (auto& channel : channels)
        for (float& value : channel)
            value = sample(random);
    return channels;
}

// An instance of the effect at preset "8192", initialised.
void openInstance(CEffectHost& host)
{
    host.setFormats(2, 2);
    ASSERT_EQ(host.set(kAudioUnitProperty_PresentPreset, AUPreset{Preset8192, nullptr}), noErr);
    ASSERT_EQ(host.initialize(), noErr);
}

// input through the host's instance, from its first frame, in calls of
// random lengths.
std::vector<std::vector<float>> renderThrough(CEffectHost& host, const std::vector<std::vector<float>>& input)
{
    host.input = input;
    host.inputPosition = 0;
    const size_t frames = input[0].size();
    std::vector<std::vector<float>> output(2, std::vector<float>(frames, -1.0f));
    std::mt19937 random(99);
    std::uniform_int_distribution<UInt32> length(1, AUBase::DefaultMaxFramesPerSlice);
    for (size_t at = 0; at < frames;) {
        const UInt32 count = UInt32(std::min<size_t>(length(random), frames - at));
        EXPECT_EQ(host.renderPlanar(output, at, count), noErr);
        at += count;
    }
    return output;
}

struct CHostCall {
    const char* name;
    // The call; round counts from 0, and the last, with no render running,
    // is round CallCount.
    void (*call)(CEffectHost& host, int round);
    // Whether the call starts the graph afresh, so that what comes out
    // after the last is what a newly opened instance gives.
    bool isFreshStart;
};

void reset(CEffectHost& host, int)
{
    EXPECT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
}

void reinitialize(CEffectHost& host, int)
{
    EXPECT_EQ(AudioUnitUninitialize(host.unit), noErr);
    EXPECT_EQ(AudioUnitInitialize(host.unit), noErr);
}

// On in odd rounds, off in even ones, the last among them.
void bypass(CEffectHost& host, int round)
{
    EXPECT_EQ(host.set(kAudioUnitProperty_BypassEffect, UInt32(round % 2)), noErr);
}

// Offline in odd rounds, live in even ones: the switch stamps its
// parameter change with the running time that the render advances. The
// effect takes the flag, and the SDK under it then answers that the
// property is none of its own, whatever the flag.
void offline(CEffectHost& host, int round)
{
    EXPECT_EQ(host.set(kAudioUnitProperty_OfflineRender, UInt32(round % 2)), kAudioUnitErr_InvalidProperty);
}

// The same callback set again (and an Initialize that finds the unit
// initialised).
void reconnect(CEffectHost& host, int)
{
    EXPECT_EQ(host.initialize(), noErr);
}

const CHostCall HostCalls[] = {
    {"global reset", reset, true},
    {"uninitialize and initialize", reinitialize, true},
    {"host bypass flipped", bypass, false},
    {"offline render flipped", offline, false},
    {"input callback set again", reconnect, false},
};

// Renders random lengths of the cycled noise until stop is set, counting
// the calls and every sample that is not finite or lies beyond the peak; a
// call refused because the unit is between uninitialise and initialise
// leaves the buffers alone and counts apart, any other failure as a fault.
struct CRenderLoop {
    explicit CRenderLoop(CEffectHost& host) : host(host) {}

    void run()
    {
        std::mt19937 random(2024);
        std::uniform_int_distribution<UInt32> length(1, AUBase::DefaultMaxFramesPerSlice);
        std::vector<std::vector<float>> output(2, std::vector<float>(AUBase::DefaultMaxFramesPerSlice));
        while (!stop.load()) {
            const UInt32 frames = length(random);
            if (host.inputPosition + frames > NoiseFrames)
                host.inputPosition = 0;
            for (auto& channel : output)
                std::fill(channel.begin(), channel.end(), std::numeric_limits<float>::quiet_NaN());
            const OSStatus status = host.renderPlanar(output, 0, frames);
            if (status == noErr) {
                for (const auto& channel : output)
                    for (UInt32 k = 0; k < frames; ++k)
                        wrongSamples += !(std::abs(channel[k]) <= Peak);
            } else if (status == kAudioUnitErr_Uninitialized) {
                ++uninitialized;
            } else {
                ++failures;
            }
            renders.fetch_add(1);
        }
    }

    CEffectHost& host;
    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    long wrongSamples = 0;
    int uninitialized = 0;
    int failures = 0;
};

TEST(CAudioWrapperAUThreads, HostCallsBetweenAndDuringRendersLeaveTheOutputWhole)
{
    for (const CHostCall& c : HostCalls) {
        SCOPED_TRACE(c.name);
        CEffectHost host;
        openInstance(host);
        host.input = noise(NoiseFrames, 12345);

        CRenderLoop loop(host);
        std::thread render([&] { loop.run(); });
        // Each call once the render thread has finished another render, a
        // few yields later: some land between renders, some inside one.
        std::mt19937 random(777);
        for (int round = 0; round < CallCount; ++round) {
            const int seen = loop.renders.load();
            while (loop.renders.load() == seen)
                std::this_thread::yield();
            for (unsigned y = random() % 4; y > 0; --y)
                std::this_thread::yield();
            c.call(host, round);
        }
        loop.stop = true;
        render.join();
        EXPECT_EQ(loop.wrongSamples, 0);
        EXPECT_EQ(loop.failures, 0);
        if (c.call != reinitialize) {
            EXPECT_EQ(loop.uninitialized, 0);
        }

        // The last call with the render thread stopped; then fresh noise
        // comes out exactly Delay frames later, and after a fresh start
        // exactly as from a newly opened instance.
        c.call(host, CallCount);
        const auto input = noise(Delay + 4000, 4321);
        const auto output = renderThrough(host, input);
        CEffectHost newlyOpened;
        openInstance(newlyOpened);
        const auto fresh = renderThrough(newlyOpened, input);
        size_t wrong = 0;
        for (size_t ch = 0; ch < 2; ++ch) {
            for (size_t k = Delay; k < input[ch].size(); ++k)
                wrong += output[ch][k] != input[ch][k - Delay];
            if (c.isFreshStart)
                wrong += output[ch] != fresh[ch];
        }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
} // namespace tul::test
