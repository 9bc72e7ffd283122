#pragma once

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CApplicationDataBridge.h"
#include "UI/ParamUI/CDynListObject.h"

#include <cstdint>

namespace tul {

class CApplicationData;
class CDynListPresets;

// The quick preset lists' bridge on the shared-bank list item: every write
// of the item asks its owner to reload through the owner's event bridge, so
// the reload runs later on the owner's main thread.
class CDynListPresetsListBridge : public CApplicationDataBridge<CDynListPresets> {
public:
    void onEvent(const CBridgeEventData* data) override;
};

// "ui:dynlist-presets": the invisible dynamic list of the quick preset
// pop-up. With "is-show-banks" (the default) two levels:
//
//   list 0       "Session Bank", "Factory ROM", then each shared bank's
//                name; item i opens list i + 1
//   list 1       the registry's programs (the Session Bank)
//   list 2       the registry's factory presets
//   list 3 + k   the presets of shared bank k
//
// and any higher list the single item "Invalid list identifier <n>".
// Without it, list 0 is shared bank 0's presets (empty while there is none)
// and every other list is empty. Names are shown without their registry
// part ("747r:16" as "16"); with "is-check-routing-compatibility" a shared
// preset that does not fit the routing is shown as "(n/a) <name>" with a
// disabled item record.
//
// "activate-preset" (the pop-up's "list-id" and "index") selects a program,
// activates a factory preset or sends a shared preset, through the editor
// link as a listener of "param-registry"; nothing is sent while
// unregistered. The programs and factory presets follow the registry's
// reports, the shared banks every write of the item ("store-name"), read
// whole before they replace the banks shown.
//
// Main thread only, apart from the bridge's onEvent, which only hands the
// event over.
class CDynListPresets : public CDynListObject, public CAudioInterfaceRegistryListener {
public:
    static constexpr int SessionBankList = 1;
    static constexpr int FactoryList = 2;
    static constexpr int FirstSharedList = 3;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    CDynListPresets() = default;
    ~CDynListPresets() override;

    // Reads the flags and finds the client.
    [[nodiscard]] unsigned long init() override;
    // Registers with the registry, attaches the bridge and reads the shared
    // banks (a failure is logged).
    [[nodiscard]] unsigned long initChilds() override;
    // Detaches the bridge and stops listening to the registry.
    void releaseBridges() override;

    void onRegistryAttach() override {}
    void onRegistryChange(bool factoryList, const CString& registryId, const CStructArray<CString>& names,
                          int currentIndex) override;

    // The current program in list 1 (-1 until the first program list).
    int getActiveItem(int listId) override;
    int getSubListId(int listId, int item) override;
    void generateList(int listId, CStrings& out) override;

    [[nodiscard]] virtual unsigned long onActivatePreset(CAttributeMap& params);
    // The item changed: read it again, logging a failure.
    [[nodiscard]] virtual unsigned long onSharedBanksUpdate();
    TUL_EVENT_PARAMS_THUNK(CDynListPresets, ActivatePreset)
    TUL_EVENT_THUNK(CDynListPresets, SharedBanksUpdate)

    // Replaces the shared banks with the item's once the whole item has
    // been read, then tells the list's readers. No item changes nothing; an
    // unreadable or damaged one keeps the banks shown and returns the error.
    [[nodiscard]] unsigned long loadSharedBanks(bool reload);

    int getListenerId() const { return listenerId; }
    int getSharedBankCount() const { return sharedBanks.getCount(); }
    const CAudioPresetBank& getSharedBank(int index) const { return sharedBanks[index]; }

private:
    bool isRegistered() const { return listenerId != -1; }
    CApplicationData* getStore() const;
    // The shared bank at index, or null.
    const CAudioPresetBank* findSharedBank(int index) const;
    // Appends the display names of a shared bank's presets to out,
    // recording the routing check's refusals as disabled items of listId.
    void addSharedPresets(int listId, const CAudioPresetBank& bank, CStrings& out);

    int32_t listenerId = -1;
    int32_t currentProgram = -1;
    bool isCheckRoutingCompatibility = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSidechain = false;
    bool isShowBanks = true;
    // Not owned; null until init finds it.
    CAudioInterfaceClient* client = nullptr;
    // Stored names ("747r:16"), in the registry's order.
    CStructArray<CString> factoryNames;
    CStructArray<CString> programNames;
    // Owned, in stored order.
    CStructArray<CAudioPresetBank> sharedBanks;
    CDynListPresetsListBridge listBridge;
};

} // namespace tul
