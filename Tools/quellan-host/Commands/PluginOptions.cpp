/*
 * Declares the options for a plug-in's settings and the editor's scale, and turns a parsed command
 * line into the values built from them. Declaring and reading are separate steps: a command puts
 * the declarations into its CommandLine, parses, then calls the matching reader. The editor
 * session's pair builds on the settings' pair, which the render command also uses by itself. A bad
 * argument is thrown as a usage error.
 */
#include "Commands/PluginOptions.h"

#include "Commands/Commands.h"
#include "System/HostError.h"
#include "System/Wording.h"

#include <string>
#include <utility>

namespace tul::host {

namespace {

double scaleOption(const CommandLine& commandLine)
{
    if (!commandLine.has("scale"))
        return 1.0;
    const std::string text = commandLine.value("scale");
    double scale = 0;
    if (readNumber(text, scale))
        for (double offered : EditorSession::Scales)
            if (scale == offered)
                return scale;
    throw usageError("--scale must be 0.8, 1.0 or 1.25, not " + shownWord(text));
}

} // namespace

std::vector<OptionDeclaration> pluginSettingsOptions()
{
    return {
        {"preset", "NAME", "apply the factory preset of that name (as quellan-host info lists it)"},
        {"preset-index", "N", "apply the factory preset of that number"},
        {"param", "NAME=VALUE", "set a parameter, by name or id, after the preset; VALUE is the\n"
                                "plug-in's text for it, as info lists them (\"On\", \"5\"),\n"
                                "or @V for the host's automation value V; may be repeated\n"
                                "for other parameters, each once",
         true},
    };
}

PluginSettings pluginSettingsFromCommandLine(const CommandLine& commandLine)
{
    PluginSettings settings;
    if (commandLine.has("preset") && commandLine.has("preset-index"))
        throw usageError("give --preset or --preset-index, not both");
    settings.presetName = commandLine.value("preset");
    // The default -1 lies below the accepted range, so an absent option stays distinct from preset
    // number 0.
    settings.presetIndex = commandLine.integer("preset-index", -1, 0, 1 << 30);
    settings.parameterAssignments = commandLine.values("param");
    // The search for '=' comes first because front() needs a non-empty string. "=5" is refused for
    // its missing name, while "Gain=" passes with an empty value.
    for (const std::string& assignment : settings.parameterAssignments)
        if (assignment.find('=') == std::string::npos || assignment.front() == '=')
            throw usageError("--param needs NAME=VALUE, not " + shownWord(assignment));
    return settings;
}

std::vector<OptionDeclaration> editorSessionOptions()
{
    std::vector<OptionDeclaration> options = {
        {"scale", "S", "the editor's scale: 0.8, 1.0 or 1.25 (default 1.0); the user's stored\n"
                       "settings are not changed"},
    };
    const std::vector<OptionDeclaration> settings = pluginSettingsOptions();
    options.insert(options.end(), settings.begin(), settings.end());
    options.push_back(pluginOptionDeclaration());
    return options;
}

EditorSession editorSessionFromCommandLine(const CommandLine& commandLine)
{
    // Read in the order the session read them: the scale, the settings,
    // then the plug-in's path.
    const double scale = scaleOption(commandLine);
    PluginSettings settings = pluginSettingsFromCommandLine(commandLine);
    const std::string pluginPath = pluginPathOption(commandLine);
    // Built last, so a wrong scale or setting is reported before the session exists.
    return EditorSession(scale, std::move(settings), pluginPath);
}

} // namespace tul::host
