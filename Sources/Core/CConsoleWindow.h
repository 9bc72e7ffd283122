#pragma once

#include "Core/CArray.h"
#include "Core/CConsole.h"
#include "Core/CString.h"
#include "Core/CThread.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

// A console of the log that keeps the most recent lines for a window to show,
// served by a thread named "console". There is no window system here, so the
// window stays absent and the lines are only kept; getDisplayText gives the
// text the window would show.
class CConsoleWindow : public CConsole, public CThread {
public:
    // Both bases take their objects from the block pool.
    using CThread::operator new;
    using CThread::operator delete;

    static constexpr int MaxLines = 250;

    explicit CConsoleWindow(int windowOptions);
    ~CConsoleWindow() override;

    // Keeps a copy of the line; beyond MaxLines the oldest one goes.
    void echo(const CString& line) override;
    // Every retained line, oldest first, followed by a carriage return, then
    // one more carriage return.
    CString getDisplayText();
    int getLineCount();

protected:
    // Waits for updates until the finish signal.
    [[nodiscard]] unsigned long execute() override;

private:
    // The options the window would be made with; there is no window to
    // make here, so nothing reads them.
    [[maybe_unused]] int windowOptions;
    CCriticalRegion sync;
    // A ring once it is full: the oldest line is at oldestLine.
    CStructArray<CString> lines;
    int oldestLine = 0;
};

} // namespace tul
