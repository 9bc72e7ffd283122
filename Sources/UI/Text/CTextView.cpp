/*
 * Shows paragraphs of text that come from a title, a dynamic list, a value list or the child
 * texts, and handles their highlights, pointer events and scrolling. init creates the CTextEditor
 * that holds the paragraphs, the selection and the caret, and initChilds then fills it, so the two
 * must run in that order. A fill ends in updateCompactSize, which publishes the text's size and
 * scroll ratio as attributes. The next area update hands the real width and height back to the
 * editor and moves the clip regions. draw paints the highlights through those regions and takes
 * the lines from the editor's line index.
 */
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextViewInternal.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/NumberFormat.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPalette.h"
#include "UI/Resources/CViewColors.h"
#include "UI/ParamUI/CDynList.h"
#include "UI/ParamUI/CDynListObject.h"
#include "UI/ParamUI/CValueList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tul {

using namespace TextViewInternal;

namespace {

// Attributes.
constexpr char AttrFontName[] = "font-name";
constexpr char AttrIsParagraphHoverable[] = "is-paragraph-hoverable";
constexpr char AttrIsParagraphSelectable[] = "is-paragraph-selectable";
constexpr char AttrIsTextWrapped[] = "is-text-wrapped";
constexpr char AttrMaxTextHeight[] = "max-text-height";
constexpr char AttrParagraphHoverColor[] = "paragraph-hover-color";
constexpr char AttrParagraphSelectColor[] = "paragraph-select-color";
constexpr char AttrParagraphSelectTextColor[] = "paragraph-select-text-color";
constexpr char AttrParagraphSpacing[] = "paragraph-spacing";
constexpr char AttrTextAlignmentV[] = "text-alignment-v";
constexpr char AttrTextColor[] = "text-color";
constexpr char AttrTextColor1[] = "text-color1";
constexpr char AttrTextColor2[] = "text-color2";
constexpr char AttrSeparatorChar[] = "separator-char";
constexpr char AttrIsAcceptEnter[] = "is-accept-enter";
constexpr char AttrIsEditBoxOnDoubleClick[] = "is-editbox-on-dblclick";
constexpr char AttrIsEditBoxOnSingleClick[] = "is-editbox-on-singleclick";
constexpr char AttrIsEditBoxOnClick[] = "is-editbox-on-click";
constexpr char AttrIsSelectAllOnFocus[] = "is-select-all-on-focus";
constexpr char AttrIsVirtualKeyboardAllowed[] = "is-virtual-keyboard-allowed";
constexpr char AttrMaxParagraphLength[] = "max-paragraph-length";
constexpr char AttrIsReadOnly[] = "is-read-only";
constexpr char AttrIsHiddenWhenEmpty[] = "is-hidden-when-empty";
constexpr char AttrIsHidden[] = "is-hidden";
constexpr char AttrActiveParagraphPrefix[] = "active-paragraph-prefix";
constexpr char AttrAllowNoParagraphs[] = "allow-no-paragraphs";
constexpr char AttrMaxItemCount[] = "max-item-count";
constexpr char AttrSelectedParagraph[] = "selected-paragraph";
constexpr char AttrTextSource[] = "text-source";
constexpr char AttrDynamicListParentId[] = "dynamic-list-parent-id";
constexpr char AttrDynamicListParentItem[] = "dynamic-list-parent-item";
constexpr char AttrIsTextSourceForced[] = "is-text-source-forced";
constexpr char AttrTextSourceSingleValue[] = "text-source-single-value";
constexpr char AttrNoItemsTitle[] = "no-items-title";
constexpr char AttrIsDisabled[] = "is-disabled";
constexpr char AttrCompactWidth[] = "compact-width";
constexpr char AttrCompactHeight[] = "compact-height";
constexpr char AttrHeight[] = "height";
constexpr char AttrOffsetY[] = "offset-y";
constexpr char AttrRatioY[] = "ratio-y";

// Events and commands.
constexpr char EventAutoClick[] = "auto-click";
constexpr char EventCopy[] = "copy";
constexpr char EventPaste[] = "paste";
constexpr char EventTextSourceUpdate[] = "text-source-update";
constexpr char EventVirtualKeyboardPress[] = "virtual-keyboard-press";
constexpr char EventTextChanged[] = "text-changed";
constexpr char EventResetAutoClick[] = "reset-auto-click";
constexpr char CommandMouseEnter[] = "mouse-enter";
constexpr char CommandMouseExit[] = "mouse-exit";
constexpr char CommandMouseMove[] = "mouse-move";
constexpr char StateHover[] = "hover";
constexpr char ParamIsButtonL[] = "is-button-l";

constexpr char GlobalSettingsPath[] = "ui.global-settings";
// The leading dot belongs to the lookup path; joinTabGroup cuts it off when it creates the list as
// a child of the root view.
constexpr char TabGroupListPrefix[] = ".tab-group-value-list-";
constexpr char TabGroupDotReplacement[] = "--";
constexpr char DefaultTextColor[] = "Text";
constexpr char DefaultNoItemsTitle[] = "<no items>";
constexpr char MsgNoFont[] = "@tulstr_CTextView_handleFontUpdate_NoFont Font '%1' not found.";
constexpr char MsgFailTabGroupValueList[] =
    "@tulstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list";
constexpr char TagValueListManual[] = "ui:value-list-manual";
// The arrow drawn right of a dynamic-list item that opens a sub-list.
constexpr char SubListArrowSet[] = "is.button";
constexpr char SubListArrowImage[] = "DynListArrow";

// Alignment keywords; anything else is centred.
constexpr char AlignLeftWord[] = "left";
constexpr char AlignRightWord[] = "right";
constexpr char AlignJustifyWord[] = "justify";
constexpr char AlignTopWord[] = "top";

// The colour slots.
constexpr int SlotHoverBack = 0;
constexpr int SlotSelectBack = 1;
constexpr int SlotSelectText = 2;
// The text colours are the slots 3 to 5, reached as SlotText plus a character's colorSlot. They
// must stay consecutive and last, because init fills every slot from here up to SlotCount with the
// default text colour.
constexpr int SlotText = 3;
constexpr int SlotCount = 6;

// Room for the caret right of an editable text.
constexpr double CaretRoom = 2.0;
// No wider than CaretRoom, so a caret behind the last character still fits into the width that
// updateCompactSize reports.
constexpr double CaretWidth = 2.0;
// A height that follows the text keeps this much above it, and jumps to
// the maximum once the text passes it by the allowance.
constexpr double FixedHeightExtra = 0.3;
constexpr double FixedHeightAllowance = 8.0;
// Compact-size updates scroll to the selected paragraph this long after
// initChilds.
constexpr double ScrollPeriod = 1.0;
// A ratio this near to 1 is 1: the scroller has nothing to scroll.
constexpr double FullRatio = 0.99;
// Rectangles at least this wide and high turn on the inversion.
constexpr double MinShownLength = 1e-5;
constexpr double DisabledOpacity = 0.33;
constexpr int FullShade = 255;

// DBL_EPSILON is an absolute bound here. Doubles of 2 and more that differ at all are further
// apart than that, so for ordinary pixel sizes this is a plain "not equal" and gives no tolerance
// for rounding errors.
bool differs(double a, double b) { return std::fabs(a - b) > DBL_EPSILON; }

// Both sides must reach the minimum: a rectangle as high as a line but without width does not
// count as shown.
bool isShown(const CRectangle& r) { return r.width >= MinShownLength && r.height >= MinShownLength; }

} // namespace

