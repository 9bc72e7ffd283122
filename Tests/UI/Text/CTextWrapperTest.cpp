// The text wrapper over the product's base font at scale 1.0 (ascent 14,
// descent 3, cap gap 3: lines of 17 pixels, capitals 11 high): markup,
// forced and wrapped breaks, alignment, the lazy layout and the re-wrap
// queue.

#include "TextTestSupport.h"

#include "UI/Resources/CImageSetObject.h"

#include <functional>

namespace tul::test {
namespace {

constexpr double CapHeight = 11.0;

const CFont* baseFace(int slot) { return sharedFont("base")->getFace(slot); }

class CTextWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = sharedFont("base");
        ASSERT_NE(base, nullptr);
        ASSERT_EQ(errorMessage(wrapper.setFontObject(base)), "");
    }

    CFontObject* base = nullptr;
    CTextWrapper wrapper;
};

TEST_F(CTextWrapperTest, TheBaseFontGivesLinesOf17AndCapitalsOf11)
{
    EXPECT_EQ(wrapper.getLineHeight(), BaseLineHeight);
    EXPECT_EQ(wrapper.getCapHeight(), CapHeight);
    // A style the family lacks is its regular face.
    EXPECT_EQ(wrapper.getFont(CFontObject::ItalicSlot), baseFace(CFontObject::RegularSlot));
    EXPECT_EQ(wrapper.getFont(CFontObject::BoldSlot), baseFace(CFontObject::BoldSlot));

    const std::vector<std::string> lines = takeErrorLines(wrapper.setFontObject(nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Font object is empty.");
    EXPECT_TRUE(hasLocation(lines, "UI/CTextWrapper"));
    EXPECT_EQ(wrapper.getLineHeight(), BaseLineHeight) << "the fonts held stay";
}

// One paragraph laid out in a wrap width, each line written back as its
// characters; check looks further.
struct CLayoutCase {
    const char* name;
    std::string text;
    // The available width of a wrapped paragraph; none: not wrapped, in a
    // width of 400.
    std::function<double()> wrapWidth;
    CTextWrapper::CTextAlignment alignment;
    std::vector<std::string> lines;
    std::function<void(CTextWrapper&)> check;
};

TEST_F(CTextWrapperTest, LaysOutMarkupAndBreaksAsTheTableSays)
{
    const double separatorHeight =
        CImageSetObject::findImage(CString("is.button"), CString("HR"), true)->getLayer(0)->getHeight();
    const std::vector<CLayoutCase> cases = {
        {"an unknown tag shows as text", "a[b]c", nullptr, CTextWrapper::AlignLeft, {"a[b]c"}, nullptr},
        {"a style tag is no character", "a[B]b[/B]c", nullptr, CTextWrapper::AlignLeft, {"abc"},
         [](CTextWrapper& w) {
             const CTextWrapper::CLine* line = w.getParagraph(0)->getLine(0);
             EXPECT_EQ(line->getCharacter(0).image, baseFace(CFontObject::RegularSlot)->getImage('a'));
             EXPECT_EQ(line->getCharacter(1).image, baseFace(CFontObject::BoldSlot)->getImage('b'));
             EXPECT_EQ(line->getCharacter(2).image, baseFace(CFontObject::RegularSlot)->getImage('c'));
         }},
        {"brackets without a tag show", "x[ [x", nullptr, CTextWrapper::AlignLeft, {"x[ [x"}, nullptr},
        {"[BR] breaks the line", "one[BR]two", nullptr, CTextWrapper::AlignLeft, {"one", "two"}, nullptr},
        {"a final [BR] gives an empty line", "one[BR]", nullptr, CTextWrapper::AlignLeft, {"one", ""}, nullptr},
        {"an empty text is one empty line", "", nullptr, CTextWrapper::AlignRight, {""},
         [](CTextWrapper& w) {
             const CTextWrapper::CLine* line = w.getParagraph(0)->getLine(0);
             EXPECT_EQ(line->height, BaseLineHeight);
             EXPECT_EQ(line->x, 400.0 - 2.0) << "right: the wrap width less 2";
         }},
        {"the separator line is as high as its image", "[IMG=is.button#HR:Action]", nullptr, CTextWrapper::AlignCenter,
         {"#"},
         [separatorHeight](CTextWrapper& w) {
             const CTextWrapper::CLine* line = w.getParagraph(0)->getLine(0);
             EXPECT_EQ(line->height, separatorHeight);
             EXPECT_EQ(line->x, 0.0) << "not aligned";
             EXPECT_EQ(line->getCharacter(0).width, 0.0);
             ASSERT_EQ(w.getParagraph(0)->colorNames.getCount(), 1);
             EXPECT_EQ(toStdString(w.getParagraph(0)->colorNames[0]), "Action");
         }},
        {"an unknown image set shows literally", "[IMG=is.nothing#HR:Action]", nullptr, CTextWrapper::AlignLeft,
         {"[IMG=is.nothing#HR:Action]"}, nullptr},
        // Room for "abc abc " exactly: the second space fits, the third
        // word's "a" overflows and the line breaks at the second space.
        {"words break at the last space, justified", "abc abc abc", [] { return baseWidth("abc abc "); },
         CTextWrapper::AlignJustify, {"abc abc", "abc"},
         [](CTextWrapper& w) {
             const CTextWrapper::CParagraph* paragraph = w.getParagraph(0);
             // Line one ends one pixel past its last glyph; the room left
             // is spread over its one space.
             const double lineWidth = baseWidth("abc abc") + 1.0;
             EXPECT_EQ(paragraph->getLine(0)->width, lineWidth);
             EXPECT_EQ(paragraph->getLine(0)->spaceExtra, baseWidth("abc abc ") - lineWidth);
             EXPECT_EQ(paragraph->getLine(1)->textStart, 8) << "the break space belongs to no line";
             EXPECT_EQ(paragraph->getLine(1)->spaceExtra, 0.0) << "a last line is not justified";
         }},
        {"an overflowing word is never split", "abcdefgh", [] { return baseWidth("abcd"); }, CTextWrapper::AlignLeft,
         {"abcdefgh"}, nullptr},
        // "x ab" fills the line: "c" overflows and the line breaks at its
        // space; the long word then overflows a line of its own, which the
        // space after it ends.
        {"a long word after a space goes to a line of its own", "x abcdefgh y", [] { return baseWidth("x ab"); },
         CTextWrapper::AlignLeft, {"x", "abcdefgh", "y"},
         [](CTextWrapper& w) { EXPECT_EQ(w.getParagraph(0)->getLine(2)->textStart, 11); }},
        {"a space at the start of a line is no break", " abcdefgh", [] { return baseWidth(" ab"); },
         CTextWrapper::AlignLeft, {" abcdefgh"}, nullptr},
        {"an overflowing space is dropped", "abc def", [] { return baseWidth("abc") + 1.0; },
         CTextWrapper::AlignLeft, {"abc", "def"},
         [](CTextWrapper& w) { EXPECT_EQ(w.getParagraph(0)->getLine(1)->textStart, 4); }},
        {"the disabled prefix is taken off", "[N/A]Name", nullptr, CTextWrapper::AlignLeft, {"Name"},
         [](CTextWrapper& w) {
             EXPECT_TRUE(w.getParagraph(0)->isDisabled);
             EXPECT_EQ(toStdString(w.getParagraph(0)->text), "Name");
         }},
        {"the prefix is case-sensitive", "[n/a]Name", nullptr, CTextWrapper::AlignLeft, {"[n/a]Name"},
         [](CTextWrapper& w) { EXPECT_FALSE(w.getParagraph(0)->isDisabled); }},
    };
    for (const CLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTextWrapper w;
        ASSERT_EQ(errorMessage(w.setFontObject(base)), "");
        w.setTextAlignment(c.alignment);
        w.setIsWrapped(bool(c.wrapWidth));
        w.setWrapWidth(c.wrapWidth ? c.wrapWidth() : 400.0);
        w.addParagraph(CString(c.text.c_str()));
        EXPECT_EQ(lineTexts(w, 0, toStdString(w.getParagraph(0)->text)), c.lines);
        if (c.check)
            c.check(w);
    }
}

TEST_F(CTextWrapperTest, RightAlignmentKeepsTwoPixelsBeforeTheRightMargin)
{
    wrapper.setTextAlignment(CTextWrapper::AlignRight);
    wrapper.setWrapWidth(200.0);
    wrapper.setInnerMargins(5.0, 7.0, 0.0, 0.0);
    wrapper.addParagraph(CString("abc"));
    const CTextWrapper::CLine* line = wrapper.getParagraph(0)->getLine(0);
    EXPECT_EQ(line->x, 200.0 - line->width - 7.0 - 2.0);
}

// Paragraphs stack with the spacing between them; a change of the spacing
// moves them and wraps nothing again.
TEST_F(CTextWrapperTest, ASpacingChangeMovesParagraphsWithoutWrappingThem)
{
    wrapper.setWrapWidth(200.0);
    wrapper.addParagraph(CString("one"));
    wrapper.addParagraph(CString("two[BR]lines"));
    double width = 0.0, height = 0.0;
    wrapper.getTextSize(width, height);
    EXPECT_EQ(height, 3 * BaseLineHeight);
    EXPECT_EQ(wrapper.getParagraph(1)->y, BaseLineHeight);
    const int wraps = wrapper.getWrapCount();

    wrapper.setParagraphSpacing(10.0);
    wrapper.getTextSize(width, height);
    EXPECT_EQ(wrapper.getWrapCount(), wraps);
    EXPECT_EQ(wrapper.getParagraph(1)->y, BaseLineHeight + 10.0);
    EXPECT_EQ(height, 3 * BaseLineHeight + 10.0);
    // The line index holds the lines by their tops, linked across
    // paragraphs.
    const auto& index = wrapper.getLineIndex();
    ASSERT_EQ(index.getCount(), 3);
    const CTextWrapper::CLine* first = index.firstNode()->value;
    EXPECT_EQ(first->next->y, BaseLineHeight + 10.0);
    EXPECT_EQ(first->next->next->previous, first->next);
    EXPECT_EQ(first->next->next->next, nullptr);
}

TEST_F(CTextWrapperTest, TheSameTextChangesNothingAndQueuesNothing)
{
    wrapper.setWrapWidth(200.0);
    wrapper.addParagraph(CString("Name"));
    wrapper.update();
    const int wraps = wrapper.getWrapCount();
    EXPECT_FALSE(wrapper.changeParagraph(0, CString("Name")));
    EXPECT_FALSE(wrapper.changeParagraph(3, CString("Other"))) << "no such paragraph";
    wrapper.update();
    EXPECT_EQ(wrapper.getWrapCount(), wraps);
    EXPECT_TRUE(wrapper.changeParagraph(0, CString("[N/A]Name"))) << "the prefix always counts as a change";
}

TEST_F(CTextWrapperTest, WithoutParagraphsAnUpdateMakesAnEmptyOneUnlessNoneAreAllowed)
{
    wrapper.update();
    EXPECT_EQ(wrapper.getParagraphCount(), 1);
    CTextWrapper none;
    ASSERT_EQ(errorMessage(none.setFontObject(base)), "");
    none.setAllowNoParagraphs(true);
    none.addParagraph(CString("gone"));
    none.clearParagraphs();
    none.update();
    EXPECT_EQ(none.getParagraphCount(), 0);
    EXPECT_EQ(none.getTextHeight(), BaseLineHeight);
    EXPECT_EQ(none.getLineIndex().getCount(), 0);
}

// A paragraph queued for re-wrapping keeps its queue entry through an
// insertion or a deletion before it: its new text is laid out, not its old
// lines.
TEST_F(CTextWrapperTest, InsertingAndDeletingKeepTheQueueOnTheChangedParagraphs)
{
    wrapper.setWrapWidth(200.0);
    wrapper.addParagraph(CString("zero"));
    wrapper.addParagraph(CString("one"));
    wrapper.update();
    ASSERT_TRUE(wrapper.changeParagraph(1, CString("changed")));
    wrapper.insertParagraph(0, CString("new"));
    EXPECT_EQ(lineTexts(wrapper, 2, "changed"), std::vector<std::string>{"changed"});
    EXPECT_EQ(lineTexts(wrapper, 0, "new"), std::vector<std::string>{"new"});
    EXPECT_EQ(wrapper.getParagraph(2)->getLine(0)->paragraph, 2);

    ASSERT_TRUE(wrapper.changeParagraph(2, CString("again")));
    wrapper.deleteParagraph(0);
    EXPECT_EQ(lineTexts(wrapper, 1, "again"), std::vector<std::string>{"again"});
    EXPECT_EQ(wrapper.getParagraph(1)->getLine(0)->paragraph, 1);

    // A deleted paragraph's own entry goes with it.
    ASSERT_TRUE(wrapper.changeParagraph(1, CString("gone")));
    wrapper.deleteParagraph(1);
    EXPECT_EQ(wrapper.getParagraphCount(), 1);
    EXPECT_EQ(lineTexts(wrapper, 0, "zero"), std::vector<std::string>{"zero"});
}

// The active paragraph is laid out with the prefix in front; a change of
// the prefix re-wraps it.
TEST_F(CTextWrapperTest, TheActiveParagraphCarriesThePrefix)
{
    wrapper.setWrapWidth(200.0);
    wrapper.addParagraph(CString("a"));
    wrapper.addParagraph(CString("b"));
    wrapper.setActivePrefix(CString("> "));
    wrapper.setActiveParagraph(1);
    EXPECT_EQ(lineTexts(wrapper, 1, "> b"), std::vector<std::string>{"> b"});
    wrapper.setActivePrefix(CString("* "));
    EXPECT_EQ(lineTexts(wrapper, 1, "* b"), std::vector<std::string>{"* b"});
    wrapper.setActiveParagraph(0);
    EXPECT_EQ(lineTexts(wrapper, 1, "b"), std::vector<std::string>{"b"});
}

} // namespace
} // namespace tul::test
