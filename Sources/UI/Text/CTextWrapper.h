#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

class CFont;
class CFontObject;
class CImage;
class CTextView;

// The text of one text view: paragraphs of marked-up text broken into lines
// of positioned characters in the editor's bitmap fonts. It measures every
// character with its glyph (or inline image), breaks lines at spaces when
// wrapping is on, aligns each line (centre, left, right, justify), stacks
// the paragraphs with a fixed spacing, optionally centres the whole text
// vertically, and indexes the lines by their top for hit testing. It draws
// nothing: the view draws what it lays out (see the drawing contract below).
//
// Markup, case-sensitive: [B] [/B] bold, [I] [/I] italic, [C1] [/C1] and
// [C2] [/C2] the view's two other text colours, [SUP] [/SUP] superscript,
// [BR] a line break, [IMG=set#image:colour] an inline image of an image set
// of the shared tree in a palette colour. Anything else in brackets shows as
// text. A paragraph given with DisabledPrefix in front is stored without it
// and marked disabled.
//
// The layout is lazy: setters and paragraph operations only record what is
// due (every paragraph re-wrapped, some paragraphs re-wrapped, positions
// recomputed); update() does it, and every reader of the layout calls it
// first. Lines and characters are valid from one update to the next change.
//
// Positions in lines and characters count characters of the display text,
// markup included: the stored text, preceded by the active prefix in the
// active paragraph.
//
// Drawing contract: a line's characters are drawn left to right from the
// line's x, each at the line's y + shift + the character's y, x then growing
// by the character's width and, after a space, by the line's space extra.
//
// Main thread only; no lock.
class CTextWrapper {
public:
    enum CTextAlignment : int32_t { AlignCenter = 0, AlignLeft = 1, AlignRight = 2, AlignJustify = 3 };
    enum CTextAlignmentV : int32_t { AlignCenterV = 0, AlignTop = 1 };

    // One laid-out line; owned by its paragraph.
    class CLine {
    public:
        // A positioned character, stored by value in its line.
        struct CCharacter {
            // 0 the text colour, 1 [C1], 2 [C2].
            int32_t colorSlot = 0;
            // The glyph, or the inline image; not owned.
            CImage* image = nullptr;
            // Index into the paragraph's colour names for an inline image
            // with a colour; -1 otherwise.
            int32_t colorIndex = -1;
            // Horizontal advance.
            double width = 0.0;
            bool isGlyph = false;
            bool isSpace = false;
            // In the display text; of the "[" of an image tag.
            int32_t textPosition = 0;
            // From the line's top to the drawing origin, before the shift.
            double y = 0.0;
        };

        int getCharacterCount() const { return characters.getSize(); }
        const CCharacter& getCharacter(int index) const { return characters[index]; }

        CBuffer<CCharacter, 0> characters;
        double height = 0.0;
        // The neighbours in the whole text, across paragraphs; set by the
        // layout pass only.
        CLine* next = nullptr;
        int32_t textStart = 0;
        int32_t paragraph = 0;
        CLine* previous = nullptr;
        // Left edge of the first character, from the alignment.
        double x = 0.0;
        double y = 0.0;
        // Added to every character's y; non-zero only under an inline image
        // taller than the line.
        double shift = 0.0;
        // Sum of the advances, one pixel more after a final glyph.
        double width = 0.0;
        // Justify: drawn after every space of a line ended by wrapping.
        double spaceExtra = 0.0;
    };

    class CParagraph {
    public:
        CParagraph() = default;
        CParagraph(const CParagraph&) = delete;
        CParagraph& operator=(const CParagraph&) = delete;
        ~CParagraph() { deleteLines(); }

        void deleteLines();
        int getLineCount() const { return lines.getCount(); }
        CLine* getLine(int index) const { return lines[index]; }

        // The colours named by the paragraph's image tags.
        CStructArray<CString> colorNames;
        double height = 0.0;
        bool isDisabled = false;
        // Owned.
        CArray<CLine*> lines;
        double y = 0.0;
        // Markup included, the disabled prefix removed.
        CString text;
    };

