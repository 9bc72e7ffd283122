// The plug-in's shared library, loaded with dlopen and registered with the
// Component Manager from the manifest beside it, as a host finds a
// component; unregistered and unloaded again at the end.

#pragma once

#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <string>

namespace tul::host {

class PluginLibrary {
public:
    // Throws naming the path when the library or its manifest cannot be
    // loaded, or the component cannot be registered and found.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    Component component() const { return component_; }
    const std::string& name() const { return name_; }

    // The component library beside the host's own binary, or else in the
    // plug-in folder of the host's installation (QUELLAN_HOST_PLUGIN_FOLDER,
    // relative to the host's folder).
    static std::string defaultPath();

private:
    void* handle_ = nullptr;
    Component component_ = nullptr;
    bool registered_ = false;
    std::string name_;
};

} // namespace tul::host
