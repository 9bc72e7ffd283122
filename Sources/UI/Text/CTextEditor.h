#pragma once

#include "UI/Resources/CRectangle.h"
#include "UI/Text/CTextWrapper.h"

namespace tul {

// The text wrapper with places in the text: a caret, a selection between two
// places, and the selected and the hovered paragraph of a list; it turns
// pointer coordinates into lines and places and places into coordinates. It
// never draws: it keeps the geometry, refreshes its owner view's clip
// regions and asks the view to redraw what changed (the old rectangle
// before a change, the new one after it), and the view draws the text, the
// selection and the caret from it.
//
// A place is a paragraph and a position among the characters of its stored
// text (0 to its length); a paragraph break counts as one position between
// paragraphs. The wrapper's characters count positions in the display text,
// so in the active paragraph of a list they are larger by the active
// prefix's length; places are compared with them as they are.
//
// Coordinates are the wrapper's, which are the owner view's: y grows
// downward from the top of the text. Main thread only; no lock.
class CTextEditor : public CTextWrapper {
public:
    // A place with its geometry; its paragraph is that of the line at y.
    struct CCursor {
        // Top of the line the place is on; -1 on no line.
        double y = -1.0;
        int32_t position = 0;
        // The left edge of the character after the place.
        double x = 0.0;
        // The column kept for vertical movement.
        double preferredX = 0.0;
    };

    // One snapshot of the whole text for the undo history.
    struct CUndoItem {
        CCursor caret;
        // The caret's line counted from the first line of the text; -1 on
        // no line.
        int32_t caretLine = -1;
        CStructArray<CString> texts;
    };

    explicit CTextEditor(CTextView* owner) { setOwner(owner); }

    // Places and lines --------------------------------------------------------
    // Moves a place whose position is negative or beyond its paragraph
    // across paragraph breaks into the text.
    void getTruePosition(int& paragraph, int& position);
    // Both places normalised, the first not after the second.
    void normalizeRange(int& paragraph1, int& position1, int& paragraph2, int& position2);
    // The line with the greatest top not above y (the first line for y
    // above all of them or, with clamp, below 0). Without clamp y must lie
    // on the line. A separator line is never found.
    CLine* getLineAt(double y, bool clamp);
    // n lines below (above for negative n) in the whole text, stopping at
    // its first or last line.
    static CLine* getSiblingLine(CLine* line, int n);
    // The place on the line nearest to x; without a line the cursor leaves
    // the lines (y -1) and keeps its position and x.
    void getNearestCursor(double x, const CLine* line, CCursor& cursor, bool redraw, bool setPreferred);
    // The cursor of a place (normalised). snapBack puts a position inside
    // markup before the preceding character instead of the following one.
    void getCursorFromOffset(int paragraph, int position, CCursor& cursor, bool redraw, bool setPreferred,
                             bool snapBack);
    // The signed distance to the next word boundary in the direction: just
    // before the next space or at the paragraph's end going forward, just
    // after the previous space or at its start going back; 0 for direction
    // 0 or a cursor on no line.
    int getNearestSpacePos(const CCursor& cursor, int direction);
    // Whether the paragraph of the line at y (clamped) is disabled or is
    // the separator line.
    bool isPositionDisabled(double x, double y);

    // Caret, selection and redrawing ------------------------------------------
    // After a re-layout: the caret recomputed from its place.
    void updateCursor();
    // One blink tick, unless the last key or focus asked to keep the caret.
    void handleCursorTimer();
    void redrawCursor(const CCursor& cursor);
    // The paragraph's area, four pixels wider on each side.
    void redrawParagraph(int index);
    void redrawSelection();
    // The three highlight rectangles from the selection's ends.
    void updateSelectedArea();
    void setSelectionEnd(const CCursor& cursor);
    // Both ends onto the caret.
    void resetSelection(bool redrawOld);
    void selectAll(bool moveCaret);
    // Makes a paragraph the selected one (a disabled one keeps an enabled
    // selection); false when nothing changed.
    bool selectParagraph(int index);
    bool isSelectionEmpty() const;

    // Events forwarded by the owner view --------------------------------------
    void handleMousePress(double x, double y, bool isDoubleClick);
    void handleMouseMove(double x, double y, bool isDragging);
    void handleMouseRelease(double x, double y);
    void handleFocus(bool selectAll, bool selectAllOnRelease);
    void handleBlur();

    // The characters accepted from the keyboard and the clipboard: a plain
    // list, every character standing for itself; empty accepts all.
    void setAcceptChars(const CString& chars);
    bool isCharAccepted(int code) const;

    // Editing -----------------------------------------------------------------
    // One key: a character up to LastCharacterCode or an internal key code;
    // finished is set when editing is to end (Escape, which also cancels).
    void handleKeyPress(int keyCode, bool isCtrl, bool isShift, bool& finished);
    // At the caret, cut at the maximum paragraph length; the caret moves
    // past the text with moveCaret.
    void insertAtCursor(const CString& text, bool moveCaret);
    void insertAtCursor(int code, bool moveCaret);
    // Splits the caret's paragraph at the caret; the caret goes to the start
    // of the second part.
    void insertNewParagraphAtCursor();
    // Deletes between two places (joining their paragraphs); the place where
    // the deleted text began comes back in paragraph and position.
    void deletePortion(int paragraph1, int position1, int paragraph2, int position2, int& paragraph, int& position);
    // count positions from the cursor, before it when negative.
    void deleteAtCursor(CCursor& cursor, int count);
    // Deletes the selected text and collapses the selection onto the caret.
    void clearSelection(bool withUndo);

