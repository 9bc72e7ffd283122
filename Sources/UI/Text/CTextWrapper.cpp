#include "UI/Text/CTextWrapper.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CLocalSettings.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Text/CTextView.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

namespace tul {

constinit CStaticInstance<CString> CTextWrapper::DisabledPrefix;
constinit CStaticInstance<CString> CTextWrapper::SeparatorLine;

namespace {

constexpr char DisabledPrefixText[] = "[N/A]";
constexpr char SeparatorLineText[] = "[IMG=is.button#HR:Action]";
constexpr char MsgNoFontObject[] = "@tulstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.";

constexpr int LineFeed = 10;
constexpr int Space = 32;
constexpr int FirstPrintable = 32;
// Below this width a wrapped paragraph gets no lines.
constexpr double MinWrapWidth = 1.0;
// A right-aligned line keeps this much room before the right margin.
constexpr double RightAlignGap = 2.0;
// An image tag is "IMG=" and an image reference.
constexpr char ImageTagPrefix[] = "IMG=";
constexpr int ImageTagPrefixLength = 4;
// The image of a separator line: "HR" of "is.button".
constexpr char SeparatorSet[] = "is.button";
constexpr char SeparatorImage[] = "HR";

// The tags that switch a style; the scan keeps one flag per style.
enum CStyle : int { StyleBold, StyleItalic, StyleColour1, StyleColour2, StyleSuperscript, StyleCount };
struct CStyleTag {
    const char* name;
    CStyle style;
    bool on;
};
constexpr CStyleTag StyleTags[] = {{"B", StyleBold, true},          {"/B", StyleBold, false},
                                   {"I", StyleItalic, true},        {"/I", StyleItalic, false},
                                   {"C1", StyleColour1, true},      {"/C1", StyleColour1, false},
                                   {"C2", StyleColour2, true},      {"/C2", StyleColour2, false},
                                   {"SUP", StyleSuperscript, true}, {"/SUP", StyleSuperscript, false}};
constexpr char BreakTag[] = "BR";

// The length of the longest style or break tag: any longer tag can only be
// an image tag.
constexpr int longestPlainTag()
{
    int longest = int(std::char_traits<char>::length(BreakTag));
    for (const CStyleTag& tag : StyleTags)
        longest = std::max(longest, int(std::char_traits<char>::length(tag.name)));
    return longest;
}
constexpr int LongestPlainTag = longestPlainTag();

// Whether the characters of text from start to end (exclusive) are word.
bool tagIs(const CString& text, int start, int end, const char* word)
{
    int i = 0;
    for (; word[i] && start + i < end; ++i)
        if (text.getCharAt(start + i) != static_cast<unsigned char>(word[i]))
            return false;
    return !word[i] && start + i == end;
}

// The first layer of an image that has one, or null.
const CImageLayer* usableLayer(const CImage* image)
{
    return image && image->getLayerCount() >= 1 ? image->getLayer(0) : nullptr;
}

bool changed(double stored, double value) { return std::fabs(stored - value) > DBL_EPSILON; }

} // namespace

void CTextWrapper::createTexts()
{
    DisabledPrefix.get() = CString(DisabledPrefixText);
    SeparatorLine.get() = CString(SeparatorLineText);
}

void CTextWrapper::releaseTexts()
{
    SeparatorLine.destroy();
    DisabledPrefix.destroy();
}

bool CTextWrapper::hasDisabledPrefix(const CString& text)
{
    const CString& prefix = *DisabledPrefix;
    if (text.getLength() < prefix.getLength())
        return false;
    for (int i = 0; i < prefix.getLength(); ++i)
        if (text.getCharAt(i) != prefix.getCharAt(i))
            return false;
    return true;
}

void CTextWrapper::CParagraph::deleteLines()
{
    for (int i = lines.getCount() - 1; i >= 0; --i)
        delete lines[i];
    lines.clear();
}

// The paragraphs go with their array, last first.
CTextWrapper::~CTextWrapper() = default;

CTextWrapper::CLayoutHold::CLayoutHold(CTextWrapper& wrapper) : wrapper(wrapper)
{
    wrapper.layoutHeld = true;
    wrapper.heldFirst = -1;
    wrapper.heldLast = -1;
    wrapper.renumberFrom = INT_MAX;
}

CTextWrapper::CLayoutHold::~CLayoutHold()
{
    wrapper.layoutHeld = false;
    wrapper.renumberLines(wrapper.renumberFrom);
    for (int index = wrapper.heldFirst; index >= 0 && index <= wrapper.heldLast; ++index)
        wrapper.rewrapQueue.add(index);
}

// Setters ---------------------------------------------------------------------

void CTextWrapper::setTextAlignment(CTextAlignment value)
{
    if (value != alignment) {
        alignment = value;
        fullUpdateNeeded = true;
    }
}

void CTextWrapper::setTextAlignmentV(CTextAlignmentV value)
{
    if (value != alignmentV) {
        alignmentV = value;
        fullUpdateNeeded = true;
    }
}

void CTextWrapper::setIsWrapped(bool value)
{
    if (value != isWrapped) {
        isWrapped = value;
        fullUpdateNeeded = true;
    }
}

void CTextWrapper::setWrapWidth(double value)
{
    if (changed(wrapWidth, value)) {
        wrapWidth = value;
        fullUpdateNeeded = true;
    }
}

void CTextWrapper::setAvailableHeight(double value)
{
    if (changed(availableHeight, value)) {
        availableHeight = value;
        fullUpdateNeeded = true;
    }
}

void CTextWrapper::setParagraphSpacing(double value)
{
    if (changed(paragraphSpacing, value)) {
        paragraphSpacing = value;
        layoutNeeded = true;
    }
}

void CTextWrapper::setInnerMargins(double left, double right, double top, double bottom)
{
    if (changed(marginLeft, left) || changed(marginRight, right) || changed(marginTop, top) ||
        changed(marginBottom, bottom))
        fullUpdateNeeded = true;
    marginLeft = left;
    marginRight = right;
    marginTop = top;
    marginBottom = bottom;
}

void CTextWrapper::getFontParams(const CFont* font, double& ascentOut, double& descentOut, double& capHeightOut)
{
    if (!font)
        return;
    const double scale = LocalSettings.uiScale;
    const double scaledAscent = std::round(font->getAscent() * scale);
    const double scaledDescent = std::round(font->getDescent() * scale);
    const double scaledCapGap = std::round(font->getCapGap() * scale);
    ascentOut = std::max(ascentOut, scaledAscent);
    descentOut = std::max(descentOut, scaledDescent);
    capHeightOut = std::max(capHeightOut, scaledAscent - scaledCapGap);
}

unsigned long CTextWrapper::setFontObject(const CFontObject* fontObject)
{
    if (!fontObject)
        return TUL_NEW_ERROR(CString::EmptyString, MsgNoFontObject);
    ascent = 0.0;
    descent = 0.0;
    capHeight = 0.0;
    for (int slot = 0; slot < CFontObject::StyleSlotCount; ++slot) {
        const CFont* font = fontObject->getFace(slot);
        if (!font && slot != CFontObject::RegularSlot)
            font = fontObject->getFace(CFontObject::RegularSlot);
        if (font != fonts[slot]) {
            fonts[slot] = font;
            fullUpdateNeeded = true;
        }
        getFontParams(font, ascent, descent, capHeight);
    }
    return 0;
}

void CTextWrapper::queueUnique(int index)
{
    for (int i = 0; i < rewrapQueue.getCount(); ++i)
        if (rewrapQueue[i] == index)
            return;
    rewrapQueue.add(index);
}

void CTextWrapper::setActiveParagraph(int index)
{
    if (index == activeParagraph)
        return;
    if (activeParagraph != -1)
        queueUnique(activeParagraph);
    activeParagraph = index;
    if (activeParagraph != -1)
        queueUnique(activeParagraph);
    if (owner && owner->getArea())
        owner->getArea()->addToUpdateList();
}

void CTextWrapper::setActivePrefix(const CString& prefix)
{
    activePrefix = prefix;
    if (activeParagraph != -1)
        queueUnique(activeParagraph);
}

// Paragraphs ------------------------------------------------------------------

int CTextWrapper::addParagraph(const CString& text)
{
    paragraphs.add();
    const int index = paragraphs.getCount() - 1;
    assignParagraphText(index, text);
    return index;
}

// The new paragraph is made at the end and its slot rotated into place; the
// queued indices from the gap on move up with their paragraphs.
void CTextWrapper::insertParagraph(int index, const CString& text)
{
    paragraphs.insertNew(index);
    for (int i = 0; i < rewrapQueue.getCount(); ++i)
        if (rewrapQueue[i] >= index)
            ++rewrapQueue[i];
    if (heldFirst >= 0 && index <= heldLast) {
        heldFirst += index <= heldFirst ? 1 : 0;
        ++heldLast;
    }
    assignParagraphText(index, text);
    renumberLines(index + 1);
    layoutNeeded = true;
}

bool CTextWrapper::changeParagraph(int index, const CString& text)
{
    if (index < 0 || index >= paragraphs.getCount() || text == paragraphs[index].text)
        return false;
    assignParagraphText(index, text);
    return true;
}

void CTextWrapper::assignParagraphText(int index, const CString& text)
{
    CParagraph& paragraph = paragraphs[index];
    paragraph.isDisabled = false;
    paragraph.text = text;
    if (hasDisabledPrefix(text)) {
        paragraph.isDisabled = true;
        paragraph.text = text.substr(DisabledPrefix->getLength(), -1);
    }
    if (maxParagraphLength >= 1 && paragraph.text.getLength() > maxParagraphLength)
        paragraph.text = paragraph.text.substr(0, maxParagraphLength);
    if (!layoutHeld) {
        rewrapQueue.add(index);
    } else {
        heldFirst = heldFirst < 0 ? index : std::min(heldFirst, index);
        heldLast = std::max(heldLast, index);
    }
}

// The slot is rotated to the end and destroyed there; the deleted
// paragraph's queue entries go, the later ones move down with their
// paragraphs.
void CTextWrapper::deleteParagraph(int index)
{
    paragraphs.removeAt(index);
    int kept = 0;
    for (int i = 0; i < rewrapQueue.getCount(); ++i) {
        if (rewrapQueue[i] == index)
            continue;
        rewrapQueue[kept++] = rewrapQueue[i] > index ? rewrapQueue[i] - 1 : rewrapQueue[i];
    }
    rewrapQueue.setItemCount(kept);
    if (heldFirst >= 0 && index <= heldLast) {
        heldFirst -= index < heldFirst ? 1 : 0;
        if (--heldLast < heldFirst)
            heldFirst = heldLast = -1;
    }
    renumberLines(index);
    layoutNeeded = true;
}

void CTextWrapper::clearParagraphs()
{
    paragraphs.clear();
    rewrapQueue.clear();
    heldFirst = heldLast = -1;
    layoutNeeded = true;
    fullUpdateNeeded = true;
}

void CTextWrapper::renumberLines(int from)
{
    if (layoutHeld) {
        renumberFrom = std::min(renumberFrom, from);
        return;
    }
    for (int index = from; index < paragraphs.getCount(); ++index) {
        const CParagraph& paragraph = paragraphs[index];
        for (int i = 0; i < paragraph.lines.getCount(); ++i)
            paragraph.lines[i]->paragraph = index;
    }
}

const CString& CTextWrapper::displayText(int index, CString& scratch) const
{
    if (index != activeParagraph)
        return paragraphs[index].text;
    scratch = activePrefix + paragraphs[index].text;
    return scratch;
}

// Wrapping --------------------------------------------------------------------

// An image tag's reference "set#image:colour", read in place between start
// and end of the text and cut as CString::split cuts it with empty pieces
// skipped: at ':' into the image and the colour, the image at '#' into the
// set path and the image name; further pieces are ignored. From the first
// zero character on, ':' and '#' separate nothing.
//
// Reading stays linear in the text however many tags overlap ("[IMG=" over
// and over before one "]"): the set path is not read past a "[", and a set
// path holding one names no image (no image set's name holds one; only a
// path whose "[" lies in a part it walks back out of, or after a zero,
// could have named one); the image name is not read past a zero (names
// compare up to their first zero, so the rest changes nothing); the colour
// is read only for an image that was found, after which the scan goes on
// past the tag.
class CTextWrapper::CImageReference {
public:
    CImageReference(const CString& text, int start, int end) : text(text), at(start), end(end) {}

