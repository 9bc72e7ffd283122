// What the editor and script commands share: the plug-in opened as a host
// restoring a project opens it (the instance configured, the preset and
// parameters of the command line applied through host calls), its editor
// opened headless into a host window sized to it, the main loop on a
// virtual clock; at the end the editor closed, then the effect.
//
// The run reads and writes a private copy of the plug-in's settings in
// which the user-interface scale is replaced (--scale, default 1.0;
// PrivateSettings.h); the copy is made once the plug-in's library has been
// checked, before it is loaded, and removed at exit.

#pragma once

#include "EditorHost.h"
#include "HostClock.h"
#include "Plugin/PluginInstance.h"
#include "Plugin/PluginLibrary.h"
#include "Plugin/PluginSettings.h"
#include "Plugin/PrivateSettings.h"
#include "ScriptPlayer.h"

#include <optional>
#include <string>
#include <vector>

namespace tul::host {

class EditorSession {
public:
    // The scales the editor offers.
    static constexpr double Scales[] = {0.8, 1.0, 1.25};

    // Loads the plug-in at the path and opens an instance, with its private
    // settings copy at the scale, and resolves the settings against it; a
    // wrong name or value throws a usage error. A command reads them from
    // its command line (PluginOptions.h).
    EditorSession(double scale, PluginSettings settings, const std::string& pluginPath);

    // Configures the instance, applies the settings, opens the editor and
    // runs the clock until it has drawn.
    void open(double sampleRate, int channels, int maxFrames, double settleSeconds);

    // The shown editor, for a script player.
    ScriptEditor scriptEditor();

    double scale() const { return scale_; }
    PluginInstance& instance() { return instance_; }
    EditorHost& editor() { return editor_; }
    HostClock& clock() { return clock_; }

private:
    double scale_;
    PluginSettings settings_;
    // Made once the library has been checked and its manifest read (one
    // that is refused for those leaves nothing in TMPDIR), right before
    // dlopen: the plug-in's start-up at load finds its settings folder
    // then, once. Gone only after the library is unloaded.
    std::optional<PrivateSettings> privateSettings_;
    PluginLibrary library_;
    PluginInstance instance_;
    HostClock clock_;
    EditorHost editor_;
};

} // namespace tul::host