    // Undo history of whole-text snapshots. A snapshot is taken before an
    // edit; the first undo after an edit also records the text as it is, so
    // that redo can come back to it. Any edit drops what could be redone.
    void makeUndoSnapshot();
    // Replaces the text by the snapshot at index.
    void restoreHistoryState(int index);
    void undo();
    void redo();
    int getHistoryCount() const { return history.getCount(); }
    int getHistoryIndex() const { return historyIndex; }

    // Clipboard: the selected text as plain text (paragraph breaks "\r\n",
    // line feeds inside "[BR]"), and the clipboard's text at the caret.
    void copyToClipboard();
    void pasteFromClipboard();

    // What the owner view sets from its attributes.
    void setIsReadOnly(bool value) { isReadOnly = value; }
    void setIsParagraphHoverable(bool value) { isParagraphHoverable = value; }
    void setIsParagraphSelectable(bool value) { isParagraphSelectable = value; }

    const CCursor& getCaret() const { return caret; }
    bool getIsCaretVisible() const { return caretVisible; }
    int getHoveredParagraph() const { return hoveredParagraph; }
    int getSelectedParagraph() const { return selectedParagraph; }
    const CCursor& getSelectionStart() const { return selectionStart; }
    const CCursor& getSelectionEnd() const { return selectionEnd; }
    // The three rectangles: part of the first line, the lines between, part
    // of the last line; zero when nothing is selected.
    const CRectangle* getSelectionArea() const { return selectionArea; }
    bool getIsReadOnly() const { return isReadOnly; }
    bool getIsParagraphHoverable() const { return isParagraphHoverable; }
    bool getIsParagraphSelectable() const { return isParagraphSelectable; }
    bool getIsCancelled() const { return cancelled; }
    bool getSelectAllOnRelease() const { return selectAllOnRelease; }

    // The "keycode" of a key press: a character up to LastCharacterCode,
    // else one of the window's internal key codes.
    static constexpr int LastCharacterCode = 0x7EFF;
    enum KeyCode : int {
        KeyEscape = 0x7F01,
        KeyDelete = 0x7F03,
        KeyBackspace = 0x7F04,
        KeyTab = 0x7F05,
        KeyReturn = 0x7F06,
        KeyHome = 0x7F07,
        KeyEnd = 0x7F08,
        KeyPageUp = 0x7F09,
        KeyPageDown = 0x7F0A,
        KeyLeft = 0x7F0B,
        KeyRight = 0x7F0C,
        KeyUp = 0x7F0D,
        KeyDown = 0x7F0E,
        KeySelectAll = 0x7F14,
        KeyCut = 0x7F15,
        KeyCopy = 0x7F16,
        KeyPaste = 0x7F17,
        KeyUndo = 0x7F18,
        KeyRedo = 0x7F19,
    };

private:
    // Refreshes the owner's clip regions, then asks it to redraw r.
    void redraw(const CRectangle& r);
    // The area from the top of one paragraph to the bottom of another.
    void redrawParagraphs(int first, int last);
    bool isLineDisabled(const CLine* line);
    // The line a cursor of a place lands on and its x, the place normalised
    // and moved onto the character after it; null on no line.
    const CLine* landCursor(int& paragraph, int& position, double& x, bool snapBack);
    // getLineAt that finds separator lines too.
    CLine* getAnyLineAt(double y, bool clamp);
    bool isSeparator(const CLine* line);
    // Steps of handleKeyPress.
    void handleEditKey(int keyCode, bool isCtrl);
    void handleMoveKey(int keyCode, bool isCtrl);
    void moveCaretVertically(int lines);
    // Steps of the insertions. insertIntoParagraph returns the count
    // inserted at position (clamped into the text), -1 when there is no
    // room.
    int insertIntoParagraph(int paragraph, int& position, const CString& text, bool redrawArea);
    void splitParagraph(int paragraph, int position);
    void insertLines(const CString& text);
    bool insertBeforeEmpty(int paragraph, int position, const CString& piece);
    bool followCaret(int placeParagraph, int placePosition, int& paragraph, int& position);
    // The whole text and the caret into item.
    void captureSnapshot(CUndoItem& item);
    // An edit makes the entries after the history index unreachable.
    void dropRedo();
    // Redraws the whole owner view.
    void redrawOwner();
    int maxParagraphLengthOrUnlimited() const;

    CCursor caret;
    // The blink phase in which the caret is drawn.
    bool caretVisible = false;
    // The next blink tick leaves the caret as it is.
    bool keepCaret = false;
    CStructArray<CUndoItem> history;
    int32_t historyIndex = -1;
    int32_t hoveredParagraph = -1;
    // Editing ended with Escape.
    bool cancelled = false;
    // Indexed by character code; empty accepts everything.
    CBuffer<bool, 0> acceptTable;
    // The next pointer release (and press) selects the whole text.
    bool selectAllOnRelease = false;
    bool acceptsLineFeeds = true;
    bool acceptsNewParagraphs = true;
    bool isParagraphHoverable = false;
    bool isParagraphSelectable = false;
    bool isReadOnly = false;
    CRectangle selectionArea[3];
    int32_t selectedParagraph = -1;
    CCursor selectionStart;
    CCursor selectionEnd;
};

} // namespace tul
