/*
 * Brings a plug-in up in two steps: the constructor loads it and resolves the settings, then open
 * configures it and shows the editor that scriptEditor hands on.
 */
#include "Plugin/EditorSession.h"

#include "System/HostError.h"

#include <utility>

namespace tul::host {

// The callback uses scale_ and privateSettings_, so both must stay declared ahead of library_:
// members are built in declaration order.
EditorSession::EditorSession(double scale, PluginSettings settings, const std::string& pluginPath)
    : scale_(scale),
      settings_(std::move(settings)),
      library_(pluginPath, [this] { privateSettings_.emplace(scale_); }),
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
        // Only the message is carried over, not the caught exception's own type.
        throw HostError(error.what());
    }
}

} // namespace tul::host
