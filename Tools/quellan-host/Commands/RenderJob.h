// One render of a source through a configured plug-in instance into a file.
// The plug-in's output is the input delayed by its reported latency, so a
// render runs latency frames of silence past the input's end to bring out
// the whole signal. With compensation, as a host does it, the first latency
// frames are trimmed: the output has the input's length and is the input
// moved earlier by the delay. Without, the output is the raw output, input
// length + latency frames.

#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

namespace tul::host {

class AudioFileWriter;
class FrameSource;
class PluginInstance;

// The frames that one render counted into a total shared with other
// renders, for whoever shows the total: a render that is tried again later
// takes its own frames back.
class FrameProgress {
public:
    explicit FrameProgress(std::atomic<int64_t>& total) : total_(total) {}
    void add(int64_t frames)
    {
        total_.fetch_add(frames, std::memory_order_relaxed);
        own_ += frames;
    }
    void takeBack()
    {
        total_.fetch_sub(own_, std::memory_order_relaxed);
        own_ = 0;
    }

private:
    std::atomic<int64_t>& total_;
    int64_t own_ = 0;
};

struct RenderOptions {
    int blockFrames = 512;
    bool compensate = true;
    // Beats per minute, given to the plug-in through the host callbacks.
    double tempo = 120;
};

// Makes the instance (configured, its settings made through host calls)
// start from silence with the settings in force from the first frame: a
// Reset, as a host makes before its first render call. A plug-in may still
// carry changes to its audio over a few render calls (the product hands
// them over through an event queue and crossfades its bypass over 15 ms,
// after a Reset too), so when `settingsChanged` the host renders the
// plug-in's tail time of silence for them to settle, and resets again.
void startWithSettings(PluginInstance& instance, int channels, const RenderOptions& options, bool settingsChanged);

// The frames a render of `inputFrames` writes.
int64_t renderedLength(int64_t inputFrames, int64_t latencyFrames, const RenderOptions& options);

// Renders `source` through `instance` (already configured for the source's
// format and the block size, and reset) into `sink`, at the options' tempo,
// in render calls of the block size; the source is read and the sink written
// in batches of whole blocks of at least 8192 frames (the last may be
// shorter), so that the files' cost does not grow as the blocks shrink.
// A source whose frames are not yet settled is read to its end; where its
// render would write more than `mostFrames`, the most its output was
// planned for, it is settled (FrameSource::settle) and the render stops
// with FramesRecounted, its frames taken back from `progress`, as where
// the source throws FramesRecounted itself. `progress` counts rendered
// frames for whoever shows them. Stops with a HostError when a stop signal
// was caught. Returns the number of frames written.
int64_t renderThrough(PluginInstance& instance, FrameSource& source, AudioFileWriter& sink,
                      const RenderOptions& options, FrameProgress& progress, int64_t mostFrames = INT64_MAX);

} // namespace tul::host
