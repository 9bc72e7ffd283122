#include "UI/Text/CTextEditor.h"

#include "Core/CClipboard.h"
#include "UI/Text/CTextView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tul {

namespace {

constexpr int Space = 32;
// Redrawn paragraphs reach this far beyond the wrap width on each side.
constexpr double ParagraphRedrawMargin = 4.0;
// The caret's width.
constexpr double CaretWidth = 2.0;
// Select-all puts the caret on the first line nearest to this x: its end.
constexpr double LineEndX = 9999.0;
// A drag over a line at or above this y extends nothing.
constexpr double MinDragLineY = -0.1;
constexpr int LineFeed = 10;
constexpr int CarriageReturn = 13;
// Tab inserts this.
constexpr char TabSpaces[] = "    ";
// Paragraph breaks and line breaks as plain text on the clipboard.
constexpr char ClipboardParagraphBreak[] = "\r\n";
constexpr char LineBreakTag[] = "[BR]";
constexpr char LineFeedText[] = "\n";
// The room of a paragraph without a maximum length.
constexpr int UnlimitedLength = 999999999;
// Page Up and Page Down move this many lines.
constexpr int PageLines = 10;

// The characters from start to end (exclusive) of text that keep accepts,
// built in one block: narrow unless a kept code is outside 0 to 255, as
// appending them one by one to an empty string would make it.
template <typename Keep>
CString keptCharacters(const CString& text, int start, int end, Keep keep)
{
    int count = 0;
    bool wide = false;
    for (int i = start; i < end; ++i) {
        const int code = text.getCharAt(i);
        if (keep(code)) {
            ++count;
            wide = wide || code < 0 || code > 255;
        }
    }
    if (count == end - start && wide == text.isWide())
        return text.substr(start, count);
    CString kept;
    if (wide)
        kept.forceUnicodeNoCheck();
    kept.setLength(count, false);
    int n = 0;
    for (int i = start; i < end; ++i) {
        const int code = text.getCharAt(i);
        if (!keep(code))
            continue;
        if (wide)
            kept.getWideChars()[n++] = static_cast<wchar_t>(code);
        else
            kept.getBytes()[n++] = static_cast<unsigned char>(code);
    }
    return kept;
}

// The next piece of text from from on, between line feeds, empty ones left
// out, as CString::split cuts them: the search for line feeds stops at
// searchEnd, the first zero character, and the rest is the last piece.
// False when no piece is left.
bool nextPiece(const CString& text, int searchEnd, int& from, int& start, int& end)
{
    while (from < text.getLength()) {
        int found = from < searchEnd ? text.findChar(LineFeed, from) : -1;
        if (found < 0 || found >= searchEnd)
            found = text.getLength();
        start = from;
        end = found;
        from = found + 1;
        if (end > start)
            return true;
    }
    return false;
}

bool sameCursor(const CTextEditor::CCursor& a, const CTextEditor::CCursor& b)
{
    return std::fabs(a.y - b.y) <= DBL_EPSILON && a.position == b.position && std::fabs(a.x - b.x) <= DBL_EPSILON;
}

} // namespace

// Places and lines ------------------------------------------------------------

void CTextEditor::getTruePosition(int& paragraph, int& position)
{
    while (position < 0) {
        if (paragraph <= 0) {
            paragraph = 0;
            position = 0;
            return;
        }
        --paragraph;
        position += getParagraph(paragraph)->text.getLength() + 1;
    }
    const int last = std::max(getParagraphCount() - 1, 0);
    while (position > getParagraph(paragraph)->text.getLength()) {
        if (paragraph >= last) {
            paragraph = last;
            position = getParagraph(last)->text.getLength();
            return;
        }
        position -= getParagraph(paragraph)->text.getLength() + 1;
        ++paragraph;
    }
}

void CTextEditor::normalizeRange(int& paragraph1, int& position1, int& paragraph2, int& position2)
{
    getTruePosition(paragraph1, position1);
    getTruePosition(paragraph2, position2);
    if (paragraph1 > paragraph2 || (paragraph1 == paragraph2 && position1 > position2)) {
        std::swap(paragraph1, paragraph2);
        std::swap(position1, position2);
    }
}

CTextWrapper::CLine* CTextEditor::getLineAt(double y, bool clamp)
{
    CLine* line = getAnyLineAt(y, clamp);
    if (line && isSeparator(line))
        return nullptr;
    return line;
}