CObject* CTextView::create(const CObjectHandlers* handlers) { return createBound<CTextView>(handlers); }

// Binds names to the handlers that run when an attribute or event arrives. Other attributes have
// no handler here and are read where they are used: init reads "separator-char", while each refill
// from a value list reads "text-source-single-value" again.
void CTextView::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(AttrFontName), &_attrFontName);
    handlers.regAttr(CString(AttrIsParagraphHoverable), &_attrIsParagraphHoverable);
    handlers.regAttr(CString(AttrIsParagraphSelectable), &_attrIsParagraphSelectable);
    handlers.regAttr(CString(AttrIsTextWrapped), &_attrIsTextWrapped);
    handlers.regAttr(CString(AttrMaxTextHeight), &_attrMaxTextHeight);
    handlers.regAttr(CString(AttrParagraphHoverColor), &_attrParagraphHoverColor);
    handlers.regAttr(CString(AttrParagraphSelectColor), &_attrParagraphSelectColor);
    handlers.regAttr(CString(AttrParagraphSelectTextColor), &_attrParagraphSelectTextColor);
    handlers.regAttr(CString(AttrParagraphSpacing), &_attrParagraphSpacing);
    handlers.regAttr(CString(AttrTextAlignment), &_attrTextAlignment);
    handlers.regAttr(CString(AttrTextAlignmentV), &_attrTextAlignmentV);
    handlers.regAttr(CString(AttrTextColor), &_attrTextColor);
    handlers.regAttr(CString(AttrTextColor1), &_attrTextColor1);
    handlers.regAttr(CString(AttrTextColor2), &_attrTextColor2);
    handlers.regAttr(CString(AttrTitle), &_attrTitle);
    handlers.regEvent(CString(EventAutoClick), &_onAutoClick);
    handlers.regEvent(CString(EventCopy), &_onCopy);
    handlers.regEvent(CString(EventCursorTimer), &_onCursorTimer);
    handlers.regEvent(CString(EventEditBoxTextChanged), &_onEditBoxTextChanged);
    handlers.regEvent(CString(EventEditBoxTimer), &_onEditBoxTimer);
    handlers.regEvent(CString(EventPaste), &_onPaste);
    handlers.regEvent(CString(EventTextSourceUpdate), &_onTextSourceUpdate);
    handlers.regEvent(CString(EventVirtualKeyboardPress), &_onVirtualKeyboardPress);
}

// The strings and the editor go with their members.
CTextView::~CTextView() = default;

// Initialisation and release --------------------------------------------------

unsigned long CTextView::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    separator = getStringAttribute(CString(AttrSeparatorChar));
    textClipRegion = getOwnClipRegion();
    acceptEnter = getBoolAttribute(CString(AttrIsAcceptEnter), false);
    editBoxOnDoubleClick = getBoolAttribute(CString(AttrIsEditBoxOnDoubleClick), false);
    // Double click wins: when it is on, this flag and the next stay false whatever their
    // attributes say. Without it the two are independent and may both be true.
    editBoxOnSingleClick = !editBoxOnDoubleClick && getBoolAttribute(CString(AttrIsEditBoxOnSingleClick), false);
    editBoxOnClick = !editBoxOnDoubleClick && getBoolAttribute(CString(AttrIsEditBoxOnClick), false);
    selectAllOnFocus = getBoolAttribute(CString(AttrIsSelectAllOnFocus), false);
    virtualKeyboardAllowed = getBoolAttribute(CString(AttrIsVirtualKeyboardAllowed), false);
    maxParagraphLength = getIntAttribute(CString(AttrMaxParagraphLength), 0);
    hiddenWhenEmpty = readOptionalBool(AttrIsHiddenWhenEmpty, false);
    // Enters this view's name in the list shared by its tab group; performRelease takes it out
    // again through leaveTabGroup.
    if (const unsigned long error = joinTabGroup())
        return TUL_PASS_ERROR(error, getFullName());
    // Each highlight gets a region of its own. Only the number is kept: updateClipRegions later
    // gives the region its rectangle, and draw names the region without knowing where it lies.
    caretClipRegion = addClipRegion();
    hoverClipRegion = addClipRegion();
    selectedClipRegion = addClipRegion();
    for (int& region : selectionClipRegions)
        region = addClipRegion();
    // The editor has to exist before the settings below are applied to it and before its selection
    // rectangles can be fetched.
    editor = new CTextEditor(this);
    editor->setIsReadOnly(getBoolAttribute(CString(AttrIsReadOnly), false));
    editor->setAcceptChars(getStringAttribute(CString(AttrAcceptChars)));
    editor->setActivePrefix(getStringAttribute(CString(AttrActiveParagraphPrefix)));
    editor->setAllowNoParagraphs(getBoolAttribute(CString(AttrAllowNoParagraphs), false));
    textWrapped = getBoolAttribute(CString(AttrIsTextWrapped), false);
    editor->setIsWrapped(textWrapped);
    editor->setMaxParagraphLength(maxParagraphLength);
    // Fetched once. updateClipRegions reads the three selection rectangles through this member and
    // does not ask the editor for them again.
    selectionRectangles = editor->getSelectionArea();
    cptr<CGlobalSettings*> settings;
    if (const unsigned long error = findObjectChecked(settings, CString(GlobalSettingsPath)))
        return TUL_PASS_ERROR(error, getFullName());
    globalSettings = settings.get();
    // All three text slots get a colour name now, so text that uses the second or third one has a
    // colour even when "text-color1" and "text-color2" are not given. The slots for hover and
    // selection are left alone here.
    for (int slot = SlotText; slot < SlotCount; ++slot)
        getColors()->setSlotListEntry(slot, CString(DefaultTextColor));
    return 0;
}

