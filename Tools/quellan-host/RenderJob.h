// One render of a source through a configured plug-in instance into a file,
// with latency compensation as a host does it: the reported latency is
// trimmed from the start of the output and as many frames of silence are
// rendered after the input, so that the output has the input's length and
// is the input moved earlier by the delay. Without compensation the output
// is the plug-in's raw output for the input's frames.

#pragma once

#include <atomic>
#include <cstdint>

namespace tul::host {

class AudioFileWriter;
class FrameSource;
class PluginInstance;

struct RenderOptions {
    int blockFrames = 512;
    bool compensate = true;
    // Beats per minute, given to the plug-in through the host callbacks.
    double tempo = 120;
};

// Set from a signal handler when the user interrupts the host: every render
// stops at its next block and fails, so that its partial file is removed.
extern std::atomic<bool> renderInterrupted;

// Renders `source` through `instance` (already configured for the source's
// format and the block size) into `sink`, at the options' tempo; `progress` counts rendered frames
// for whoever shows them. Returns the number of frames written.
int64_t renderThrough(PluginInstance& instance, FrameSource& source, AudioFileWriter& sink,
                      const RenderOptions& options, std::atomic<int64_t>& progress);

} // namespace tul::host
