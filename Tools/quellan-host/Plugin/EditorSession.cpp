#include "Plugin/EditorSession.h"

#include "Commands/Commands.h"
#include "System/HostError.h"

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

std::vector<OptionDeclaration> EditorSession::options()
{
    std::vector<OptionDeclaration> options = {
        {"scale", "S", "the editor's scale: 0.8, 1.0 or 1.25 (default 1.0); the user's stored\n"
                       "settings are not changed"},
    };
    const std::vector<OptionDeclaration> settings = PluginSettings::options();
    options.insert(options.end(), settings.begin(), settings.end());
    options.push_back(pluginOptionDeclaration());
    return options;
}

EditorSession::EditorSession(const CommandLine& commandLine)
    : scale_(scaleOption(commandLine)),
      settings_(PluginSettings::fromCommandLine(commandLine)),
      library_(pluginPathOption(commandLine), [this] { privateSettings_.emplace(scale_); }),
      instance_(library_.component())
{
    settings_.resolve(instance_);
}

void EditorSession::open(double sampleRate, int channels, int maxFrames, double settleSeconds)
{
    instance_.configure(sampleRate, channels, channels, maxFrames);
    settings_.applyTo(instance_);
    if (const OSStatus status = editor_.open(instance_.unit(), true))
        throw HostError("the plug-in's editor does not open" + statusText(status));
    clock_.run(settleSeconds);
}

ScriptEditor EditorSession::scriptEditor()
{
    try {
        return shownEditor(editor_, clock_, scale_);
    } catch (const std::runtime_error& error) {
        throw HostError(error.what());
    }
}

} // namespace tul::host
