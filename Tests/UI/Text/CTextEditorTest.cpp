// The text editor's places, caret and selection over the product's base
// font (lines of 17 pixels), left-aligned in a width of 300 without an
// owner view: paragraph 0 "abc" (line 0), 1 "hello" (y 17), 2 a disabled
// "off" (y 34), 3 the separator line (y 51) and 4 "xy [BR]z" (two lines
// below it).

#include "TextTestSupport.h"

#include "UI/Text/CTextEditor.h"

#include <functional>
#include <memory>

namespace tul::test {
namespace {



// The text of the file's comment, laid out.
std::unique_ptr<CTextEditor> makeEditor()
{
    auto editor = std::make_unique<CTextEditor>(nullptr);
    EXPECT_EQ(errorMessage(editor->setFontObject(sharedFont("base"))), "");
    editor->setTextAlignment(CTextWrapper::AlignLeft);
    editor->setWrapWidth(300.0);
    for (const char* text : {"abc", "hello", "[N/A]off", "[IMG=is.button#HR:Action]", "xy [BR]z"})
        editor->addParagraph(CString(text));
    editor->setIsParagraphSelectable(true);
    editor->setIsParagraphHoverable(true);
    editor->update();
    return editor;
}

// The middle of line n of the first three paragraphs.
double lineMiddle(int line) { return line * BaseLineHeight + BaseLineHeight / 2; }

class CTextEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<CTextEditor> owned = makeEditor();
    CTextEditor& editor = *owned;
};

TEST_F(CTextEditorTest, PlacesOutsideTheirParagraphMoveAcrossParagraphBreaks)
{
    struct CPlace {
        int paragraph;
        int position;
    };
    const struct {
        CPlace given;
        CPlace expected;
    } cases[] = {
        {{2, -1}, {1, 5}},   // one back from paragraph 2 is the end of "hello"
        {{0, -3}, {0, 0}},   // nothing before the text
        {{1, 7}, {2, 1}},    // "hello" and its break are 6 positions
        {{0, 4}, {1, 0}},    // just past the break
        {{4, 99}, {4, 8}},   // the end of the text, "xy [BR]z" being 8 long
        {{1, 3}, {1, 3}},    // a place inside stays
    };
    for (const auto& c : cases) {
        int paragraph = c.given.paragraph;
        int position = c.given.position;
        editor.getTruePosition(paragraph, position);
        EXPECT_EQ(paragraph, c.expected.paragraph) << c.given.paragraph << ", " << c.given.position;
        EXPECT_EQ(position, c.expected.position) << c.given.paragraph << ", " << c.given.position;
    }
}

// A pointer action and what the caret, the selection and the paragraphs
// then hold.
struct CPointerCase {
    const char* name;
    std::function<void(CTextEditor&)> action;
    std::function<void(const CTextEditor&)> check;
};

TEST_F(CTextEditorTest, PointerActionsPlaceTheCaretAndSelectAsTheTableSays)
{
    const double a = baseWidth("a");
    const std::vector<CPointerCase> cases = {
        {"a press left of the first character's middle is before it",
         [a](CTextEditor& e) { e.handleMousePress(a / 2 - 0.5, lineMiddle(0), false); },
         [](const CTextEditor& e) {
             EXPECT_EQ(e.getCaret().position, 0);
             EXPECT_EQ(e.getCaret().x, 0.0);
             EXPECT_EQ(e.getCaret().y, 0.0);
         }},
        {"a press right of that middle is after it",
         [a](CTextEditor& e) { e.handleMousePress(a / 2 + 0.5, lineMiddle(0), false); },
         [a](const CTextEditor& e) {
             EXPECT_EQ(e.getCaret().position, 1);
             EXPECT_EQ(e.getCaret().x, a);
         }},
        {"a press right of the line's end is after its last character",
         [](CTextEditor& e) { e.handleMousePress(250.0, lineMiddle(1), false); },
         [](const CTextEditor& e) {
             EXPECT_EQ(e.getCaret().position, 5);
             EXPECT_EQ(e.getCaret().x, baseWidth("hello"));
             EXPECT_EQ(e.getCaret().y, BaseLineHeight);
             EXPECT_EQ(e.getCaret().preferredX, e.getCaret().x);
         }},
        {"a press on a disabled paragraph does nothing",
         [](CTextEditor& e) { e.handleMousePress(5.0, lineMiddle(2), false); },
         [](const CTextEditor& e) { EXPECT_EQ(e.getCaret().y, -1.0); }},
        {"a drag moves only the selection end",
         [](CTextEditor& e) {
             e.handleMousePress(1.0, lineMiddle(0), false);
             e.handleMouseMove(250.0, lineMiddle(1), true);
         },
         [](const CTextEditor& e) {
             EXPECT_EQ(e.getCaret().position, 0);
             EXPECT_EQ(e.getCaret().y, 0.0);
             EXPECT_EQ(e.getSelectionStart().position, 0);
             EXPECT_EQ(e.getSelectionEnd().position, 5);
             EXPECT_EQ(e.getSelectionEnd().y, BaseLineHeight);
             EXPECT_EQ(e.getSelectionEnd().preferredX, 0.0);
             // First line from the start to the wrap width, last line up
             // to one pixel past the end, nothing between.
             const CRectangle* area = e.getSelectionArea();
             EXPECT_EQ(area[0].x, 0.0);
             EXPECT_EQ(area[0].width, 300.0);
             EXPECT_EQ(area[1].height, 0.0);
             EXPECT_EQ(area[2].y, BaseLineHeight);
             EXPECT_EQ(area[2].width, baseWidth("hello") + 1.0);
         }},
        {"a one-line selection is one pixel wider than its ends",
         [](CTextEditor& e) {
             e.handleMousePress(1.0, lineMiddle(1), false);
             e.handleMouseMove(250.0, lineMiddle(1), true);
         },
         [](const CTextEditor& e) {
             const CRectangle* area = e.getSelectionArea();
             EXPECT_EQ(area[0].x, 0.0);
             EXPECT_EQ(area[0].y, BaseLineHeight);
             EXPECT_EQ(area[0].width, baseWidth("hello") + 1.0);
             EXPECT_EQ(area[0].height, BaseLineHeight);
             EXPECT_EQ(area[1].width, 0.0);
             EXPECT_EQ(area[2].width, 0.0);
         }},
        {"a double click selects the whole text, the caret at the first line's end",
         [](CTextEditor& e) { e.handleMousePress(1.0, lineMiddle(1), true); },
         [](const CTextEditor& e) {
             EXPECT_EQ(e.getCaret().position, 3);
             EXPECT_EQ(e.getSelectionStart().position, 0);
             EXPECT_EQ(e.getSelectionStart().y, 0.0);
             EXPECT_EQ(e.getSelectionEnd().position, 8) << "after the z of the last paragraph";
         }},
        {"a release selects the paragraph under the pointer",
         [](CTextEditor& e) { e.handleMouseRelease(1.0, lineMiddle(1)); },
         [](const CTextEditor& e) { EXPECT_EQ(e.getSelectedParagraph(), 1); }},
        {"hovering a disabled paragraph hovers none",
         [](CTextEditor& e) {
             e.handleMouseMove(1.0, lineMiddle(1), false);
             e.handleMouseMove(1.0, lineMiddle(2), false);
         },
         [](const CTextEditor& e) { EXPECT_EQ(e.getHoveredParagraph(), -1); }},
        {"after a blur the caret is on no line",
         [](CTextEditor& e) {
             e.handleFocus(false, false);
             e.handleMousePress(1.0, lineMiddle(1), false);
             e.handleBlur();
         },
         [](const CTextEditor& e) {
             EXPECT_EQ(e.getCaret().y, -1.0);
             EXPECT_EQ(e.getCaret().position, 0);
             EXPECT_FALSE(e.getIsCaretVisible());
             EXPECT_TRUE(e.isSelectionEmpty());
         }},
    };
    for (const CPointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CTextEditor> fresh = makeEditor();
        c.action(*fresh);
        c.check(*fresh);
    }
}

TEST_F(CTextEditorTest, TheSeparatorLineIsNeverFound)
{
    const CTextWrapper::CParagraph* separator = editor.getParagraph(3);
    ASSERT_EQ(separator->getLineCount(), 1);
    const double y = separator->y + separator->height / 2;
    EXPECT_EQ(editor.getLineAt(y, false), nullptr);
    EXPECT_EQ(editor.getLineAt(y, true), nullptr);
    // The lines around it are found, and a y above the text is the first
    // line only when clamped.
    EXPECT_EQ(editor.getLineAt(separator->y + separator->height, false)->paragraph, 4);
    EXPECT_EQ(editor.getLineAt(-5.0, false), nullptr);
    EXPECT_EQ(editor.getLineAt(-5.0, true)->paragraph, 0);
}

TEST_F(CTextEditorTest, ADisabledParagraphKeepsAnEnabledSelection)
{
    EXPECT_TRUE(editor.selectParagraph(1));
    EXPECT_FALSE(editor.selectParagraph(2));
    EXPECT_EQ(editor.getSelectedParagraph(), 1);
    EXPECT_FALSE(editor.selectParagraph(1)) << "no change";
    editor.setIsParagraphSelectable(false);
    EXPECT_FALSE(editor.selectParagraph(0));
    EXPECT_EQ(editor.getSelectedParagraph(), 1);
}

// Forward just before the next space or at the paragraph's end, back just
// after the previous space or at its start.
TEST_F(CTextEditorTest, WordBoundariesAreSignedDistances)
{
    editor.clearParagraphs();
    editor.addParagraph(CString("one two three"));
    CTextEditor::CCursor cursor;
    editor.getCursorFromOffset(0, 5, cursor, false, false, false);
    ASSERT_EQ(cursor.y, 0.0);
    EXPECT_EQ(editor.getNearestSpacePos(cursor, 1), 2) << "from the w of two to its end";
    EXPECT_EQ(editor.getNearestSpacePos(cursor, -1), -1) << "back to the t of two";
    EXPECT_EQ(editor.getNearestSpacePos(cursor, 0), 0);
    editor.getCursorFromOffset(0, 9, cursor, false, false, false);
    EXPECT_EQ(editor.getNearestSpacePos(cursor, 1), 4) << "to the end of the paragraph";
}

TEST_F(CTextEditorTest, TheAcceptListIsAPlainListOfCharacters)
{
    EXPECT_TRUE(editor.isCharAccepted('x')) << "no list accepts all";
    editor.setAcceptChars(CString("0123456789"));
    EXPECT_TRUE(editor.isCharAccepted('7'));
    EXPECT_FALSE(editor.isCharAccepted('a')) << "beyond the table";
    EXPECT_FALSE(editor.isCharAccepted('/')) << "inside the table, not listed";
    editor.setAcceptChars(CString::EmptyString);
    EXPECT_TRUE(editor.isCharAccepted('a'));
}

} // namespace
} // namespace tul::test
