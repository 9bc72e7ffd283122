// A progress bar on standard error, shown only when standard error is a
// terminal and the render has run for a while, so that short renders and
// redirected output stay clean. Updated by the thread that waits for the
// renders; the renders only count frames.

#pragma once

#include <chrono>
#include <cstdint>

namespace tul::host {

class ProgressBar {
public:
    ProgressBar(int64_t totalFrames, bool enabled);
    // Redraws the bar for `doneFrames` when it is due.
    void update(int64_t doneFrames);
    // Clears the bar's line if it was drawn.
    void finish();

private:
    int64_t totalFrames_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

} // namespace tul::host