// Chooses where the first text comes from. A title that is not empty wins: bindTextSource is then
// not called, so no list is looked up or listened to. The height limit and the selection come
// last, because the selection refers to paragraphs that must already be there.
unsigned long CTextView::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    const CString text = getStringAttribute(CString(AttrTitle), CString::EmptyString);
    // An empty title leaves attrTitle nothing to change: the view hides here.
    if (const unsigned long error = hideWhileEmpty(text))
        return TUL_PASS_ERROR(error, getFullName());
    if (text.isEmpty()) {
        // The fill from child texts in bindTextSource only appends, so whatever the editor holds
        // by now has to go first.
        editor->clearParagraphs();
        if (const unsigned long error = bindTextSource())
            return TUL_PASS_ERROR(error, getFullName());
    }
    // A count of 0 or less leaves "max-text-height" as it was given.
    const int itemCount = getIntAttribute(CString(AttrMaxItemCount), 0);
    if (itemCount > 0) {
        // Spacing lies between the rows only, hence one less than the rows: 4 items with a line
        // height of 20 and a spacing of 5 give 3 * 5 + 4 * 20 = 95.
        const double height = (itemCount - 1) * editor->getParagraphSpacing() + itemCount * editor->getLineHeight();
        // Set as an attribute and not straight into maxTextHeight, because attrMaxTextHeight also
        // queues the area update that applies the limit.
        if (const unsigned long error = setAttribute(CString(AttrMaxTextHeight), height, true))
            return TUL_PASS_ERROR(error, getFullName());
    }
    // Without the attribute the index is -1, which the code below treats as "nothing selected".
    selectParagraphInView(getIntAttribute(CString(AttrSelectedParagraph), -1));
    return 0;
}

// Selects at once but scrolls later, since the paragraph has no reliable position until the layout
// has run. The deadline lets each compact-size update of the next second scroll to the selection
// again while sizes settle; after that the offset is no longer moved to follow it.
void CTextView::selectParagraphInView(int index)
{
    editor->selectParagraph(index);
    scrollDeadline = CViewBaseState::Time + ScrollPeriod;
    area->addToCompactList();
}

void CTextView::performRelease()
{
    // Must come before the base class releases its part: leaving the group needs the root view and
    // this view's full name.
    leaveTabGroup();
    CView::performRelease();
}

// Attribute handlers ----------------------------------------------------------

unsigned long CTextView::attrFontName()
{
    const CString name = getStringAttribute(CString(AttrFontName), CString::EmptyString);
    if (name == fontName)
        return 0;
    fontName = name;
    // The cast gives null both when no object has this name and when the object is not a font, so
    // one test covers the two cases.
    const auto* font = dynamic_cast<const CFontObject*>(findObjectInternal(name));
    if (!font)
        return TUL_NEW_ERROR(getFullName(), MsgNoFont, name);
    if (const unsigned long error = editor->setFontObject(font))
        return TUL_PASS_ERROR(error, getFullName());
    // Another font changes the measured size of the same text, so the compact size and the scroll
    // ratio have to be published again.
    if (const unsigned long error = updateCompactSize())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CTextView::setColorSlot(int slot, const CString& name)
{
    getColors()->setSlotListEntry(slot, name);
    // A colour has no influence on the size of the text, so a redraw is enough and no layout is
    // queued.
    redrawAll();
}

unsigned long CTextView::attrTextColor()
{
    setColorSlot(SlotText, getStringAttribute(CString(AttrTextColor), CString(DefaultTextColor)));
    return 0;
}

unsigned long CTextView::attrTextColor1()
{
    // Slot 4, which characterColor picks for characters with a colorSlot of 1. The next handler
    // sets slot 5 for a colorSlot of 2.
    setColorSlot(SlotText + 1, getStringAttribute(CString(AttrTextColor1), CString(DefaultTextColor)));
    return 0;
}

unsigned long CTextView::attrTextColor2()
{
    setColorSlot(SlotText + 2, getStringAttribute(CString(AttrTextColor2), CString(DefaultTextColor)));
    return 0;
}

unsigned long CTextView::attrParagraphHoverColor()
{
    setColorSlot(SlotHoverBack, getStringAttribute(CString(AttrParagraphHoverColor), CString::EmptyString));
    return 0;
}

unsigned long CTextView::attrParagraphSelectColor()
{
    setColorSlot(SlotSelectBack, getStringAttribute(CString(AttrParagraphSelectColor), CString::EmptyString));
    return 0;
}

unsigned long CTextView::attrParagraphSelectTextColor()
{
    setColorSlot(SlotSelectText, getStringAttribute(CString(AttrParagraphSelectTextColor), CString::EmptyString));
    return 0;
}

unsigned long CTextView::attrTextAlignment()
{
    const CString value = getStringAttribute(CString(AttrTextAlignment), CString::EmptyString);
    CTextWrapper::CTextAlignment alignment = CTextWrapper::AlignCenter;
    if (value.isWord(AlignLeftWord))
        alignment = CTextWrapper::AlignLeft;
    else if (value.isWord(AlignRightWord))
        alignment = CTextWrapper::AlignRight;
    else if (value.isWord(AlignJustifyWord))
        alignment = CTextWrapper::AlignJustify;
    // Compared first, so that setting the same alignment again does not cause a redraw.
    if (alignment != editor->getTextAlignment()) {
        editor->setTextAlignment(alignment);
        redrawAll();
    }
    return 0;
}

unsigned long CTextView::attrTextAlignmentV()
{
    // Unlike the horizontal alignment, a missing attribute does not centre here, because its
    // default is the word "top".
    const CString value = getStringAttribute(CString(AttrTextAlignmentV), CString(AlignTopWord));
    const auto alignment = value.isWord(AlignTopWord) ? CTextWrapper::AlignTop : CTextWrapper::AlignCenterV;
    if (alignment != editor->getTextAlignmentV()) {
        editor->setTextAlignmentV(alignment);
        redrawAll();
    }
    return 0;
}

unsigned long CTextView::attrParagraphSpacing()
{
    // The attribute is given at scale 1 while the editor measures in scaled units: a spacing of 4
    // at a scale of 1.5 becomes 6. updateCompactSize divides by the same scale on the way out.
    editor->setParagraphSpacing(getDoubleAttribute(CString(AttrParagraphSpacing), 0.0) * uiScale());
    return 0;
}

unsigned long CTextView::attrMaxTextHeight()
{
    maxTextHeight = getDoubleAttribute(CString(AttrMaxTextHeight), 0.0);
    // The limit takes effect in followTextHeight, which runs as part of an area update, so one is
    // queued here.
    area->addToUpdateList();
    return 0;
}

unsigned long CTextView::attrIsTextWrapped()
{
    const bool wrapped = getBoolAttribute(CString(AttrIsTextWrapped), false);
    if (wrapped != textWrapped) {
        // This copy of the editor's flag must change together with it: updateCompactSize tests the
        // copy to decide whether the text's width is published.
        textWrapped = wrapped;
        editor->setIsWrapped(wrapped);
    }
    return 0;
}

unsigned long CTextView::attrIsParagraphSelectable()
{
    editor->setIsParagraphSelectable(getBoolAttribute(CString(AttrIsParagraphSelectable), false));
    return 0;
}

unsigned long CTextView::attrIsParagraphHoverable()
{
    editor->setIsParagraphHoverable(getBoolAttribute(CString(AttrIsParagraphHoverable), false));
    return 0;
}

// The same title over a single paragraph changes nothing, so that a label
// set again and again neither re-wraps nor redraws.
unsigned long CTextView::attrTitle()
{
    // A title that arrives while the view has the focus is dropped and not stored for later, so it
    // cannot replace a text that is being edited.
    if (focused)
        return 0;
    const CString text = getStringAttribute(CString(AttrTitle), CString::EmptyString);
    // The paragraph is read before the count is tested, so getParagraph must return a usable
    // object for index 0 even when the editor is empty. updateClipRegions relies on the same for
    // an index of -1.
    if (text == editor->getParagraph(0)->text && editor->getParagraphCount() <= 1)
        return 0;
    title = text;
    editor->clearParagraphs();
    editor->addParagraph(text);
    // The size is measured from the editor, so this has to wait until the new paragraph is in.
    if (const unsigned long error = updateCompactSize())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = hideWhileEmpty(text))
        return TUL_PASS_ERROR(error, getFullName());
    redrawAll();
    return 0;
}

