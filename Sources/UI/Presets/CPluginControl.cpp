/*
 * Passes button events on as requests for one registry and keeps the audio side supplied with the
 * stored default preset. init loads that preset before it registers, then sends it through
 * onRegistryAttach. A later write of the item goes from the bridge, as an event, to
 * onDefaultPresetUpdate, which loads and sends again by the same route.
 */
#include "UI/Presets/CPluginControl.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplicationData.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"

namespace tul {

namespace {

constexpr char InterfaceClientAttr[] = "interface-client";
constexpr char ParamRegistryAttr[] = "param-registry";
constexpr char DefaultPresetUpdateEvent[] = "default-preset-update";

} // namespace

void CPluginControlDefPresetBridge::onEvent(const CBridgeEventData*)
{
    // Carries no preset: the handler reads the store when it runs and so gets the item as it
    // stands then.
    CObject::CAttributeMap params;
    owner->runEventBridged(CString::EmptyString, CString(DefaultPresetUpdateEvent), params);
}

CObject* CPluginControl::create(const CObjectHandlers* handlers) { return createBound<CPluginControl>(handlers); }

void CPluginControl::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString("on-ab"), &_onAB);
    handlers.regEvent(CString("on-copy"), &_onCopy);
    handlers.regEvent(CString("on-reset"), &_onReset);
    handlers.regEvent(CString(DefaultPresetUpdateEvent), &_onDefaultPresetUpdate);
}

CPluginControl::~CPluginControl() = default;

unsigned long CPluginControl::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioInterfaceClient*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(InterfaceClientAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    client = found.get();
    // With the flag cleared, onRegistryAttach sends nothing unless a load succeeds.
    defaultPreset = CAudioPreset();
    isDefaultPresetLoaded = false;
    // Has to come before the registration, since the send at the end of init skips a preset that
    // is not loaded yet.
    loadDefaultPreset();
    const CString registryName = getStringAttribute(CString(ParamRegistryAttr), CString::EmptyString);
    if (!registryName.isEmpty()) {
        // The client only sends the registration; the first send of the
        // default preset follows it here, before any reply.
        client->listenRegistry(registryName, this, listenerId);
        onRegistryAttach();
    }
    return 0;
}

unsigned long CPluginControl::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    const CString itemName(CAudioParamRegistry::DefPresetItemName);
    // Set before attaching, because onEvent dereferences the owner.
    defPresetBridge.owner = this;
    defPresetBridge.setBridgeBase(LocalData, &itemName);
    return 0;
}

void CPluginControl::releaseBridges()
{
    defPresetBridge.setBridgeBase(nullptr, nullptr);
    // client is still null when init failed before finding it.
    if (client && isRegistered()) {
        client->unlistenRegistry(listenerId);
        listenerId = -1;
    }
    CObject::releaseBridges();
}

void CPluginControl::onRegistryAttach()
{
    // Both conditions are needed here because init and onDefaultPresetUpdate call this directly,
    // whether or not a registration or a preset exists.
    if (isRegistered() && isDefaultPresetLoaded)
        client->setDefaultPreset(listenerId, defaultPreset);
}

unsigned long CPluginControl::onAB()
{
    if (isRegistered())
        client->exchangeShadowPreset(listenerId);
    return 0;
}

unsigned long CPluginControl::onCopy()
{
    if (isRegistered())
        client->updateShadowPreset(listenerId);
    return 0;
}

unsigned long CPluginControl::onReset()
{
    if (isRegistered())
        client->activateDefaultPreset(listenerId);
    return 0;
}

unsigned long CPluginControl::onDefaultPresetUpdate()
{
    loadDefaultPreset();
    // Runs after a failed load too; the preset held before is then sent again, if there is one.
    onRegistryAttach();
    return 0;
}

// The item is always read from the local store, whichever store the panel
// that wrote it was set to.
void CPluginControl::loadDefaultPreset()
{
    if (!LocalData)
        return;
    CBuffer<unsigned char, 32, int> bytes;
    // A missing and an empty item are treated alike: preset and flag stay as they are, so removing
    // the item does not withdraw a default already loaded.
    if (!LocalData->getData(CString(CAudioParamRegistry::DefPresetItemName), bytes, CAudioPreset::ChunkId, false) ||
        bytes.getSize() == 0)
        return;
    // Importing into a local object keeps an import that fails halfway from leaving defaultPreset
    // partly overwritten.
    CAudioPreset loaded;
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    // A damaged item leaves the preset held in force, unlogged.
    if (isError(loaded.importData(reader)))
        return;
    defaultPreset = loaded;
    isDefaultPresetLoaded = true;
}

} // namespace tul
