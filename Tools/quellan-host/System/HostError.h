// The one way a command of the host fails: a single line that names the
// problem, and the exit status that goes with its kind.

#pragma once

#include "System/Shortage.h"
#include "System/Wording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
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
    // A failure for want of descriptors, memory or threads (status 1).
    HostError(const std::string& message, std::optional<Shortage> shortage)
        : std::runtime_error(message), exitStatus(FailureExit), shortage(shortage)
    {
    }
    int exitStatus;
    // What the process ran out of, where the failure was for want of it.
    std::optional<Shortage> shortage;
};

// The command line is wrong.
inline HostError usageError(const std::string& message) { return HostError(message, UsageExit); }

// The system's words for a failed call, to end a line with, and what the
// process ran out of where its error says so: a readError or writeError of
// it carries that into its HostError, which a line's words never do.
struct SystemReason {
    std::string text;
    std::optional<Shortage> shortage;
    operator const std::string&() const { return text; }
};
inline SystemReason systemReason(int error) { return {std::strerror(error), shortageOfError(error)}; }
// Of the last failed call.
inline SystemReason systemReason() { return systemReason(errno); }

// The one form of a file that cannot be read or written, whatever the
// command: "cannot read NAME: REASON", a failure (status 1). NAME is the
// path as the user gave it, or what stands for it ("standard input"),
// shown as every name is (shownName).
inline HostError readError(const std::string& name, const std::string& reason,
                           std::optional<Shortage> shortage = std::nullopt)
{
    return HostError("cannot read " + shownName(name) + ": " + reason, shortage);
}
inline HostError readError(const std::string& name, const SystemReason& reason)
{
    return readError(name, reason.text, reason.shortage);
}
inline HostError writeError(const std::string& name, const std::string& reason,
                            std::optional<Shortage> shortage = std::nullopt)
{
    return HostError("cannot write " + shownName(name) + ": " + reason, shortage);
}
inline HostError writeError(const std::string& name, const SystemReason& reason)
{
    return writeError(name, reason.text, reason.shortage);
}

// The line of a failure as it was thrown, made where a want of memory
// would have found no room for it: a HostError's words, a std::bad_alloc's
// shortage ("out of memory (ulimit -v 48000)"), and "unexpected failure: "
// with another exception's words.
inline std::string failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HostError& error) {
        return error.what();
    } catch (const std::bad_alloc&) {
        return shortageText(Shortage::Memory);
    } catch (const std::exception& error) {
        return std::string("unexpected failure: ") + error.what();
    }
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
