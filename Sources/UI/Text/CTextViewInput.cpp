// The text view's input: focus and keys, clicks and pop-up lists, the edit
// box and the virtual keyboard.

#include "UI/Text/CTextView.h"

#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "Core/EventParams.h"
#include "Core/NumberFormat.h"
#include "UI/Layout/CViewArea.h"
#include "UI/ParamUI/CDynList.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Text/CTextViewInternal.h"
#include "UI/Windows/CWindow.h"

#include <algorithm>

namespace tul {

using namespace TextViewInternal;

namespace {

// Attributes.
constexpr char AttrIsRightClickSelects[] = "is-right-click-selects";
constexpr char AttrIsSelectedParagraphClickCancels[] = "is-selected-paragraph-click-cancels";
constexpr char AttrResultTarget[] = "result-target";
constexpr char AttrResultTargetIndexAttr[] = "result-target-index-attr";
constexpr char AttrResultTargetRedirectAttr[] = "result-target-redirect-attr";
// Set on the edit box by buildEditBoxAttributes to the full name of the view that opened it;
// processTabKey reads it to continue from that view's place in the tab group.
constexpr char AttrTempEditBoxOwner[] = "temp-editbox-owner";
constexpr char AttrShowVirtualKeyboard[] = "show-virtual-keyboard";
constexpr char AttrCanRenameEvent[] = "editbox-can-rename-event";
constexpr char AttrCanRenameTarget[] = "editbox-can-rename-target";
constexpr char AttrEmptyValue[] = "editbox-empty-value";
constexpr char AttrEditBoxInnerBorder[] = "editbox-inner-border";
constexpr char AttrEditBoxPlacement[] = "editbox-placement";
constexpr char AttrEditBoxReadoutPlacement[] = "editbox-readout-placement";
constexpr char AttrIsEditBoxFull[] = "is-editbox-full";
constexpr char AttrVirtualKeyboardTag[] = "virtual-keyboard-tag";
constexpr char AttrInterval[] = "interval";
constexpr char AttrIsActive[] = "is-active";

// Attributes of the edit box.
constexpr char BoxMaxParagraphLength[] = "max-paragraph-length";
constexpr char BoxPlacement[] = "placement";
constexpr char BoxPlacementMatch[] = "placement-match";
constexpr char BoxReadoutPlacement[] = "readout-placement";
constexpr char BoxReadoutPlacementMatch[] = "readout-placement-match";
constexpr char BoxZIndex[] = "z-index";
constexpr char BoxWidth[] = "width";
constexpr char BoxHeight[] = "height";
constexpr char BoxOuterBorder[] = "outer-border";
constexpr char BoxInnerBorder[] = "inner-border";

// Events, commands and their parameters.
constexpr char EventFocus[] = "focus";
constexpr char EventBlur[] = "blur";
constexpr char EventKeyPress[] = "key-press";
constexpr char EventChangeKeyFocus[] = "change-key-focus";
constexpr char EventPopupToggle[] = "popup-toggle";
constexpr char EventPopupResult[] = "popup-result";
constexpr char EventCloseWindow[] = "close-window";
constexpr char EventParagraphDblClicked[] = "paragraph-dbl-clicked";
constexpr char EventParagraphTextChanged[] = "paragraph-text-changed";
constexpr char EventTick[] = "tick";
constexpr char CommandMousePress[] = "mouse-press";
constexpr char CommandMouseRelease[] = "mouse-release";
constexpr char CommandMouseReleaseR[] = "mouse-release-r";
constexpr char ParamIsTab[] = "is-tab";
constexpr char ParamIsCtrl[] = "is-ctrl";
constexpr char ParamIsShift[] = "is-shift";
constexpr char ParamKeyCode[] = "keycode";
constexpr char ParamIsDoubleClick[] = "is-double-click";
constexpr char ParamKeyFocusView[] = "key-focus-view";
constexpr char ParamText[] = "text";
constexpr char ParamIsCancelled[] = "is-cancelled";
constexpr char ParamIndex[] = "index";
constexpr char ParamListId[] = "list-id";
constexpr char ParamKey[] = "key";
constexpr char ParamCapsButton[] = "caps-button";
constexpr char ParamPopupTag[] = "popup-tag";
constexpr char ParamIsAlwaysCreate[] = "is-popup-toggle-always-create";
constexpr char ParamWindowAlignment[] = "window-alignment";

// The window's cursor timer, from the root view.
constexpr char CursorTimerPath[] = ".window-renderer.cursor-timer";
// A focus loss this soon after the keyboard opened keeps the focus.
constexpr double FocusHoldSeconds = 0.2;
constexpr char KeyboardAlignment[] = "bottom-local-center";
constexpr char DefaultKeyboardTag[] = "ui:virtual-keyboard";

// The edit box.
constexpr char EditBoxTemplate[] = "ui:editbox-popup";
constexpr char EditBoxName[] = "temp-editbox";
constexpr char ReadoutSuffix[] = ".readout";
// Added to the owner's own z-index, so a view at 5 opens its box at 10005.
constexpr int EditBoxZIndexAbove = 10000;
constexpr char DefaultPlacement[] = "match";
constexpr char DefaultEditBoxAlignment[] = "center";
constexpr char FullSize[] = "100%";
constexpr char CompactSize[] = "compact";
// Shown in the box in place of an empty paragraph. onEditBoxTextChanged trims it away again, so
// the space itself does not end up in the paragraph.
constexpr char EmptyTitle[] = " ";
constexpr int BorderDecimals = 4;
// The edit-box timer: a second click on the selected item opens the box
// this long after its release, unless another release comes first.
constexpr char TimerTemplate[] = "core:timer";
constexpr double EditBoxDelay = 0.5;

// The sub-list pop-up, opened beside its item.
constexpr char SubListTemplate[] = "ui:window-app-popup-list";
constexpr struct {
    const char* name;
    const char* value;
} SubListTexts[] = {
    {"original-opener", "{original-opener}"},
    {"popup-inner-border", "LR6"},
    {"popup-result-target-redirect-attr", "original-opener"},
    {"popup-text-alignment", "left"},
    {"window-alignment", "right"},
};
constexpr char SubListParentId[] = "popup-dynamic-list-parent-id";
constexpr char SubListParentItem[] = "popup-dynamic-list-parent-item";
constexpr char SubListIsPopupWindow[] = "is-popup-window";
constexpr char SubListIsSameWidth[] = "is-same-width";
constexpr char SubListShiftX[] = "shift-x";
constexpr char SubListShiftY[] = "shift-y";
constexpr int SubListShiftLeft = -5;

// The virtual keyboard's named keys and the key codes they type.
constexpr char CapsKey[] = "CAPS";
constexpr struct {
    const char* key;
    int code;
} NamedKeys[] = {
    {"OK", CTextEditor::KeyReturn},
    {"Cancel", CTextEditor::KeyEscape},
    {"Bkspace", CTextEditor::KeyBackspace},
    {"Tab", CTextEditor::KeyTab},
};
constexpr int LowerCaseOffset = 'a' - 'A';

// The parameter's text; empty when absent or not a string.
CString stringParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    const CString* text = node ? node->value.getString() : nullptr;
    return text ? *text : CString();
}

// Without leading and trailing tabs, line feeds, carriage returns and
// spaces.
CString trimmed(const CString& text)
{
    const auto isBlank = [&](int i) {
        const int c = text.getCharAt(i);
        return c == 9 || c == 10 || c == 13 || c == 32;
    };
    int start = 0;
    int end = text.getLength();
    // For a text of blanks alone this loop runs start up to end, the second loop does not run and
    // the result has length 0. For " a b " it stops at start 1, the other at end 4, and substr(1,
    // 3) gives "a b"; blanks inside the text stay.
    while (start < end && isBlank(start))
        ++start;
    while (end > start && isBlank(end - 1))
        --end;
    return text.substr(start, end - start);
}

} // namespace

