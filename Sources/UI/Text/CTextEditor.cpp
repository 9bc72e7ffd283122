#include "UI/Text/CTextEditor.h"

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
    update();
    const auto* first = getLineIndex().firstNode();
    CLine* line = nullptr;
    if (y < 0.0) {
        line = clamp && first ? first->value : nullptr;
    } else {
        const auto* node = getLineIndex().findLastNotAbove(y);
        line = node ? node->value : first ? first->value : nullptr;
        if (line && !clamp && !(y >= line->y && y < line->y + line->height))
            line = nullptr;
    }
    if (line && getParagraph(line->paragraph)->text == *SeparatorLine)
        return nullptr;
    return line;
}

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
    getTruePosition(paragraph, position);
    const CParagraph* found = getParagraph(paragraph);
    cursor.position = position;
    if (found->lines.isEmpty() || position < found->lines[0]->textStart) {
        cursor.y = -1.0;
        cursor.x = 0.0;
    } else {
        for (int index = 0; index < found->lines.getCount(); ++index) {
            const CLine* line = found->lines[index];
            const int count = line->getCharacterCount();
            double left = line->x;
            bool placed = false;
            for (int i = 0; i < count && !placed; ++i) {
                const CLine::CCharacter& character = line->getCharacter(i);
                placed = snapBack ? i == count - 1 || line->getCharacter(i + 1).textPosition > position
                                  : character.textPosition >= position;
                if (placed) {
                    cursor.position = character.textPosition;
                    break;
                }
                left += character.width;
                if (character.isSpace)
                    left += line->spaceExtra;
            }
            const bool lastOfPlace =
                index == found->lines.getCount() - 1 || found->lines[index + 1]->textStart > position;
            if (placed || lastOfPlace) {
                cursor.y = line->y;
                cursor.x = left;
                break;
            }
        }
    }
    if (setPreferred)
        cursor.preferredX = cursor.x;
    if (redraw)
        redrawCursor(cursor);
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

bool CTextEditor::isPositionDisabled(double, double y) { return isLineDisabled(getLineAt(y, true)); }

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

void CTextEditor::redrawParagraph(int index)
{
    const CParagraph* paragraph = getParagraph(index);
    redraw(CRectangle{-ParagraphRedrawMargin, paragraph->y, getWrapWidth() + 2.0 * ParagraphRedrawMargin,
                      paragraph->height});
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
        CCursor target = caret;
        if (const CLine* line = getLineAt(0.0, false)) {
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

} // namespace tul
