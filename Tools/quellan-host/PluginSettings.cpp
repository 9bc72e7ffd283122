/*
 * Checks the form of the preset and parameter options first, then resolves them against an open
 * plug-in. fromCommandLine has no instance to ask, so it refuses only malformed or conflicting
 * options; unknown names, numbers and values surface in applyTo as a HostError. The preset goes in
 * before the parameters, so an assignment made on top of it stands. Assignments are applied one by
 * one, and one that throws leaves the preset and the earlier ones in place.
 */
#include "PluginSettings.h"

#include "CommandLine.h"
#include "HostError.h"
#include "PluginInstance.h"

#include <cctype>
#include <sstream>

namespace tul::host {

namespace {

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    // Blanks at both ends go, those inside stay: " a b " has its first other character at 1 and
    // its last at 3, so 3 characters are kept.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // std::tolower is undefined for a negative char, hence the casts; the equal sizes keep b[i] in
    // range.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The result refers into `parameters`, which must outlive it. A key that reads as an integer is
// matched by id alone, not by name.
const ParameterDescription& findParameter(const std::vector<ParameterDescription>& parameters, const std::string& key)
{
    long id = -1;
    if (readInteger(key, id)) {
        for (const ParameterDescription& parameter : parameters)
            if (static_cast<long>(parameter.id) == id)
                return parameter;
    } else {
        for (const ParameterDescription& parameter : parameters)
            if (parameter.name == key)
                return parameter;
    }
    throw HostError("the plug-in has no parameter \"" + key + "\" (see quellan-host info)");
}

// A value is first taken as the plug-in's own text: it converts it and
// names the result; when that name is the text again, the plug-in took it.
// Otherwise a number is the host value itself, within the parameter's range.
float valueOf(const PluginInstance& instance, const ParameterDescription& parameter, const std::string& text)
{
    const float fromText = instance.valueOfText(parameter.id, text);
    // Case and outer blanks do not count: "on" is taken where the plug-in names the value "On".
    if (sameText(trimmed(instance.textOfValue(parameter.id, fromText)), trimmed(text)))
        return fromText;
    double number = 0;
    if (!readNumber(text, number))
        throw HostError("parameter " + parameter.name + " does not take the value \"" + text + "\"");
    if (number < parameter.minimum || number > parameter.maximum) {
        std::ostringstream message;
        message << "value " << text << " of parameter " << parameter.name << " is out of its range " << parameter.minimum
                << " to " << parameter.maximum;
        throw HostError(message.str());
    }
    return static_cast<float>(number);
}

} // namespace

PluginSettings PluginSettings::fromCommandLine(const CommandLine& commandLine)
{
    PluginSettings settings;
    if (commandLine.has("preset") && commandLine.has("preset-index"))
        throw usageError("give --preset or --preset-index, not both");
    settings.presetName = commandLine.value("preset");
    settings.presetIndex = commandLine.integer("preset-index", -1, 0, 1 << 30);
    settings.parameterAssignments = commandLine.values("param");
    // "Gain=" passes with an empty value and "=3" is refused; an empty string holds no '=', so
    // front() is not reached for it.
    for (const std::string& assignment : settings.parameterAssignments)
        if (assignment.find('=') == std::string::npos || assignment.front() == '=')
            throw usageError("--param needs NAME=VALUE, not \"" + assignment + "\"");
    return settings;
}

void PluginSettings::applyTo(PluginInstance& instance) const
{
    if (!presetName.empty() || presetIndex >= 0) {
        const std::vector<FactoryPreset> presets = instance.factoryPresets();
        const FactoryPreset* chosen = nullptr;
        // A name, when set, decides over the number. The loop runs on past a match, so the last of
        // several that match is chosen.
        for (const FactoryPreset& preset : presets)
            if (presetName.empty() ? preset.number == presetIndex : preset.name == presetName)
                chosen = &preset;
        if (!chosen)
            throw HostError(presetName.empty() ? "the plug-in has no factory preset number " + std::to_string(presetIndex)
                                               : "the plug-in has no factory preset \"" + presetName +
                                                     "\" (see quellan-host info)");
        instance.applyPreset(*chosen);
    }
    if (parameterAssignments.empty())
        return;
    const std::vector<ParameterDescription> parameters = instance.parameters();
    for (const std::string& assignment : parameterAssignments) {
        // The first '=' splits, so "Mode=a=b" gives Mode the value "a=b".
        const size_t equals = assignment.find('=');
        const ParameterDescription& parameter = findParameter(parameters, assignment.substr(0, equals));
        instance.setParameter(parameter.id, valueOf(instance, parameter, assignment.substr(equals + 1)));
    }
}

} // namespace tul::host