    // The set path and the image name, each empty when missing; false for
    // a set path holding a "[".
    bool readNames(CString& setPath, CString& imageName)
    {
        skip(':');
        skip('#');
        int start = at;
        for (; at < end && !isSeparator(':') && !isSeparator('#'); ++at) {
            const int c = text.getCharAt(at);
            if (c == '[')
                return false;
            separating = separating && c != 0;
        }
        setPath = text.substr(start, at - start);
        imageName = CString::EmptyString;
        if (!isSeparator('#'))
            return true;
        ++at;
        skip('#');
        start = at;
        for (; at < end && !isSeparator(':') && !isSeparator('#'); ++at)
            if (text.getCharAt(at) == 0) {
                separating = false;
                ++at;
                break;
            }
        imageName = text.substr(start, at - start);
        return true;
    }

    // The colour name after the names; false when there is none.
    bool readColour(CString& colour)
    {
        for (; at < end && !isSeparator(':'); ++at)
            separating = separating && text.getCharAt(at) != 0;
        if (at >= end)
            return false;
        ++at;
        skip(':');
        if (at >= end)
            return false;
        const int start = at;
        for (; at < end && !isSeparator(':'); ++at)
            separating = separating && text.getCharAt(at) != 0;
        colour = text.substr(start, at - start);
        return true;
    }

private:
    bool isSeparator(int separator) const { return separating && at < end && text.getCharAt(at) == separator; }
    // Empty pieces: separators in a row.
    void skip(int separator)
    {
        while (isSeparator(separator))
            ++at;
    }