CTextWrapper::CLine* CTextEditor::getAnyLineAt(double y, bool clamp)
{
    update();
    const auto* first = getLineIndex().firstNode();
    CLine* line = nullptr;
    // Lines lie above 0 when a centred text is taller than its field: a
    // negative y is looked up as any other unless clamped, so that a caret
    // on such a line finds it (else every key would be ignored).
    if (y < 0.0 && clamp) {
        line = first ? first->value : nullptr;
    } else {
        const auto* node = getLineIndex().findLastNotAbove(y);
        line = node ? node->value : first ? first->value : nullptr;
        if (line && !clamp && !(y >= line->y && y < line->y + line->height))
            line = nullptr;
    }
    return line;
}

bool CTextEditor::isSeparator(const CLine* line) { return getParagraph(line->paragraph)->text == *SeparatorLine; }

CTextWrapper::CLine* CTextEditor::getSiblingLine(CLine* line, int n)
{
    for (; line && n > 0 && line->next; --n)
        line = line->next;
    for (; line && n < 0 && line->previous; ++n)
        line = line->previous;
    return line;
}

void CTextEditor::getNearestCursor(double x, const CLine* line, CCursor& cursor, bool redraw, bool setPreferred)
{
    if (redraw)
        redrawCursor(cursor);
    if (!line) {
        cursor.y = -1.0;
    } else {
        cursor.y = line->y;
        const int count = line->getCharacterCount();
        double left = line->x;
        int position = count > 0 ? line->getCharacter(count - 1).textPosition + 1 : line->textStart;
        for (int i = 0; i < count; ++i) {
            const CLine::CCharacter& character = line->getCharacter(i);
            if (x < left + character.width * 0.5) {
                position = character.textPosition;
                break;
            }
            left += character.width;
            if (x < left) {
                position = i + 1 < count ? line->getCharacter(i + 1).textPosition : character.textPosition + 1;
                break;
            }
            if (character.isSpace)
                left += line->spaceExtra;
        }
        cursor.position = position;
        cursor.x = std::max(left, 0.0);
    }
    if (setPreferred)
        cursor.preferredX = cursor.x;
    if (redraw)
        redrawCursor(cursor);
}

void CTextEditor::getCursorFromOffset(int paragraph, int position, CCursor& cursor, bool redraw, bool setPreferred,
                                      bool snapBack)
{
    if (redraw)
        redrawCursor(cursor);
    double x = 0.0;
    const CLine* line = landCursor(paragraph, position, x, snapBack);
    cursor.position = position;
    cursor.y = line ? line->y : -1.0;
    cursor.x = line ? x : 0.0;
    if (setPreferred)
        cursor.preferredX = cursor.x;
    if (redraw)
        redrawCursor(cursor);
}

// The lines of the paragraph from their x, each passed character's width
// added (and the space extra after a space), until the character the place
// comes before; a line's end holds the place when the line is the
// paragraph's last or the next one starts after it.
const CTextWrapper::CLine* CTextEditor::landCursor(int& paragraph, int& position, double& x, bool snapBack)
{
    getTruePosition(paragraph, position);
    const CParagraph* found = getParagraph(paragraph);
    if (found->lines.isEmpty() || position < found->lines[0]->textStart)
        return nullptr;
    const int lineCount = found->lines.getCount();
    for (int index = 0; index < lineCount; ++index) {
        const CLine* line = found->lines[index];
        const int count = line->getCharacterCount();
        double left = line->x;
        for (int i = 0; i < count; ++i) {
            const CLine::CCharacter& character = line->getCharacter(i);
            const bool placed = snapBack ? i == count - 1 || line->getCharacter(i + 1).textPosition > position
                                         : character.textPosition >= position;
            if (placed) {
                position = character.textPosition;
                x = left;
                return line;
            }
            left += character.width;
            if (character.isSpace)
                left += line->spaceExtra;
        }
        if (index == lineCount - 1 || found->lines[index + 1]->textStart > position) {
            x = left;
            return line;
        }
    }
    return nullptr;
}

int CTextEditor::getNearestSpacePos(const CCursor& cursor, int direction)
{
    const CLine* line = direction != 0 ? getLineAt(cursor.y, false) : nullptr;
    if (!line)
        return 0;
    int paragraph = line->paragraph;
    int position = direction < 0 ? cursor.position - 1 : cursor.position;
    for (int count = 0;;) {
        position += direction;
        count += direction;
        getTruePosition(paragraph, position);
        const CString& text = getParagraph(paragraph)->text;
        if (direction > 0 && position >= text.getLength() - 1)
            return count + 1;
        if (direction < 0 && position < 1)
            return count - 1;
        if (position < text.getLength() && text.getCharAt(position) == Space)
            return count;
    }
}

bool CTextEditor::isLineDisabled(const CLine* line) { return line && getParagraph(line->paragraph)->isDisabled; }