// With the option on, the text alone decides: any text sets "is-hidden" back to 0, even if
// something else had hidden the view. With the option off, "is-hidden" is not touched.
unsigned long CTextView::hideWhileEmpty(const CString& text)
{
    if (!hiddenWhenEmpty)
        return 0;
    if (const unsigned long error = setAttribute(CString(AttrIsHidden), text.isEmpty() ? 1 : 0, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Text changes ----------------------------------------------------------------

unsigned long CTextView::handleTextChange()
{
    if (const unsigned long error = sendEvent(CString(EventTextChanged), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Layout ----------------------------------------------------------------------

unsigned long CTextView::updateCompactSize()
{
    // There is nothing to measure until init has created the editor.
    if (!editor)
        return 0;
    double width = 0.0;
    double height = 0.0;
    editor->getTextSize(width, height);
    const double scale = uiScale();
    // Only unwrapped text asks for a width. Wrapped text is laid out to the width of the area, so
    // its own width is a result of the layout and not a request to it.
    if (!textWrapped) {
        // Editable text needs space for a caret after the last character: a text 100 wide asks for
        // 102, which at a scale of 2 is published as 51.
        const double compactWidth = editor->getIsReadOnly() ? width : width + CaretRoom;
        if (const unsigned long error = setAttribute(CString(AttrCompactWidth), compactWidth / scale, true))
            return TUL_PASS_ERROR(error, getFullName());
    }
    if (const unsigned long error = setAttribute(CString(AttrCompactHeight), height / scale, true))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateRatio())
        return TUL_PASS_ERROR(error, getFullName());
    editor->updateCursor();
    // Follows updateRatio because the furthest offset allowed depends on the ratio. The deadline
    // is set by selectParagraphInView.
    if (CViewBaseState::Time < scrollDeadline)
        if (const unsigned long error = doScrollToSelectedParagraph())
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Publishes the share of the text that fits into the visible area as "ratio-y" and pulls
// "offset-y" back when the text has become too short for it. Offsets are fractions of the text
// height: with 100 visible out of 400 the ratio is 0.25 and the offset may reach 0.75.
unsigned long CTextView::updateRatio()
{
    const double visibleHeight = area->getClipArea().height;
    // A view without a visible height has not been laid out yet; its ratio would come out near 0
    // and say nothing about the text.
    if (!getIsScrollable() || visibleHeight < 1.0)
        return 0;
    double width = 0.0;
    double textHeight = 0.0;
    editor->getTextSize(width, textHeight);
    textHeight = std::round(textHeight);
    const double offset = getDoubleAttribute(CString(AttrOffsetY), 0.0);
    double ratio = 1.0;
    double maxOffset = 0.0;
    // A text of one pixel or less counts as fully visible, which also keeps a height of 0 out of
    // the division.
    if (textHeight > 1.0) {
        ratio = visibleHeight / textHeight;
        // Treats almost everything visible as everything: 199 of 200 gives 0.995, which becomes 1,
        // so the largest offset is exactly 0 and no tiny scroll range remains.
        if (ratio > FullRatio)
            ratio = 1.0;
        maxOffset = 1.0 - ratio;
    }
    // Corrects only an offset beyond the new end; one inside the range stays as it is.
    if (offset > maxOffset)
        if (const unsigned long error = setAttribute(CString(AttrOffsetY), maxOffset, true))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setAttribute(CString(AttrRatioY), ratio, true))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = redrawScrollers())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Hands the new size to the editor and queues a compact-size update when the width or height
// differs from what the editor already has. These tests let the exchange come to rest: without
// them every area update would queue another round.
unsigned long CTextView::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    editor->setInnerMargins(area->getValue(CViewArea::VarInnerLeft), area->getValue(CViewArea::VarInnerRight),
                            area->getValue(CViewArea::VarInnerTop), area->getValue(CViewArea::VarInnerBottom));
    if (const unsigned long error = followTextHeight())
        return TUL_PASS_ERROR(error, getFullName());
    // Another wrap width can break the lines differently and so change the height of the text,
    // which is why the compact size must be worked out again.
    if (differs(total.width, editor->getWrapWidth())) {
        editor->setWrapWidth(total.width);
        area->addToCompactList();
    }
    if (differs(total.height, editor->getAvailableHeight())) {
        editor->setAvailableHeight(total.height);
        area->addToCompactList();
    }
    // Comes after the editor has received its margins and sizes, since the highlights are placed
    // from the editor's paragraphs and lines.
    updateClipRegions();
    if (const unsigned long error = openPendingPopups())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Above a "max-text-height" of 1 the view's height follows the text (at
// scale 1) up to that height.
unsigned long CTextView::followTextHeight()
{
    if (maxTextHeight <= 1.0)
        return 0;
    double width = 0.0;
    double textHeight = 0.0;
    editor->getTextSize(width, textHeight);
    // Stops a loop: setting "height" below can bring on another area update, which comes back
    // here, finds the text height unchanged and leaves.
    if (!differs(textHeight, lastTextHeight))
        return 0;
    lastTextHeight = textHeight;
    const double height = textHeight / uiScale();
    // With a maximum of 100, a text 90 high gives 90.3 and one 107 high still gives 107.3,
    // slightly over the maximum. From 108 on the height is exactly 100 and the rest has to be
    // scrolled.
    const double fixed = height >= maxTextHeight + FixedHeightAllowance ? maxTextHeight : height + FixedHeightExtra;
    if (const unsigned long error = setAttribute(CString(AttrHeight), fixed, true))
        return TUL_PASS_ERROR(error, getFullName());
    area->addToCompactList();
    return 0;
}

// Moves the regions that draw fills, so it has to run after a change of hover, selection, caret or
// layout for the highlight to follow. A highlight that should not show gets a rectangle left at
// its default.
void CTextView::updateClipRegions()
{
    if (!editor || !area)
        return;
    const double width = area->getTotalArea().width;
    int hovered = editor->getHoveredParagraph();
    // The hovered index can be left over from a longer list, so one beyond the last paragraph
    // counts as no hover.
    if (hovered >= editor->getParagraphCount())
        hovered = -1;
    const int selected = editor->getSelectedParagraph();
    CRectangle hover;
    // A paragraph that is both hovered and selected gets no hover rectangle. draw fills the hover
    // region after the selected one, so the hover colour would otherwise cover the selection
    // colour.
    if (hovered != selected) {
        const CTextWrapper::CParagraph* paragraph = editor->getParagraph(hovered);
        hover = CRectangle{0.0, paragraph->y, width, paragraph->height};
    }
    changeClipRegion(hoverClipRegion, hover);
    // Also asked with an index of -1 when nothing is selected, so the editor must answer that with
    // a paragraph and not with null.
    const CTextWrapper::CParagraph* selection = editor->getParagraph(selected);
    changeClipRegion(selectedClipRegion, CRectangle{0.0, selection->y, width, selection->height});
    for (int i = 0; i < 3; ++i) {
        changeClipRegion(selectionClipRegions[i], selectionRectangles[i]);
        // The flag is raised here and not lowered again. A text that has shown neither a selection
        // nor a caret so far skips the inverted rectangles in draw.
        inversionEnabled = inversionEnabled || isShown(selectionRectangles[i]);
    }
    CRectangle caret;
    const CTextEditor::CCursor& cursor = editor->getCaret();
    // The caret takes the top and height of the line it stands in. When it is hidden, or the
    // editor finds no line for it, the rectangle keeps its default.
    if (editor->getIsCaretVisible())
        if (const CTextWrapper::CLine* line = editor->getLineAt(cursor.y, false))
            caret = CRectangle{cursor.x, line->y, CaretWidth, line->height};
    changeClipRegion(caretClipRegion, caret);
    inversionEnabled = inversionEnabled || isShown(caret);
}

// Drawing ---------------------------------------------------------------------

const CColor* CTextView::slotColor(int slot) const { return getColors()->getSlotColor(slot); }

// Compares addresses, not shades: another colour object that looks the same is not the default.
// Without a palette nothing counts as the default, so draw fills the backgrounds.
bool CTextView::isDefaultColor(const CColor* colour) const
{
    const CPalette* palette = getColors()->getPalette();
    return palette && colour == palette->getDefaultColor();
}

// Paints from back to front: the selected background, the hover background, the characters, then
// the inverted selection and caret. The filled rectangles must come before the characters or they
// would cover them, and the inversion must come after them to act on the finished text.
void CTextView::draw()
{
    // Brings the editor up to date before its line index is walked below.
    editor->update();
    const CColor* selectBack = slotColor(SlotSelectBack);
    // The palette's default colour in this slot stands for "no background". A disabled view does
    // not show its selected background either.
    if (editor->getSelectedParagraph() >= 0 && !isDefaultColor(selectBack) && !getIsDisabled())
        drawFilledRect(selectedClipRegion, selectBack, FullShade);
    const CColor* hoverBack = slotColor(SlotHoverBack);
    if (!isDefaultColor(hoverBack))
        drawFilledRect(hoverClipRegion, hoverBack, FullShade);

    // The lines that cross the sector, from the line index; positions of
    // lines are relative to the area's top.
    const CRectangle& total = area->getTotalArea();
    const CRectangleInt& sector = getSectorRect();
    // Turns window positions into positions within the text: a sector that starts at 300 and is
    // 100 high, over an area whose top is at 250, covers the text from 50 to 150.
    const double top = sector.y - total.y;
    const double bottom = sector.y + sector.height - total.y;
    const auto& lines = editor->getLineIndex();
    const auto* node = lines.findLastNotAbove(top);
    // Starts at the first line when the lookup finds none. The walk ends at the first line that
    // begins at or below the sector's bottom, which is right only while the index is sorted by y.
    for (node = node ? node : lines.firstNode(); node && node->value->y < bottom; node = lines.nextNode(node))
        if (node->value->paragraph != editedParagraph)
            drawLine(*node->value, total, sector.x, sector.x + sector.width);

    if (inversionEnabled) {
        for (const int region : selectionClipRegions)
            drawInvertedRect(region);
        drawInvertedRect(caretClipRegion);
    }
}

// The characters of one line from the sector's left edge (window
// coordinates) until one passes its right edge.
void CTextView::drawLine(const CTextWrapper::CLine& line, const CRectangle& total, double left, double right)
{
    const CTextWrapper::CParagraph& paragraph = *editor->getParagraph(line.paragraph);
    const bool selected = line.paragraph == editor->getSelectedParagraph();
    const double opacity = paragraph.isDisabled ? DisabledOpacity : 1.0;
    // Stays fractional along the line and is rounded only for each image, so rounding errors do
    // not add up: characters 7.4 wide that start at 0 are drawn at 0, 7, 15 and 22.
    double x = total.x + line.x;
    // Characters left of the sector still have to be passed, because their widths make up the
    // position of the ones after them. Those beyond the right edge can be left out altogether.
    for (int i = 0; i < line.getCharacterCount() && x <= right; ++i) {
        const CTextWrapper::CLine::CCharacter& character = line.getCharacter(i);
        // Tests the character's right side, so one that straddles the left edge is still drawn. A
        // character without an image draws nothing but takes up its width below.
        if (x + character.width >= left && character.image) {
            const CPointInt position{int32_t(std::lround(x)),
                                     int32_t(std::lround(total.y + line.y + character.y + line.shift))};
            // The layers of one image share the position and opacity, but each asks for its own
            // colour, since an image can use several colour slots.
            for (int layerIndex = 0; layerIndex < character.image->getLayerCount(); ++layerIndex) {
                const CImageLayer* layer = character.image->getLayer(layerIndex);
                drawImageLayer(layer, position, textClipRegion, characterColor(paragraph, character, layer, selected),
                               opacity, true);
            }
        }
        x += character.width;
        // Extra room goes into the spaces alone, so a line can be stretched without pulling its
        // letters apart: a space 5 wide with a spaceExtra of 3 moves x on by 8.
        if (character.isSpace)
            x += line.spaceExtra;
    }
    // Every line of an item that opens a sub-list ends in the arrow.
    if (dynamicList && subListArrow && dynamicList->getSubListId(currentListId, line.paragraph) != CDynList::NoList) {
        const CPointInt position{
            int32_t(std::lround(total.x + total.width - subListArrow->getWidth())),
            int32_t(std::lround(total.y + line.y + line.shift + (line.height - subListArrow->getHeight()) * 0.5))};
        // Uses the hover slot for its colour and full opacity, even in a disabled paragraph whose
        // characters are drawn faint.
        drawImageLayer(subListArrow, position, textClipRegion, slotColor(SlotHoverBack), 1.0, false);
    }
}

// Glyphs of the selected paragraph take its text colour; an inline image
// with a colour takes that palette colour for its first slot and the
// colour's numbered members ("Action[1]") for the others; everything else
// the text colour of its markup.
const CColor* CTextView::characterColor(const CTextWrapper::CParagraph& paragraph,
                                        const CTextWrapper::CLine::CCharacter& character, const CImageLayer* layer,
                                        bool selected) const
{
    if (selected && character.isGlyph)
        return slotColor(SlotSelectText);
    const CPalette* palette = getColors()->getPalette();
    // A negative index means that the character names no colour. The index refers to the colour
    // names of its own paragraph, so the two must be passed in together. Without a palette the
    // name cannot be looked up and the text colour below is used.
    if (character.colorIndex >= 0 && palette) {
        CString name = paragraph.colorNames[character.colorIndex];
        if (layer->getColorSlot() > 0) {
            name.append("[");
            name.append(itos(layer->getColorSlot()));
            name.append("]");
        }
        return palette->findColor(name, 0);
    }
    // A colorSlot of 0 to 2 leads to the slots 3 to 5; a larger one would go past SlotCount.
    return slotColor(SlotText + character.colorSlot);
}

// Pointer ---------------------------------------------------------------------

void CTextView::clearPointer() { editor->handleMouseMove(-1.0, -1.0, false); }

unsigned long CTextView::onMouseEnter()
{
    // The state is set before the command runs, so the command already finds the view in its hover
    // state.
    if (const unsigned long error = setState(CString(StateHover)))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = runCommand(CString(CommandMouseEnter)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CTextView::onMouseExit()
{
    if (const unsigned long error = unsetState(CString(StateHover)))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = runCommand(CString(CommandMouseExit)))
        return TUL_PASS_ERROR(error, getFullName());
    // Comes last, so the paragraph under the pointer is still marked as hovered while the
    // "mouse-exit" command runs. The position of -1, -1 lies outside the text and hovers nothing.
    clearPointer();
    return 0;
}

// Clears the hovered paragraph only. The view's hover state stays, and no command runs; both are
// left to onMouseExit.
unsigned long CTextView::onMouseTopExit()
{
    clearPointer();
    return 0;
}

unsigned long CTextView::onMouseMove(CAttributeMap& params)
{
    // Parameters that are not given read as position 0, 0 with the button up.
    const double x = params.insertNode(CString(ParamX))->value.getDouble(0.0);
    const double y = params.insertNode(CString(ParamY))->value.getDouble(0.0);
    const bool buttonDown = params.insertNode(CString(ParamIsButtonL))->value.getBool(false);
    // Taken before handleMouseMove replaces it, to detect a change below. An index beyond the last
    // paragraph counts as none, as in updateClipRegions.
    int hovered = editor->getHoveredParagraph();
    if (hovered >= editor->getParagraphCount())
        hovered = -1;
    editor->handleMouseMove(x, y, buttonDown);
    // Moving to another paragraph, or off all of them, resets the window's auto-click, so that
    // waiting over one paragraph does not count for the next. A window that is not found is passed
    // over without an error.
    if (editor->getHoveredParagraph() != hovered)
        if (CObject* window = findObjectInternal(getWindowPath()))
            if (const unsigned long error = window->runEvent(CString(EventResetAutoClick)))
                return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = runCommand(CString(CommandMouseMove), &params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The wheel goes to the scroller; the layout runs at once so that the
// paragraph now under the pointer is hovered.
unsigned long CTextView::onMouseWheel(CAttributeMap& params)
{
    // Ignores the wheel until initChilds is done, as the text is not filled in before that.
    if (!getIsScrollable() || getState() < StateAfterInitChilds)
        return 0;
    if (const unsigned long error = resendWheelEventToScroller(params))
        return TUL_PASS_ERROR(error, getFullName());
    // Without this the new offset would wait for the next layout, and the pointer would be
    // compared with the positions from before the scroll.
    if (const unsigned long error = area->updateDelayedOperations())
        return TUL_PASS_ERROR(error, getFullName());
    CPoint pointer;
    getCursorCoords(pointer, false);
    const CRectangle& total = area->getTotalArea();
    // The pointer is relative to the area, whose right and bottom edges no longer belong to it: in
    // an area 200 wide, 199.5 is inside and 200 is outside. The move is sent with the button up.
    if (pointer.x >= 0.0 && pointer.x < total.width && pointer.y >= 0.0 && pointer.y < total.height)
        editor->handleMouseMove(pointer.x, pointer.y, false);
    return 0;
}

// Tab group and text source ---------------------------------------------------

// The list of a tab group is the value list ".tab-group-value-list-<name>"
// of the root view, the name's "." written "--"; the first view of a group
// creates it. Each view of the group appends its full name.
unsigned long CTextView::joinTabGroup()
{
    CString group = getStringAttribute(CString(AttrTabGroup));
    if (group.isEmpty())
        return 0;
    // A group called "a.b" gets the list ".tab-group-value-list-a--b".
    group.replace(".", TabGroupDotReplacement);
    // Remembered for leaveTabGroup. In a view without a group it stays empty, which tells
    // leaveTabGroup that there is nothing to undo.
    tabGroupListPath = CString(TabGroupListPrefix) + group;
    CView* root = getRootCView();
    // Looked up from the root view, so that views in different places below it find the same list.
    auto* list = dynamic_cast<CValueList*>(root->findObjectInternal(tabGroupListPath));
    if (!list) {
        CObject* created = nullptr;
        if (const unsigned long error = root->createChild(created, CString(TagValueListManual),
                                                          tabGroupListPath.substr(1, -1), false, nullptr, nullptr))
            return error;
        list = dynamic_cast<CValueList*>(created);
        if (!list)
            return TUL_NEW_ERROR(getFullName(), MsgFailTabGroupValueList);
    }
    // The list is set as a whole, so the present names are fetched first and go back with the new
    // one at the end. Setting only the new name would drop the other views of the group.
    CValueList::CStrings names = list->getFullValues();
    names.add(getFullName());
    if (const unsigned long error = list->setValues(names))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The first entry of the view's name leaves the list; nothing when the list
// is gone (released before the view, as the root view's later child).
void CTextView::leaveTabGroup()
{
    if (tabGroupListPath.isEmpty())
        return;
    auto* list = dynamic_cast<CValueList*>(getRootCView()->findObjectInternal(tabGroupListPath));
    if (!list)
        return;
    CValueList::CStrings names = list->getFullValues();
    names.removeFirst(getFullName());
    // The release returns no value, so an error cannot be passed on to the caller; it is printed
    // here and the release goes on.
    if (unsigned long error = list->setValues(names)) {
        error = TUL_PASS_ERROR(error, getFullName());
        errorInfo(error)->echoLines();
        static_cast<void>(isError(error));
    }
}

// A dynamic list or a value list named by "text-source" fills the
// paragraphs and refills them when it changes; without a source the
// children's texts are the paragraphs.
unsigned long CTextView::bindTextSource()
{
    // A dynamic list is tried first. The cast gives null when the name leads to nothing or to
    // another kind of object, and the search for a value list below then takes over.
    if (auto* dynamic = dynamic_cast<CDynList*>(findObjectInternal(getStringAttribute(CString(AttrTextSource))))) {
        dynamicList = dynamic;
        dynamicListParentId = getIntAttribute(CString(AttrDynamicListParentId), CDynList::RootListId);
        dynamicListParentItem = getIntAttribute(CString(AttrDynamicListParentItem), 0);
        // The full name comes from CObject, which CDynList does not offer itself, hence the cast
        // across. It finds its target because the list was reached from an object in the first
        // place.
        listenObject(dynamic_cast<CObject*>(dynamic)->getFullName(), CString(CDynListObject::DynamicListUpdatedEvent),
                     CString(EventTextSourceUpdate));
        // The arrow is optional: without the image or a layer in it the pointer is null, and
        // drawLine leaves the arrow out.
        const CImage* arrow = CImageSetObject::findImage(CString(SubListArrowSet), CString(SubListArrowImage), false);
        subListArrow = arrow && arrow->getLayerCount() > 0 ? arrow->getLayer(0) : nullptr;
        if (const unsigned long error = updateFromTextSource())
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    cptr<CValueList*> list;
    if (const unsigned long error = findObjectByAttr(list, CString(AttrTextSource),
                                                     getBoolAttribute(CString(AttrIsTextSourceForced), false)))
        return TUL_PASS_ERROR(error, getFullName());
    if (list.get()) {
        valueList = list.get();
        listenObject(valueList->getFullName(), CString(CValueList::ValuesChangedEvent),
                     CString(EventTextSourceUpdate));
        if (const unsigned long error = updateFromTextSource())
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    // Child texts are read this one time and nothing is listened to, so a later change of the
    // children does not refill the view by way of onTextSourceUpdate.
    CValueList::CStrings texts;
    CValueList::convertObjectToStrings(this, texts);
    for (int i = 0; i < texts.getCount(); ++i)
        editor->addParagraph(texts[i]);
    if (const unsigned long error = updateCompactSize())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CTextView::onTextSourceUpdate()
{
    if (const unsigned long error = updateFromTextSource())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The whole list again: the source's strings, each cut at the separator;
// "text-source-single-value" of 0 or more shows that one string only (an
// empty paragraph past the end). A list without strings shows its "no
// items" paragraph and is disabled; any other fill enables it.
unsigned long CTextView::updateFromTextSource()
{
    // Reset before each fill, so that a list which has received items since the last one no longer
    // counts as empty.
    showingNoItems = false;
    editor->clearParagraphs();
    if (dynamicList)
        fillFromDynamicList();
    else if (valueList)
        fillFromValueList();
    // The editor is brought up to date before its count is tested, as the count decides between
    // the items and the "no items" paragraph.
    editor->update();
    if (editor->getParagraphCount() == 0) {
        if (const unsigned long error = setAttribute(CString(AttrIsDisabled), 1, true))
            return TUL_PASS_ERROR(error, getFullName());
        editor->addParagraph(getStringAttribute(CString(AttrNoItemsTitle), CString(DefaultNoItemsTitle)));
        // The title just added is an ordinary paragraph, so the count is now 1. Only this flag
        // tells an empty list from a list with one item.
        showingNoItems = true;
    } else {
        if (const unsigned long error = setAttribute(CString(AttrIsDisabled), 0, true))
            return TUL_PASS_ERROR(error, getFullName());
    }
    // Measures the new text before the regions are moved, because the highlights depend on where
    // the new paragraphs lie.
    if (const unsigned long error = updateCompactSize())
        return TUL_PASS_ERROR(error, getFullName());
    updateClipRegions();
    redrawAll();
    return 0;
}

void CTextView::fillFromValueList()
{
    // Keeps the strings whole, while the paragraphs show only the part before the separator: with
    // "|" as the separator, "Red|12" is shown as "Red".
    itemValues = valueList->getFullValues();
    const int single = getIntAttribute(CString(AttrTextSourceSingleValue), -1);
    if (single >= 0) {
        // An index past the end still adds one paragraph, an empty one, so the view is not taken
        // for one without items and stays enabled.
        const CString& value = single < itemValues.getCount() ? itemValues[single] : CString::EmptyString;
        editor->addParagraph(CValueList::textBeforeSeparator(value, separator));
        return;
    }
    for (int i = 0; i < itemValues.getCount(); ++i)
        editor->addParagraph(CValueList::textBeforeSeparator(itemValues[i], separator));
}

// The list that the parent item opens (the top list by default), items the
// list marks disabled behind the disabled prefix, its active item marked.
void CTextView::fillFromDynamicList()
{
    currentListId = dynamicList->getSubListId(dynamicListParentId, dynamicListParentItem);
    itemValues.clear();
    // The records are found again by list and index. Those of the last fill would otherwise mark
    // whatever items now stand at the same places as disabled.
    dynamicList->releaseListItems(currentListId);
    dynamicList->setGenerationFlag(false);
    dynamicList->generateList(currentListId, itemValues);
    for (int i = 0; i < itemValues.getCount(); ++i) {
        CString text = CValueList::textBeforeSeparator(itemValues[i], separator);
        // The records were released before the list was generated: an item
        // without a record is enabled, and a list that recorded nothing is
        // not generated a second time.
        const CDynList::CListItem* record = dynamicList->findListItem(currentListId, i);
        // An item whose text already begins with the prefix keeps it as it is and does not get a
        // second one.
        if (record && record->isDisabled && !CTextWrapper::hasDisabledPrefix(text)) {
            CString marked = *CTextWrapper::DisabledPrefix;
            marked.append(text);
            text = marked;
        }
        editor->addParagraph(text);
    }
    // Set after the loop because the index refers to the paragraphs just added.
    editor->setActiveParagraph(dynamicList->getActiveItem(currentListId));
}

// Selection and scrolling -----------------------------------------------------

unsigned long CTextView::updateSelectedParagraph(bool notify)
{
    editor->update();
    const int count = editor->getParagraphCount();
    const int selected = editor->getSelectedParagraph();
    // Keeps the selection inside the list after its content has changed: index 7 in a list cut to
    // 5 paragraphs becomes 4, no selection becomes the first paragraph, and an empty list gives
    // -1. An enabled paragraph inside the list stays selected, and no event is sent.
    int target = selected;
    if (count == 0) {
        target = -1;
        if (target == selected)
            return 0;
    } else if (selected < 0) {
        target = 0;
    } else if (selected >= count) {
        target = count - 1;
    } else if (!editor->getParagraph(selected)->isDisabled) {
        return 0;
    }
    if (notify)
        if (const unsigned long error = sendEvent(CString(EventSelectedParagraphChanged), false))
            return TUL_PASS_ERROR(error, getFullName());
    editor->selectParagraph(target);
    return 0;
}

unsigned long CTextView::doScrollToSelectedParagraph()
{
    // Sets "offset-y" so that the selected paragraph stands in the middle of the visible part, as
    // far as the two ends of the text allow. Does nothing without a selection or before the area
    // has a height.
    const int selected = editor->getSelectedParagraph();
    if (selected < 0 || area->getTotalArea().height < 1.0)
        return 0;
    editor->update();
    // The same limit as in updateRatio: a ratio of 0.25 allows offsets up to 0.75. A view that
    // does not scroll is held at 0.
    const double maxOffset = getIsScrollable() ? 1.0 - area->getValue(CViewArea::VarRatioY) : 0.0;
    // Kept when the selected index lies past the last paragraph, so the view then scrolls to the
    // end of the text.
    double offset = maxOffset;
    if (selected < editor->getParagraphCount()) {
        const double top = editor->getParagraph(selected)->y;
        // For the last paragraph this asks for one past the end, which the editor must answer
        // without null. A y below 1 there means that no paragraph follows, and the top is then
        // used as the end too.
        const double next = editor->getParagraph(selected + 1)->y;
        const double textHeight = editor->getTextHeight();
        // A paragraph at the very top, or a text without height, needs no
        // scroll.
        if (top <= 1.0 || textHeight <= 0.0)
            return 0;
        const double end = next >= 1.0 ? next : top;
        // The middle of the paragraph less half the visible height, as a fraction of the text.
        // With a top of 400, the next paragraph at 420, 100 visible and a text height of 1000 this
        // is (410 - 50) / 1000 = 0.36.
        const double position = ((top + end) * 0.5 - 0.5 * area->getClipArea().height) / textHeight;
        // Near the start the position is negative and becomes 0. Near the end it is cut to the
        // limit: 0.93 with a ratio of 0.1 becomes 0.9.
        offset = position < 0.0 ? 0.0 : std::min(position, maxOffset);
    }
    if (const unsigned long error = setAttribute(CString(AttrOffsetY), offset, true))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = redrawScrollers())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
