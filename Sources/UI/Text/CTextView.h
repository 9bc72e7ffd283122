#pragma once

#include "Core/CPtrKeeper.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Views/CView.h"

namespace tul {

class CDynList;
class CGlobalSettings;
class CImageLayer;
class CTimer;
class CValueList;

// "ui:textview": the view that shows text. One class serves as a label (a
// marked-up title), as a fixed list of the paragraphs of its "ui:textview-p"
// children, as a list box or pop-up list filled from a text source (a value
// list or a dynamic list), as an edit box and as the base of read-outs. It
// owns one text editor, which wraps and places the text, keeps the hovered
// and selected paragraph, the caret and the selection; the view lays itself
// out from the text (compact size, a height that follows the text up to
// "max-text-height", the vertical scroll ratio), keeps six clip regions for
// the backgrounds, the selection and the caret, and draws the lines that
// cross the sector being rendered.
//
// Colour slots: 0 the hovered paragraph's background (and the sub-list
// arrow), 1 the selected paragraph's background, 2 its text, 3 the text,
// 4 [C1] text, 5 [C2] text. A background whose colour is the palette's
// default colour is not drawn.
//
// Main thread only; nothing locks.
class CTextView : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    CTextView() = default;
    ~CTextView() override;

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long initChilds() override;
    // Leaves the tab group first.
    void performRelease() override;