// The separator line counts as disabled: a release over it must do nothing,
// as over a disabled item, though no line of it can be found for selecting.
bool CTextEditor::isPositionDisabled(double, double y)
{
    const CLine* line = getAnyLineAt(y, true);
    return line && (isSeparator(line) || isLineDisabled(line));
}

// Caret, selection and redrawing ----------------------------------------------

void CTextEditor::redraw(const CRectangle& r)
{
    CTextView* view = getOwner();
    if (!view)
        return;
    view->updateClipRegions();
    view->redrawArea(r);
}

void CTextEditor::redrawCursor(const CCursor& cursor)
{
    if (const CLine* line = getLineAt(cursor.y, false))
        redraw(CRectangle{cursor.x, line->y, CaretWidth, line->height});
}

void CTextEditor::redrawParagraph(int index) { redrawParagraphs(index, index); }

void CTextEditor::redrawParagraphs(int first, int last)
{
    const CParagraph* top = getParagraph(first);
    const CParagraph* bottom = getParagraph(last);
    redraw(CRectangle{-ParagraphRedrawMargin, top->y, getWrapWidth() + 2.0 * ParagraphRedrawMargin,
                      bottom->y + bottom->height - top->y});
}

void CTextEditor::redrawSelection()
{
    for (const CRectangle& r : selectionArea)
        redraw(r);
}

void CTextEditor::updateCursor()
{
    const CLine* line = getLineAt(caret.y, false);
    if (!line)
        return;
    redrawCursor(caret);
    getCursorFromOffset(line->paragraph, caret.position, caret, true, true, false);
    redrawCursor(caret);
}

void CTextEditor::handleCursorTimer()
{
    if (keepCaret) {
        keepCaret = false;
        return;
    }
    caretVisible = !caretVisible;
    redrawCursor(caret);
}

bool CTextEditor::isSelectionEmpty() const { return sameCursor(selectionStart, selectionEnd); }

void CTextEditor::updateSelectedArea()
{
    for (CRectangle& r : selectionArea)
        r = CRectangle{};
    const CLine* startLine = getLineAt(selectionStart.y, false);
    const CLine* endLine = getLineAt(selectionEnd.y, false);
    if (!startLine || !endLine || isSelectionEmpty())
        return;
    const bool startFirst = startLine->paragraph < endLine->paragraph ||
                            (startLine->paragraph == endLine->paragraph &&
                             selectionStart.position <= selectionEnd.position);
    const CLine* firstLine = startFirst ? startLine : endLine;
    const CLine* lastLine = startFirst ? endLine : startLine;
    const double firstX = startFirst ? selectionStart.x : selectionEnd.x;
    const double lastX = startFirst ? selectionEnd.x : selectionStart.x;
    // The highlight covers the pixel column of the last place's caret.
    if (firstLine == lastLine) {
        selectionArea[0] = CRectangle{firstX, firstLine->y, lastX + 1.0 - firstX, firstLine->height};
        return;
    }
    const double wrapWidth = getWrapWidth();
    selectionArea[0] = CRectangle{firstX, firstLine->y, wrapWidth - firstX, firstLine->height};
    selectionArea[2] = CRectangle{0.0, lastLine->y, lastX + 1.0, lastLine->height};
    const double between = firstLine->y + firstLine->height;
    if (lastLine->y - between >= 0.0)
        selectionArea[1] = CRectangle{0.0, between, wrapWidth, lastLine->y - between};
}

void CTextEditor::setSelectionEnd(const CCursor& cursor)
{
    redrawSelection();
    selectionEnd = cursor;
    updateSelectedArea();
    redrawSelection();
}

void CTextEditor::resetSelection(bool redrawOld)
{
    if (redrawOld)
        redrawSelection();
    selectionStart = caret;
    selectionEnd = caret;
    updateSelectedArea();
    redrawSelection();
}

void CTextEditor::selectAll(bool moveCaret)
{
    if (moveCaret) {
        // The caret goes to the end of the text's first line. That line
        // starts below y 0 when the text is centred in a taller field (a
        // read-out in an edit box): looked up at y 0 it would be missed,
        // leaving the caret on no line and every key ignored.
        update();
        const auto* first = getLineIndex().firstNode();
        CCursor target = caret;
        if (const CLine* line = first && !isSeparator(first->value) ? first->value : nullptr) {
            getNearestCursor(LineEndX, line, target, false, false);
        } else {
            target.y = -1.0;
            target.position = 0;
            target.x = 0.0;
        }
        if (!sameCursor(target, caret)) {
            redrawCursor(caret);
            caret = target;
            caret.preferredX = caret.x;
            redrawCursor(caret);
            resetSelection(true);
        }
    }
    redrawSelection();
    getCursorFromOffset(0, 0, selectionStart, false, false, false);
    // The cursor of the text's start lands on its first laid-out character;
    // the selection starts before any the font has no glyph for, so that
    // what is selected, copied, replaced or deleted is the whole text.
    selectionStart.position = 0;
    const int last = std::max(getParagraphCount() - 1, 0);
    getCursorFromOffset(last, getParagraph(last)->text.getLength(), selectionEnd, false, false, false);
    updateSelectedArea();
    redrawSelection();
}

