#pragma once

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CApplicationDataBridge.h"
#include "Core/CObject.h"

#include <cstdint>

namespace tul {

class CPluginControl;

// The plug-in control's bridge on the local store's default-preset item:
// every write of the item, by any editor on any thread, asks its owner to
// reload through the owner's event bridge, so the reload runs later on the
// owner's main thread.
class CPluginControlDefPresetBridge : public CApplicationDataBridge<CPluginControl> {
public:
    void onEvent(const CBridgeEventData* data) override;
};

// "ui:plugin-control": the invisible object behind the A/B, Copy and Reset
// buttons. It turns "on-ab", "on-copy" and "on-reset" into the editor link's
// shadow-preset and default-preset requests for one registry
// ("param-registry"), and keeps the user's default preset (the local
// store's "default-preset" item, written by the preset manager) on the audio
// side: sent right after the registration and again after every write of
// the item, so that the audio side's reset restores it. The A/B state
// shown lives in the buttons' view states only.
//
// Nothing is sent while unregistered (listener id -1), which an empty
// "param-registry" keeps for good. Main thread only, apart from the
// bridge's onEvent, which only hands the event over.
class CPluginControl : public CObject, public CAudioInterfaceRegistryListener {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    CPluginControl() = default;
    ~CPluginControl() override;

    // Finds the client, reads the stored default preset and registers with
    // the registry, which sends that preset at once.
    [[nodiscard]] unsigned long init() override;
    // Attaches the bridge on the default-preset item.
    [[nodiscard]] unsigned long initChilds() override;
    // Detaches the bridge and stops listening to the registry.
    void releaseBridges() override;

    // Sends the held default preset, once one was read.
    void onRegistryAttach() override;

    [[nodiscard]] virtual unsigned long onAB();
    [[nodiscard]] virtual unsigned long onCopy();
    [[nodiscard]] virtual unsigned long onReset();
    // The item changed: read it again and send it.
    [[nodiscard]] virtual unsigned long onDefaultPresetUpdate();
    TUL_EVENT_THUNK(CPluginControl, AB)
    TUL_EVENT_THUNK(CPluginControl, Copy)
    TUL_EVENT_THUNK(CPluginControl, Reset)
    TUL_EVENT_THUNK(CPluginControl, DefaultPresetUpdate)

    // Replaces the held preset with the item's, when the item is there and
    // imports whole; otherwise the held preset stays in force, silently.
    void loadDefaultPreset();

    int getListenerId() const { return listenerId; }
    bool getIsDefaultPresetLoaded() const { return isDefaultPresetLoaded; }
    const CAudioPreset& getDefaultPreset() const { return defaultPreset; }

private:
    bool isRegistered() const { return listenerId != -1; }

    int32_t listenerId = -1;
    // Not owned; null until init finds it.
    CAudioInterfaceClient* client = nullptr;
    CPluginControlDefPresetBridge defPresetBridge;
    CAudioPreset defaultPreset;
    // Set once a stored default preset has been read into defaultPreset.
    bool isDefaultPresetLoaded = false;
};

} // namespace tul
