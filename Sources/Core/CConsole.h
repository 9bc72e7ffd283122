#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace tul {

// The log: a process-wide sink for text lines with two optional outputs, a
// console object that shows them and a log file they are appended to. With
// neither configured, logged lines go nowhere.
class CConsole : public CCheckedObject {
public:
    virtual ~CConsole() = default;
    virtual void echo(const CString& line) = 0;

    // Shows the line on the console object and appends it, with a line feed,
    // to the log file; the file is removed first at the process's first write.
    // Writes from several threads are serialised.
    static void writeToLog(const CString& line);
    // Passes the text to the console object only.
    static void writeToLogSafe(const char* text);

    static CConsole* Console;
    static const char* LogFileName;
    static bool NeedsClearLog;
};

[[nodiscard]] unsigned long openConsole();
void closeConsole();

// Formats a diagnostic printf-style, appends " // " and the context when the
// context is not empty, and logs it. The message is cut at 1023 bytes and the
// whole line at 2047, like the staging buffers it has always had; the
// buffers belong to the call, so concurrent logging cannot mix lines.
void echoMessage(const CString& context, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace tul