bool CTextEditor::selectParagraph(int index)
{
    int target = index;
    if (getParagraph(index)->isDisabled)
        target = getParagraph(selectedParagraph)->isDisabled ? -1 : selectedParagraph;
    if (!isParagraphSelectable || target == selectedParagraph)
        return false;
    redrawParagraph(selectedParagraph);
    selectedParagraph = target;
    redrawParagraph(selectedParagraph);
    return true;
}

// Events ----------------------------------------------------------------------

void CTextEditor::handleMousePress(double x, double y, bool isDoubleClick)
{
    const CLine* line = getLineAt(y, true);
    if (isLineDisabled(line))
        return;
    if (isReadOnly) {
        if (selectAllOnRelease)
            selectAll(true);
        return;
    }
    if (isDoubleClick) {
        selectAll(true);
        if (selectAllOnRelease)
            selectAll(true);
        return;
    }
    redrawCursor(caret);
    if (line) {
        getNearestCursor(x, line, caret, false, false);
    } else {
        caret.y = -1.0;
        caret.position = 0;
        caret.x = 0.0;
    }
    caret.preferredX = caret.x;
    redrawCursor(caret);
    resetSelection(true);
    if (selectAllOnRelease)
        selectAll(true);
}

void CTextEditor::handleMouseMove(double x, double y, bool isDragging)
{
    const CLine* line = x < 0.0 || x > getWrapWidth() ? nullptr : getLineAt(y, false);
    if (isParagraphHoverable) {
        const int hovered = line && !isLineDisabled(line) ? line->paragraph : -1;
        if (hovered != hoveredParagraph) {
            const int old = hoveredParagraph;
            hoveredParagraph = hovered;
            redrawParagraph(old);
            redrawParagraph(hovered);
        }
    }
    if (!isDragging || selectAllOnRelease)
        return;
    const CLine* dragLine = getLineAt(y, true);
    if (!dragLine || dragLine->y <= MinDragLineY)
        return;
    CCursor end = selectionEnd;
    getNearestCursor(x, dragLine, end, false, false);
    end.preferredX = 0.0;
    setSelectionEnd(end);
}

void CTextEditor::handleMouseRelease(double, double y)
{
    const CLine* line = getLineAt(y, true);
    if (isLineDisabled(line))
        return;
    const int paragraph = line ? line->paragraph : -1;
    if (isParagraphSelectable && paragraph != selectedParagraph) {
        redrawParagraph(selectedParagraph);
        selectedParagraph = paragraph;
        redrawParagraph(selectedParagraph);
    }
    if (selectAllOnRelease) {
        selectAllOnRelease = false;
        selectAll(true);
    }
}

void CTextEditor::handleFocus(bool selectAllText, bool selectAllOnNextRelease)
{
    caretVisible = true;
    keepCaret = true;
    cancelled = false;
    redrawCursor(caret);
    if (selectAllText && !isReadOnly) {
        selectAllOnRelease = selectAllOnNextRelease;
        selectAll(true);
    }
}

void CTextEditor::handleBlur()
{
    caretVisible = false;
    keepCaret = false;
    redrawCursor(caret);
    caret = CCursor{};
    resetSelection(true);
}

// Accepted characters ---------------------------------------------------------

void CTextEditor::setAcceptChars(const CString& chars)
{
    if (chars.isEmpty()) {
        acceptTable.clear();
        return;
    }
    int highest = 0;
    for (int i = 0; i < chars.getLength(); ++i)
        highest = std::max(highest, chars.getCharAt(i));
    acceptTable.realloc(highest + 1);
    std::fill(acceptTable.begin(), acceptTable.end(), false);
    for (int i = 0; i < chars.getLength(); ++i)
        acceptTable[chars.getCharAt(i)] = true;
}

bool CTextEditor::isCharAccepted(int code) const
{
    if (acceptTable.getSize() == 0)
        return true;
    return code >= 0 && code < acceptTable.getSize() && acceptTable[code];
}

