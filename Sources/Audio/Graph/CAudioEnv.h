#pragma once

#include "Audio/Params/CAudioProcessingState.h"
#include "Core/CObject.h"

#include <atomic>
#include <cstdint>

namespace tul {

// "audio:audio-env": the state every audio-side component of one instance
// shares. The class has no accessors: its users read and write the fields.
//
// Threads and locks: spinLock guards isProcessing and sampleRate, and its
// holders (the plug-in wrapper around its channel counts, the editor-link
// base, the collector around its pending events) keep it for a few
// instructions and take no other lock inside it but the block pool's own.
// runningTime is advanced by the thread that drives the graph and read on
// other threads (the host's, the editors') through readRunningTime, both
// atomically; latencySamples is written there too (by the output process) but read by the host's latency
// query on any thread, hence atomic; maxFramesPerSlice is written by the
// host's Initialize.
class CAudioEnv : public CObject, public CAudioProcessingState {
public:
    static constexpr char VizFpsAttr[] = "viz-fps";

    static CObject* create(const CObjectHandlers* handlers);
    // Reads "viz-fps" (0.0, logged, when missing).
    [[nodiscard]] unsigned long init() override;

    // The process-wide random seed: whole seconds of the system clock,
    // taken after the application start-up (setRandomSeed). Instances
    // rendering on different threads draw from it at once, so it is atomic.
    static std::atomic<int> rndinit;
    static void setRandomSeed();
    // The seed's current value, the seed moving on by one.
    static uint32_t drawSeed() { return uint32_t(rndinit.fetch_add(1, std::memory_order_relaxed)); }

    // Host sample rate in Hz; under spinLock.
    double sampleRate = 44100.0;
    // Largest block the host renders at once.
    int maxFramesPerSlice = 512;
    // The graph's latency in samples, published by the output process.
    std::atomic<int> latencySamples{0};
    // The description's frame rate value.
    double vizFps = 0.0;
    // Seconds of audio processed since processing first started; only grows.
    double runningTime = 0.0;
};

// runningTime as any thread reads it while the graph's thread advances it:
// one relaxed atomic read (the writer stores it the same way), so that no
// torn value is seen.
inline double readRunningTime(CAudioEnv& env)
{
    return std::atomic_ref<double>(env.runningTime).load(std::memory_order_relaxed);
}

} // namespace tul
