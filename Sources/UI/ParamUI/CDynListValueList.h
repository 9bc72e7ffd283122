#pragma once

#include "Core/CObject.h"
#include "UI/ParamUI/CDynListObject.h"

namespace tul {

class CValueList;

// "ui:dynlist-value-list": a dynamic list over a value list ("value-list",
// required): one flat list whose items are the value list's display
// strings; an item's id is the integer after the value list's separator in
// its full string (the text from one character after the separator's last
// occurrence: an optional "-", then "0x"/"0X"/"#"/"$" and hexadecimal
// digits, "0" and octal digits, or decimal digits; nothing else, and within
// the int range), else its index. Each "values-changed" of the value list
// becomes one "dynamic-list-updated".
//
// assignValueList lets an object take either a dynamic list or a value list
// in one attribute: a value list is wrapped in a new child of this class.
//
// Main thread of the editor only.
class CDynListValueList : public CDynListObject {
public:
    static constexpr char Tag[] = "ui:dynlist-value-list";
    // The name assignValueList gives the wrapping child.
    static constexpr char ChildName[] = "dynlist-value-list";
    static constexpr char ValueListAttr[] = "value-list";
    static constexpr char ValuesChangedHandler[] = "values-changed";
    static constexpr char InvalidListText[] =
        "@tulstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid dynamic/value list '%2' (in '%3').";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_THUNK(CDynListValueList, ValuesChanged)

    // Finds the value list and follows its "values-changed".
    [[nodiscard]] unsigned long init() override;
    // The value list's new strings: notifyListUpdated.
    [[nodiscard]] virtual unsigned long onValuesChanged();
    // The value list's display strings, with the ids of the items recorded.
    void generateList(int listId, CStrings& out) override;

    // Resolves the owner's attribute attrName (an empty path is the owner
    // itself) into list: a value list is wrapped in a new child of the owner
    // ("dynlist-value-list"), a dynamic list is taken as it is, anything else
    // leaves list null, which fails only when required. With a handler name
    // the owner's handler follows the list's "dynamic-list-updated".
    [[nodiscard]] static unsigned long assignValueList(CObject* owner, cptr<CDynListObject*>& list,
                                                       const CString& attrName, const CString& handlerName,
                                                       bool isRequired);

    CValueList* getValueList() const { return valueList; }

private:
    // Not owned; null until init finds it.
    CValueList* valueList = nullptr;
};

} // namespace tul
