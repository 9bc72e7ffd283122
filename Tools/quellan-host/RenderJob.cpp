/*
 * Feeds the source through the plug-in block by block and writes what remains after the latency
 * trim. One frame count drives input, trailing silence and output. An interrupt or short input
 * throws HostError after earlier blocks have reached the sink.
 */
#include "RenderJob.h"

#include "AudioFile.h"
#include "HostError.h"
#include "PluginInstance.h"

#include <algorithm>
#include <vector>

namespace tul::host {

std::atomic<bool> renderInterrupted {false};
// A lock taken in a handler could deadlock with the thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

int64_t renderThrough(PluginInstance& instance, FrameSource& source, AudioFileWriter& sink,
                      const RenderOptions& options, std::atomic<int64_t>& progress)
{
    instance.setTempo(options.tempo);
    const int channels = source.format().channels;
    const int64_t inputFrames = source.frames();
    const int64_t latency = options.compensate ? instance.latencyFrames() : 0;
    const int64_t totalFrames = inputFrames + latency;
    std::vector<float> input(static_cast<size_t>(options.blockFrames) * channels);
    std::vector<float> output(input.size());
    int64_t framesToTrim = latency;
    int64_t written = 0;
    for (int64_t rendered = 0; rendered < totalFrames;) {
        if (renderInterrupted.load(std::memory_order_relaxed))
            throw HostError("interrupted", InterruptedExit);
        const int blockFrames = static_cast<int>(std::min<int64_t>(options.blockFrames, totalFrames - rendered));
        // With 1000 input frames, latency 100 and blocks of 512, the blocks of 512, 512 and 76
        // want 512, 488 and 0; the clamp lifts the last from -24.
        const int64_t wanted = std::clamp<int64_t>(inputFrames - rendered, 0, blockFrames);
        const int64_t got = wanted ? source.read(input.data(), wanted) : 0;
        if (got != wanted)
            throw HostError("the input ended after " + std::to_string(rendered + got) + " of its " +
                            std::to_string(inputFrames) + " frames");
        // The buffer is reused, so an earlier block's samples would otherwise sound again here.
        std::fill(input.begin() + got * channels, input.begin() + int64_t(blockFrames) * channels, 0.0f);
        instance.render(input.data(), output.data(), blockFrames);
        // Latency may span blocks: 700 frames trim 512, then 188.
        const int64_t trimmed = std::min<int64_t>(framesToTrim, blockFrames);
        framesToTrim -= trimmed;
        sink.write(output.data() + trimmed * channels, blockFrames - trimmed);
        written += blockFrames - trimmed;
        rendered += blockFrames;
        progress.fetch_add(blockFrames, std::memory_order_relaxed);
    }
    return written;
}

} // namespace tul::host
