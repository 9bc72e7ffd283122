// The host's subcommands. Each takes the arguments after its name, prints
// its --help when asked, and returns the exit status; a failure throws a
// HostError.

#pragma once

#include "Commands/CommandLine.h"
#include "Writing/OutputTarget.h"

#include <string>
#include <vector>

namespace tul::host {

using Arguments = std::vector<std::string>;

// The sentence on signals that every help text's exit statuses end with.
inline constexpr char SignalExitText[] = "Signal N ends the host by that signal (a shell reports 128 + N).";

int runRender(const Arguments& arguments);
int runInfo(const Arguments& arguments);
int runValidate(const Arguments& arguments);
int runEditor(const Arguments& arguments);
int runScript(const Arguments& arguments);

// The --plugin option every subcommand shares: its declaration, and the
// path it gives.
OptionDeclaration pluginOptionDeclaration();
std::string pluginPathOption(const CommandLine& commandLine);
// The plug-in's library at the path and its manifest as files the run
// reads, which no output may be (an output onto the library would replace
// it, or write over it as it is mapped): the files a command's outputs are
// checked against, before the files it reads itself.
RunFiles pluginFiles(const std::string& path);

} // namespace tul::host
