// The options by which a command gives the plug-in its settings and the
// editor session its scale: read from the command line into the values
// that the plug-in's side takes.

#pragma once

#include "Commands/CommandLine.h"
#include "Plugin/EditorSession.h"
#include "Plugin/PluginSettings.h"

#include <vector>

namespace tul::host {

// The options that pluginSettingsFromCommandLine reads: --preset,
// --preset-index and --param.
std::vector<OptionDeclaration> pluginSettingsOptions();
PluginSettings pluginSettingsFromCommandLine(const CommandLine& commandLine);

// --plugin, --scale and the plug-in settings' options.
std::vector<OptionDeclaration> editorSessionOptions();
// Reads --scale and the settings, loads the plug-in and opens an instance;
// a wrong argument throws a usage error.
EditorSession editorSessionFromCommandLine(const CommandLine& commandLine);

} // namespace tul::host