// Keys ------------------------------------------------------------------------

void CTextEditor::handleKeyPress(int keyCode, bool isCtrl, bool isShift, bool& finished)
{
    caretVisible = true;
    keepCaret = true;
    finished = false;
    if (isReadOnly)
        return;
    if (keyCode <= LastCharacterCode && !isCharAccepted(keyCode))
        return;
    if (!getLineAt(caret.y, false))
        return;
    if (keyCode == KeyRedo) {
        redo();
        return;
    }
    if (keyCode == KeyUndo) {
        undo();
        return;
    }
    if (isSelectionEmpty())
        resetSelection(true);
    switch (keyCode) {
    case KeyEscape:
        cancelled = true;
        finished = true;
        resetSelection(true);
        return;
    case KeyHome:
    case KeyEnd:
    case KeyPageUp:
    case KeyPageDown:
    case KeyLeft:
    case KeyRight:
    case KeyUp:
    case KeyDown:
        handleMoveKey(keyCode, isCtrl);
        // Shift extends the selection from where it started to the caret.
        if (isShift)
            setSelectionEnd(caret);
        else
            resetSelection(true);
        return;
    case KeySelectAll:
        selectAll(true);
        return;
    case KeyCopy:
        copyToClipboard();
        return;
    case KeyCut:
        copyToClipboard();
        clearSelection(true);
        return;
    case KeyPaste:
        clearSelection(true);
        pasteFromClipboard();
        redrawOwner();
        return;
    default:
        handleEditKey(keyCode, isCtrl);
        return;
    }
}

// Delete, Backspace, Tab, Return and characters; each ends with the
// selection collapsed onto the caret.
void CTextEditor::handleEditKey(int keyCode, bool isCtrl)
{
    switch (keyCode) {
    case KeyDelete:
    case KeyBackspace: {
        makeUndoSnapshot();
        if (!isSelectionEmpty()) {
            clearSelection(false);
            return;
        }
        const int direction = keyCode == KeyDelete ? 1 : -1;
        deleteAtCursor(caret, isCtrl ? getNearestSpacePos(caret, direction) : direction);
        return;
    }
    case KeyTab:
        clearSelection(true);
        insertAtCursor(CString(TabSpaces), true);
        break;
    case KeyReturn:
        clearSelection(true);
        if (isCtrl) {
            if (acceptsLineFeeds)
                insertAtCursor(LineFeed, true);
        } else if (acceptsNewParagraphs) {
            insertNewParagraphAtCursor();
        }
        break;
    default:
        if (keyCode > LastCharacterCode)
            return;
        // A space starts a new undo step; so does typing over a selection,
        // whose text would otherwise be lost to undo.
        if (keyCode == Space || !isSelectionEmpty())
            makeUndoSnapshot();
        clearSelection(false);
        insertAtCursor(keyCode, true);
        break;
    }
    resetSelection(true);
}

void CTextEditor::handleMoveKey(int keyCode, bool isCtrl)
{
    CLine* line = getLineAt(caret.y, false);
    switch (keyCode) {
    case KeyLeft:
    case KeyRight: {
        const int direction = keyCode == KeyRight ? 1 : -1;
        const int offset = isCtrl ? getNearestSpacePos(caret, direction) : direction;
        getCursorFromOffset(line->paragraph, caret.position + offset, caret, true, true, offset < 0);
        return;
    }
    case KeyHome:
    case KeyEnd: {
        const auto& lines = getLineIndex();
        const CLine* target = line;
        if (isCtrl)
            target = keyCode == KeyHome ? lines.firstNode()->value : lines.lastNode()->value;
        getNearestCursor(keyCode == KeyHome ? 0.0 : getWrapWidth(), target, caret, true, true);
        return;
    }
    case KeyUp:
        moveCaretVertically(-1);
        return;
    case KeyDown:
        moveCaretVertically(1);
        return;
    case KeyPageUp:
        moveCaretVertically(-PageLines);
        return;
    default:
        moveCaretVertically(PageLines);
        return;
    }
}

// On the first or last line the caret goes to that line's start or end;
// otherwise to the preferred column of the line that many lines away,
// which keeps the column over repeated moves.
void CTextEditor::moveCaretVertically(int lines)
{
    CLine* line = getLineAt(caret.y, false);
    if (!(lines < 0 ? line->previous : line->next)) {
        getNearestCursor(lines < 0 ? 0.0 : getWrapWidth(), line, caret, true, true);
        return;
    }
    getNearestCursor(caret.preferredX, getSiblingLine(line, lines), caret, true, false);
}

// Changing the text -----------------------------------------------------------

