// The one way a command of the host fails: a single line that names the
// problem, and the exit status that goes with its kind.

#pragma once

#include "System/Wording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tul::host {

// Exit statuses: 0 is success.
constexpr int FailureExit = 1; // a file, the plug-in or a check failed
constexpr int UsageExit = 2;   // the command line is wrong, or asks for something the host refuses to do
constexpr int SignalExitBase = 128; // stopped by a signal: 128 + its number, as shells count it

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message, int exitStatus = FailureExit)
        : std::runtime_error(message), exitStatus(exitStatus)
    {
    }
    int exitStatus;
};

// The command line is wrong.
inline HostError usageError(const std::string& message) { return HostError(message, UsageExit); }

// The system's words for the last failed call, to end a line with.
inline std::string systemReason() { return std::strerror(errno); }

// The one form of a file that cannot be read or written, whatever the
// command: "cannot read NAME: REASON", a failure (status 1). NAME is the
// path as the user gave it, or what stands for it ("standard input"),
// shown as every name is (shownName).
inline HostError readError(const std::string& name, const std::string& reason)
{
    return HostError("cannot read " + shownName(name) + ": " + reason);
}
inline HostError writeError(const std::string& name, const std::string& reason)
{
    return HostError("cannot write " + shownName(name) + ": " + reason);
}

// Writes a line of the host's (an error, a warning, a note) to standard
// error: "quellan-host: LINE", the line shown as a whole (shownLine), so
// that no name that reached it raw ends it early or reaches the terminal.
// None once another thread's ending of the process has begun: the thread
// waits for that ending (ProcessEnd.h). In StandardStreams.cpp.
void printMessage(const std::string& line);

// What stands for standard output in the lines that cannot write it.
inline constexpr char StandardOutputName[] = "standard output";

} // namespace tul::host
