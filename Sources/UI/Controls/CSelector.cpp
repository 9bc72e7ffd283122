/*
 * Builds a set of buttons from the item texts of a value list, or from a plain count, and tracks
 * which one is active. initChilds reads the separator, finds the list and builds the buttons;
 * later changes of the list's values arrive as an event that rebuilds them all. Each button
 * carries commands that send its mouse events to the selector with the button's index, and a
 * release makes that index the active one. activeIndex outlives the old buttons, because a rebuild
 * uses it to mark the new active one. Methods returning unsigned long give 0 on success.
 */
#include "UI/Controls/CSelector.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/ParamUI/CValueList.h"

namespace tul {

namespace {

constexpr char ActiveButtonAttr[] = "active-button";
constexpr char SeparatorCharAttr[] = "separator-char";
constexpr char ButtonTitleListAttr[] = "button-title-list";
constexpr char ButtonCountAttr[] = "button-count";
constexpr char ButtonTagAttr[] = "button-tag";
constexpr char ButtonInnerBorderAttr[] = "button-inner-border";
// Used on both sides: read from the selector and written under the same name to each button.
constexpr char IsRightClickAllowedAttr[] = "is-right-click-allowed";
constexpr char ButtonWidthAttr[] = "button-width";
constexpr char ButtonHeightAttr[] = "button-height";
constexpr char ButtonColorAttr[] = "button-color";

// What each button receives.
constexpr char InnerBorderAttr[] = "inner-border";
constexpr char PlacementAttr[] = "placement";
constexpr char WidthAttr[] = "width";
constexpr char HeightAttr[] = "height";
constexpr char ColorAttr[] = "color";
constexpr char IsActiveAttr[] = "is-active";
// The whole item text, separator and key included, while "title" gets only the shown part.
// rebuildButtons reads it back from the active button to recognise the item after a rebuild.
constexpr char RealTitleAttr[] = "real-title";
constexpr char TitleAttr[] = "title";
constexpr char ButtonPlacement[] = "left";
constexpr char ButtonName[] = "button";
constexpr char UnknownTitle[] = "?";

// The button's event parameters: a plain object of the description's
// template holding "index".
constexpr char RunEventParamsTag[] = "ui:run-event-params";
constexpr char RunEventParamsName[] = "run-event-params";
constexpr char IndexParam[] = "index";

// The view commands that wire a button back to the selector.
constexpr char ViewCommandTag[] = "ui:view-command";
constexpr char OnEventAttr[] = "on-event";
constexpr char RunEventAttr[] = "run-event";
constexpr char RunEventTargetAttr[] = "run-event-target";
constexpr char RunEventParamsAttr[] = "run-event-params";
struct CButtonCommand {
    const char* name;
    const char* onEvent;
    const char* runEvent;
};
// One child command per row is made in every button: on onEvent it runs runEvent on the selector.
// The last column has to match the event names in registerHandlers.
constexpr CButtonCommand ButtonCommands[] = {
    {"cmd-release", "mouse-release", "button-released"},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
    {"cmd-release-r", "mouse-release-r", "button-released-r"},
    {"cmd-enter", "mouse-enter", "button-enter"},
    {"cmd-exit", "mouse-exit", "button-exit"},
};

constexpr char ValuesChangedEvent[] = "values-changed";
constexpr char RebuildButtonsEvent[] = "rebuild-buttons";

} // namespace

void CSelector::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(ActiveButtonAttr), &_attrActiveButton);
    handlers.regEvent(CString("button-enter"), &_onButtonEnter);
    handlers.regEvent(CString("button-exit"), &_onButtonExit);
    handlers.regEvent(CString("button-cancelled-r"), &_onButtonCancelledR);
    handlers.regEvent(CString("button-pressed-r"), &_onButtonPressedR);
    handlers.regEvent(CString("button-released"), &_onButtonReleased);
    handlers.regEvent(CString("button-released-r"), &_onButtonReleasedR);
    handlers.regEvent(CString(RebuildButtonsEvent), &_onRebuildButtons);
}