void CTextEditor::insertAtCursor(const CString& text, bool moveCaret)
{
    const CLine* line = getLineAt(caret.y, false);
    if (!line)
        return;
    const int paragraph = line->paragraph;
    int position = caret.position;
    const int count = insertIntoParagraph(paragraph, position, text, true);
    if (count >= 0)
        getCursorFromOffset(paragraph, position + (moveCaret ? count : 0), caret, true, true, false);
}

int CTextEditor::insertIntoParagraph(int paragraph, int& position, const CString& text, bool redrawArea)
{
    const CString& current = getParagraph(paragraph)->text;
    const int room = maxParagraphLengthOrUnlimited() - current.getLength();
    if (room <= 0)
        return -1;
    const int count = std::min(text.getLength(), room);
    position = std::clamp(position, 0, current.getLength());
    CString changed = current.substr(0, position);
    if (count == text.getLength())
        changed.append(text);
    else
        changed.append(text.substr(0, count));
    if (position < current.getLength())
        changed.append(current.substr(position, -1));
    dropRedo();
    if (redrawArea)
        redrawParagraph(paragraph);
    changeParagraph(paragraph, changed);
    if (redrawArea)
        redrawParagraph(paragraph);
    return count;
}

void CTextEditor::insertAtCursor(int code, bool moveCaret)
{
    const CLine* line = getLineAt(caret.y, false);
    if (!line)
        return;
    const int paragraph = line->paragraph;
    const CString current = getParagraph(paragraph)->text;
    if (current.getLength() >= maxParagraphLengthOrUnlimited())
        return;
    const int position = std::clamp(int(caret.position), 0, current.getLength());
    CString changed = current.substr(0, position);
    changed.appendChar(code);
    changed.append(current.substr(position, -1));
    dropRedo();
    redrawParagraph(paragraph);
    changeParagraph(paragraph, changed);
    redrawParagraph(paragraph);
    getCursorFromOffset(paragraph, position + (moveCaret ? 1 : 0), caret, true, true, false);
}

void CTextEditor::insertNewParagraphAtCursor()
{
    const CLine* line = getLineAt(caret.y, false);
    if (!line)
        return;
    const int paragraph = line->paragraph;
    redrawParagraph(paragraph);
    splitParagraph(paragraph, caret.position);
    redrawParagraph(paragraph);
    redrawParagraph(paragraph + 1);
    getCursorFromOffset(paragraph + 1, 0, caret, true, true, false);
}

void CTextEditor::splitParagraph(int paragraph, int position)
{
    const CString& current = getParagraph(paragraph)->text;
    position = std::clamp(position, 0, current.getLength());
    const CString after = current.substr(position, -1);
    dropRedo();
    // The paragraph's object moves on with the text after the place: what
    // current refers to stays where it is.
    if (position == current.getLength())
        insertParagraph(paragraph, current);
    else
        insertParagraph(paragraph, current.substr(0, position));
    changeParagraph(paragraph + 1, after);
}

void CTextEditor::deletePortion(int paragraph1, int position1, int paragraph2, int position2, int& paragraph,
                                int& position)
{
    normalizeRange(paragraph1, position1, paragraph2, position2);
    paragraph = paragraph1;
    position = position1;
    CString joined = getParagraph(paragraph1)->text.substr(0, position1);
    joined.append(getParagraph(paragraph2)->text.substr(position2, -1));
    dropRedo();
    redrawCursor(caret);
    // Their areas before any of them goes: redrawn one by one, each
    // deletion would place the lines again.
    redrawParagraphs(paragraph1, paragraph2);
    for (int index = paragraph2; index > paragraph1; --index)
        deleteParagraph(index);
    changeParagraph(paragraph1, joined);
    redrawParagraph(paragraph1);
}

void CTextEditor::deleteAtCursor(CCursor& cursor, int count)
{
    const CLine* line = count != 0 ? getLineAt(cursor.y, false) : nullptr;
    if (!line)
        return;
    int paragraph = line->paragraph;
    int position = cursor.position;
    deletePortion(paragraph, position, paragraph, position + count, paragraph, position);
    getCursorFromOffset(paragraph, position, cursor, true, true, false);
    resetSelection(true);
}

void CTextEditor::clearSelection(bool withUndo)
{
    if (withUndo)
        makeUndoSnapshot();
    redrawSelection();
    const CLine* startLine = getLineAt(selectionStart.y, false);
    const CLine* endLine = getLineAt(selectionEnd.y, false);
    if (startLine && endLine && !isSelectionEmpty()) {
        int paragraph = 0;
        int position = 0;
        deletePortion(startLine->paragraph, selectionStart.position, endLine->paragraph, selectionEnd.position,
                      paragraph, position);
        getCursorFromOffset(paragraph, position, caret, true, true, false);
    }
    selectionStart = caret;
    selectionEnd = caret;
    updateSelectedArea();
    redrawSelection();
}

