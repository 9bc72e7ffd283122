// The plug-in's shared library, loaded with dlopen and registered with the
// Component Manager from the manifest beside it, as a host finds a
// component: the effect, and its editor view when the manifest names one
// ("view-" keys); unregistered and unloaded again at the end.

#pragma once

#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <functional>
#include <map>
#include <string>

namespace tul::host {

class PluginLibrary {
public:
    // Throws naming the path when the library or its manifest cannot be
    // read or loaded (a library cut short, damaged or built for another
    // machine is refused before dlopen maps it), or the component cannot be
    // registered and found. dlopen loads the library by its path, and the
    // file it maps is the one that was checked: one renamed onto the path
    // since is checked in its turn, and a file the loader mapped that is
    // not the one checked is unloaded and refused ("it was replaced while
    // it loaded"). `beforeLoad` runs once the library has been checked and
    // its manifest read, right before dlopen runs the plug-in's start-up.
    explicit PluginLibrary(const std::string& path, const std::function<void()>& beforeLoad = {});
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    Component component() const { return component_; }
    // The editor view's component; null when the manifest names none.
    Component viewComponent() const { return viewComponent_; }
    const std::string& name() const { return name_; }

    // The component library beside the host's own binary, or else in the
    // plug-in folder of the host's installation (QUELLAN_HOST_PLUGIN_FOLDER,
    // relative to the host's folder). Throws where the host's folder is
    // unknown: never a library of the current folder.
    static std::string defaultPath();
    // The manifest beside the library at the path: its name with the
    // extension .manifest.
    static std::string manifestPath(const std::string& libraryPath);
    // Whether code that the plug-in brought stays loaded once its library
    // is unloaded: a library that the loader keeps (one with unique
    // symbols, or marked so), or one that the plug-in loaded itself. Its
    // destructors and exit handlers run at the process's exit.
    static bool codeStaysLoaded();

private:
    // Registers the editor view the manifest names, if any; throws when its
    // entry is missing.
    void registerView(const std::map<std::string, std::string>& manifest, const std::string& path);

    void* handle_ = nullptr;
    Component component_ = nullptr;
    bool registered_ = false;
    Component viewComponent_ = nullptr;
    bool viewRegistered_ = false;
    std::string name_;
};

} // namespace tul::host