    const CString& text;
    int at;
    const int end;
    // Before the first zero character.
    bool separating = true;
};

bool CTextWrapper::hasRoomForLines() const
{
    return !isWrapped || wrapWidth - marginLeft - marginRight >= MinWrapWidth;
}

// The state of one paragraph's scan: the styles, and the line being
// gathered with what was saved at its last space.
struct CTextWrapper::CScan {
    const CString& text;
    double availableWidth = 0.0;
    bool styles[StyleCount] = {};
    // From the styles in force: the face, its glyphs' y offset and the
    // characters' colour slot.
    const CFont* font = nullptr;
    double glyphOffsetY = 0.0;
    int colorSlot = 0;
    double height = 0.0;
    double shift = 0.0;
    int spaces = 0;
    int lastSpace = 0;
    double savedHeight = 0.0;
    double savedShift = 0.0;
    double savedVisibleRight = 0.0;
    bool separator = false;
    int textStart = 0;
    // The last search for a "]": none from searchedFrom up to closeAt, the
    // first "]" after them or the text's length.
    int searchedFrom = 0;
    int closeAt = 0;
};

double CTextWrapper::alignedX(double width) const
{
    switch (alignment) {
    case AlignLeft:
    case AlignJustify:
        return marginLeft;
    case AlignRight:
        return wrapWidth - width - marginRight - RightAlignGap;
    default:
        return (wrapWidth - width) * 0.5;
    }
}

void CTextWrapper::closeLine(CScan& scan, CParagraph& paragraph, int index, double width, bool byWrapping)
{
    auto* line = new CLine;
    line->characters.assign(scratchCharacters.getData(), scratchCount);
    line->height = scan.height;
    line->textStart = scan.textStart;
    line->paragraph = index;
    line->shift = scan.shift;
    line->width = width;
    if (!scan.separator) {
        line->x = alignedX(line->width);
        if (alignment == AlignJustify && byWrapping && scan.spaces >= 1)
            line->spaceExtra = (scan.availableWidth - line->width) / scan.spaces;
    }
    paragraph.lines.add(line);
    scratchCount = 0;
    scratchLastSpace = -1;
    scan.shift = 0.0;
    scan.spaces = 0;
    scan.separator = false;
    scan.height = getLineHeight();
}

void CTextWrapper::wrapParagraph(int index)
{
    if (index < 0 || index >= paragraphs.getCount())
        return;
    ++wrapCount;
    // Wrapped while the layout is held, the first of the held paragraphs
    // needs nothing more.
    if (layoutHeld && index == heldFirst) {
        if (heldFirst == heldLast)
            heldFirst = heldLast = -1;
        else
            ++heldFirst;
    }
    CParagraph& paragraph = paragraphs[index];
    paragraph.colorNames.clear();
    paragraph.deleteLines();
    layoutNeeded = true;
    if (!hasRoomForLines())
        return;
    const double availableWidth = wrapWidth - marginLeft - marginRight;
    CString scratch;
    const CString& text = displayText(index, scratch);
    const int length = text.getLength();
    if (length == 0) {
        auto* line = new CLine;
        line->height = getLineHeight();
        line->paragraph = index;
        line->x = alignedX(0.0);
        paragraph.lines.add(line);
        return;
    }

    CScan scan{text, availableWidth};
    scan.searchedFrom = scan.closeAt = length;
    scan.height = text == *SeparatorLine ? 0.0 : getLineHeight();
    applyStyles(scan);
    // A line holds at most every character of the text.
    if (scratchCharacters.getSize() < length)
        scratchCharacters.realloc(length);
    scratchCount = 0;
    scratchLastSpace = -1;
    const bool wrapped = isWrapped;
    const double baseline = ascent;
    // The line's pen position (the sum of the advances) and the right edge
    // of what it shows so far.
    double x = 0.0;
    double visibleRight = 0.0;
    for (int position = 0; position <= length;) {
        position = appendGlyphRun(scan, position, length, x, visibleRight);
        const int c = position < length ? text.getCharAt(position) : LineFeed;
        int next = position + 1;
        CImage* image = nullptr;
        bool isGlyph = true;
        int colorIndex = -1;
        double offsetY = scan.glyphOffsetY;
        if (c == Space) {
            ++scan.spaces;
            scan.lastSpace = position;
            scan.savedHeight = scan.height;
            scan.savedShift = scan.shift;
            scan.savedVisibleRight = visibleRight;
        } else if (c == '[' && position < length - 1) {
            const int close = findClose(scan, position + 1);
            const CTagKind kind =
                close < 0 ? TagNone : readTag(scan, paragraph, position, close, image, colorIndex, offsetY);
            switch (kind) {
            case TagStyle:
                visibleRight = x;
                position = close + 1;
                continue;
            case TagBreak:
                closeLine(scan, paragraph, index, std::max(x, visibleRight), false);
                x = visibleRight = 0.0;
                scan.textStart = position = close + 1;
                continue;
            case TagImage:
                isGlyph = false;
                next = close + 1;
                break;
            case TagNone:
                break;
            }
        } else if (c == LineFeed) {
            closeLine(scan, paragraph, index, std::max(x, visibleRight), false);
            x = visibleRight = 0.0;
            scan.textStart = position = next;
            continue;
        }
        if (isGlyph)
            image = scan.font && c >= FirstPrintable ? scan.font->getImage(c) : nullptr;
        const CImageLayer* layer = usableLayer(image);
        if (!layer) {
            visibleRight = x;
            position = next;
            continue;
        }
        const double advance = isGlyph ? layer->getAdvance() : scan.separator ? 0.0 : layer->getFrameWidth();
        x += advance;
        visibleRight = x + 1.0;
        if (wrapped && x > availableWidth && breakAtLastSpace(c == Space)) {
            next = scan.lastSpace + 1;
            --scan.spaces;
            scan.shift = scan.savedShift;
            scan.height = scan.savedHeight;
            closeLine(scan, paragraph, index, scan.savedVisibleRight, true);
            x = visibleRight = 0.0;
            scan.textStart = position = next;
            continue;
        }
        CLine::CCharacter& character = scratchCharacters[scratchCount++];
        character.colorSlot = scan.colorSlot;
        character.image = image;
        character.colorIndex = colorIndex;
        character.width = advance;
        character.isGlyph = isGlyph;
        character.isSpace = c == Space;
        character.textPosition = position;
        character.y = offsetY + baseline;
        if (character.isSpace)
            scratchLastSpace = scratchCount - 1;
        position = next;
    }
}

// The first "]" from position on, or -1. The scan moves forward but for
// the last word of a broken line, which it reads again: only what lies
// before the last search or beyond the "]" it found is searched, so that
// the searches stay linear in the text however many "[" wait for a "]".
int CTextWrapper::findClose(CScan& scan, int position)
{
    const int length = scan.text.getLength();
    if (position > scan.closeAt)
        scan.searchedFrom = scan.closeAt = length;
    for (int i = position; i < scan.searchedFrom; ++i)
        if (scan.text.getCharAt(i) == ']') {
            scan.closeAt = i;
            break;
        }
    scan.searchedFrom = std::min(scan.searchedFrom, position);
    return scan.closeAt < length ? scan.closeAt : -1;
}

// The common case, kept free of calls: the glyphs from position on that
// need no more than their advance, up to the first character that is
// markup, a space, a control character or without a glyph, or that would
// overflow a wrapped line; those go through the whole scan. Returns where
// the run stopped.
int CTextWrapper::appendGlyphRun(const CScan& scan, int position, int length, double& penX, double& rightEdge)
{
    const CFont* font = scan.font;
    if (!font)
        return position;
    const CString& text = scan.text;
    const bool wrapped = isWrapped;
    const double limit = wrapped ? scan.availableWidth : 0.0;
    const double y = scan.glyphOffsetY + ascent;
    const int colorSlot = scan.colorSlot;
    CLine::CCharacter* out = scratchCharacters.getData() + scratchCount;
    double x = penX;
    double visibleRight = rightEdge;
    for (; position < length; ++position) {
        const int c = text.getCharAt(position);
        if (c <= Space || c == '[')
            break;
        CImage* image = font->getImage(c);
        const CImageLayer* layer = usableLayer(image);
        if (!layer)
            break;
        const double advance = layer->getAdvance();
        if (wrapped && x + advance > limit)
            break;
        x += advance;
        visibleRight = x + 1.0;
        *out++ = CLine::CCharacter{colorSlot, image, -1, advance, true, false, position, y};
    }
    scratchCount = int(out - scratchCharacters.getData());
    penX = x;
    rightEdge = visibleRight;
    return position;
}

// The tag between the "[" at position and the "]" at close: a style
// switched (the scan's face follows), a line break, or an image found for
// an image tag; anything else, an image not found included, is no tag.
CTextWrapper::CTagKind CTextWrapper::readTag(CScan& scan, CParagraph& paragraph, int position, int close,
                                             CImage*& image, int& colorIndex, double& offsetY)
{
    const CString& text = scan.text;
    const int tagStart = position + 1;
    if (close - tagStart <= LongestPlainTag) {
        for (const CStyleTag& tag : StyleTags)
            if (tagIs(text, tagStart, close, tag.name)) {
                scan.styles[tag.style] = tag.on;
                applyStyles(scan);
                return TagStyle;
            }
        if (tagIs(text, tagStart, close, BreakTag))
            return TagBreak;
    }
    const int referenceStart = tagStart + ImageTagPrefixLength;
    if (!tagIs(text, tagStart, std::min(referenceStart, close), ImageTagPrefix))
        return TagNone;
    CImageReference reference(text, referenceStart, close);
    image = startImage(scan, paragraph, reference, colorIndex, offsetY);
    return image ? TagImage : TagNone;
}

// An image tag's reference: the image, its colour index in the paragraph
// and its y offset; the line's height and shift grow for a tall image, and
// HR of is.button marks a separator line. Null (nothing changed) for an
// image that is not found.
CImage* CTextWrapper::startImage(CScan& scan, CParagraph& paragraph, CImageReference& reference, int& colorIndex,
                                 double& offsetY)
{
    CString setName;
    CString imageName;
    if (!reference.readNames(setName, imageName))
        return nullptr;
    CImage* image = CImageSetObject::findImage(setName, imageName, true);
    if (!image)
        return nullptr;
    const CImageLayer* layer = usableLayer(image);
    const double imageHeight = layer ? layer->getHeight() : 0.0;
    offsetY = -0.5 * (imageHeight + capHeight);
    if (scan.height < imageHeight) {
        scan.shift = 0.5 * (imageHeight + capHeight) - ascent;
        scan.height = imageHeight;
    }
    if (setName.isWord(SeparatorSet) && imageName.isWord(SeparatorImage))
        scan.separator = true;
    colorIndex = -1;
    CString colourName;
    if (reference.readColour(colourName)) {
        for (int i = 0; i < paragraph.colorNames.getCount() && colorIndex < 0; ++i)
            if (paragraph.colorNames[i] == colourName)
                colorIndex = i;
        if (colorIndex < 0) {
            paragraph.colorNames.add(colourName);
            colorIndex = paragraph.colorNames.getCount() - 1;
        }
    }
    return image;
}

// The face of the scan's styles: superscript (its glyphs raised by half the
// cap height), bold-italic, bold, italic or regular; colour 2 before
// colour 1.
void CTextWrapper::applyStyles(CScan& scan) const
{
    scan.colorSlot = scan.styles[StyleColour2] ? 2 : scan.styles[StyleColour1] ? 1 : 0;
    int slot = CFontObject::RegularSlot;
    scan.glyphOffsetY = 0.0;
    if (scan.styles[StyleSuperscript]) {
        scan.glyphOffsetY = -0.5 * capHeight;
        slot = CFontObject::SuperscriptSlot;
    } else if (scan.styles[StyleBold]) {
        slot = scan.styles[StyleItalic] ? CFontObject::BoldItalicSlot : CFontObject::BoldSlot;
    } else if (scan.styles[StyleItalic]) {
        slot = CFontObject::ItalicSlot;
    }
    scan.font = fonts[slot];
}

// An overflowing line breaks at the space being scanned when the line has
// characters, else at its last space from the second character on, whose
// characters from there are dropped to be scanned again; false when there
// is no such space.
bool CTextWrapper::breakAtLastSpace(bool atSpace)
{
    if (atSpace && scratchCount > 0)
        return true;
    if (scratchLastSpace < 1)
        return false;
    scratchCount = scratchLastSpace;
    return true;
}

// Layout ----------------------------------------------------------------------

void CTextWrapper::update()
{
    if (paragraphs.isEmpty() && !allowNoParagraphs)
        addParagraph(CString::EmptyString);
    if (fullUpdateNeeded) {
        fullUpdateNeeded = false;
        for (int index = 0; index < paragraphs.getCount(); ++index)
            wrapParagraph(index);
    } else {
        for (int i = 0; i < rewrapQueue.getCount(); ++i)
            wrapParagraph(rewrapQueue[i]);
    }
    rewrapQueue.clear();
    if (layoutNeeded && !layoutHeld) {
        layoutNeeded = false;
        placeLines();
    }
}

// Paragraphs stack from 0 with the spacing between them, at whole pixels;
// a vertically centred text then moves by half the room left.
void CTextWrapper::placeLines()
{
    lineIndex.removeAll();
    textWidth = 0.0;
    double y = 0.0;
    CLine* last = nullptr;
    for (int index = 0; index < paragraphs.getCount(); ++index) {
        CParagraph& paragraph = paragraphs[index];
        paragraph.y = std::round(y);
        paragraph.height = 0.0;
        for (int i = 0; i < paragraph.lines.getCount(); ++i) {
            CLine* line = paragraph.lines[i];
            line->previous = last;
            if (last)
                last->next = line;
            line->y = std::round(y);
            y += line->height;
            paragraph.height += line->height;
            textWidth = std::max(textWidth, line->width);
            last = line;
        }
        y += paragraphSpacing;
    }
    if (last)
        last->next = nullptr;
    textHeight = last ? y - paragraphSpacing : getLineHeight();
    const bool centred = alignmentV == AlignCenterV;
    const double offset = centred ? (availableHeight - textHeight) * 0.5 : 0.0;
    for (int index = 0; index < paragraphs.getCount(); ++index) {
        CParagraph& paragraph = paragraphs[index];
        if (centred)
            paragraph.y += offset;
        for (int i = 0; i < paragraph.lines.getCount(); ++i) {
            CLine* line = paragraph.lines[i];
            if (centred)
                line->y = std::round(line->y + offset);
            lineIndex.insertNode(line->y)->value = line;
        }
    }
}

void CTextWrapper::getTextSize(double& width, double& height)
{
    update();
    width = textWidth;
    height = textHeight;
}

CTextWrapper::CParagraph* CTextWrapper::getParagraph(int index)
{
    update();
    if (index < 0 || index >= paragraphs.getCount())
        return &emptyParagraph;
    return &paragraphs[index];
}

} // namespace tul