    // "[N/A]" and "[IMG=is.button#HR:Action]" (the separator of lists),
    // set at static initialisation.
    static CStaticInstance<CString> DisabledPrefix;
    static CStaticInstance<CString> SeparatorLine;
    // Whether the text starts with DisabledPrefix, by character codes.
    static bool hasDisabledPrefix(const CString& text);

    static void createTexts();
    static void releaseTexts();

    CTextWrapper() = default;
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;
    ~CTextWrapper();

    // Setters. Each records what it makes due; numbers count as changed
    // beyond the double epsilon.
    void requireFullUpdate() { fullUpdateNeeded = true; }
    void setTextAlignment(CTextAlignment value);
    void setTextAlignmentV(CTextAlignmentV value);
    void setIsWrapped(bool value);
    void setWrapWidth(double value);
    void setAvailableHeight(double value);
    // Positions only: no line is re-wrapped.
    void setParagraphSpacing(double value);
    // The five faces (bold, bold-italic, italic, regular, superscript; a
    // missing one replaced by the regular face) and the metrics. Null is an
    // error that keeps the fonts held.
    [[nodiscard]] unsigned long setFontObject(const CFontObject* fontObject);
    // Raises ascent, descent and cap height to the font's scaled metrics
    // where they are larger; nothing for null.
    static void getFontParams(const CFont* font, double& ascent, double& descent, double& capHeight);
    // The paragraph shown with the active prefix (-1 for none); a change
    // re-wraps the old and the new one and asks the owner's layout to run.
    void setActiveParagraph(int index);

    // What the owning view hands over. The margins are its inner borders; a
    // change of any beyond the double epsilon re-wraps everything.
    void setInnerMargins(double left, double right, double top, double bottom);
    // At least 1: stored texts are cut to this many characters.
    void setMaxParagraphLength(int length) { maxParagraphLength = length; }
    void setOwner(CTextView* view) { owner = view; }
    // Re-wraps the active paragraph, if any.
    void setActivePrefix(const CString& prefix);
    void setAllowNoParagraphs(bool allow) { allowNoParagraphs = allow; }

    // Paragraphs. The index of insertParagraph (0 to the count),
    // assignParagraphText and deleteParagraph must exist; changeParagraph
    // and wrapParagraph ignore one that does not.
    int addParagraph(const CString& text);
    void insertParagraph(int index, const CString& text);
    // Assigns when the text differs (by character codes); a text with the
    // disabled prefix always differs.
    bool changeParagraph(int index, const CString& text);
    void assignParagraphText(int index, const CString& text);
    void deleteParagraph(int index);
    void clearParagraphs();
    void wrapParagraph(int index);

    // The layout pass: what is due, done.
    void update();
    void getTextSize(double& width, double& height);
    // After update; the built-in empty paragraph for an index out of range,
    // never null.
    CParagraph* getParagraph(int index);

    // Readers that do not update.
    int getParagraphCount() const { return paragraphs.getCount(); }
    const CMap<double, CLine*>& getLineIndex() const { return lineIndex; }
    double getAscent() const { return ascent; }
    double getDescent() const { return descent; }
    double getCapHeight() const { return capHeight; }
    // The height of an ordinary line.
    double getLineHeight() const { return ascent + descent; }
    double getTextWidth() const { return textWidth; }
    double getTextHeight() const { return textHeight; }
    double getWrapWidth() const { return wrapWidth; }
    double getAvailableHeight() const { return availableHeight; }
    double getParagraphSpacing() const { return paragraphSpacing; }
    double getMarginLeft() const { return marginLeft; }
    double getMarginRight() const { return marginRight; }
    double getMarginTop() const { return marginTop; }
    double getMarginBottom() const { return marginBottom; }
    CTextAlignment getTextAlignment() const { return alignment; }
    CTextAlignmentV getTextAlignmentV() const { return alignmentV; }
    bool getIsWrapped() const { return isWrapped; }
    int getActiveParagraph() const { return activeParagraph; }
    const CString& getActivePrefix() const { return activePrefix; }
    int getMaxParagraphLength() const { return maxParagraphLength; }
    bool getAllowNoParagraphs() const { return allowNoParagraphs; }
    CTextView* getOwner() const { return owner; }
    const CFont* getFont(int slot) const { return fonts[slot]; }
    // Paragraph wraps done since construction; for tests and benchmarks.
    int getWrapCount() const { return wrapCount; }

protected:
    // Holds the layout back while it lives, for an edit of many paragraphs
    // in a row: a paragraph given a text meanwhile is not queued for
    // re-wrapping, and update() places nothing. When the hold ends, the
    // paragraphs from the first to the last one given a text are queued
    // once each, so that the next update wraps each of them and places the
    // lines once. Meanwhile those paragraphs keep the lines they had and no
    // line moves; wrapParagraph brings one up to date, and the first of
    // them is then left out of the queue. The lines of paragraphs moved by
    // an insertion or deletion learn their new paragraph index when the
    // hold ends.
    class CLayoutHold {
    public:
        explicit CLayoutHold(CTextWrapper& wrapper);
        ~CLayoutHold();
        CLayoutHold(const CLayoutHold&) = delete;
        CLayoutHold& operator=(const CLayoutHold&) = delete;