// Focus -----------------------------------------------------------------------

CWindow* CTextView::findWindowRenderer() const
{
    // Null both for a view without a window path and for a path that does not lead to a CWindow,
    // so callers have to test the result before using it.
    const CString path = getWindowPath();
    return path.isEmpty() ? nullptr : dynamic_cast<CWindow*>(findObjectInternal(path));
}

// The name is built anew at each call from the root view. onFocus and onBlur both take it from
// here, so that the listener added at the focus is the one removed at the blur.
CString CTextView::cursorTimerName() const { return getRootCView()->buildObjectName(CString(CursorTimerPath)); }

bool CTextView::isVirtualKeyboardShown() const
{
    return virtualKeyboardAllowed && globalSettings &&
           globalSettings->getBoolAttribute(CString(AttrShowVirtualKeyboard), false);
}

unsigned long CTextView::onFocus(CAttributeMap& params)
{
    // While this flag is set, title changes from outside are ignored, so they cannot overwrite
    // what the user is typing.
    focused = true;
    // Taken before the editor handles the focus, so it is the text as it stood before the edit.
    // onBlur puts it back after Escape.
    textAtFocus = editor->getParagraph(0)->text;
    listenObject(cursorTimerName(), CString(EventTick), CString(EventCursorTimer));
    if (const unsigned long error = area->updateDelayedOperations())
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    // With selectAllOnFocus a focus gained by a click is treated like one gained by Tab. Otherwise
    // the "is-tab" parameter decides, and a missing one counts as false.
    if (selectAllOnFocus)
        editor->handleFocus(true, true);
    else
        editor->handleFocus(EventParams::readBool(params, ParamIsTab, false), false);
    // The keyboard is not opened here. The request is noted and the view is queued for layout,
    // where openPendingPopups sends the toggle. Opening the keyboard can itself cost the view its
    // focus, hence the hold: with the view clock at 12.0 the focus is kept until 12.2.
    if (isVirtualKeyboardShown()) {
        virtualKeyboardPending = true;
        if (CWindow* window = findWindowRenderer())
            window->setFocusHoldTime(CViewBaseState::Time + FocusHoldSeconds);
        area->addToUpdateList();
    }
    if (const unsigned long error = runCommand(CString(EventFocus)))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// Commits the text (or, after Escape, restores the text it had at the
// focus) and tells the listeners, among them the owner of an edit box.
unsigned long CTextView::onBlur()
{
    // A toggle without parameters closes the open pop-up, here the keyboard; openDynamicSubList
    // closes an old sub-list the same way.
    if (isVirtualKeyboardShown()) {
        CAttributeMap none;
        if (const unsigned long error = runEvent(CString(EventPopupToggle), none))
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    }
    // Has to be cleared before the title is restored below: title changes are ignored while the
    // view is focused, so the text from before the edit would not come back.
    focused = false;
    editor->handleBlur();
    unlistenObject(cursorTimerName(), CString(EventTick));
    // Read once, ahead of the "blur" command, because the same answer must decide both whether the
    // text is restored and what the listeners are told.
    const bool cancelled = editor->getIsCancelled();
    if (const unsigned long error = runCommand(CString(EventBlur)))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    const unsigned long error =
        cancelled ? setAttribute(CString(AttrTitle), textAtFocus, true) : handleTextChange();
    if (error)
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    // Filled after the restore or commit step, so the text sent is the one the edit ended with. An
    // edit box's owner receives these two parameters in onEditBoxTextChanged and leaves its
    // paragraph alone when "is-cancelled" is 1.
    CAttributeMap params;
    params.insertNode(CString(ParamText))->value.setString(editor->getParagraph(0)->text);
    params.insertNode(CString(ParamIsCancelled))->value.setInt(cancelled ? 1 : 0);
    if (const unsigned long sent = sendEvent(CString(EventEditBoxTextChanged), params, false))
        return TUL_TEXTVIEW_PASS_ERROR(sent, getFullName());
    return 0;
}

unsigned long CTextView::changeFocus(const CString& path, bool isTab)
{
    // Without a window there is nobody to move the focus, and the call succeeds without doing
    // anything. With one, the window makes the switch; this view does not touch its own focus
    // state here.
    CWindow* window = findWindowRenderer();
    if (!window)
        return 0;
    CAttributeMap params;
    params.insertNode(CString(ParamKeyFocusView))->value.setString(path);
    params.insertNode(CString(ParamIsTab))->value.setInt(isTab ? 1 : 0);
    if (const unsigned long error = window->runEvent(CString(EventChangeKeyFocus), params))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// Return (with "is-accept-enter") and Tab (without Ctrl) move the focus;
// every other key is the editor's. A key that ends the editing (Escape)
// gives the focus up at once, the hold of the keyboard's opening dropped.
unsigned long CTextView::onKeyPress(CAttributeMap& params)
{
    const int code = EventParams::readInt(params, ParamKeyCode, 0);
    const bool ctrl = EventParams::readBool(params, ParamIsCtrl, false);
    const bool shift = EventParams::readBool(params, ParamIsShift, false);
    // An empty path asks the window to focus no view, which ends the edit through onBlur as a
    // commit. The editor does not see this Return. Without "is-accept-enter" the key goes on to
    // the editor below.
    if (acceptEnter && code == CTextEditor::KeyReturn)
        return changeFocus(CString::EmptyString, false);
    if (code == CTextEditor::KeyTab && !ctrl)
        return processTabKey(shift);
    bool finished = false;
    editor->handleKeyPress(code, ctrl, shift, finished);
    // Done even when the key ended the edit, since the editor may have changed the text, and with
    // it the size, the scroll ratio and the caret.
    if (const unsigned long error = updateCompactSize())
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    if (!finished)
        return 0;
    // This must come before resetFocus. With a hold still running, for example 0.1 seconds after
    // the keyboard was requested, the window would keep the focus here and Escape would have no
    // effect.
    if (CWindow* window = findWindowRenderer())
        window->setFocusHoldTime(0.0);
    if (const unsigned long error = resetFocus())
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CTextView::processTabKey(bool backwards)
{
    // In an edit box the step is taken on behalf of the view that opened the box, because the tab
    // group lists that view and not the temporary box. If the owner's path leads nowhere, the view
    // falls back to itself.
    CTextView* owner = this;
    const CString ownerPath = getStringAttribute(CString(AttrTempEditBoxOwner), CString::EmptyString);
    if (!ownerPath.isEmpty())
        if (auto* found = dynamic_cast<CTextView*>(findObjectInternal(ownerPath)))
            owner = found;
    // No tab group, a missing list, fewer than two names or an owner that is not listed each end
    // the search with success: the focus stays where it is and the Tab key is used up without
    // reaching the editor.
    if (owner->tabGroupListPath.isEmpty())
        return 0;
    const auto* list = dynamic_cast<CValueList*>(owner->getRootCView()->findObjectInternal(owner->tabGroupListPath));
    if (!list)
        return 0;
    const CValueList::CStrings names = list->getFullValues();
    const int count = names.getCount();
    if (count < 2)
        return 0;
    int index = 0;
    while (index < count && !(names[index] == owner->getFullName()))
        ++index;
    if (index == count)
        return 0;
    const int step = backwards ? -1 : 1;
    CTextView* candidate = nullptr;
    // Adding count before the modulo keeps the index from going negative: with three names, a step
    // back from 0 gives (0 - 1 + 3) % 3 = 2, and a step forward from 2 gives (2 + 1 + 3) % 3 = 0.
    // The limit of two rounds ends the loop when no view in the group can take the focus.
    for (int tries = 0; tries < 2 * count && !candidate; ++tries) {
        index = (index + step + count) % count;
        auto* found = dynamic_cast<CTextView*>(findObjectInternal(names[index]));
        // A listed name may no longer lead to a text view, and the view found may have no area
        // yet, so both are tested before visibility is asked for. The owner and this view are
        // passed over when the search comes round to them.
        if (found && found != owner && found != this && found->area && found->area->getIsCumulativelyVisible() &&
            !found->getIsDisabled())
            candidate = found;
    }
    if (!candidate)
        return 0;
    // A view that is edited through a box is not focused itself. Its box is requested over
    // paragraph 0, subject to its rename event, and doShowEditBox focuses the read-out once the
    // box exists. Other views get the focus directly, with their text selected.
    const unsigned long error = candidate->editBoxOnSingleClick || candidate->editBoxOnDoubleClick
                                    ? candidate->showEditBox(0, true)
                                    : changeFocus(candidate->getFullName(), true);
    if (error)
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CTextView::onCursorTimer()
{
    editor->handleCursorTimer();
    return 0;
}

// The whole text to the clipboard; nothing stays selected.
unsigned long CTextView::onCopy()
{
    editor->selectAll(false);
    editor->copyToClipboard();
    editor->resetSelection(true);
    return 0;
}

// The whole text replaced by the clipboard's, announced as an edit.
unsigned long CTextView::onPaste()
{
    // The added paragraph means that the steps below have at least one to work on, even in an
    // editor that held none. The order matters: clearSelection removes what selectAll has just
    // marked, and the clipboard's text then goes into the emptied editor.
    editor->addParagraph(CString::EmptyString);
    editor->selectAll(false);
    editor->clearSelection(true);
    editor->pasteFromClipboard();
    if (const unsigned long error = handleTextChange())
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// Clicks ----------------------------------------------------------------------

// A read-only view may open its edit box on a press, or report a double
// click; an editable one leaves the press to its editor.
unsigned long CTextView::onMousePress(CAttributeMap& params)
{
    const bool isDoubleClick = EventParams::readBool(params, ParamIsDoubleClick, false);
    if (editor->getIsReadOnly()) {
        unsigned long error = 0;
        // A plain press opens the box when single clicks do so. A double click opens it when
        // double clicks do so, and is otherwise reported to the listeners as
        // "paragraph-dbl-clicked".
        if (!isDoubleClick) {
            if (editBoxOnSingleClick)
                error = showEditBox(0, true);
        } else if (editBoxOnDoubleClick) {
            error = showEditBox(0, true);
        } else {
            // The release that follows would find the paragraph already selected and could start
            // the edit-box timer. The flag makes onMouseRelease skip that step once, so a double
            // click does not also begin a rename.
            releaseIgnored = true;
            error = sendEvent(CString(EventParagraphDblClicked), false);
        }
        if (error)
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    }
    // Read-only views come here too, so the editor learns of the press even when an edit box has
    // just been requested.
    editor->handleMousePress(EventParams::readDouble(params, ParamX, 0.0), EventParams::readDouble(params, ParamY, 0.0), isDoubleClick);
    if (const unsigned long error = runCommand(CString(CommandMousePress), &params))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CTextView::onMouseRelease(CAttributeMap& params)
{
    const double x = EventParams::readDouble(params, ParamX, 0.0);
    const double y = EventParams::readDouble(params, ParamY, 0.0);
    // On a disabled position the release ends here: the selection stays, no listener is told and
    // the "mouse-release" command is not run.
    if (editor->isPositionDisabled(x, y))
        return 0;
    const int old = editor->getSelectedParagraph();
    editor->handleMouseRelease(x, y);
    const int selected = editor->getSelectedParagraph();
    editor->update();
    int hovered = editor->getHoveredParagraph();
    // The update may leave fewer paragraphs than the hovered index was taken from. In a list of 3,
    // index 3 is already past the last one, so it becomes -1 and getParagraph below is not asked
    // for it.
    if (hovered >= editor->getParagraphCount())
        hovered = -1;
    // True when the click left an existing selection as it was and the pointer was over an enabled
    // paragraph. A click beside the paragraphs also leaves the selection unchanged, and the test
    // on hovered keeps it from counting as a second click on the item.
    const bool sameParagraph =
        selected == old && selected >= 0 && hovered >= 0 && !editor->getParagraph(hovered)->isDisabled;
    if (selected != old)
        if (const unsigned long error = reportSelection(selected))
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    // Clicking the item that is already chosen closes the window, except for an item with a
    // sub-list, where the window has to stay so that the sub-list can be used.
    if (sameParagraph && getBoolAttribute(CString(AttrIsSelectedParagraphClickCancels), false) &&
        (!dynamicList || dynamicList->getSubListId(currentListId, selected) == CDynList::NoList))
        if (const unsigned long error = runEvent(CString(EventCloseWindow)))
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    // Comes before the arming below, so at most one timer is pending and a further release cancels
    // the earlier one. In a double click on the selected item the first release arms the timer,
    // the second press sets releaseIgnored, and the second release drops the timer without
    // starting another.
    releaseEditBoxTimer();
    if (releaseIgnored)
        releaseIgnored = false;
    else if (sameParagraph && editBoxOnClick)
        if (const unsigned long error = armEditBoxTimer())
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = runCommand(CString(CommandMouseRelease), &params))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// A new selection: its listeners are told, then an item with a sub-list
// opens it, and any other goes to the result target (its index attribute,
// and "popup-result" to the receiver its redirect attribute names).
unsigned long CTextView::reportSelection(int selected)
{
    if (const unsigned long error = sendEvent(CString(EventSelectedParagraphChanged), false))
        return error;
    // An empty "result-target", or one that cannot be found, is not an error: the selection has
    // been announced and a sub-list can still open, but no result is delivered.
    const CString targetPath = getStringAttribute(CString(AttrResultTarget), CString::EmptyString);
    CObject* target = targetPath.isEmpty() ? nullptr : findObjectInternal(targetPath);
    bool opened = false;
    if (const unsigned long error = openDynamicSubList(selected, opened))
        return error;
    // An item that opened a sub-list is a step on the way and not yet a choice, so the result
    // target hears nothing of it.
    if (opened || !target)
        return 0;
    const CString indexAttr = getStringAttribute(CString(AttrResultTargetIndexAttr), CString::EmptyString);
    // The index attribute and the redirect are independent. A target may use either one or both,
    // and the index is set before the receiver is told.
    if (!indexAttr.isEmpty())
        if (const unsigned long error = target->setAttribute(indexAttr, selected, true))
            return error;
    const CString redirectAttr = getStringAttribute(CString(AttrResultTargetRedirectAttr), CString::EmptyString);
    if (redirectAttr.isEmpty())
        return 0;
    // The lookup takes two steps: "result-target-redirect-attr" holds the name of an attribute,
    // and that attribute, read on the target, holds the path of the object that gets the result.
    const CString receiverPath = target->getStringAttribute(redirectAttr, CString::EmptyString);
    CObject* receiver = receiverPath.isEmpty() ? nullptr : findObjectInternal(receiverPath);
    return receiver ? sendPopupResult(receiver, selected) : 0;
}

unsigned long CTextView::sendPopupResult(CObject* receiver, int selected)
{
    CAttributeMap params;
    // With a dynamic list the item's own attributes travel with the result, and the list's id
    // tells the receiver which list the index belongs to. Without one the id is -1.
    if (dynamicList)
        if (const unsigned long error = dynamicList->getListItemAttrs(currentListId, selected, params))
            return error;
    params.insertNode(CString(ParamListId))->value.setInt(dynamicList ? currentListId : -1);
    params.insertNode(CString(ParamIndex))->value.setInt(selected);
    // The source's string is preferred because it is kept whole. A list made from child paragraphs
    // has no such strings, so the text comes from the editor's paragraph instead.
    const CString& text =
        selected >= 0 && selected < itemValues.getCount() ? itemValues[selected] : editor->getParagraph(selected)->text;
    params.insertNode(CString(ParamText))->value.setString(text);
    return receiver->runEvent(CString(EventPopupResult), params);
}

unsigned long CTextView::onMouseReleaseR(CAttributeMap& params)
{
    // The whole left-button release runs first, with its reports and its "mouse-release" command,
    // so a right click that selects runs both commands, the "mouse-release-r" one last.
    if (getBoolAttribute(CString(AttrIsRightClickSelects), false))
        if (const unsigned long error = onMouseRelease(params))
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = runCommand(CString(CommandMouseReleaseR), &params))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// A resting pointer selects the item under it and opens or closes
// sub-lists; nothing is reported.
unsigned long CTextView::onAutoClick(CAttributeMap& params)
{
    const int old = editor->getSelectedParagraph();
    editor->handleMouseRelease(EventParams::readDouble(params, ParamX, 0.0), EventParams::readDouble(params, ParamY, 0.0));
    // Without this return a pointer resting on the item whose sub-list is open would close that
    // sub-list and open it again.
    if (editor->getSelectedParagraph() == old)
        return 0;
    bool opened = false;
    if (const unsigned long error = openDynamicSubList(editor->getSelectedParagraph(), opened))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CTextView::openDynamicSubList(int item, bool& opened)
{
    opened = false;
    if (!dynamicList)
        return 0;
    // The open sub-list is closed before the item is looked at, so moving to an item without a
    // sub-list also removes the old one.
    CAttributeMap none;
    if (const unsigned long error = runEvent(CString(EventPopupToggle), none))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    // The parameter item has to be the selected paragraph: this test reads the editor's selection,
    // while the parent item and the vertical shift sent below are taken from item.
    if (dynamicList->getSubListId(currentListId, editor->getSelectedParagraph()) == CDynList::NoList)
        return 0;
    opened = true;
    CAttributeMap params;
    params.insertNode(CString(ParamPopupTag))->value.setString(CString(SubListTemplate));
    params.insertNode(CString(SubListIsPopupWindow))->value.setInt(0);
    params.insertNode(CString(SubListIsSameWidth))->value.setInt(0);
    for (const auto& entry : SubListTexts)
        params.insertNode(CString(entry.name))->value.setString(CString(entry.value));
    params.insertNode(CString(SubListParentId))->value.setInt(currentListId);
    params.insertNode(CString(SubListParentItem))->value.setInt(item);
    params.insertNode(CString(SubListShiftX))->value.setInt(SubListShiftLeft);
    // The paragraph's position is divided by the UI scale because the shift is given in unscaled
    // units: 60 at a scale of 1.5 becomes 40, which places the sub-list level with its item.
    params.insertNode(CString(SubListShiftY))->value.setDouble(editor->getParagraph(item)->y / uiScale());
    if (const unsigned long error = runEvent(CString(EventPopupToggle), params))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// The edit-box timer --------------------------------------------------------

// Released through the view: this may run inside the timer's own tick.
void CTextView::releaseEditBoxTimer()
{
    // Calling this without a timer is allowed, so callers need not test first. The listener is
    // removed before the release because that takes the timer's name, and the pointer is cleared
    // so that getIsEditBoxTimerArmed answers false from here on.
    if (!editBoxTimer)
        return;
    unlistenObject(editBoxTimer->getFullName(), CString(EventTick));
    editBoxTimer->releaseBridged();
    editBoxTimer = nullptr;
}

unsigned long CTextView::armEditBoxTimer()
{
    // The new timer overwrites editBoxTimer, so an earlier one has to be released first, as
    // onMouseRelease does; otherwise its listener could no longer be removed through the pointer.
    CAttributeMap attrs;
    attrs.insertNode(CString(AttrInterval))->value.setDouble(EditBoxDelay);
    CObject* timer = nullptr;
    if (const unsigned long error =
            createChild(timer, CString(TimerTemplate), CString(EventEditBoxTimer), true, &attrs, nullptr))
        return error;
    editBoxTimer = dynamic_cast<CTimer*>(timer);
    listenObject(timer->getFullName(), CString(EventTick), CString(EventEditBoxTimer));
    return 0;
}

unsigned long CTextView::onEditBoxTimer()
{
    // Released at its first tick, so one click leads to one request. The -1 passed below leaves
    // the paragraph open until the box is made, and the check lets a rename event take over the
    // decision.
    releaseEditBoxTimer();
    if (const unsigned long error = showEditBox(-1, true))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// The edit box ----------------------------------------------------------------

unsigned long CTextView::showEditBox(int paragraph, bool check)
{
    // With a rename event set, the decision belongs to its target: no box is requested here, and
    // if the target cannot be found nothing opens. A target that agrees can call back with check
    // off, which skips this branch and avoids asking again.
    const CString renameEvent = getStringAttribute(CString(AttrCanRenameEvent), CString::EmptyString);
    if (check && !renameEvent.isEmpty()) {
        const CString targetPath = getStringAttribute(CString(AttrCanRenameTarget), CString::EmptyString);
        CObject* target = targetPath.isEmpty() ? nullptr : findObjectInternal(targetPath);
        if (!target)
            return 0;
        if (const unsigned long error = target->runEvent(renameEvent))
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
        return 0;
    }
    // There is room for one request. A second one before the next layout pass replaces the
    // paragraph of the first, and a single box is made.
    requestedEditParagraph = paragraph;
    editBoxPending = true;
    area->addToUpdateList();
    return 0;
}

// From the layout pass: the box requested, then the keyboard.
unsigned long CTextView::openPendingPopups()
{
    if (editBoxPending) {
        // Cleared before the work starts, so a failure is not repeated at each layout pass and a
        // request made while the box is being created is kept for the next one. The keyboard's
        // flag below is handled alike.
        editBoxPending = false;
        if (const unsigned long error = doShowEditBox())
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    }
    if (virtualKeyboardPending) {
        virtualKeyboardPending = false;
        CString tag = getStringAttribute(CString(AttrVirtualKeyboardTag), CString::EmptyString);
        CAttributeMap params;
        params.insertNode(CString(ParamPopupTag))->value.setString(tag.isEmpty() ? CString(DefaultKeyboardTag) : tag);
        params.insertNode(CString(ParamIsAlwaysCreate))->value.setBool(true);
        params.insertNode(CString(ParamWindowAlignment))->value.setString(CString(KeyboardAlignment));
        if (const unsigned long error = runEvent(CString(EventPopupToggle), params))
            return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    }
    return 0;
}

void CTextView::buildEditBoxAttributes(int index, CAttributeMap& attrs)
{
    const auto text = [&](const char* name, const CString& value) {
        attrs.insertNode(CString(name))->value.setString(value);
    };
    // An attribute that is set to an empty text is treated like one that is not set: both give the
    // fallback.
    const auto own = [&](const char* name, const char* fallback) {
        const CString value = getStringAttribute(CString(name), CString::EmptyString);
        return value.isEmpty() ? CString(fallback) : value;
    };
    text(AttrAcceptChars, own(AttrAcceptChars, ""));
    text(AttrVirtualKeyboardTag, own(AttrVirtualKeyboardTag, DefaultKeyboardTag));
    attrs.insertNode(CString(BoxMaxParagraphLength))->value.setInt(maxParagraphLength);
    text(BoxPlacement, own(AttrEditBoxPlacement, DefaultPlacement));
    text(BoxPlacementMatch, getFullName());
    text(BoxReadoutPlacement, own(AttrEditBoxReadoutPlacement, DefaultPlacement));
    text(BoxReadoutPlacementMatch, getFullName());
    text(AttrTabGroup, own(AttrTabGroup, ""));
    text(AttrTextAlignment, own(AttrTextAlignment, DefaultEditBoxAlignment));
    text(AttrTempEditBoxOwner, getFullName());
    const CTextWrapper::CParagraph* paragraph = editor->getParagraph(index);
    // If the box is closed with just this space in it and no "editbox-empty-value" is set, the
    // trimmed text equals the empty paragraph and no edit is reported.
    text(AttrTitle, paragraph->text.isEmpty() ? CString(EmptyTitle) : paragraph->text);
    attrs.insertNode(CString(BoxZIndex))->value.setInt(getZIndex() + EditBoxZIndexAbove);
    // By default the box takes the full size and needs no offset, so the function ends here.
    // Otherwise it gets a compact size and is moved onto its paragraph by the outer border below.
    if (getBoolAttribute(CString(AttrIsEditBoxFull), true)) {
        text(BoxWidth, CString(FullSize));
        text(BoxHeight, CString(FullSize));
        return;
    }
    // The border text carries the left and top offsets of the box. With an inner left of 12 and a
    // paragraph position of 30 at a UI scale of 1.5, the numbers written are 12 after the L and 20
    // after the T.
    CString border("L");
    border.append(ftos(area->getValue(CViewArea::VarInnerLeft), BorderDecimals));
    border.append(" T");
    border.append(ftos(paragraph->y / uiScale(), BorderDecimals));
    text(BoxOuterBorder, border);
    text(BoxWidth, CString(CompactSize));
    text(BoxHeight, CString(CompactSize));
    const CString innerBorder = getStringAttribute(CString(AttrEditBoxInnerBorder), CString::EmptyString);
    if (!innerBorder.isEmpty())
        text(BoxInnerBorder, innerBorder);
}

unsigned long CTextView::doShowEditBox()
{
    // An earlier box goes first, as a view has one box at a time under a fixed name. This also
    // resets editedParagraph to -1, so the new index must be stored after it.
    hideEditBox();
    // The -1 of a timer request is resolved here, at the layout pass, so the box opens on the
    // paragraph that is selected by then and not on the one selected at the click.
    const int index = requestedEditParagraph < 0 ? editor->getSelectedParagraph() : requestedEditParagraph;
    editedParagraph = index;
    CAttributeMap attrs;
    buildEditBoxAttributes(index, attrs);
    CObject* box = nullptr;
    if (const unsigned long error = createChild(box, CString(EditBoxTemplate), CString(EditBoxName), true, &attrs,
                                                nullptr)) {
        // Without a box the paragraph is drawn again.
        editedParagraph = -1;
        redrawAll();
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    }
    // The box is remembered by name and not by pointer. hideEditBox looks it up again, so a box
    // that has gone in the meantime is simply not found.
    editBoxPath = box->getFullName();
    CString readout = editBoxPath;
    readout.append(ReadoutSuffix);
    // The read-out reports the end of the edit from its onBlur. Listening starts before it gets
    // the focus, so that even an immediate blur is heard and the box is taken down.
    listenObject(readout, CString(EventEditBoxTextChanged), CString(EventEditBoxTextChanged));
    if (const unsigned long error = changeFocus(readout, true))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    // A position outside the text leaves no paragraph hovered while the box lies over the view.
    editor->handleMouseMove(-1.0, -1.0, false);
    redrawAll();
    return 0;
}

void CTextView::hideEditBox()
{
    // Works with or without an open box: the path and the edited paragraph are reset in either
    // case. The release is deferred because this can run while the box's own read-out is still
    // inside its onBlur, sending the event that led here.
    if (!editBoxPath.isEmpty())
        if (CObject* box = findObjectInternal(editBoxPath)) {
            CString readout = editBoxPath;
            readout.append(ReadoutSuffix);
            unlistenObject(readout, CString(EventEditBoxTextChanged));
            box->releaseBridged();
        }
    editBoxPath = CString::EmptyString;
    editedParagraph = -1;
    redrawAll();
}

// The end of an edit in the box: the box goes, and a text that is new
// (trimmed, or the empty value for an empty one) replaces the paragraph
// the box was opened on.
unsigned long CTextView::onEditBoxTextChanged(CAttributeMap& params)
{
    // The click that ended the edit may have landed on this view. Its release would find the
    // paragraph selected and could start the timer that opens the box again.
    releaseIgnored = true;
    // Done ahead of the cancel test, so the box is removed and the paragraph drawn again even when
    // the edit was given up.
    hideEditBox();
    if (EventParams::readBool(params, ParamIsCancelled, false))
        return 0;
    CString text = trimmed(stringParam(params, ParamText));
    // With "None" as the empty value, an input of blanks becomes "None". With no such value the
    // text stays empty, and an empty text can replace the paragraph.
    if (text.isEmpty())
        text = trimmed(getStringAttribute(CString(AttrEmptyValue), CString::EmptyString));
    // This has to match the paragraph the box was opened on: the click modes open it on paragraph
    // 0, the timer on the selected one.
    const int index = editBoxOnDoubleClick || editBoxOnSingleClick ? 0 : editor->getSelectedParagraph();
    // Both sides are trimmed, so a paragraph "Bass " and an input "Bass" count as equal: the
    // paragraph keeps its blank and no event is sent.
    if (text == trimmed(editor->getParagraph(index)->text))
        return 0;
    editor->changeParagraph(index, text);
    // The paragraph and the compact size are brought up to date before the listeners hear of the
    // edit. "text-changed" goes out first, and "paragraph-text-changed" follows once the redraws
    // have been asked for.
    if (const unsigned long error = updateCompactSize())
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = handleTextChange())
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    redrawAll();
    if (const unsigned long error = redrawScrollers())
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = sendEvent(CString(EventParagraphTextChanged), false))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

// The virtual keyboard --------------------------------------------------------

// A key button's text as a key press on this view; "CAPS" toggles the
// keyboard's caps button, which decides the case of the letters.
unsigned long CTextView::onVirtualKeyboardPress(CAttributeMap& params)
{
    const CString key = stringParam(params, ParamKey);
    if (key.isEmpty())
        return 0;
    // The caps state lives in the button's "is-active" attribute and not in this view, so the
    // button shows it and it outlasts a change of focus. Without a button, caps counts as off and
    // letters come out in lower case.
    const CString capsPath = stringParam(params, ParamCapsButton);
    CObject* caps = capsPath.isEmpty() ? nullptr : findObjectInternal(capsPath);
    const bool capsLock = caps && caps->getBoolAttribute(CString(AttrIsActive), false);
    // The caps key types nothing. If no button was found there is nothing to toggle and the press
    // is dropped.
    if (key == CString(CapsKey)) {
        if (caps)
            if (const unsigned long error = caps->setAttribute(CString(AttrIsActive), capsLock ? 0 : 1, true))
                return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
        return 0;
    }
    // A key types the first character of its text unless the table names it. Without the table
    // "OK" would type an O and "Bkspace" a B.
    int code = key.getCharAt(0);
    for (const auto& named : NamedKeys)
        if (key == CString(named.key))
            code = named.code;
    // Key texts carry capitals, so with caps off "A" is 65 + 32 = 97, an "a". Digits and signs lie
    // outside the range and pass unchanged.
    if (code >= 'A' && code <= 'Z' && !capsLock)
        code += LowerCaseOffset;
    // Sent as an ordinary key press and not straight to the editor, so onKeyPress applies its
    // rules: "Tab" moves the focus and "Cancel" ends the edit like Escape. Shift is 0 because the
    // case of the letter is already in the code.
    CAttributeMap press;
    press.insertNode(CString(ParamIsCtrl))->value.setInt(0);
    press.insertNode(CString(ParamIsShift))->value.setInt(0);
    press.insertNode(CString(ParamKeyCode))->value.setInt(code);
    if (const unsigned long error = runEvent(CString(EventKeyPress), press))
        return TUL_TEXTVIEW_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
