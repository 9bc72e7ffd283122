/*
 * Writes one colour name into the parent view's colour table during initialisation. The base init
 * runs first, then the parent is checked, and the table itself judges the index; each failure is
 * returned as an error carrying this object's full name.
 */
#include "UI/Views/CViewColorSlot.h"

#include "UI/Views/CView.h"
#include "UI/Resources/CViewColors.h"

namespace tul {

namespace {
constexpr char AttrColor[] = "color";
constexpr char AttrSlotIndex[] = "slot-index";
constexpr char MsgInvalidParent[] = "@tulstr_CViewColorSlot_init_InvalidParent Parent object is not a view.";
constexpr char MsgInvalidIndex[] = "@tulstr_CViewColorSlot_init_InvalidIndex Invalid slot index %1.";
} // namespace

unsigned long CViewColorSlot::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    auto* view = dynamic_cast<CView*>(getParent());
    if (!view || !view->getColors())
        return TUL_NEW_ERROR(getFullName(), MsgInvalidParent);
    parentView = view;
    // A missing colour is passed on as an empty name, and a missing index selects slot 0.
    const CString color = getStringAttribute(CString(AttrColor), CString::EmptyString);
    const int index = getIntAttribute(CString(AttrSlotIndex), 0);
    // The table refuses an index before the slot list or beyond its bound.
    if (!view->getColors()->setSlotListEntry(index, color)) {
        // The attribute serves only to turn the number into text for %1.
        CAttribute text;
        text.setInt(index);
        return TUL_NEW_ERROR(getFullName(), MsgInvalidIndex, *text.getString());
    }
    return 0;
}

} // namespace tul
