/*
 * Turns pointer events, attribute changes and parameter updates into view states, commands and
 * events. Both mouse buttons go through press and release, which share isPressed with the enter,
 * exit and pop-up handlers; opening a pop-up can end a press while its command is still running.
 * The active flag changes in setActiveState, reached from the attribute with a write to the
 * parameter and from the parameter without one. Title, selection and list changes lead to
 * updateDisabledState, which sets "is-item-list-empty"; the handler of that attribute then
 * recomputes the disabled state.
 */
#include "UI/Controls/CButton.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSharedAttribute.h"
#include "Core/CSystem.h"
#include "UI/Controls/CPicture.h"
#include "UI/ParamUI/CDynListValueList.h"
#include "UI/ParamUI/CUIParam.h"

#include <cmath>

namespace tul {

namespace {

constexpr char ImageSetIndexAttr[] = "image-set-index";
constexpr char IsActiveAttr[] = "is-active";
constexpr char IsItemListEmptyAttr[] = "is-item-list-empty";
constexpr char IsTempPushedAttr[] = "is-temp-pushed";
constexpr char SelectedItemAttr[] = "selected-item";
constexpr char TitleAttr[] = "title";
constexpr char IsDisabledAttr[] = "is-disabled";
constexpr char IsValueUndefinedAttr[] = "is-value-undefined";
constexpr char IsPictureAttr[] = "is-picture";
constexpr char PicAlignmentHAttr[] = "pic-alignment-h";
constexpr char PicAlignmentVAttr[] = "pic-alignment-v";
constexpr char IsInverseAttr[] = "is-inverse";
constexpr char IsRightClickAllowedAttr[] = "is-right-click-allowed";
constexpr char IsUndoDisabledAttr[] = "is-undo-disabled";
constexpr char ItemListAttr[] = "item-list";
constexpr char SharedAttributeAttr[] = "shared-attribute";
// Read from the shared attribute object, as NameAttr is read from a parameter; the attributes
// above belong to the button itself.
constexpr char SharedAttributeNameAttr[] = "attribute";
constexpr char NameAttr[] = "name";

constexpr char ItemListUpdatedEvent[] = "item-list-updated";
constexpr char PopupToggleCheckPressEvent[] = "popup-toggle-check-press";
constexpr char PopupToggleCheckReleaseEvent[] = "popup-toggle-check-release";
constexpr char SharedAttrToggleEvent[] = "shared-attr-toggle";
constexpr char PopupToggleEvent[] = "popup-toggle";
constexpr char PopupResultEvent[] = "popup-result";
constexpr char IndexParam[] = "index";

constexpr char MousePressCommand[] = "mouse-press";
constexpr char MousePressRCommand[] = "mouse-press-r";
constexpr char MouseReleaseCommand[] = "mouse-release";
constexpr char MouseReleaseRCommand[] = "mouse-release-r";
constexpr char MouseCancelCommand[] = "mouse-cancel";
constexpr char MouseCancelRCommand[] = "mouse-cancel-r";
constexpr char MouseEnterCommand[] = "mouse-enter";
constexpr char MouseExitCommand[] = "mouse-exit";

constexpr char PushedState[] = "pushed";
constexpr char HoverState[] = "hover";
// Two state names in one string, set or cleared together when the pointer crosses the edge of a
// pressed button.
constexpr char HoverPushedStates[] = "hover pushed";
constexpr char ActiveState[] = "active";
constexpr char TempPushedState[] = "temp-pushed";

// The UI parameter child that carries the active flag.
constexpr char ActivityParamName[] = "ui-param-activity";
// Titles that stand for no value.
constexpr const char* UndefinedTitles[] = {"---", "?"};
// From this many items a press opens the pop-up list; with fewer each
// release steps to the next item.
constexpr int PopupItemCount = 3;

} // namespace

CObject* CButton::create(const CObjectHandlers* handlers) { return createBound<CButton>(handlers); }

void CButton::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(ImageSetIndexAttr), &_attrImageSetIndex);
    handlers.regAttr(CString(IsActiveAttr), &_attrIsActive);
    handlers.regAttr(CString(IsItemListEmptyAttr), &_attrIsItemListEmpty);
    handlers.regAttr(CString(IsTempPushedAttr), &_attrIsTempPushed);
    handlers.regAttr(CString(SelectedItemAttr), &_attrSelectedItem);
    handlers.regAttr(CString(TitleAttr), &_attrTitle);
    handlers.regEvent(CString(ItemListUpdatedEvent), &_onItemListUpdated);
    handlers.regEvent(CString(PopupToggleCheckPressEvent), &_onPopupToggleCheckPress);
    handlers.regEvent(CString(PopupToggleCheckReleaseEvent), &_onPopupToggleCheckRelease);
    handlers.regEvent(CString(SharedAttrToggleEvent), &_onSharedAttrToggle);
}

