#pragma once

// A component library as a host meets it: loaded with dlopen, its entry
// points found by name and registered with the Component Manager (from the
// manifest beside it, or, for the fixture components that have none, the
// effect under the product's description and its view under the
// description the effect lists), unregistered and unloaded at the end.
// Effects may be opened behind an entry that records the editor link's
// detach calls (property 64001).

#include "Platform/AudioUnit/AudioUnitCarbonView.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tul::test {

inline constexpr ComponentDescription ProductDescription{fourCharCode("aufx"), fourCharCode("747r"),
                                                         fourCharCode("Tlmr"), 0, 0};
// The editor link's property a closing editor writes its client id to.
inline constexpr AudioUnitPropertyID DetachClientProperty = 64001;

// The "key value" lines of the manifest beside a library.
inline std::map<std::string, std::string> readManifest(std::string libraryPath)
{
    libraryPath.replace(libraryPath.rfind(".so"), 3, ".manifest");
    std::ifstream file(libraryPath);
    EXPECT_TRUE(file) << libraryPath;
    std::map<std::string, std::string> entries;
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#')
            entries[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    return entries;
}

inline OSType codeOf(const std::string& text)
{
    return text.size() == 4 ? (OSType(UInt8(text[0])) << 24) | (OSType(UInt8(text[1])) << 16) |
                                  (OSType(UInt8(text[2])) << 8) | OSType(UInt8(text[3]))
                            : 0;
}

// The recording entry's state: the effect entry it passes every call to,
// and the detach calls it saw (the client ids written).
struct CDetachRecord {
    ComponentRoutine effectEntry = nullptr;
    std::vector<int32_t> detached;
};

inline CDetachRecord& detachRecord()
{
    static CDetachRecord record;
    return record;
}

inline OSStatus recordingEntry(ComponentParameters* params, void* storage)
{
    if (params && params->what == kAudioUnitSetPropertySelect) {
        const auto* args = static_cast<const AudioUnitSetPropertyParams*>(params->params);
        if (args->id == DetachClientProperty && args->inDataSize == 4) {
            const auto* bytes = static_cast<const UInt8*>(args->inData);
            detachRecord().detached.push_back(
                int32_t(UInt32(bytes[0]) | UInt32(bytes[1]) << 8 | UInt32(bytes[2]) << 16 | UInt32(bytes[3]) << 24));
        }
    }
    return detachRecord().effectEntry(params, storage);
}

class CComponentLibrary {
public:
    // Loads the library; the effect is registered behind the recording
    // entry, under the manifest's registration when the library has one.
    CComponentLibrary(const std::string& path, bool withManifest) : path(path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        if (!handle)
            return;
        std::map<std::string, std::string> manifest;
        if (withManifest)
            manifest = readManifest(path);
        ComponentDescription effectDescription = ProductDescription;
        if (withManifest)
            effectDescription = {codeOf(manifest["type"]), codeOf(manifest["subtype"]),
                                 codeOf(manifest["manufacturer"]), 0, 0};
        detachRecord() = {entry(withManifest ? manifest["entry"] : "CAudioWrapperAUEntry"), {}};
        effect = RegisterComponent(&effectDescription, &recordingEntry, "effect", "");
        EXPECT_NE(effect, nullptr);
        if (withManifest)
            registerView({codeOf(manifest["view-type"]), codeOf(manifest["view-subtype"]),
                          codeOf(manifest["view-manufacturer"]), 0, 0},
                         manifest["view-entry"]);
    }
    ~CComponentLibrary()
    {
        if (view) {
            EXPECT_EQ(UnregisterComponent(view), noErr);
        }
        if (effect) {
            EXPECT_EQ(UnregisterComponent(effect), noErr);
        }
        detachRecord() = {};
        if (handle) {
            EXPECT_EQ(dlclose(handle), 0);
        }
    }
    CComponentLibrary(const CComponentLibrary&) = delete;
    CComponentLibrary& operator=(const CComponentLibrary&) = delete;

    // Registers the view entry under the description an instance lists, as
    // a host that finds views by that description would.
    void registerListedView(AudioUnit unit)
    {
        UInt32 size = sizeof(ComponentDescription);
        ComponentDescription listed{};
        ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0,
                                       &listed, &size),
                  noErr);
        registerView(listed, "CAudioWrapperAUViewEntry");
    }

    ComponentRoutine entry(const std::string& name) const
    {
        auto found = reinterpret_cast<ComponentRoutine>(dlsym(handle, name.c_str()));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::string path;
    void* handle = nullptr;
    Component effect = nullptr;
    Component view = nullptr;

private:
    void registerView(const ComponentDescription& description, const std::string& entryName)
    {
        view = RegisterComponent(&description, entry(entryName), "editor", "");
        EXPECT_NE(view, nullptr);
    }
};

// An instance of the library's effect, closed at the end unless the test
// closed it.
struct CEffectInstance {
    explicit CEffectInstance(Component effect) { EXPECT_EQ(OpenAComponent(effect, &unit), noErr); }
    ~CEffectInstance()
    {
        if (unit) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
    }
    CEffectInstance(const CEffectInstance&) = delete;
    CEffectInstance& operator=(const CEffectInstance&) = delete;

    AudioUnit unit = nullptr;
};

} // namespace tul::test
