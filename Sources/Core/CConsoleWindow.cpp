#include "Core/CConsoleWindow.h"

namespace tul {

namespace {

const char* const ConsoleThreadName = "console";

} // namespace

CConsoleWindow::CConsoleWindow(int windowOptions) : CThread(CString(ConsoleThreadName)), windowOptions(windowOptions) {}

CConsoleWindow::~CConsoleWindow()
{
    // The body must be gone before the lines and the region are.
    finishThread();
}

void CConsoleWindow::echo(const CString& line)
{
    CCriticalRegionKeeper keeper(sync);
    if (lines.getCount() < MaxLines) {
        lines.add(line);
        return;
    }
    lines[oldestLine] = line;
    oldestLine = (oldestLine + 1) % MaxLines;
}

CString CConsoleWindow::getDisplayText()
{
    CCriticalRegionKeeper keeper(sync);
    CString text;
    const int count = lines.getCount();
    for (int i = 0; i < count; ++i) {
        text.append(lines[(oldestLine + i) % count]);
        text.append("\r");
    }
    text.append("\r");
    return text;
}

int CConsoleWindow::getLineCount()
{
    CCriticalRegionKeeper keeper(sync);
    return lines.getCount();
}

unsigned long CConsoleWindow::execute()
{
    {
        // Lets the constructor's set-up finish before the thread goes on.
        CCriticalRegionKeeper keeper(sync);
    }
    while (waitForUpdate()) {
    }
    return 0;
}

} // namespace tul