unsigned long CSelector::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    // The separator and the list have to be in place before rebuildButtons, which splits the item
    // texts with the one and counts the other.
    separator = getStringAttribute(CString(SeparatorCharAttr));
    cptr<CValueList*> list;
    if (const unsigned long error = findObjectByAttr(list, CString(ButtonTitleListAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    titleList = list.get();
    // Without a list nothing is listened to, and the number of buttons comes from "button-count".
    if (titleList)
        listenObject(titleList->getFullName(), CString(ValuesChangedEvent), CString(RebuildButtonsEvent));
    if (const unsigned long error = rebuildButtons())
        return TUL_PASS_ERROR(error, getFullName());
    // Comes after the build because setActiveButton accepts only an index that has a button; with
    // no buttons yet it would end at -1.
    if (const unsigned long error = attrActiveButton())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Item texts ------------------------------------------------------------------

int CSelector::lastSeparator(const CString& text) const
{
    const int length = separator.getLength();
    if (length == 0)
        return -1;
    // Searches from the end, so a title may itself contain the separator: with "|", "A|B|7" gives
    // 3, not 1. A text shorter than the separator starts below 0 and gives -1 at once.
    for (int start = text.getLength() - length; start >= 0; --start) {
        int matched = 0;
        while (matched < length && text.getCharAt(start + matched) == separator.getCharAt(matched))
            ++matched;
        if (matched == length)
            return start;
    }
    return -1;
}

// With "|" as separator, "Low|1" shows "Low" and has the key "1". Without a separator in the text,
// the whole text is both title and key.
CString CSelector::shownTitle(const CString& text) const
{
    const int at = lastSeparator(text);
    return at < 0 ? text : text.substr(0, at);
}

// The key starts one character after the separator's start, whatever the
// separator's length.
CString CSelector::itemKey(const CString& text) const
{
    const int at = lastSeparator(text);
    return at < 0 ? text : text.substr(at + 1, -1);
}

// Building ----------------------------------------------------------------------

unsigned long CSelector::rebuildButtons()
{
    // Has to be read before the old buttons are released, since the text is taken from the active
    // button. It stays empty when no built button is active, as on the first build.
    CString savedItem;
    if (activeIndex >= 0 && activeIndex < buttons.getCount())
        savedItem = buttons[activeIndex]->getStringAttribute(CString(RealTitleAttr), CString::EmptyString);
    for (int i = 0; i < buttons.getCount(); ++i)
        buttons[i]->releaseBridged();
    // The array refers only to buttons that are built: a rebuild that
    // fails part-way leaves the ones made so far.
    buttons.setItemCount(0);

    // A list takes precedence over "button-count", even when it is empty and so gives no buttons.
    const CValueList::CStrings* titles = titleList ? &titleList->getValues() : nullptr;
    const int count = titles ? titles->getCount() : getIntAttribute(CString(ButtonCountAttr), 0);

    // Holds what all the buttons have in common; buildButton adds the values of the single button
    // to the same map on each turn.
    CAttributeMap attrs;
    const CString innerBorder = getStringAttribute(CString(ButtonInnerBorderAttr), CString::EmptyString);
    if (!innerBorder.isEmpty())
        attrs.insertNode(CString(InnerBorderAttr))->value.setString(innerBorder);
    attrs.insertNode(CString(IsRightClickAllowedAttr))
        ->value.setInt(getBoolAttribute(CString(IsRightClickAllowedAttr), false) ? 1 : 0);
    attrs.insertNode(CString(PlacementAttr))->value.setString(CString(ButtonPlacement));
    attrs.insertNode(CString(WidthAttr))->value.setString(getStringAttribute(CString(ButtonWidthAttr)));
    // Height and colour, like the inner border, are passed on only when set, so a button never
    // receives an empty value for them. The width is always passed.
    for (const auto& [from, to] : {std::pair{ButtonHeightAttr, HeightAttr}, {ButtonColorAttr, ColorAttr}}) {
        const CString value = getStringAttribute(CString(from), CString::EmptyString);
        if (!value.isEmpty())
            attrs.insertNode(CString(to))->value.setString(value);
    }
    for (int i = 0; i < count; ++i)
        if (const unsigned long error = buildButton(i, titles && i < titles->getCount() ? &(*titles)[i] : nullptr,
                                                    attrs))
            return TUL_PASS_ERROR(error, getFullName());

    if (const unsigned long error = getArea()->updateDelayedOperations())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = refreshActiveButton())
        return TUL_PASS_ERROR(error, getFullName());
    // With no active button before, none is chosen now; the selection stays empty until an index
    // is set.
    if (activeIndex < 0 || savedItem.isEmpty())
        return 0;
    // An active index beyond the new buttons has no item to keep: it
    // counts as a changed one.
    const bool kept = activeIndex < buttons.getCount() &&
                      itemKey(buttons[activeIndex]->getStringAttribute(CString(RealTitleAttr), CString::EmptyString)) ==
                          itemKey(savedItem);
    // Items are compared by key at the same index, so a reworded title keeps the selection:
    // "Low|1" replaced by "Small|1" at index 1 stays active. An item that moved to another index
    // counts as changed.
    if (kept)
        return 0;
    // Cleared first because setActiveButton returns early on an unchanged index, which would skip
    // the update if 0 was already active. If the new list is empty, activeIndex ends at -1.
    activeIndex = NotBuilt;
    if (const unsigned long error = setActiveButton(0, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Makes one button with its index object and its commands. A null title, as when only a count is
// given, shows "?".
unsigned long CSelector::buildButton(int index, const CString* title, CAttributeMap& attrs)
{
    // These three are set anew for every button, as the map is shared by the whole loop. The
    // active state is given at creation, from the activeIndex kept across the rebuild.
    attrs.insertNode(CString(IsActiveAttr))->value.setInt(index == activeIndex ? 1 : 0);
    attrs.insertNode(CString(RealTitleAttr))->value.setString(title ? *title : CString(UnknownTitle));
    attrs.insertNode(CString(TitleAttr))->value.setString(title ? shownTitle(*title) : CString(UnknownTitle));
    CObject* button = nullptr;
    const unsigned long created = createChild(button, getStringAttribute(CString(ButtonTagAttr)), CString(ButtonName),
                                              false, &attrs, nullptr);
    // Added before the error check, so that a button handed back along with an error is still
    // released by the next rebuild.
    if (button)
        buttons.add(button);
    if (created)
        return TUL_PASS_ERROR(created, getFullName());

    // The index object is made before the commands because they refer to it by its full name; all
    // commands of a button share it.
    CAttributeMap indexAttrs;
    indexAttrs.insertNode(CString(IndexParam))->value.setInt(index);
    CObject* params = nullptr;
    if (const unsigned long error = button->createChild(params, CString(RunEventParamsTag),
                                                        CString(RunEventParamsName), false, &indexAttrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    CAttributeMap commandAttrs;
    commandAttrs.insertNode(CString(RunEventTargetAttr))->value.setString(getFullName());
    commandAttrs.insertNode(CString(RunEventParamsAttr))->value.setString(params->getFullName());
    for (const CButtonCommand& command : ButtonCommands) {
        commandAttrs.insertNode(CString(OnEventAttr))->value.setString(CString(command.onEvent));
        commandAttrs.insertNode(CString(RunEventAttr))->value.setString(CString(command.runEvent));
        CObject* made = nullptr;
        if (const unsigned long error = button->createChild(made, CString(ViewCommandTag), CString(command.name),
                                                            false, &commandAttrs, nullptr))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

// The active button --------------------------------------------------------------

unsigned long CSelector::setActiveButton(int index, bool)
{
    if (index == activeIndex)
        return 0;
    // Stays -1 if no button has the index: with three buttons, index 5 makes all of them inactive
    // and leaves none selected. Every button is written, so the previous one is switched off
    // without being looked up.
    activeIndex = -1;
    for (int i = 0; i < buttons.getCount(); ++i) {
        if (i == index)
            activeIndex = i;
        if (const unsigned long error = buttons[i]->setAttribute(CString(IsActiveAttr), i == index ? 1 : 0, true))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

unsigned long CSelector::refreshActiveButton()
{
    if (const unsigned long error = setActiveButton(activeIndex, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Applies the "active-button" attribute, at start and as its registered handler; a missing
// attribute selects the first button.
unsigned long CSelector::attrActiveButton()
{
    if (const unsigned long error = setActiveButton(getIntAttribute(CString(ActiveButtonAttr), 0), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CSelector::onButtonReleased(CAttributeMap& params)
{
    // Without an "index" parameter -1 is used, which matches no button and so clears the
    // selection.
    const auto* index = params.findNode(CString(IndexParam));
    if (const unsigned long error = setActiveButton(index ? index->value.getInt(-1) : -1, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// These five events arrive from every button's commands but change nothing in the selector; they
// only report success.
unsigned long CSelector::onButtonEnter(CAttributeMap&) { return 0; }
unsigned long CSelector::onButtonExit(CAttributeMap&) { return 0; }
unsigned long CSelector::onButtonCancelledR(CAttributeMap&) { return 0; }
unsigned long CSelector::onButtonPressedR(CAttributeMap&) { return 0; }
unsigned long CSelector::onButtonReleasedR(CAttributeMap&) { return 0; }

// Runs when the list's values change. The index is kept if its item still has the same key,
// otherwise the first button becomes active.
unsigned long CSelector::onRebuildButtons()
{
    if (const unsigned long error = rebuildButtons())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
