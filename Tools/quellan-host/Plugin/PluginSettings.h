// The plug-in settings of a render's command line: a factory preset by name
// or number and parameters by name or id (NAME=VALUE, VALUE as
// ParameterValues reads it). They are resolved once against an open
// instance, before any audio is read, so that a wrong name or value is a
// wrong argument; each render's instance then gets the preset and the
// values through host calls, in that order.

#pragma once

#include "Plugin/PluginInstance.h"

#include <optional>
#include <string>
#include <vector>

namespace tul::host {

struct ParameterSetting {
    ParameterDescription parameter;
    float value = 0;
    std::string text;     // the plug-in's text of the value
    bool asValue = false; // given as @VALUE
};

struct PluginSettings {
    // From the command line (PluginOptions.h).
    std::string presetName;
    long presetIndex = -1;
    std::vector<std::string> parameterAssignments; // NAME=VALUE

    // After resolve().
    std::optional<SInt32> presetNumber;
    std::string presetTitle; // the chosen preset's name
    std::vector<ParameterSetting> parameters;

    // Finds the preset and reads the values; throws a usage error naming
    // the unknown preset or parameter, or the value the parameter does not
    // take.
    void resolve(const PluginInstance& instance);
    void applyTo(PluginInstance& instance) const;
    bool changesAnything() const { return presetNumber || !parameters.empty(); }
    // For the render's last line: "preset \"8192\", SDelay2=5".
    std::string description() const;
};

// The parameter of that name, or of that id when the key is a whole number;
// an unknown one throws a usage error naming it.
const ParameterDescription& findParameter(const std::vector<ParameterDescription>& parameters, const std::string& key);

} // namespace tul::host
