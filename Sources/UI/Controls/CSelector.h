#pragma once

#include "Core/CArray.h"
#include "UI/Views/CView.h"

namespace tul {

class CValueList;

// A row of buttons that the selector builds as its own children and of
// which it keeps at most one active, so that the row is one control with
// one chosen item. It has no tag: the palette and scale selectors derive
// from it.
//
// The buttons come from the tag or template "button-tag"; their number and
// titles from the value list "button-title-list" (rebuilt whenever it sends
// "values-changed"), else "button-count" buttons titled "?". An item's
// shown title is its text cut before the last "separator-char"; the text
// after the separator's first character is its key, by which the chosen
// item is recognised across a rebuild. Each button runs the selector's
// "button-released" (and five events that do nothing) with its "index"
// through view commands of its own, and the selector marks it active
// through the buttons' "is-active".
//
// setActiveButton's notify tells a subclass whether the choice comes from
// the user or a rebuild (true) or from an attribute or a refresh (false).
// Old buttons leave the tree through the deferred release, after the event
// that caused the rebuild. Main thread only.
class CSelector : public CView {
public:
    // The active index at construction and while a rebuild re-activates
    // button 0; -1 is none.
    static constexpr int NotBuilt = -2;

    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CSelector, ActiveButton)
    TUL_EVENT_PARAMS_THUNK(CSelector, ButtonEnter)
    TUL_EVENT_PARAMS_THUNK(CSelector, ButtonExit)
    TUL_EVENT_PARAMS_THUNK(CSelector, ButtonCancelledR)
    TUL_EVENT_PARAMS_THUNK(CSelector, ButtonPressedR)
    TUL_EVENT_PARAMS_THUNK(CSelector, ButtonReleased)
    TUL_EVENT_PARAMS_THUNK(CSelector, ButtonReleasedR)
    TUL_EVENT_THUNK(CSelector, RebuildButtons)

    // Finds the title list, builds the buttons and applies "active-button".
    [[nodiscard]] unsigned long initChilds() override;

    [[nodiscard]] virtual unsigned long refreshActiveButton();
    // Makes button index the only active one; an index outside the buttons
    // leaves none active (index -1). The index that is active already
    // writes nothing.
    [[nodiscard]] virtual unsigned long setActiveButton(int index, bool notify);
    [[nodiscard]] virtual unsigned long attrActiveButton();
    [[nodiscard]] virtual unsigned long onButtonEnter(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onButtonExit(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onButtonCancelledR(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onButtonPressedR(CAttributeMap& params);
    // The user's choice: "index" (missing or not a number: -1).
    [[nodiscard]] virtual unsigned long onButtonReleased(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onButtonReleasedR(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onRebuildButtons();

    // Replaces the buttons by new ones built from the current attributes
    // and title list. When the item now at the active index is another one
    // (or there is none there any more), button 0 becomes active with
    // notify. A failure stops the rebuild and leaves the buttons made so far.
    [[nodiscard]] unsigned long rebuildButtons();

    int getActiveIndex() const { return activeIndex; }
    int getButtonCount() const { return buttons.getCount(); }
    CObject* getButton(int index) const { return buttons[index]; }
    CValueList* getTitleList() const { return titleList; }

protected:
    // The shown title of an item text, and the key it is recognised by.
    CString shownTitle(const CString& text) const;
    CString itemKey(const CString& text) const;

    int activeIndex = NotBuilt;

private:
    // The index of the last occurrence of the separator in text; -1 for
    // none or an empty separator.
    int lastSeparator(const CString& text) const;
    [[nodiscard]] unsigned long buildButton(int index, const CString* title, CAttributeMap& attrs);

    // The buttons in order; children of the selector, not owned.
    CArray<CObject*, 8 * sizeof(CObject*)> buttons;
    // Not owned.
    CValueList* titleList = nullptr;
    CString separator;
};

} // namespace tul