// Undo history ----------------------------------------------------------------

void CTextEditor::captureSnapshot(CUndoItem& item)
{
    item.caret = caret;
    item.caretLine = -1;
    if (const CLine* line = getLineAt(caret.y, false)) {
        item.caretLine = 0;
        for (const CLine* previous = line->previous; previous; previous = previous->previous)
            ++item.caretLine;
    }
    update();
    item.texts.clear();
    for (int index = 0; index < getParagraphCount(); ++index)
        item.texts.add(getParagraph(index)->text);
}

void CTextEditor::makeUndoSnapshot()
{
    ++historyIndex;
    history.setItemCount(historyIndex + 1);
    captureSnapshot(history[historyIndex]);
}

void CTextEditor::dropRedo()
{
    if (history.getCount() > historyIndex + 1)
        history.setItemCount(historyIndex + 1);
}

void CTextEditor::restoreHistoryState(int index)
{
    if (index < 0 || index >= history.getCount())
        return;
    const CUndoItem& item = history[index];
    clearParagraphs();
    for (int i = 0; i < item.texts.getCount(); ++i)
        addParagraph(item.texts[i]);
    update();
    caret = item.caret;
    const auto* first = getLineIndex().firstNode();
    const CLine* line = first ? first->value : nullptr;
    for (int step = 1; line && step <= item.caretLine; ++step)
        line = line->next;
    caret.y = line ? line->y : -1.0;
    resetSelection(false);
    redrawOwner();
}

// Returns to the snapshot at the index, recording the text as it is first
// when nothing has been undone since the last edit.
void CTextEditor::undo()
{
    if (historyIndex < 0)
        return;
    if (historyIndex == history.getCount() - 1)
        captureSnapshot(history.add());
    restoreHistoryState(historyIndex);
    --historyIndex;
}

// The snapshot after the one the last undo restored.
void CTextEditor::redo()
{
    if (historyIndex + 2 > history.getCount() - 1)
        return;
    ++historyIndex;
    restoreHistoryState(historyIndex + 1);
}

void CTextEditor::redrawOwner()
{
    if (CTextView* view = getOwner())
        view->redrawAll();
}

// Clipboard -------------------------------------------------------------------

void CTextEditor::copyToClipboard()
{
    const CLine* startLine = getLineAt(selectionStart.y, false);
    const CLine* endLine = getLineAt(selectionEnd.y, false);
    if (!startLine || !endLine || isSelectionEmpty())
        return;
    int paragraph1 = startLine->paragraph;
    int position1 = selectionStart.position;
    int paragraph2 = endLine->paragraph;
    int position2 = selectionEnd.position;
    normalizeRange(paragraph1, position1, paragraph2, position2);
    if (paragraph1 == paragraph2) {
        CClipboard::setText(getParagraph(paragraph1)->text.substr(position1, position2 - position1));
        return;
    }
    CString copied;
    for (int index = paragraph1; index <= paragraph2; ++index) {
        const CString& text = getParagraph(index)->text;
        CString piece = index == paragraph1   ? text.substr(position1, -1)
                        : index == paragraph2 ? text.substr(0, position2)
                                              : text;
        piece.replace(LineFeedText, LineBreakTag);
        if (index > paragraph1)
            copied.append(ClipboardParagraphBreak);
        copied.append(piece);
    }
    CClipboard::setText(copied);
}

// Each line of the clipboard's text a paragraph, "[BR]" a line feed; with
// an accept list the characters it rejects are dropped first, line ends
// included.
void CTextEditor::pasteFromClipboard()
{
    CString text;
    CClipboard::getText(text);
    if (acceptTable.getSize() > 0)
        text = keptCharacters(text, 0, text.getLength(), [this](int code) { return isCharAccepted(code); });
    insertLines(text);
    resetSelection(true);
}

