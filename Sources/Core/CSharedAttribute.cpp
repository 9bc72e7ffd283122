/*
 * Moves text between an application data item and an attribute of this object. setValue only
 * stores the text; the store then notifies the bridge, postUpdate asks for the event, and onUpdate
 * reads the store again and sets the attribute. Since the text is fetched at that last step and
 * not carried with the event, a late event still applies the item's current value.
 */
#include "Core/CSharedAttribute.h"

#include "Core/CApplicationData.h"
#include "Core/CSystem.h"

namespace tul {

namespace {

constexpr const char* IsGlobalAttr = "is-global";
constexpr const char* AttributeAttr = "attribute";
constexpr const char* DataNameAttr = "data-name";
constexpr const char* DefValueAttr = "def-value";
constexpr const char* NameAttr = "name";
constexpr const char* UpdateEvent = "update";

constexpr const char* NoAttributeError =
    "@tulstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.";

} // namespace

void CSharedAttributeBridge::onEvent(const CBridgeEventData*) { owner->postUpdate(); }

CObject* CSharedAttribute::create(const CObjectHandlers* handlers) { return createBound<CSharedAttribute>(handlers); }

void CSharedAttribute::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString(UpdateEvent), &_onUpdate);
}

// The bridge's onEvent follows owner without a null check, so it is set before init can attach the
// bridge.
CSharedAttribute::CSharedAttribute() { bridge.owner = this; }

unsigned long CSharedAttribute::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    const bool isGlobal = getBoolAttribute(CString(IsGlobalAttr), false);
    appData = isGlobal ? static_cast<CApplicationData*>(GlobalData) : static_cast<CApplicationData*>(LocalData);
    attrName = getStringAttribute(CString(AttributeAttr), CString::EmptyString);
    if (attrName.isEmpty())
        return TUL_NEW_ERROR(getFullName(), NoAttributeError);
    dataName = getStringAttribute(CString(DataNameAttr), CString::EmptyString);
    // With "data-name" empty and "name" set to "volume", the item is "volume".
    if (dataName.isEmpty())
        dataName = getStringAttribute(CString(NameAttr), CString::EmptyString);
    defValue = getStringAttribute(CString(DefValueAttr), CString::EmptyString);
    // Attached once dataName is settled and before the first load: a write landing between the two
    // still asks for a reload, where the reverse order could miss it.
    if (appData)
        bridge.setBridgeBase(appData, &dataName);
    if (const unsigned long error = onUpdate())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CSharedAttribute::releaseBridges()
{
    bridge.setBridgeBase(nullptr, nullptr);
    CObject::releaseBridges();
}

unsigned long CSharedAttribute::onUpdate()
{
    // The stored text is outside input: it is applied as it stands, without
    // "{...}" expansion, so that a settings file cannot read attributes of
    // the tree or attach schemes.
    const CString text = appData ? appData->getString(dataName, defValue) : defValue;
    if (const unsigned long error = setRawAttribute(attrName, text, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CSharedAttribute::setValue(const CString& text)
{
    // Without a store there is nowhere to keep the text, so it is dropped and the bound attribute
    // stays as it is.
    if (!appData)
        return 0;
    unsigned long error = appData->setString(dataName, text, this);
    CSystem::echoErrorCodeInfo(error);
    return 0;
}

void CSharedAttribute::postUpdate()
{
    CAttributeMap params;
    // The event name is the only link from here to onUpdate, so it must be the one
    // registerHandlers registers.
    runEventBridged(getFullName(), CString(UpdateEvent), params);
}

} // namespace tul
