/*
 * Sends log lines to a console object and to a file, using whichever is set. echoMessage formats a
 * diagnostic and hands it to writeToLog, which holds one lock across both outputs. writeToLogSafe
 * reaches the console object without that lock and skips the file.
 */
#include "Core/CConsole.h"

#include "Platform/Sync/CCriticalRegion.h"

#include <cstdarg>
#include <cstdio>

namespace tul {

CConsole* CConsole::Console = nullptr;
const char* CConsole::LogFileName = "";
bool CConsole::NeedsClearLog = true;

namespace {

constexpr int MessageBufferSize = 1024;
constexpr int LineBufferSize = 2048;

// Never destroyed: the component's unload writes to the log after the
// library's static objects are gone.
CCriticalRegion& logSync()
{
    static CCriticalRegion* const region = new CCriticalRegion;
    return *region;
}

} // namespace

void CConsole::writeToLog(const CString& line)
{
    CCriticalRegionKeeper keeper(logSync());
    if (Console)
        Console->echo(line);
    if (LogFileName && LogFileName[0]) {
        // The flag drops whether or not the removal succeeds, so a file that does not exist yet is
        // no obstacle.
        if (NeedsClearLog)
            std::remove(LogFileName);
        NeedsClearLog = false;
        if (std::FILE* file = std::fopen(LogFileName, "ab")) {
            // getLength counts characters, which equals the byte count fwrite needs only once the
            // text is narrow.
            const CString narrow = line.isWide() ? line.convertToASCII() : line;
            std::fwrite(narrow.getChars(), 1, size_t(narrow.getLength()), file);
            std::fputc('\n', file);
            std::fclose(file);
        }
    }
}

void CConsole::writeToLogSafe(const char* text)
{
    if (Console)
        Console->echo(CString(text ? text : ""));
}

unsigned long openConsole() { return 0; }

void closeConsole() {}

void echoMessage(const CString& context, const char* format, ...)
{
    char message[MessageBufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);

    if (context.isEmpty()) {
        CConsole::writeToLog(CString(message));
        return;
    }
    char line[LineBufferSize];
    const CString narrowContext = context.convertToASCII();
    // After a full 1023-byte message and the 4-byte separator, 1020 bytes of context still fit.
    std::snprintf(line, sizeof line, "%s // %s", message, narrowContext.getChars());
    CConsole::writeToLog(CString(line));
}

} // namespace tul
