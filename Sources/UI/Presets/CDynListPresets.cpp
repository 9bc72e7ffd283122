/*
 * Builds the lists of a preset pop-up on demand from three cached sources and turns a chosen item
 * back into a request on the editor link. Program and factory names arrive through
 * onRegistryChange, shared banks through loadSharedBanks, and each change ends in
 * notifyListUpdated. init has to find the client before initChilds registers with it, and
 * releaseBridges undoes what initChilds attached. A list id is one higher than the bank index it
 * stands for; generateList, getSubListId and onActivatePreset all depend on that offset.
 */
#include "UI/Presets/CDynListPresets.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplicationData.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/EventParams.h"
#include "Core/NumberFormat.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CPresetManagerInternal.h"

namespace tul {

using PresetManagerInternal::FactoryBankTitle;
using PresetManagerInternal::SessionBankTitle;
using PresetManagerInternal::SharedBanksUpdateEvent;
using PresetManagerInternal::UnavailablePrefix;
using PresetManagerInternal::logError;

namespace {

constexpr char InterfaceClientAttr[] = "interface-client";
constexpr char ParamRegistryAttr[] = "param-registry";
constexpr char StoreNameAttr[] = "store-name";
constexpr char IsGlobalDataAttr[] = "is-global-data";
constexpr char IsShowBanksAttr[] = "is-show-banks";
constexpr char IsCheckRoutingAttr[] = "is-check-routing-compatibility";
constexpr char IsMidSideAttr[] = "is-mid-side";
constexpr char IsSidechainAttr[] = "is-sidechain";

// The pop-up's result parameters that "activate-preset" forwards.
constexpr char ListIdParam[] = "list-id";
constexpr char IndexParam[] = "index";

constexpr char InvalidListText[] = "Invalid list identifier ";

// The bank index of list 0's items: 0 the Session Bank, 1 the Factory ROM,
// 2 + k shared bank k.
constexpr int SessionBankIndex = 0;
constexpr int FactoryBankIndex = 1;
// Has to stay one below FirstSharedList: onActivatePreset takes 1 off the list id, so list 3
// becomes bank index 2 and then shared bank 0.
constexpr int FirstSharedBankIndex = 2;

// Appends one entry per stored name without skipping any, so entry i stands for stored name i and
// its index can go straight to the client.
void addPresetNames(const CStructArray<CString>& storedNames, CDynList::CStrings& out)
{
    for (int i = 0; i < storedNames.getCount(); ++i)
        out.add(CPresetManager::extractPresetName(storedNames[i]));
}

} // namespace

void CDynListPresetsListBridge::onEvent(const CBridgeEventData*)
{
    // Stays empty: the handler reads the item from the store itself, so the event has nothing to
    // carry.
    CObject::CAttributeMap params;
    owner->runEventBridged(CString::EmptyString, CString(SharedBanksUpdateEvent), params);
}

CObject* CDynListPresets::create(const CObjectHandlers* handlers) { return createBound<CDynListPresets>(handlers); }

void CDynListPresets::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString("activate-preset"), &_onActivatePreset);
    handlers.regEvent(CString(SharedBanksUpdateEvent), &_onSharedBanksUpdate);
}

CDynListPresets::~CDynListPresets() = default;

// Lifecycle ------------------------------------------------------------------

unsigned long CDynListPresets::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // The mid/side and sidechain flags matter only while the routing check is on; addSharedPresets
    // hands them to it.
    isCheckRoutingCompatibility = getBoolAttribute(CString(IsCheckRoutingAttr), false);
    isMidSide = getBoolAttribute(CString(IsMidSideAttr), false);
    isSidechain = getBoolAttribute(CString(IsSidechainAttr), false);
    cptr<CAudioInterfaceClient*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(InterfaceClientAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    // Set only after the search succeeded. initChilds uses the pointer without a test, so it
    // relies on init having returned 0.
    client = found.get();
    isGlobalData = getBoolAttribute(CString(IsGlobalDataAttr), false);
    isShowBanks = getBoolAttribute(CString(IsShowBanksAttr), true);
    return 0;
}

unsigned long CDynListPresets::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    const CString registryName = getStringAttribute(CString(ParamRegistryAttr), CString::EmptyString);
    // Without a registry name listenerId stays -1, which leaves lists 1 and 2 empty and makes
    // onActivatePreset do nothing.
    if (!registryName.isEmpty()) {
        client->listenRegistry(registryName, this, listenerId);
        onRegistryAttach();
    }
    const CString storeName = getStringAttribute(CString(StoreNameAttr), CString::EmptyString);
    if (!storeName.isEmpty() && getStore()) {
        // The owner is set before the bridge is attached, because onEvent dereferences it and a
        // write of the item may arrive as soon as the bridge is in place.
        listBridge.owner = this;
        listBridge.setBridgeBase(getStore(), &storeName);
    }
    // Reading after the attachment means a write that falls between the two steps still raises an
    // event; at worst the banks are read twice. A failure does not stop the start-up, as the
    // program and factory lists work without shared banks.
    if (const unsigned long error = loadSharedBanks(true))
        logError(error);
    return 0;
}

void CDynListPresets::releaseBridges()
{
    listBridge.setBridgeBase(nullptr, nullptr);
    if (client && isRegistered()) {
        client->unlistenRegistry(listenerId);
        // The reset makes a repeated call skip the unlisten and keeps later activations from using
        // a dead id.
        listenerId = -1;
    }
    CObject::releaseBridges();
}

CApplicationData* CDynListPresets::getStore() const
{
    // The cast gives both branches one type. The result can be null, so initChilds and
    // loadSharedBanks test it before use.
    return isGlobalData ? static_cast<CApplicationData*>(GlobalData) : LocalData;
}

// Content ----------------------------------------------------------------------

