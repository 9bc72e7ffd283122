/*
 * Turns the command line's preset and parameter words into checked settings, sends them to an
 * instance and words them for a message. resolve() fills the fields that applyTo() and
 * description() read, so it has to run first; until then both see no preset and no parameters.
 * Parameters keep the order of the command line throughout.
 */
#include "Plugin/PluginSettings.h"

#include "Plugin/ParameterValues.h"
#include "Plugin/PluginInstance.h"
#include "System/HostError.h"
#include "System/Wording.h"

#include <cstdio>

namespace tul::host {

// The result refers into the caller's vector and is valid only as long as that is. A key that
// reads as an integer is compared with ids alone, so a parameter whose name is such a number is
// not found by name.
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
    throw usageError("the plug-in has no parameter " + shownWord(key) + " (see quellan-host info)");
}

void PluginSettings::resolve(const PluginInstance& instance)
{
    // A negative index means that none was given, so preset number 0 can be chosen. A name decides
    // alone when both are set.
    if (!presetName.empty() || presetIndex >= 0) {
        for (const FactoryPreset& preset : instance.factoryPresets())
            if (presetName.empty() ? preset.number == presetIndex : preset.name == presetName) {
                presetNumber = preset.number;
                presetTitle = preset.name;
            }
        if (!presetNumber)
            throw usageError(presetName.empty() ? "the plug-in has no factory preset number " +
                                                      std::to_string(presetIndex) + " (see quellan-host info)"
                                                : "the plug-in has no factory preset " + shownWord(presetName) +
                                                      " (see quellan-host info)");
    }
    parameters.clear();
    if (parameterAssignments.empty())
        return;
    // Kept in a local because findParameter() returns references into it; each setting takes its
    // own copy.
    const std::vector<ParameterDescription> described = instance.parameters();
    for (const std::string& assignment : parameterAssignments) {
        // The first equals sign splits, so "A=b=c" gives the key "A" and the value "b=c".
        const size_t equals = assignment.find('=');
        const ParameterDescription& parameter = findParameter(described, assignment.substr(0, equals));
        // A parameter set twice, by its name or its id, is refused as an
        // option given twice is: which value was meant is not the host's
        // to guess, and a render with the other is a wrong file that looks
        // right.
        for (size_t earlier = 0; earlier < parameters.size(); ++earlier)
            if (parameters[earlier].parameter.id == parameter.id)
                throw usageError("--param sets " + shownWord(parameter.name, false) + " twice (" +
                                 shownWord(parameterAssignments[earlier], false) + " and " +
                                 shownWord(assignment, false) + ")");
        const std::string value = assignment.substr(equals + 1);
        ParameterSetting setting;
        setting.parameter = parameter;
        setting.value = parameterValueOf(instance, parameter, value);
        setting.asValue = !value.empty() && value.front() == '@';
        setting.text = parameter.flags & kAudioUnitParameterFlag_ValuesHaveStrings
                           ? instance.textOfValue(parameter.id, setting.value)
                           : value;
        // Each pass appends one setting or throws, which keeps parameters and parameterAssignments
        // index for index; the message for a parameter set twice relies on it.
        parameters.push_back(setting);
    }
}

void PluginSettings::applyTo(PluginInstance& instance) const
{
    // The preset goes first because it can change the same parameters, and would overwrite values
    // set before it.
    if (presetNumber)
        instance.applyPreset({*presetNumber, presetTitle});
    for (const ParameterSetting& setting : parameters)
        instance.setParameter(setting.parameter, setting.value);
}

std::string PluginSettings::description() const
{
    std::string text = presetNumber ? "preset " + shownWord(presetTitle) : "no preset";
    for (const ParameterSetting& setting : parameters) {
        text += ", " + shownWord(setting.parameter.name, false) + "=" + shownWord(setting.text, false);
        if (setting.asValue) {
            char value[32];
            // %g gives at most six significant digits, so a float fits the buffer: 0.25 becomes "
            // (@0.25)".
            std::snprintf(value, sizeof value, " (@%g)", setting.value);
            text += value;
        }
    }
    return text;
}

} // namespace tul::host
