/*
 * Presents the values of a CValueList as a dynamic list. Initialization finds the value list
 * through an attribute and listens for its changes, each of which drops the cached records and
 * notifies this list's own listeners. Generation splits each value into a shown text and an id. A
 * static helper lets an owner's attribute name either a value list, which it wraps in a new child,
 * or a dynamic list, used directly.
 */
#include "UI/ParamUI/CDynListValueList.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/ParamUI/CValueList.h"

namespace tul {

CObject* CDynListValueList::create(const CObjectHandlers* handlers)
{
    return createBound<CDynListValueList>(handlers);
}

void CDynListValueList::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString(ValuesChangedHandler), &_onValuesChanged);
}

unsigned long CDynListValueList::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CValueList*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(ValueListAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    valueList = found;
    listenObject(valueList->getFullName(), CString(CValueList::ValuesChangedEvent), CString(ValuesChangedHandler));
    return 0;
}

unsigned long CDynListValueList::onValuesChanged()
{
    if (const unsigned long error = notifyListUpdated())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CDynListValueList::generateList(int listId, CStrings& out)
{
    // Before init has found the value list, generation adds no strings and no records.
    if (!valueList)
        return;
    const CStrings& full = valueList->getFullValues();
    for (int k = 0; k < full.getCount(); ++k) {
        CString text = full[k];
        // The index is the fallback id. For k = 2 and a separator at index 4, a tail of 7 gives id
        // 7; a tail that is not a number keeps id 2. Both show only the first 4 characters.
        int id = k;
        const int at = valueList->findSeparator(text);
        if (at >= 0) {
            // The tail starts one character after the separator, whatever
            // its length.
            bool isNumber = false;
            const int tailId = text.substr(at + 1, -1).getIntInRange(0, &isNumber);
            if (isNumber)
                id = tailId;
            text = text.substr(0, at);
        }
        insertListItem(listId, k).id = id;
        out.add(text);
    }
}

unsigned long CDynListValueList::assignValueList(CObject* owner, cptr<CDynListObject*>& list, const CString& attrName,
                                                 const CString& handlerName, bool isRequired)
{
    const CString path = owner->getStringAttribute(attrName);
    CObject* found = owner->findObjectInternal(path);
    list = nullptr;
    if (auto* valueList = dynamic_cast<CValueList*>(found)) {
        CObject::CAttributeMap attrs;
        // The child gets the value list's full name in the attribute that its init looks up.
        attrs.insertNode(CString(ValueListAttr))->value.setString(valueList->getFullName());
        CObject* child = nullptr;
        if (const unsigned long error =
                owner->createChild(child, CString(Tag), CString(ChildName), false, &attrs, nullptr))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = owner->findObjectChecked(list, child->getFullName()))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    } else {
        list = dynamic_cast<CDynListObject*>(found);
    }
    // An object of another type counts as missing too. When the list is optional this succeeds
    // with a null list, so callers must test it before use.
    if (!list.get()) {
        if (!isRequired)
            return 0;
        return TUL_NEW_ERROR(CString::EmptyString, InvalidListText, attrName, path, owner->getFullName());
    }
    // An empty handler name means the owner gets the list without listening for its updates.
    if (!handlerName.isEmpty())
        owner->listenObject(list->getFullName(), CString(CDynListObject::DynamicListUpdatedEvent), handlerName);
    return 0;
}

} // namespace tul
