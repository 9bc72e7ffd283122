// A progress bar on standard error, shown only when standard error is a
// terminal and the render has run for a while, so that short renders and
// redirected output stay clean. Updated by the thread that waits for the
// renders; the renders only count frames.
//
// It fits the terminal's width, as the terminal gives it at each redraw (a
// window resized meanwhile is followed), or $COLUMNS where the terminal
// gives none, or 80, and leaves the last column free, where a terminal
// would wrap: "[####....] 42%" with a bar of 40 cells where they fit, of
// fewer down to 10, the percentage alone below that, and nothing on a
// terminal narrower than the percentage.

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
    size_t drawnColumns_ = 0;
    std::chrono::steady_clock::time_point start_;
};

} // namespace tul::host
