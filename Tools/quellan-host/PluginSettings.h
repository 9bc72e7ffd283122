// The plug-in settings of a render's command line: a factory preset by name
// or number and host parameters by name or id, checked against an open
// instance before anything is rendered and applied in that order.

#pragma once

#include <string>
#include <vector>

namespace tul::host {

class CommandLine;
class PluginInstance;

struct PluginSettings {
    std::string presetName;
    long presetIndex = -1;
    std::vector<std::string> parameterAssignments; // NAME=VALUE

    static PluginSettings fromCommandLine(const CommandLine& commandLine);
    // Throws naming the unknown preset or parameter, or the value the
    // parameter does not take.
    void applyTo(PluginInstance& instance) const;
};

} // namespace tul::host
