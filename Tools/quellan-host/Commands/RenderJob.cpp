#include "Commands/RenderJob.h"

#include "Plugin/PluginInstance.h"
#include "Reading/FrameSource.h"
#include "System/StopSignals.h"
#include "Writing/AudioFileWriter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace tul::host {

void startWithSettings(PluginInstance& instance, int channels, const RenderOptions& options, bool settingsChanged)
{
    instance.reset();
    if (!settingsChanged)
        return;
    // A tail beyond this is a long reverb's or a fault's; glides of settings
    // have settled long before.
    constexpr double MaxSettleSeconds = 10;
    const double tail = instance.tailSeconds();
    const double settleSeconds = std::isfinite(tail) ? std::clamp(tail, 0.0, MaxSettleSeconds) : 0.0;
    const int64_t settleFrames = std::llround(std::ceil(settleSeconds * instance.sampleRate()));
    std::vector<float> silence(static_cast<size_t>(options.blockFrames) * channels, 0.0f);
    std::vector<float> discarded(silence.size());
    for (int64_t rendered = 0; rendered < settleFrames; rendered += options.blockFrames) {
        throwIfStopped();
        instance.render(silence.data(), discarded.data(), options.blockFrames);
    }
    instance.reset();
}

int64_t renderedLength(int64_t inputFrames, int64_t latencyFrames, const RenderOptions& options)
{
    return options.compensate ? inputFrames : inputFrames + latencyFrames;
}

namespace {

// The frames read and written at a time: the plug-in renders them in calls
// of the block size, the files see one call per batch whatever that size.
int64_t batchFrames(int blockFrames)
{
    constexpr int64_t LeastBatchFrames = 8192;
    return (LeastBatchFrames + blockFrames - 1) / blockFrames * blockFrames;
}

} // namespace

int64_t renderThrough(PluginInstance& instance, FrameSource& source, AudioFileWriter& sink,
                      const RenderOptions& options, FrameProgress& progress, int64_t mostFrames)
{
    instance.setTempo(options.tempo);
    const int channels = source.format().channels;
    const int64_t latency = instance.latencyFrames();
    const int64_t batch = batchFrames(options.blockFrames);
    std::vector<float> input(static_cast<size_t>(batch * channels));
    std::vector<float> output(input.size());
    int64_t framesToTrim = options.compensate ? latency : 0;
    int64_t written = 0;
    // The input's frames, once settled: a source whose frames are not is
    // read until it gives fewer than asked, or until it settles them.
    std::optional<int64_t> inputFrames;
    const auto settle = [&](int64_t rendered, int64_t got, int64_t wanted) {
        if (!inputFrames && source.settled())
            inputFrames = source.frames();
        else if (!inputFrames && got < wanted)
            inputFrames = rendered + got;
    };
    try {
        settle(0, 0, 0);
        for (int64_t rendered = 0;;) {
            const auto left = [&] { return inputFrames ? *inputFrames + latency - rendered : batch; };
            int64_t batchLength = std::min(batch, left());
            if (batchLength <= 0)
                break;
            // A source that ends short of its settled frames throws, naming
            // itself.
            const int64_t wanted =
                inputFrames ? std::clamp<int64_t>(*inputFrames - rendered, 0, batchLength) : batchLength;
            const int64_t got = wanted ? source.read(input.data(), wanted) : 0;
            settle(rendered, got, wanted);
            batchLength = std::min(batch, left());
            const int64_t trimmed = std::min(framesToTrim, batchLength);
            // Past what the output was planned for: settled, the render
            // starts again with a plan for its frames.
            if (written + batchLength - trimmed > mostFrames) {
                source.settle();
                throw FramesRecounted();
            }
            std::fill(input.begin() + got * channels, input.begin() + batchLength * channels, 0.0f);
            for (int64_t done = 0; done < batchLength;) {
                throwIfStopped();
                const int blockFrames = static_cast<int>(std::min<int64_t>(options.blockFrames, batchLength - done));
                instance.render(input.data() + done * channels, output.data() + done * channels, blockFrames);
                done += blockFrames;
                progress.add(blockFrames);
            }
            framesToTrim -= trimmed;
            sink.write(output.data() + trimmed * channels, batchLength - trimmed);
            written += batchLength - trimmed;
            rendered += batchLength;
        }
    } catch (const FramesRecounted&) {
        progress.takeBack();
        throw;
    }
    return written;
}

} // namespace tul::host