void CDynListPresets::onRegistryChange(bool factoryList, const CString&, const CStructArray<CString>& names,
                                       int currentIndex)
{
    // A report carries one of the two lists. currentIndex is taken only with the program list, so
    // a factory report leaves the active item of list 1 alone.
    if (factoryList) {
        factoryNames = names;
    } else {
        programNames = names;
        currentProgram = currentIndex;
    }
    if (const unsigned long error = notifyListUpdated())
        logError(error);
}

unsigned long CDynListPresets::loadSharedBanks(bool reload)
{
    const CString storeName = getStringAttribute(CString(StoreNameAttr), CString::EmptyString);
    CApplicationData* store = getStore();
    if (storeName.isEmpty() || !store)
        return 0;
    CStructArray<CAudioPresetBank> banks;
    bool isFound = false;
    if (const unsigned long error =
            CPresetManager::loadSharedBanksItem(*store, storeName, reload, getFullName(), banks, isFound))
        return TUL_PASS_ERROR(error, getFullName());
    if (!isFound)
        return 0;
    // Replaces the array that findSharedBank points into, so no pointer from it may be kept across
    // this call.
    sharedBanks.takeOver(banks);
    if (const unsigned long error = notifyListUpdated())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CDynListPresets::onSharedBanksUpdate()
{
    if (const unsigned long error = loadSharedBanks(false))
        logError(error);
    return 0;
}

const CAudioPresetBank* CDynListPresets::findSharedBank(int index) const
{
    // Callers pass differences that can be negative. Choosing in list 0 with banks shown gives
    // bank index -1 and shared index -3, which yields null here, so nothing is sent.
    return index >= 0 && index < sharedBanks.getCount() ? &sharedBanks[index] : nullptr;
}

// The list interface ---------------------------------------------------------------

int CDynListPresets::getActiveItem(int listId)
{
    // The program index serves directly as the item index, since list 1 holds the programs in
    // registry order.
    return isShowBanks && listId == SessionBankList ? currentProgram : NoItem;
}

int CDynListPresets::getSubListId(int listId, int item)
{
    if (listId == RootListId)
        return TopListId;
    // Item 0 opens list 1, and item 2, the first shared bank, opens list 3, which is
    // FirstSharedList.
    if (isShowBanks && listId == TopListId)
        return item + 1;
    return NoList;
}

void CDynListPresets::generateList(int listId, CStrings& out)
{
    // In this flat mode the presets sit in list 0 itself; onActivatePreset matches it by ignoring
    // the list id and using shared bank 0.
    if (!isShowBanks) {
        if (listId == TopListId)
            if (const CAudioPresetBank* bank = findSharedBank(0))
                addSharedPresets(listId, *bank, out);
        return;
    }
    if (listId == TopListId) {
        // The two fixed titles have to come first, in this order: they place shared bank k at item
        // 2 + k, which getSubListId maps to list 3 + k.
        out.add(CString(SessionBankTitle));
        out.add(CString(FactoryBankTitle));
        for (int i = 0; i < sharedBanks.getCount(); ++i)
            out.add(sharedBanks[i].name);
    } else if (listId == SessionBankList || listId == FactoryList) {
        if (isRegistered())
            addPresetNames(listId == FactoryList ? factoryNames : programNames, out);
    } else if (const CAudioPresetBank* bank = findSharedBank(listId - FirstSharedList)) {
        addSharedPresets(listId, *bank, out);
    } else if (listId >= FirstSharedList) {
        // Reached for an id past the last shared bank, such as list 5 with two banks (lists 3 and
        // 4). Clearing makes the message the only item.
        out.clear();
        out.add(CString(InvalidListText) + itos(listId));
    }
}

void CDynListPresets::addSharedPresets(int listId, const CAudioPresetBank& bank, CStrings& out)
{
    for (int i = 0; i < bank.presets.getCount(); ++i) {
        const CAudioPreset& preset = bank.presets[i];
        const CString name = CPresetManager::extractPresetName(preset.name);
        if (isCheckRoutingCompatibility &&
            !CAudioParamRegistry::isRoutingPresetCompatible(preset.items, isMidSide, isSidechain)) {
            // The count is read before the name is added, so it is the index the entry is about to
            // get: with four entries in out, record 4 is disabled and the name then becomes entry
            // 4. The preset is kept in the list, not dropped, so that later entries still match
            // their index in the bank.
            insertListItem(listId, out.getCount()).isDisabled = true;
            out.add(CString(UnavailablePrefix) + name);
            continue;
        }
        out.add(name);
    }
}

// Choosing ----------------------------------------------------------------------

unsigned long CDynListPresets::onActivatePreset(CAttributeMap& params)
{
    if (!isRegistered())
        return 0;
    // List 4 gives bank index 3 and so shared bank 1. Without banks the value -1 matches neither
    // fixed bank and leads to the shared branch.
    const int bankIndex = isShowBanks ? EventParams::readInt(params, ListIdParam, 0) - 1 : -1;
    const int presetIndex = EventParams::readInt(params, IndexParam, 0);
    if (bankIndex == SessionBankIndex) {
        client->setCurrentProgram(listenerId, presetIndex);
    } else if (bankIndex == FactoryBankIndex) {
        client->activateFactoryPreset(listenerId, presetIndex);
    } else {
        const int sharedIndex = isShowBanks ? bankIndex - FirstSharedBankIndex : 0;
        const CAudioPresetBank* bank = findSharedBank(sharedIndex);
        // The audio side's refusal of a preset reaches no one here.
        if (bank && presetIndex >= 0 && presetIndex < bank->presets.getCount())
            static_cast<void>(client->activatePreset(listenerId, bank->presets[presetIndex], -1));
    }
    return 0;
}

} // namespace tul
