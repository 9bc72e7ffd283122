/*
 * Brings the sources of a new group index together in setGroupIndex: the attribute, the slot's UI
 * parameter, and the one event that serves both the client and the list. That method validates the
 * index, stores it, and only then writes it to the parameter and sends the change, so a call that
 * comes back in with the same index ends at the comparison. The list is looked up one phase later
 * than the client; until then validate accepts any index.
 */
#include "UI/ParamUI/CParamGroupSelector.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CErrorCodeInfo.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CValueList.h"

#include <cmath>

namespace tul {

namespace {

constexpr char GroupIndexAttr[] = "group-index";
constexpr char InterfaceClientAttr[] = "interface-client";
constexpr char ActiveGroupsListAttr[] = "active-groups-list";
// Ends an item of the list, before its group number (counted from 1).
constexpr int GroupNumberMark = ';';

} // namespace

CObject* CParamGroupSelector::create(const CObjectHandlers* handlers)
{
    return createBound<CParamGroupSelector>(handlers);
}

void CParamGroupSelector::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(GroupIndexAttr), &_attrGroupIndex);
    handlers.regEvent(CString(UpdateGroupCountEvent), &_onUpdateGroupCount);
}

unsigned long CParamGroupSelector::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // The selector works without a parameter of its own, so an unbound slot must not disable it;
    // usableGroupParam covers the absence.
    setDisableWhenUnbound(false);
    registerUIParam(GroupParamSlot, CString(GroupParamPath));
    cptr<CAudioInterfaceClient*> client;
    if (const unsigned long error = findObjectByAttr(client, CString(InterfaceClientAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    interfaceClient = client;
    // The client's event is received under the selector's own event name, the one initChilds also
    // uses for the list, so onUpdateGroupCount serves both.
    listenObject(interfaceClient->getFullName(), CString(CAudioInterfaceClient::UpdateGroupCountEvent),
                 CString(UpdateGroupCountEvent));
    groupIndex = 0;
    return 0;
}

unsigned long CParamGroupSelector::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CValueList*> list;
    if (const unsigned long error = findObjectByAttr(list, CString(ActiveGroupsListAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    activeGroupsList = list;
    if (activeGroupsList)
        listenObject(activeGroupsList->getFullName(), CString(CValueList::ValuesChangedEvent),
                     CString(UpdateGroupCountEvent));
    return 0;
}

unsigned long CParamGroupSelector::attrGroupIndex()
{
    if (const unsigned long error = setGroupIndex(getIntAttribute(CString(GroupIndexAttr), 0)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CParamGroupSelector::onUpdateGroupCount()
{
    // Passing the stored index is not a no-op, because validate may answer differently now: with
    // index 3 and a list that has lost its item ending in ";4", the index drops to 0 and the
    // change is announced.
    if (const unsigned long error = setGroupIndex(groupIndex))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

int CParamGroupSelector::validate(int index) const
{
    if (!activeGroupsList || index < 0)
        return index;
    const CValueList::CStrings& items = activeGroupsList->getValues();
    for (int i = 0; i < items.getCount(); ++i) {
        const CString& item = items[i];
        // The last mark counts, so a name may contain the character itself: in "A;B;3" the mark is
        // at 3, the text after it is "3", and 3 - 1 matches index 2.
        const int mark = item.findLastChar(GroupNumberMark);
        if (mark < 0)
            continue;
        if (item.substr(mark + 1, item.getLength() - mark - 1).getInt(0) - 1 == index)
            return index;
    }
    // An empty list ends here too. The 0 is returned without checking that an item names the first
    // group.
    return 0;
}

CUIParam* CParamGroupSelector::usableGroupParam() const
{
    return hasNamedSlots() && areSlotsActive() ? getSlotParam(GroupParamSlot) : nullptr;
}

unsigned long CParamGroupSelector::setGroupIndex(int index)
{
    index = validate(index);
    if (index == groupIndex)
        return 0;
    groupIndex = index;
    if (CUIParam* param = usableGroupParam())
        param->setRealValue(0, CSubDouble(index));
    CAttributeMap params;
    params.insertNode(CString(IndexParam))->value.setInt(index);
    if (const unsigned long error = sendEvent(CString(GroupChangeEvent), params, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CParamGroupSelector::handleUIParam(const CUIParamChangeData&)
{
    CUIParam* param = usableGroupParam();
    if (!param)
        return 0;
    // lround takes 1.6 to 2. When validate turns the chosen group into 0 and that differs from the
    // stored index, setGroupIndex writes the 0 back into this same parameter.
    if (const unsigned long error = setGroupIndex(int(std::lround(param->getRealValue(0)[0]))))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