unsigned long CButton::init()
{
    if (const unsigned long error = CFrame::init())
        return TUL_PASS_ERROR(error, getFullName());
    // This flag, the alignments, "is-inverse", "is-right-click-allowed" and "is-undo-disabled" are
    // copied once here. Changing those attributes later does not reach the members.
    isPicture = getBoolAttribute(CString(IsPictureAttr), false);
    if (isPicture) {
        picAlignH = CPicture::alignmentOf(getStringAttribute(CString(PicAlignmentHAttr)), "right");
        picAlignV = CPicture::alignmentOf(getStringAttribute(CString(PicAlignmentVAttr)), "bottom");
    }
    isInverse = getBoolAttribute(CString(IsInverseAttr), false);
    isRightClickAllowed = getBoolAttribute(CString(IsRightClickAllowedAttr), false);
    isUndoDisabled = getBoolAttribute(CString(IsUndoDisabledAttr), false);
    // An empty path binds no list; a path that names no list fails.
    cptr<CDynListObject*> list;
    const bool hasList = !getStringAttribute(CString(ItemListAttr)).isEmpty();
    if (const unsigned long error = CDynListValueList::assignValueList(this, list, CString(ItemListAttr),
                                                                       CString(ItemListUpdatedEvent), hasList))
        return TUL_PASS_ERROR(error, getFullName());
    // Stays null when no path is given. The methods below take null as "this button has no list",
    // which is different from a list without items.
    itemList = list.get();
    cptr<CSharedAttribute*> shared;
    if (const unsigned long error = findObjectByAttr(shared, CString(SharedAttributeAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    // The shared attribute is optional; without one onSharedAttrToggle does nothing.
    sharedAttribute = shared.get();
    // Has to follow the binding of the list, because the item count decides whether the button is
    // treated as empty.
    if (const unsigned long error = updateDisabledState())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Active and disabled state ----------------------------------------------------

unsigned long CButton::setActiveState(bool active, bool notify)
{
    // An unchanged flag causes no parameter write, no undo record and no state change.
    if (active == isActive)
        return 0;
    // Stored before the parameter is written: if that write comes back through updateParamState,
    // the flag already matches and the call ends there instead of looping.
    isActive = active;
    if (notify && activityParam) {
        // One click, one undo record; none for a switch that keeps out of
        // the history.
        if (!isUndoDisabled)
            activityParam->startChange(false, -1);
        activityParam->setRealValue(0, CSubDouble(active ? 1.0 : 0.0));
        if (!isUndoDisabled)
            activityParam->finishChange();
    }
    // With "is-inverse" the shown state is the opposite of the flag: switching such a button on
    // gives true != true, so "active" is removed, while the parameter still receives 1.0.
    const unsigned long error =
        isActive != isInverse ? setState(CString(ActiveState)) : unsetState(CString(ActiveState));
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::attrIsActive()
{
    // Runs the notifying path, so setting "is-active" with its handlers enabled also writes the
    // bound parameter. Code that must not write back has to set the attribute without handlers.
    if (const unsigned long error = setActiveState(getBoolAttribute(CString(IsActiveAttr), false), true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::attrIsDisabled()
{
    bool disabled = false;
    // An inactive parameter disables the button whatever the attributes say. An active one does
    // not enable it by itself: with "is-item-list-empty" at 1 the button remains disabled.
    if (activityParam && !activityParam->checkActiveState())
        disabled = true;
    else
        disabled = getBoolAttribute(CString(IsDisabledAttr), false) ||
                   getBoolAttribute(CString(IsItemListEmptyAttr), false);
    if (const unsigned long error = setIsDisabled(disabled))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::attrIsItemListEmpty()
{
    // The empty flag is just one input of the disabled state, so the whole state is computed again
    // rather than copied from this attribute.
    if (const unsigned long error = attrIsDisabled())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

int CButton::countItems()
{
    if (!itemList)
        return 0;
    CDynList::CStrings items;
    // Items generated earlier are released and the generation flag is cleared before generating,
    // so the count follows the list's present content. Each call repeats this work, so keep the
    // result when it is needed twice.
    itemList->releaseListItems(CDynList::TopListId);
    itemList->setGenerationFlag(false);
    itemList->generateList(CDynList::TopListId, items);
    return items.getCount();
}

unsigned long CButton::updateDisabledState()
{
    // One item offers no choice: the list counts as empty.
    const bool itemListEmpty = itemList && countItems() <= 1;
    const CString& title = getStringAttribute(CString(TitleAttr));
    bool titleUndefined = false;
    for (const char* undefined : UndefinedTitles)
        titleUndefined = titleUndefined || title.isWord(undefined);
    // A list with one item sets both attributes to 1. A button without a list whose title is "?"
    // gets an undefined value but a list flag of 0, so the title alone does not disable it.
    if (const unsigned long error =
            setAttribute(CString(IsValueUndefinedAttr), itemListEmpty || titleUndefined ? 1 : 0, true))
        return TUL_PASS_ERROR(error, getFullName());
    // Set with handlers on, which leads through attrIsItemListEmpty to attrIsDisabled. Without
    // them the button would keep its old disabled state.
    if (const unsigned long error = setAttribute(CString(IsItemListEmptyAttr), itemListEmpty ? 1 : 0, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::attrSelectedItem()
{
    // The index is not cached here; onPopupToggleCheckRelease reads the attribute when it needs
    // it. Only the flags derived from the list and title are refreshed.
    if (const unsigned long error = updateDisabledState())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::attrTitle()
{
    if (const unsigned long error = updateDisabledState())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::onItemListUpdated()
{
    if (const unsigned long error = updateDisabledState())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::attrIsTempPushed()
{
    const bool pushed = getBoolAttribute(CString(IsTempPushedAttr), false);
    // This state is separate from "pushed": it neither touches isPressed nor calls
    // updatePushedState, so a button can look temporarily pushed without any pointer press.
    if (pushed == isTempPushed)
        return 0;
    isTempPushed = pushed;
    const unsigned long error = pushed ? setState(CString(TempPushedState)) : unsetState(CString(TempPushedState));
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::attrImageSetIndex()
{
    // Picture drawing, alignment and compact size all use this copy, so it is updated even when no
    // redraw is requested.
    imageSetIndex = getIntAttribute(CString(ImageSetIndexAttr), 0);
    if (isPicture)
        redrawAll();
    return 0;
}

// The activity parameter ----------------------------------------------------

void CButton::registerParam(CUIParam* param)
{
    // Parameters with other names are ignored. If a second one with this name registers, it
    // replaces the first.
    if (param->getStringAttribute(CString(NameAttr), CString::EmptyString).isWord(ActivityParamName))
        activityParam = param;
}

void CButton::unregisterParam(CUIParam* param)
{
    // The parameter is not owned, so the pointer must be dropped here; afterwards setActiveState
    // changes only the flag and the shown state.
    if (param == activityParam)
        activityParam = nullptr;
}

// No caller to hand an error to: it is logged.
void CButton::activateParam(CUIParam*)
{
    // The parameter that became active need not be the activity parameter: attrIsDisabled checks
    // the stored one itself, so a call for another merely recomputes the same result.
    unsigned long error = attrIsDisabled();
    CSystem::echoErrorCodeInfo(error);
}

void CButton::deactivateParam(CUIParam*)
{
    unsigned long error = attrIsDisabled();
    CSystem::echoErrorCodeInfo(error);
}

// A value from the parameter moves the flag and never writes back.
unsigned long CButton::updateParamState(CUIParam* param, int, int)
{
    if (param != activityParam)
        return 0;
    // Rounded to the nearest integer, with halves away from zero: 0.4 means off, while 0.5 and 1.0
    // mean on.
    const bool active = std::round(param->getRealValue(0)[0]) != 0.0;
    if (active == isActive)
        return 0;
    // Handlers are kept off here. Otherwise attrIsActive would run setActiveState with notify and
    // write the value back to the parameter it came from.
    if (const unsigned long error = setAttribute(CString(IsActiveAttr), active ? 1 : 0, false))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setActiveState(active, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Pointer -------------------------------------------------------------------

unsigned long CButton::press(const char* command)
{
    // Set before the command runs, so that onPopupToggle, called from within it, can clear the
    // flag and the check below can see that. Setting it afterwards would revive a press that has
    // already ended.
    isPressed = true;
    if (const unsigned long error = runCommand(CString(command)))
        return TUL_PASS_ERROR(error, getFullName());
    // A press command (a pop-up opening) may have ended the press.
    if (!isPressed)
        return 0;
    if (const unsigned long error = setState(CString(PushedState)))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updatePushedState(1))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::release(const char* command)
{
    // Cleared before the command, so anything the command runs already sees the button as not
    // pressed, although the "pushed" state is removed only after the command succeeds.
    isPressed = false;
    if (const unsigned long error = runCommand(CString(command)))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = unsetState(CString(PushedState)))
        return TUL_PASS_ERROR(error, getFullName());
    // Also reached when a pop-up has already ended the press, so an override of updatePushedState
    // can receive 0 twice, or without an earlier 1, and must cope with that.
    if (const unsigned long error = updatePushedState(0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::onMousePress(CAttributeMap&) { return press(MousePressCommand); }
unsigned long CButton::onMouseRelease(CAttributeMap&) { return release(MouseReleaseCommand); }
// Cleans up exactly as a release does but runs its own command, so actions tied to "mouse-release"
// do not happen for a cancelled press.
unsigned long CButton::onMouseCancel() { return release(MouseCancelCommand); }

unsigned long CButton::onMousePressR(CAttributeMap&)
{
    // When right clicks are not allowed the event counts as handled successfully and leaves no
    // trace. When they are, the press shares isPressed with the left button.
    return isRightClickAllowed ? press(MousePressRCommand) : 0;
}

unsigned long CButton::onMouseReleaseR(CAttributeMap&)
{
    return isRightClickAllowed ? release(MouseReleaseRCommand) : 0;
}

unsigned long CButton::onMouseCancelR() { return isRightClickAllowed ? release(MouseCancelRCommand) : 0; }

// Leaving while pressed shows the button raised, coming back pushed again.
unsigned long CButton::onMouseEnter()
{
    if (getIsDisabled())
        return 0;
    // isPressed outlives the pointer leaving the button, which is how a return during the same
    // press is told from a plain hover.
    if (isPressed) {
        if (const unsigned long error = setState(CString(HoverPushedStates)))
            return TUL_PASS_ERROR(error, getFullName());
        if (const unsigned long error = updatePushedState(1))
            return TUL_PASS_ERROR(error, getFullName());
    } else if (const unsigned long error = setState(CString(HoverState))) {
        return TUL_PASS_ERROR(error, getFullName());
    }
    if (const unsigned long error = runCommand(CString(MouseEnterCommand)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::onMouseExit()
{
    if (getIsDisabled())
        return 0;
    // Only the appearance changes: isPressed stays true until a release, a cancel or an opening
    // pop-up clears it.
    if (isPressed) {
        if (const unsigned long error = unsetState(CString(HoverPushedStates)))
            return TUL_PASS_ERROR(error, getFullName());
        if (const unsigned long error = updatePushedState(0))
            return TUL_PASS_ERROR(error, getFullName());
    } else if (const unsigned long error = unsetState(CString(HoverState))) {
        return TUL_PASS_ERROR(error, getFullName());
    }
    if (const unsigned long error = runCommand(CString(MouseExitCommand)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::updatePushedState(int) { return 0; }

// Pop-ups and shared settings -------------------------------------------------

unsigned long CButton::onPopupToggleCheckPress(CAttributeMap& params)
{
    // A button without a list passes this check and still toggles its pop-up. With a list of two
    // items nothing opens, and the release handler steps instead.
    if (itemList && countItems() < PopupItemCount)
        return 0;
    if (const unsigned long error = runEvent(CString(PopupToggleEvent), params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::onPopupToggleCheckRelease()
{
    if (!itemList)
        return 0;
    const int count = countItems();
    if (count >= PopupItemCount)
        return 0;
    // With two items, selected item 0 gives 1, and 1 gives 2, which reaches the count and wraps to
    // 0. "selected-item" is not changed here; the new index only travels in the event.
    int next = getIntAttribute(CString(SelectedItemAttr), 0) + 1;
    if (next >= count)
        next = 0;
    CAttributeMap params;
    params.insertNode(CString(IndexParam))->value.setInt(next);
    if (const unsigned long error = runEvent(CString(PopupResultEvent), params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::onPopupToggle(CAttributeMap& params)
{
    // The base call comes first because it decides whether a pop-up is open afterwards. If none
    // is, the rest is skipped and the active flag is left to onPopupClosed.
    if (const unsigned long error = CFrame::onPopupToggle(params))
        return TUL_PASS_ERROR(error, getFullName());
    if (!getOpenPopup())
        return 0;
    // Handlers run, so a bound activity parameter is switched on as well, as with any other change
    // of "is-active".
    if (const unsigned long error = setAttribute(CString(IsActiveAttr), 1, true))
        return TUL_PASS_ERROR(error, getFullName());
    // When the toggle comes from a press command, this makes the waiting press() return before it
    // sets "pushed", so the button does not stay down under its open pop-up.
    isPressed = false;
    if (const unsigned long error = unsetState(CString(PushedState)))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updatePushedState(0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::onPopupClosed()
{
    if (const unsigned long error = CFrame::onPopupClosed())
        return TUL_PASS_ERROR(error, getFullName());
    // Mirrors the opening: the flag goes back through the attribute's handler, so the bound
    // parameter is switched off too.
    if (const unsigned long error = setAttribute(CString(IsActiveAttr), 0, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButton::onSharedAttrToggle()
{
    if (!sharedAttribute)
        return 0;
    // Two lookups: "attribute" holds the name of the setting, and that name is then used to read
    // the present value from the same object.
    const CString& name = sharedAttribute->getStringAttribute(CString(SharedAttributeNameAttr));
    const bool current = sharedAttribute->getBoolAttribute(name, false);
    // The new value is passed as a word, so a setting that reads true receives "false". The
    // button's own active flag is not touched here.
    if (const unsigned long error = sharedAttribute->setValue(CString(current ? "false" : "true")))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Picture mode ------------------------------------------------------------------

unsigned long CButton::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CFrame::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    // The position is computed after the base has handled the new area and is kept for draw, which
    // does no alignment of its own.
    if (isPicture)
        getAlignedImageCoords(imageSetIndex, true, picAlignH, picAlignV, getOwnClipRegion(), pictureCoords);
    return 0;
}

// Picture mode is always ready to draw and does not ask the frame, whose drawing it replaces
// entirely.
bool CButton::prepareDraw() { return isPicture || CFrame::prepareDraw(); }

void CButton::draw()
{
    if (isPicture)
        drawImage(imageSetIndex, true, pictureCoords, getOwnClipRegion(), 1.0, false, false);
    else
        CFrame::draw();
}

unsigned long CButton::updateCompactSize()
{
    // Outside picture mode the size is left untouched and success is reported.
    if (!isPicture)
        return 0;
    if (const unsigned long error = CPicture::setCompactSizeToImage(*this, imageSetIndex))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
