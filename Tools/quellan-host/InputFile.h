// The files the host reads (audio, scripts, the plug-in's manifest), opened
// one way so that each refusal has the one form of HostError's readError:
// a missing or unreadable file with the system's reason, a folder as "it is
// a folder".

#pragma once

#include <string>

namespace tul::host {

// Opens the file for reading (close-on-exec); `name` stands for it in the
// message of a refusal.
int openInputFile(const std::string& path, const std::string& name);
// The whole content of a file of text.
std::string readInputText(const std::string& path, const std::string& name);

} // namespace tul::host