// What insertAtCursor for each piece of text, and insertNewParagraphAtCursor
// after each but the last, would do one after the other, with the
// paragraphs wrapped and their lines placed once: meanwhile the caret is
// followed by its paragraph and position, which the top of its line would
// give after each step.
void CTextEditor::insertLines(const CString& text)
{
    const int zero = text.findChar(0);
    const int searchEnd = zero < 0 ? text.getLength() : zero;
    int from = 0;
    int start = 0;
    int end = 0;
    const CLine* line = getLineAt(caret.y, false);
    if (!line || !nextPiece(text, searchEnd, from, start, end))
        return;
    const int first = line->paragraph;
    int last = first;
    int paragraph = first;
    int position = caret.position;
    // The place the caret was last given; -1 while it has kept its own.
    int caretParagraph = -1;
    int caretPosition = 0;
    redrawCursor(caret);
    redrawParagraph(first);
    {
        const CLayoutHold hold(*this);
        for (bool more = true; more;) {
            bool hasTag = false;
            CString piece = keptCharacters(text, start, end, [&hasTag](int code) {
                hasTag = hasTag || code == '[';
                return code != CarriageReturn;
            });
            if (hasTag)
                piece.replace(LineBreakTag, LineFeedText);
            more = nextPiece(text, searchEnd, from, start, end);
            if (more && insertBeforeEmpty(paragraph, position, piece)) {
                caretParagraph = ++paragraph;
                caretPosition = 0;
                last = std::max(last, caretParagraph);
                continue;
            }
            const int count = insertIntoParagraph(paragraph, position, piece, false);
            if (count >= 0) {
                caretParagraph = paragraph;
                caretPosition = position + count;
                if (!followCaret(caretParagraph, caretPosition, paragraph, position))
                    break;
            }
            if (!more)
                break;
            splitParagraph(paragraph, position);
            // The first part takes no more text: wrapped now, while it is at
            // hand, it is left out of the wrapping at the end.
            wrapParagraph(paragraph);
            caretParagraph = paragraph + 1;
            caretPosition = 0;
            last = std::max(last, caretParagraph);
            if (!followCaret(caretParagraph, caretPosition, paragraph, position))
                break;
        }
        last = std::max(last, paragraph);
    }
    if (caretParagraph >= 0)
        getCursorFromOffset(caretParagraph, caretPosition, caret, false, true, false);
    redrawParagraphs(first, last);
    redrawCursor(caret);
}

// Inserting a piece that is not the last at the start of an empty
// paragraph and splitting the paragraph after it leaves the piece (cut at
// the maximum length) in a new paragraph before the empty one, and the
// empty one as it was: it takes the piece and then its empty text again,
// which clears its disabled flag. Done so directly when nothing else can
// happen on the way: the piece makes neither a disabled paragraph nor the
// separator line, the caret lands at its end (see followCaret), and
// neither place the empty paragraph takes is the active one, whose lines
// it would need again; the caret then lands at the start of the empty
// paragraph, as followCaret would find. False, with nothing changed, when
// that is not so.
bool CTextEditor::insertBeforeEmpty(int paragraph, int position, const CString& piece)
{
    const CParagraph* empty = getParagraph(paragraph);
    const int active = getActiveParagraph();
    if (position != 0 || !empty->text.isEmpty() || paragraph == active || paragraph + 1 == active ||
        getLineHeight() <= 0.0 || !hasRoomForLines())
        return false;
    const int count = std::min(piece.getLength(), maxParagraphLengthOrUnlimited());
    CString cutPiece;
    if (count < piece.getLength())
        cutPiece = piece.substr(0, count);
    const CString& cut = count < piece.getLength() ? cutPiece : piece;
    if ((count > 0 && empty->isDisabled) || hasDisabledPrefix(cut) || cut == *SeparatorLine)
        return false;
    dropRedo();
    insertParagraph(paragraph, cut);
    wrapParagraph(paragraph);
    return true;
}

// The paragraph and position of the line a cursor of the place lands on
// while the layout is held; false when the top of that line would find no
// line (the paragraph has none there, or it is the separator line), so
// that nothing more is inserted. The end of a paragraph needs no lines: it
// is on the paragraph's last line, at least a line high.
bool CTextEditor::followCaret(int placeParagraph, int placePosition, int& paragraph, int& position)
{
    const CString& text = getParagraph(placeParagraph)->text;
    if (placePosition == text.getLength() && placeParagraph != getActiveParagraph() && getLineHeight() > 0.0) {
        paragraph = placeParagraph;
        position = placePosition;
        return hasRoomForLines() && !(text == *SeparatorLine);
    }
    getTruePosition(placeParagraph, placePosition);
    wrapParagraph(placeParagraph);
    double x = 0.0;
    const CLine* line = landCursor(placeParagraph, placePosition, x, false);
    if (!line || line->height <= 0.0 || isSeparator(line))
        return false;
    paragraph = line->paragraph;
    position = placePosition;
    return true;
}

int CTextEditor::maxParagraphLengthOrUnlimited() const
{
    return getMaxParagraphLength() < 1 ? UnlimitedLength : getMaxParagraphLength();
}

} // namespace tul
