#include "Commands/ProgressBar.h"

#include "System/StandardStreams.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace tul::host {

namespace {

// A render shorter than this shows no bar.
constexpr auto ShowAfter = std::chrono::milliseconds(500);
constexpr int Width = 40;

} // namespace

ProgressBar::ProgressBar(int64_t totalFrames, bool enabled)
    : totalFrames_(totalFrames), enabled_(enabled && totalFrames > 0 && isatty(standardErrorDescriptor())),
      start_(std::chrono::steady_clock::now())
{
}

void ProgressBar::update(int64_t doneFrames)
{
    if (!enabled_ || std::chrono::steady_clock::now() - start_ < ShowAfter)
        return;
    // A render counts the latency's frames past the input's end too, which
    // the total leaves out: the bar is full at most.
    const double done = std::min(1.0, static_cast<double>(doneFrames) / static_cast<double>(totalFrames_));
    const int filled = static_cast<int>(done * Width);
    std::fprintf(standardError(), "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(Width - filled, '.').c_str(),
                 static_cast<int>(done * 100));
    std::fflush(standardError());
    drawn_ = true;
}

void ProgressBar::finish()
{
    if (drawn_)
        std::fprintf(standardError(), "\r%*s\r", Width + 7, "");
    drawn_ = false;
}

} // namespace tul::host
