// What the process ran out of, as a failure shows it: descriptors (the
// open-file limit, ulimit -n, or the system's table) or memory (a failed
// allocation, the address-space limit, ulimit -v). A render's job that
// fails for want of them is no fault of its file: it is tried again once
// another job has ended and let go of its share (RenderCommand.cpp).

#pragma once

#include <optional>
#include <string>

namespace tul::host {

enum class Shortage { Descriptors, SystemDescriptors, Memory };

// What a failure's line says the process ran out of, where it gives that
// as its reason: the system's words for it ("cannot read a.wav: Too many
// open files", libsndfile's "System error : Too many open files."), or the
// plug-in's status for it ("the plug-in refused to open (status -108, out
// of memory)"). A std::bad_alloc is a want of memory.
std::optional<Shortage> shortageOf(const std::string& line);

// The shortage in a line's words with the limit that set it, where one
// did: "Too many open files (ulimit -n 16)", "out of memory (ulimit -v
// 1048576)", "Too many open files in system".
std::string shortageText(Shortage shortage);

} // namespace tul::host
