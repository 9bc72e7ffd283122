// The text wrapper's reading of brackets, over the product's base font at
// scale 1.0 (lines of 17 pixels): brackets that open no tag, tags next to
// them, image tags cut at their separators, and brackets across wrapped
// lines, each laid out to the lines and places recorded in the table.

#include "TextTestSupport.h"

#include "UI/Resources/CImageSetObject.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace tul::test {
namespace {

// The face of a glyph as a prefix of its run: "" regular, "B:" bold, "S:"
// superscript (the base font's italic faces are its regular one).
std::string faceMark(const CTextWrapper& wrapper, const CImage* glyph, int code)
{
    const std::pair<int, const char*> faces[] = {{CFontObject::RegularSlot, ""},
                                                 {CFontObject::BoldSlot, "B:"},
                                                 {CFontObject::BoldItalicSlot, "BI:"},
                                                 {CFontObject::SuperscriptSlot, "S:"}};
    for (const auto& [slot, mark] : faces)
        if (wrapper.getFont(slot)->getImage(code) == glyph)
            return mark;
    return "?:";
}

// A character of the display text as it reads in a digest: itself when
// printable ASCII, else its code in angle brackets.
std::string shownCode(int code)
{
    if (code > 32 && code < 127)
        return std::string(1, char(code));
    if (code == 32)
        return " ";
    return "<" + std::to_string(code) + ">";
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A paragraph's lines as text: per line its text start, x, y, width and
// height (and shift and space extra when not 0), then its characters as
// runs "characters@first position" of consecutive positions in one face and
// colour slot ("1:" or "2:" before the face), an inline image as
// "{image <width>x<line height> colour <index> y<y>}@position".
std::vector<std::string> digest(CTextWrapper& wrapper, int paragraph)
{
    std::vector<std::string> lines;
    const CTextWrapper::CParagraph* found = wrapper.getParagraph(paragraph);
    const CString& text = found->text;
    for (int i = 0; i < found->getLineCount(); ++i) {
        const CTextWrapper::CLine* line = found->getLine(i);
        std::string out = "@" + std::to_string(line->textStart) + " x" + number(line->x) + " y" + number(line->y) +
                          " w" + number(line->width) + " h" + number(line->height);
        if (line->shift != 0.0)
            out += " s" + number(line->shift);
        if (line->spaceExtra != 0.0)
            out += " e" + number(line->spaceExtra);
        out += ":";
        // The run being gathered: its face and colour, characters and
        // first position; the position that would continue it.
        std::string runMark, run;
        int runStart = 0;
        int runEnd = -1;
        auto endRun = [&] {
            if (!run.empty())
                out += " " + runMark + run + "@" + std::to_string(runStart);
            run.clear();
        };
        for (int c = 0; c < line->getCharacterCount(); ++c) {
            const CTextWrapper::CLine::CCharacter& character = line->getCharacter(c);
            const int position = character.textPosition;
            if (!character.isGlyph) {
                endRun();
                out += " {image " + number(character.width) + "x" + number(line->height) + " colour " +
                       std::to_string(character.colorIndex) + " y" + number(character.y) + "}@" +
                       std::to_string(position);
                continue;
            }
            const int code = text.getCharAt(position);
            const std::string mark = (character.colorSlot ? std::to_string(character.colorSlot) + ":" : "") +
                                     faceMark(wrapper, character.image, code);
            if (position != runEnd || mark != runMark) {
                endRun();
                runMark = mark;
                runStart = position;
            }
            run += shownCode(code);
            runEnd = position + 1;
        }
        endRun();
        lines.push_back(out);
    }
    return lines;
}

// Characters of a test text, zeros and bytes above 127 included, as a
// narrow string; with a "u8:" prefix the rest is decoded as UTF-8, malformed
// sequences skipped.
CString textOf(const std::string& bytes)
{
    CString text;
    if (bytes.rfind("u8:", 0) == 0)
        text.assignUTF8(reinterpret_cast<const unsigned char*>(bytes.c_str()) + 3, int(bytes.size()) - 3);
    else
        text.assign(bytes.data(), int(bytes.size()));
    return text;
}

std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct CBracketCase {
    const char* name;
    // The wrap width of a wrapped paragraph; 0: not wrapped, in a width of
    // 400.
    double wrapWidth;
    CTextWrapper::CTextAlignment alignment;
    std::string text;
    std::vector<std::string> lines;
};

std::vector<std::string> layOut(const CString& text, double wrapWidth, CTextWrapper::CTextAlignment alignment)
{
    CTextWrapper wrapper;
    EXPECT_EQ(errorMessage(wrapper.setFontObject(sharedFont("base"))), "");
    wrapper.setTextAlignment(alignment);
    wrapper.setIsWrapped(wrapWidth > 0.0);
    wrapper.setWrapWidth(wrapWidth > 0.0 ? wrapWidth : 400.0);
    wrapper.addParagraph(text);
    return digest(wrapper, 0);
}

// The lines and places in this table are the wrapper's own, recorded to
// hold it to them: widths are sums of the base font's advances, one pixel
// more after a last glyph; "is.button" has no image 0, so a name not in it
// finds no image, while "is.close" falls back to its image 0.
TEST(CTextWrapperBrackets, LayOutAsRecorded)
{
    constexpr auto Left = CTextWrapper::AlignLeft;
    constexpr auto Centre = CTextWrapper::AlignCenter;
    constexpr auto Right = CTextWrapper::AlignRight;
    constexpr auto Justify = CTextWrapper::AlignJustify;
    const std::string zero(1, '\0');
    const std::vector<CBracketCase> cases = {
        // Brackets that open no tag.
        {"[ without ]", 0, Left, repeated("[", 40), {"@0 x0 y0 w241 h17: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[@0"}},
        {"[ without ], then a tag", 0, Left, repeated("[", 20) + "[B]b",
         {"@0 x0 y0 w132 h17: [[[[[[[[[[[[[[[[[[[[@0 B:b@23"}},
        {"many [ and one ] at the end", 0, Left, repeated("[", 40) + "]",
         {"@0 x0 y0 w247 h17: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]@0"}},
        {"] without [", 0, Left, repeated("]", 40), {"@0 x0 y0 w241 h17: ]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]@0"}},
        {"[[ and ]]", 0, Left, "a[[b]]c [[B]x[/B]] [[[", {"@0 x0 y0 w102 h17: a[[b]]c [@0 B:x@12 ] [[[@17"}},
        {"[ at the end", 0, Left, "abc[", {"@0 x0 y0 w34 h17: abc[@0"}},
        {"[ alone", 0, Left, "[", {"@0 x0 y0 w7 h17: [@0"}},
        {"empty brackets", 0, Left, "[][]]", {"@0 x0 y0 w31 h17: [][]]@0"}},
        {"[ before bytes of broken UTF-8", 0, Left, "[\xc3(]x[\xff\xfe][B]y[\x80",
         {"@0 x0 y0 w85 h17: [<195>(]x[<255><254>]@0 B:y[@12"}},
        {"[ before broken UTF-8 decoded", 0, Left, "u8:[\xe2\x82]\xe2\x82\xac[\xc3[B]b[/B]\xff]",
         {"@0 x0 y0 w36 h17: []@0 [@3 B:b@7 ]@12"}},
        {"[ before a zero", 0, Left, "[" + zero + "B]x[B" + zero + "]y", {"@0 x0 y0 w63 h17: [@0 B]x[B@2 ]y@8"}},
        // Ordinary markup.
        {"styles", 0, Centre, "a[B]b[/B]c[I]d[/I][C1]e[/C1][C2]f[/C2]x[SUP]2[/SUP] [B][I]g[/B][/I]",
         {"@0 x159 y0 w82 h17: a@0 B:b@4 c@9 d@13 1:e@22 2:f@32 x@38 S:2@44  @51 g@58"}},
        {"line breaks", 0, Right, "one[BR]two[BR]",
         {"@0 x369 y0 w29 h17: one@0", "@7 x370 y17 w28 h17: two@7", "@14 x398 y34 w0 h17:"}},
        {"an image with text", 0, Left, "[IMG=is.button#ArrowSm:Action] end",
         {"@0 x0 y0 w43 h17: {image 8x17 colour 0 y4}@0  end@30"}},
        {"the separator line", 0, Centre, "[IMG=is.button#HR:Action]",
         {"@0 x0 y0 w1 h6 s-5.5: {image 0x6 colour 0 y5.5}@0"}},
        // Image tags cut at ':' and '#'.
        {"an image without a name", 0, Left, "[IMG=is.button]", {"@0 x0 y0 w3 h17: {image 2x17 colour -1 y5.5}@0"}},
        {"an image name not in the set", 0, Left, "[IMG=is.button#Nope]",
         {"@0 x0 y0 w175 h17: [IMG=is.button#Nope]@0"}},
        {"empty pieces skipped", 0, Left, "[IMG=::is.button##ArrowSm::Action:x]",
         {"@0 x0 y0 w9 h17: {image 8x17 colour 0 y4}@0"}},
        {"pieces after the third skipped", 0, Left, "[IMG=is.button#ArrowSm#junk:Other:more]",
         {"@0 x0 y0 w9 h17: {image 8x17 colour 0 y4}@0"}},
        {"colours by index", 0, Left,
         "[IMG=is.button#ArrowSm:Action][IMG=is.button#ArrowSm:Other][IMG=is.button#ArrowSm:Action]"
         "[IMG=is.button#ArrowSm]",
         {"@0 x0 y0 w33 h17: {image 8x17 colour 0 y4}@0 {image 8x17 colour 1 y4}@30 {image 8x17 colour 0 y4}@59 "
          "{image 8x17 colour -1 y4}@89"}},
        {"an unknown set", 0, Left, "[IMG=is.nothing#HR]", {"@0 x0 y0 w165 h17: [IMG=is.nothing#HR]@0"}},
        {"image tags without a set", 0, Left, "[IMG=][IMG=#:][IMG=::##][IMG=:is.button]",
         {"@0 x0 y0 w219 h17: [IMG=][IMG=#:][IMG=::##]@0 {image 2x17 colour -1 y5.5}@24"}},
        {"tags are case-sensitive", 0, Left, "[img=is.button#HR][b]x", {"@0 x0 y0 w188 h17: [img=is.button#HR][b]x@0"}},
        {"an image tag without ]", 0, Left, "[IMG=is.button#ArrowSm", {"@0 x0 y0 w198 h17: [IMG=is.button#ArrowSm@0"}},
        {"[ before an image tag", 0, Left, "[[IMG=is.button#ArrowSm:Action]",
         {"@0 x0 y0 w15 h17: [@0 {image 8x17 colour 0 y4}@1"}},
        {"an image tag in a set path", 0, Left, "[IMG=[IMG=is.button#ArrowSm]",
         {"@0 x0 y0 w57 h17: [IMG=@0 {image 8x17 colour -1 y4}@5"}},
        {"an image tag in a colour", 0, Left, "[IMG=x:[IMG=is.button#ArrowSm:Action]",
         {"@0 x0 y0 w71 h17: [IMG=x:@0 {image 8x17 colour 0 y4}@7"}},
        {"an image tag in an image name", 0, Left, "[IMG=is.button#x:[IMG=is.button#ArrowSm]",
         {"@0 x0 y0 w152 h17: [IMG=is.button#x:@0 {image 8x17 colour -1 y4}@17"}},
        {"[ in a colour", 0, Left, "[IMG=is.button#ArrowSm:a[b]", {"@0 x0 y0 w9 h17: {image 8x17 colour 0 y4}@0"}},
        {"[ in an image name, found by the set's first image", 0, Left, "[IMG=is.close#a[b]",
         {"@0 x0 y0 w17 h17: {image 16x17 colour -1 y0.5}@0"}},
        {"a zero in an image name", 0, Left, "[IMG=is.button#ArrowSm" + zero + ":Action]",
         {"@0 x0 y0 w9 h17: {image 8x17 colour -1 y4}@0"}},
        {"a zero in a colour", 0, Left, "[IMG=is.button#ArrowSm:Ac" + zero + ":tion]",
         {"@0 x0 y0 w9 h17: {image 8x17 colour 0 y4}@0"}},
        {"a zero in a set path", 0, Left, "[IMG=is.button" + zero + "#ArrowSm]",
         {"@0 x0 y0 w3 h17: {image 2x17 colour -1 y5.5}@0"}},
        {"a set path with empty segments", 0, Left, "[IMG=is..button#ArrowSm]",
         {"@0 x0 y0 w9 h17: {image 8x17 colour -1 y4}@0"}},
        // Brackets across wrapped lines: a broken line's last word is
        // read again on the next line.
        {"[ without ] wrapped", baseWidth("[[[[ [[["), Left, "[[[[ [[[[ [[[[ [[[[",
         {"@0 x0 y0 w25 h17: [[[[@0",
          "@5 x0 y17 w25 h17: [[[[@5",
          "@10 x0 y34 w25 h17: [[[[@10",
          "@15 x0 y51 w25 h17: [[[[@15"}},
        {"] at the end wrapped", baseWidth("[[[[ [[["), Justify, "[[[[ [[[[ [[[[ [[[[]",
         {"@0 x0 y0 w25 h17: [[[[@0",
          "@5 x0 y17 w25 h17: [[[[@5",
          "@10 x0 y34 w25 h17: [[[[@10",
          "@15 x0 y51 w31 h17: [[[[]@15"}},
        {"a style tag read again", baseWidth("x yy"), Left, "x [B]yyyyyy[/B] z",
         {"@0 x0 y0 w10 h17: x@0", "@2 x0 y17 w60 h17: B:yyyyyy@5", "@16 x0 y34 w9 h17: z@16"}},
        {"two tags read again", baseWidth("a bcc"), Left, "a [B]b[/B]cccccc",
         {"@0 x0 y0 w10 h17: a@0", "@2 x0 y17 w60 h17: B:b@5 cccccc@10"}},
        {"an image read again", baseWidth("ab c"), Centre, "ab [IMG=is.button#ArrowSm:Action]cd ef",
         {"@0 x6 y0 w20 h17: ab@0",
          "@3 x2.5 y17 w27 h17: {image 8x17 colour 0 y4}@3 cd@33",
          "@36 x8.5 y34 w15 h17: ef@36"}},
        {"brackets over a break", baseWidth("aaa [bbb c"), Right, "aaa [bbb ccc] ddd",
         {"@0 x10 y0 w69 h17: aaa [bbb@0", "@9 x13 y17 w66 h17: ccc] ddd@9"}},
        {"[ after a break", baseWidth("a bbb"), Left, "[B]a[/B] bbbbbbbbbb [",
         {"@0 x0 y0 w10 h17: B:a@3", "@9 x0 y17 w101 h17: bbbbbbbbbb@9", "@20 x0 y34 w7 h17: [@20"}},
    };
    for (const CBracketCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layOut(textOf(c.text), c.wrapWidth, c.alignment), c.lines);
    }
}

// A "[" in an image tag's set path makes the tag plain text, so that no
// set path is read past the next "[", even where the path leads to an
// image set: past a segment it walks back out of ("/" returns to the root)
// or after a zero (names compare up to their first zero).
TEST(CTextWrapperBrackets, ASetPathHoldingABracketIsNoImage)
{
    const std::string zero(1, '\0');
    EXPECT_EQ(layOut(textOf("[IMG=x[y/is.button#ArrowSm]"), 0, CTextWrapper::AlignLeft),
              std::vector<std::string>{"@0 x0 y0 w233 h17: [IMG=x[y/is.button#ArrowSm]@0"});
    EXPECT_EQ(layOut(textOf("[IMG=is.button" + zero + "[x]"), 0, CTextWrapper::AlignLeft),
              std::vector<std::string>{"@0 x0 y0 w138 h17: [IMG=is.button@0 [x]@15"});
}

// A shown character as "position", and for an inline image
// ":image:colour name"; when styled, a glyph as "position:glyph:colour slot"
// and an image with its colour slot too.
std::string characterToken(int position, bool isGlyph, const CImage* image, int colourSlot, const std::string& colour,
                           bool styled)
{
    std::string token = std::to_string(position);
    if (isGlyph && !styled)
        return token;
    token += ":" + std::to_string(reinterpret_cast<uintptr_t>(image));
    if (styled)
        token += ":" + std::to_string(colourSlot);
    return isGlyph ? token : token + ":" + colour;
}

bool hasUsableLayer(const CImage* image) { return image && image->getLayerCount() >= 1 && image->getLayer(0); }

// The characters of a laid-out paragraph in order. Unwrapped, styled and
// with "|" between lines; wrapped, without spaces (a break space belongs
// to no line) and without styles (a style tag read before a break applies
// to the characters read again after it).
std::vector<std::string> shownCharacters(CTextWrapper& wrapper, bool wrapped)
{
    std::vector<std::string> shown;
    const CTextWrapper::CParagraph* paragraph = wrapper.getParagraph(0);
    for (int i = 0; i < paragraph->getLineCount(); ++i) {
        const CTextWrapper::CLine* line = paragraph->getLine(i);
        if (!wrapped && i > 0)
            shown.push_back("|");
        for (int c = 0; c < line->getCharacterCount(); ++c) {
            const CTextWrapper::CLine::CCharacter& character = line->getCharacter(c);
            if (character.isSpace && wrapped)
                continue;
            const std::string colour =
                character.colorIndex >= 0 ? toStdString(paragraph->colorNames[character.colorIndex]) : "-";
            shown.push_back(characterToken(character.textPosition, character.isGlyph, character.image,
                                           character.colorSlot, colour, !wrapped));
        }
    }
    return shown;
}

// The image a tag found when the wrapper read it from a copy: the reference
// split at ':', its first piece at '#', and the pieces looked up; null for
// no image. The one difference: a set path holding "[" finds none.
CImage* imageOfTag(const CString& tag, CString& colour)
{
    if (!tag.doPatternMatch(CString("IMG=*"), 0, 0))
        return nullptr;
    CStructArray<CString, 32> parts;
    tag.substr(4, -1).split(parts, ':', true);
    CStructArray<CString, 32> names;
    if (parts.getCount() > 0)
        parts[0].split(names, '#', true);
    const CString& setName = names.getCount() > 0 ? names[0] : CString::EmptyString;
    const CString& imageName = names.getCount() > 1 ? names[1] : CString::EmptyString;
    colour = parts.getCount() > 1 ? parts[1] : CString("-");
    return setName.findChar('[') >= 0 ? nullptr : CImageSetObject::findImage(setName, imageName, true);
}

// What shownCharacters gives, by the wrapper's first way of reading
// brackets: each "[" searched the rest of the text for its "]" and the tag
// was read from a copy.
std::vector<std::string> referenceCharacters(const CTextWrapper& wrapper, const CString& text, bool wrapped)
{
    std::vector<std::string> shown;
    bool bold = false, italic = false, colour1 = false, colour2 = false, superscript = false;
    const std::pair<const char*, bool*> styles[] = {
        {"B", &bold}, {"I", &italic}, {"C1", &colour1}, {"C2", &colour2}, {"SUP", &superscript}};
    const int length = text.getLength();
    for (int position = 0; position < length;) {
        const int c = text.getCharAt(position);
        const int colourSlot = colour2 ? 2 : colour1 ? 1 : 0;
        const int close = c == '[' && position < length - 1 ? text.findChar(']', position + 1) : -1;
        const CString tag = close >= 0 ? text.substr(position + 1, close - position - 1) : CString();
        bool isTag = false;
        for (const auto& [name, flag] : styles)
            if (close >= 0 && (tag.isWord(name) || (tag.getCharAt(0) == '/' && tag.substr(1, -1).isWord(name)))) {
                *flag = tag.getCharAt(0) != '/';
                isTag = true;
            }
        CString colour;
        CImage* image = close < 0 || isTag || tag.isWord("BR") ? nullptr : imageOfTag(tag, colour);
        if ((close >= 0 && tag.isWord("BR")) || c == '\n') {
            if (!wrapped)
                shown.push_back("|");
            isTag = true;
        }
        if (hasUsableLayer(image))
            shown.push_back(characterToken(position, false, image, colourSlot, toStdString(colour), !wrapped));
        if (isTag || image) {
            position = c == '\n' ? position + 1 : close + 1;
            continue;
        }
        const int slot = superscript      ? CFontObject::SuperscriptSlot
                         : bold && italic ? CFontObject::BoldItalicSlot
                         : bold           ? CFontObject::BoldSlot
                         : italic         ? CFontObject::ItalicSlot
                                          : CFontObject::RegularSlot;
        CImage* glyph = c >= 32 ? wrapper.getFont(slot)->getImage(c) : nullptr;
        if (hasUsableLayer(glyph) && !(c == ' ' && wrapped))
            shown.push_back(characterToken(position, true, glyph, colourSlot, "-", !wrapped));
        ++position;
    }
    return shown;
}

// Random texts of brackets, tags, pieces of image references, separators,
// zeros and line ends, some wide, laid out unwrapped and wrapped narrow (so
// that tags are read again after breaks): the wrapper shows the characters
// and images its first way of reading brackets showed.
TEST(CTextWrapperBrackets, ShowsWhatReadingEachTagFromACopyShowed)
{
    const std::vector<std::string> pieces = {
        "[", "]", "[B]", "[/B]", "[BR]", "[SUP]", "[C1]", "[/C1]", "[IMG=", "[IMG=is.button#ArrowSm:Action]",
        "[IMG=is.close", "[IMG=is.button", "is.button", "#ArrowSm", "#Nope", "#", ":", ":Action]", ":Other", "B",
        "x[y", "/", "^", ".", " ", " ", "a", "bc", std::string(1, '\0'), "\n", "\xff"};
    std::mt19937 random(80);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 40);
    std::uniform_int_distribution<int> chance(0, 9);
    int images = 0;
    for (int round = 0; round < 3000; ++round) {
        CString text;
        for (int n = count(random); n > 0; --n) {
            if (chance(random) == 0)
                text.appendChar(0x20AC);
            const std::string& bytes = pieces[piece(random)];
            CString more;
            more.assign(bytes.data(), int(bytes.size()));
            text = text + more;
        }
        SCOPED_TRACE(round);
        CTextWrapper wrapper;
        ASSERT_EQ(errorMessage(wrapper.setFontObject(sharedFont("base"))), "");
        wrapper.setTextAlignment(CTextWrapper::AlignLeft);
        wrapper.setWrapWidth(400.0);
        wrapper.addParagraph(text);
        ASSERT_EQ(shownCharacters(wrapper, false), referenceCharacters(wrapper, text, false));
        const CTextWrapper::CParagraph* paragraph = wrapper.getParagraph(0);
        for (int i = 0; i < paragraph->getLineCount(); ++i)
            for (int c = 0; c < paragraph->getLine(i)->getCharacterCount(); ++c)
                images += !paragraph->getLine(i)->getCharacter(c).isGlyph;

        wrapper.setIsWrapped(true);
        wrapper.setWrapWidth(baseWidth("abc") + 8.0 * (round % 4));
        ASSERT_EQ(shownCharacters(wrapper, true), referenceCharacters(wrapper, text, true));
    }
    EXPECT_GT(images, 1000) << "the texts show images";
}

} // namespace
} // namespace tul::test
