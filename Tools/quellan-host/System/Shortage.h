// What the process ran out of: descriptors (the open-file limit, ulimit -n,
// or the system's table), memory (a failed allocation, the address-space
// limit, ulimit -v) or threads (a limit of processes, ulimit -u or a
// container's pids limit). A render's job that fails for want of them is no
// fault of its file: it is tried again once another job has ended and let
// go of its share (RenderCommand.cpp).
//
// A shortage is a kind, known where the failure is made and carried with it
// (HostError::shortage): a system call's error number (systemReason), a
// std::bad_alloc, the plug-in's memFullErr (PluginInstance.cpp), a thread
// that cannot start (Thread.h). Never the failure's words, which may hold a
// file's name ("x, out of memory.wav") or what a file says.

#pragma once

#include <optional>
#include <string>

namespace tul::host {

enum class Shortage { Descriptors, SystemDescriptors, Memory, Threads };

// What a failed system call's error number says the process ran out of:
// EMFILE, ENFILE and ENOMEM; none for any other.
std::optional<Shortage> shortageOfError(int error);

// The shortage in a line's words with the limit that set it, where one
// did: "Too many open files (ulimit -n 16)", "out of memory (ulimit -v
// 1048576)", "Too many open files in system", "Resource temporarily
// unavailable (ulimit -u 40)".
std::string shortageText(Shortage shortage);

// Writes "quellan-host: " and the shortage's words (shortageText) as one
// line of standard error without allocating, as printMessage writes a line:
// the line of a want of memory that the memory left cannot build.
void printShortage(Shortage shortage) noexcept;

} // namespace tul::host
