#include "Commands/ProgressBar.h"

#include "System/StandardStreams.h"
#include "System/Wording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tul::host {

namespace {

// A render shorter than this shows no bar.
constexpr auto ShowAfter = std::chrono::milliseconds(500);
constexpr int MostCells = 40;
constexpr int LeastCells = 10;
constexpr int DefaultColumns = 80;
// "[" and "] " around the cells, "100%" after them.
constexpr int PercentColumns = 4;
constexpr int FrameColumns = 3;

// The columns of the terminal on the host's standard error.
int terminalColumns()
{
    winsize size {};
    if (ioctl(standardErrorDescriptor(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    long count = 0;
    return columns && readInteger(columns, count) && count > 0 && count <= 0xFFFF ? int(count) : DefaultColumns;
}

// The bar's line for the fraction done in `room` columns.
std::string barLine(double done, int room)
{
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100));
    const int cells = std::min(MostCells, room - FrameColumns - PercentColumns);
    if (cells < LeastCells)
        return room >= PercentColumns ? percent : "";
    const int filled = static_cast<int>(done * cells);
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(cells - filled), '.') + "] " + percent;
}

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
    const int room = terminalColumns() - 1;
    std::string line = barLine(done, room);
    // Spaces over what a longer line drawn before left, within the room.
    const size_t covered = std::min(drawnColumns_, size_t(std::max(room, 0)));
    if (line.size() < covered)
        line.append(covered - line.size(), ' ');
    if (line.empty())
        return;
    std::fprintf(standardError(), "\r%s", line.c_str());
    std::fflush(standardError());
    drawnColumns_ = line.size();
}

void ProgressBar::finish()
{
    if (drawnColumns_)
        std::fprintf(standardError(), "\r%*s\r", static_cast<int>(drawnColumns_), "");
    drawnColumns_ = 0;
}

} // namespace tul::host