    private:
        CTextWrapper& wrapper;
    };

    // Whether a paragraph gets lines at all: not when wrapping in less than
    // a pixel.
    bool hasRoomForLines() const;

private:
    struct CScan;
    class CImageReference;

    // The display text of a paragraph: its text, or the active prefix and
    // its text (made in scratch).
    const CString& displayText(int index, CString& scratch) const;
    // Queues a paragraph for re-wrapping unless it waits already.
    void queueUnique(int index);
    // The line index of every line of the paragraphs from index on.
    void renumberLines(int from);
    void placeLines();
    // Steps of wrapParagraph.
    int appendGlyphRun(const CScan& scan, int position, int length, double& penX, double& rightEdge);
    static int findClose(CScan& scan, int position);
    enum CTagKind { TagNone, TagStyle, TagBreak, TagImage };
    CTagKind readTag(CScan& scan, CParagraph& paragraph, int position, int close, CImage*& image, int& colorIndex,
                     double& offsetY);
    CImage* startImage(CScan& scan, CParagraph& paragraph, CImageReference& reference, int& colorIndex,
                       double& offsetY);
    void applyStyles(CScan& scan) const;
    bool breakAtLastSpace(bool atSpace);
    double alignedX(double width) const;
    void closeLine(CScan& scan, CParagraph& paragraph, int index, double width, bool byWrapping);

    double marginLeft = 0.0;
    double marginRight = 0.0;
    double marginTop = 0.0;
    double marginBottom = 0.0;
    // Every line by its top; refers to lines owned by the paragraphs.
    CMap<double, CLine*> lineIndex;
    int32_t maxParagraphLength = 0;
    CTextView* owner = nullptr;
    int32_t activeParagraph = -1;
    CString activePrefix;
    double availableHeight = 0.0;
    CParagraph emptyParagraph;
    // Not owned; the regular face stands in for a missing style.
    const CFont* fonts[5] = {};
    bool layoutNeeded = false;
    bool allowNoParagraphs = false;
    bool isWrapped = false;
    double ascent = 0.0;
    double descent = 0.0;
    double capHeight = 0.0;
    bool fullUpdateNeeded = false;
    double paragraphSpacing = 0.0;
    CStructArray<CParagraph> paragraphs;
    CTextAlignment alignment = AlignCenter;
    CTextAlignmentV alignmentV = AlignTop;
    double textHeight = 0.0;
    double textWidth = 0.0;
    // Paragraphs to re-wrap, in the order they were queued.
    CArray<int32_t> rewrapQueue;
    double wrapWidth = 0.0;
    // The characters of the line being gathered, reused line after line;
    // as long as the longest display text wrapped.
    CBuffer<CLine::CCharacter, 0> scratchCharacters;
    int scratchCount = 0;
    // Index of the last space among them, -1 for none: an overflowing line
    // finds its break without searching back over a long word.
    int scratchLastSpace = -1;
    int wrapCount = 0;
    bool layoutHeld = false;
    // While the layout is held: the first and the last paragraph given a
    // text, kept on them as paragraphs are inserted and deleted; -1 for
    // none.
    int heldFirst = -1;
    int heldLast = -1;
    // While the layout is held: the first paragraph whose lines need their
    // paragraph index again.
    int renumberFrom = 0;
};

} // namespace tul