    [[nodiscard]] unsigned long onBlur() override;
    [[nodiscard]] unsigned long onFocus(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onKeyPress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseEnter() override;
    [[nodiscard]] unsigned long onMouseExit() override;
    [[nodiscard]] unsigned long onMouseTopExit() override;
    [[nodiscard]] unsigned long onMouseMove(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMousePress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseReleaseR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseWheel(CAttributeMap& params) override;
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    void draw() override;
    // A secondary press keeps the focus where it is, so that a context menu
    // acts on the text that is focused and selected.
    bool getIsSecondaryPressKeepingFocus() const override { return true; }

    [[nodiscard]] virtual unsigned long attrFontName();
    [[nodiscard]] virtual unsigned long attrIsParagraphHoverable();
    [[nodiscard]] virtual unsigned long attrIsParagraphSelectable();
    [[nodiscard]] virtual unsigned long attrIsTextWrapped();
    [[nodiscard]] virtual unsigned long attrMaxTextHeight();
    [[nodiscard]] virtual unsigned long attrParagraphHoverColor();
    [[nodiscard]] virtual unsigned long attrParagraphSelectColor();
    [[nodiscard]] virtual unsigned long attrParagraphSelectTextColor();
    [[nodiscard]] virtual unsigned long attrParagraphSpacing();
    [[nodiscard]] virtual unsigned long attrTextAlignment();
    [[nodiscard]] virtual unsigned long attrTextAlignmentV();
    [[nodiscard]] virtual unsigned long attrTextColor();
    [[nodiscard]] virtual unsigned long attrTextColor1();
    [[nodiscard]] virtual unsigned long attrTextColor2();
    [[nodiscard]] virtual unsigned long attrTitle();
    [[nodiscard]] virtual unsigned long onAutoClick(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onCopy();
    [[nodiscard]] virtual unsigned long onCursorTimer();
    [[nodiscard]] virtual unsigned long onEditBoxTextChanged(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onEditBoxTimer();
    [[nodiscard]] virtual unsigned long onPaste();
    [[nodiscard]] virtual unsigned long onTextSourceUpdate();
    [[nodiscard]] virtual unsigned long onVirtualKeyboardPress(CAttributeMap& params);
    // Announces an edit of the text ("text-changed").
    [[nodiscard]] virtual unsigned long handleTextChange();
    // The compact size from the text, then the ratio, the caret and, in the
    // first second after initChilds, the scroll to the selected paragraph.
    [[nodiscard]] unsigned long updateCompactSize() override;

    TUL_ATTR_THUNK(CTextView, FontName)
    TUL_ATTR_THUNK(CTextView, IsParagraphHoverable)
    TUL_ATTR_THUNK(CTextView, IsParagraphSelectable)
    TUL_ATTR_THUNK(CTextView, IsTextWrapped)
    TUL_ATTR_THUNK(CTextView, MaxTextHeight)
    TUL_ATTR_THUNK(CTextView, ParagraphHoverColor)
    TUL_ATTR_THUNK(CTextView, ParagraphSelectColor)
    TUL_ATTR_THUNK(CTextView, ParagraphSelectTextColor)
    TUL_ATTR_THUNK(CTextView, ParagraphSpacing)
    TUL_ATTR_THUNK(CTextView, TextAlignment)
    TUL_ATTR_THUNK(CTextView, TextAlignmentV)
    TUL_ATTR_THUNK(CTextView, TextColor)
    TUL_ATTR_THUNK(CTextView, TextColor1)
    TUL_ATTR_THUNK(CTextView, TextColor2)
    TUL_ATTR_THUNK(CTextView, Title)
    TUL_EVENT_PARAMS_THUNK(CTextView, AutoClick)
    TUL_EVENT_THUNK(CTextView, Copy)
    TUL_EVENT_THUNK(CTextView, CursorTimer)
    TUL_EVENT_PARAMS_THUNK(CTextView, EditBoxTextChanged)
    TUL_EVENT_THUNK(CTextView, EditBoxTimer)
    TUL_EVENT_THUNK(CTextView, Paste)
    TUL_EVENT_THUNK(CTextView, TextSourceUpdate)
    TUL_EVENT_PARAMS_THUNK(CTextView, VirtualKeyboardPress)

    // Keeps "offset-y" within the text and sets "ratio-y" to the visible
    // share of it; scrollable views only.
    [[nodiscard]] unsigned long updateRatio();
    // The hover, selected, selection and caret regions from the editor.
    void updateClipRegions();
    // Rebuilds the paragraphs from the text source.
    [[nodiscard]] unsigned long updateFromTextSource();
    // Re-validates the selected paragraph after the list changed; with
    // notify a correction sends "selected-paragraph-changed".
    [[nodiscard]] unsigned long updateSelectedParagraph(bool notify);
    // "offset-y" such that the selected paragraph is in view.
    [[nodiscard]] unsigned long doScrollToSelectedParagraph();
    // Selects paragraph index and keeps it scrolled into view at every
    // compact-size update for the next second, as "selected-paragraph" does
    // when the view starts.
    void selectParagraphInView(int index);

    // Focus and keys --------------------------------------------------------
    // Asks the window to focus the view at path (a full name; empty for
    // none); isTab selects all of the new view's text.
    [[nodiscard]] unsigned long changeFocus(const CString& path, bool isTab);
    // To the next (previous) enabled, visible text view of the tab group of
    // the view, or of the view owning the edit box that holds it.
    [[nodiscard]] unsigned long processTabKey(bool backwards);

    // Pop-up lists ------------------------------------------------------------
    // Closes the open sub-list, then opens the selected item's sub-list
    // beside the list when it has one (opened tells).
    [[nodiscard]] unsigned long openDynamicSubList(int item, bool& opened);

    // Edit box ----------------------------------------------------------------
    // Requests an edit box over paragraph (-1: the selected one), made at the
    // next layout pass. With check, an "editbox-can-rename-event" goes to
    // its target instead, which may request the box itself.
    [[nodiscard]] unsigned long showEditBox(int paragraph, bool check);
    // Makes the requested edit box and focuses its read-out.
    [[nodiscard]] unsigned long doShowEditBox();
    // Releases the open edit box (later, through the view).
    void hideEditBox();
    const CString& getEditBoxPath() const { return editBoxPath; }
    int getEditedParagraph() const { return editedParagraph; }
    bool getIsEditBoxTimerArmed() const { return editBoxTimer != nullptr; }

    CTextEditor* getEditor() const { return editor.get(); }
    // The value list that the view's text source names; null without one.
    CValueList* getValueList() const { return valueList; }
    bool getIsShowingNoItems() const { return showingNoItems; }
    bool getIsFocused() const { return focused; }
    bool getIsInversionEnabled() const { return inversionEnabled; }
    const CString& getTabGroupListPath() const { return tabGroupListPath; }
    double getMaxTextHeight() const { return maxTextHeight; }
    int getTextClipRegion() const { return textClipRegion; }
    int getCaretClipRegion() const { return caretClipRegion; }
    int getHoverClipRegion() const { return hoverClipRegion; }
    int getSelectedClipRegion() const { return selectedClipRegion; }
    int getSelectionClipRegion(int index) const { return selectionClipRegions[index]; }
    // The text source's strings, whole, one per list paragraph.
    const CStructArray<CString>& getItemValues() const { return itemValues; }

private:
    // Steps of init, initChilds and performRelease.
    [[nodiscard]] unsigned long joinTabGroup();
    void leaveTabGroup();
    [[nodiscard]] unsigned long bindTextSource();
    void fillFromValueList();
    void fillFromDynamicList();
    // Above a "max-text-height" of 1 the height follows the text.
    [[nodiscard]] unsigned long followTextHeight();
    // With "is-hidden-when-empty", "is-hidden" follows whether the title is
    // empty.
    [[nodiscard]] unsigned long hideWhileEmpty(const CString& text);
    // Sets colour slot to name, then asks for a redraw.
    void setColorSlot(int slot, const CString& name);
    // The colour of a slot in the current colour state.
    const CColor* slotColor(int slot) const;
    // Whether the colour is the palette's answer for a missing name.
    bool isDefaultColor(const CColor* colour) const;
    const CColor* characterColor(const CTextWrapper::CParagraph& paragraph, const CTextWrapper::CLine::CCharacter& character,
                                 const CImageLayer* layer, bool selected) const;
    void drawLine(const CTextWrapper::CLine& line, const CRectangle& total, double left, double right);
    // The pointer left the text: no paragraph is hovered.
    void clearPointer();
    // Steps of the input and edit-box code.
    // The edit box or the virtual keyboard requested since the last layout.
    [[nodiscard]] unsigned long openPendingPopups();
    [[nodiscard]] unsigned long reportSelection(int selected);
    [[nodiscard]] unsigned long sendPopupResult(CObject* receiver, int selected);
    void releaseEditBoxTimer();
    [[nodiscard]] unsigned long armEditBoxTimer();
    void buildEditBoxAttributes(int index, CAttributeMap& attrs);
    bool isVirtualKeyboardShown() const;
    // The full name of the window's cursor timer.
    CString cursorTimerName() const;
    class CWindow* findWindowRenderer() const;

    int textClipRegion = 0;
    CPtrKeeper<CTextEditor*> editor;
    int caretClipRegion = 0;
    CDynList* dynamicList = nullptr;
    const CImageLayer* subListArrow = nullptr;
    int currentListId = 0;
    int dynamicListParentId = -1;
    int dynamicListParentItem = 0;
    CString editBoxPath;
    int requestedEditParagraph = -1;
    CTimer* editBoxTimer = nullptr;
    // Covered by an open edit box: its lines are not drawn.
    int editedParagraph = -1;
    CString fontName;
    CGlobalSettings* globalSettings = nullptr;
    // Set once a caret or selection rectangle has been shown; from then on
    // draw inverts those regions.
    bool inversionEnabled = false;
    int hoverClipRegion = 0;
    bool acceptEnter = false;
    bool editBoxOnClick = false;
    bool releaseIgnored = false;
    bool editBoxOnDoubleClick = false;
    bool editBoxOnSingleClick = false;
    // Title changes are ignored while the view has the keyboard focus.
    bool focused = false;
    bool showingNoItems = false;
    bool selectAllOnFocus = false;
    bool textWrapped = false;
    bool virtualKeyboardAllowed = false;
    // "is-hidden-when-empty": the view shows only while its title has text.
    bool hiddenWhenEmpty = false;
    double lastTextHeight = 0.0;
    int maxParagraphLength = 0;
    double maxTextHeight = 0.0;
    bool editBoxPending = false;
    bool virtualKeyboardPending = false;
    CString textAtFocus;
    // View-clock seconds: until then compact-size updates scroll to the
    // selected paragraph.
    double scrollDeadline = 0.0;
    // The editor's three selection rectangles.
    const CRectangle* selectionRectangles = nullptr;
    int selectedClipRegion = 0;
    int selectionClipRegions[3] = {};
    CString separator;
    CString tabGroupListPath;
    CValueList* valueList = nullptr;
    // The text source's strings, one per list paragraph.
    CStructArray<CString> itemValues;
    CString title;
};

} // namespace tul
