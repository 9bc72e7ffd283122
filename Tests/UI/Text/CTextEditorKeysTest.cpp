// The text editor's keys, undo history and clipboard: scripts of the
// window's key codes typed into an editor of the product's base font, left
// aligned in a width of 300, without an owner view, each with the text,
// caret, selection and clipboard it leaves.

#include "TextTestSupport.h"

#include "Core/CClipboard.h"
#include "UI/Text/CTextEditor.h"

#include <memory>
#include <string>
#include <vector>

namespace tul::test {
namespace {

using Editor = CTextEditor;

struct CKey {
    int code;
    bool ctrl = false;
    bool shift = false;
};

// The characters of text as keys.
std::vector<CKey> typed(const std::string& text)
{
    std::vector<CKey> keys;
    for (const unsigned char c : text)
        keys.push_back({c});
    return keys;
}

std::vector<CKey> operator+(std::vector<CKey> a, const std::vector<CKey>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const CKey Undo{Editor::KeyUndo};
const CKey Redo{Editor::KeyRedo};
const CKey Backspace{Editor::KeyBackspace};
const CKey Delete{Editor::KeyDelete};
const CKey Return{Editor::KeyReturn};
const CKey Left{Editor::KeyLeft};
const CKey Right{Editor::KeyRight};
const CKey TextStart{Editor::KeyHome, true};
const CKey TextEnd{Editor::KeyEnd, true};
const CKey SelectAll{Editor::KeySelectAll};
const CKey Copy{Editor::KeyCopy};
const CKey Paste{Editor::KeyPaste};

constexpr int SkipCaret = -2;

struct CKeyCase {
    const char* name;
    std::vector<std::string> paragraphs;
    std::vector<CKey> keys;
    std::vector<std::string> expected;
    // The caret's paragraph and position after the keys; not checked with
    // SkipCaret.
    int caretParagraph;
    int caretPosition;
    // The clipboard before (set when not null) and after the keys.
    const char* clipboardBefore = nullptr;
    std::string clipboardAfter = "";
    const char* acceptChars = "";
    int maxLength = 0;
};

std::string text(const CString& s) { return toStdString(s); }

class CTextEditorKeysTest : public ::testing::Test {
protected:
    // An editor of the paragraphs with the caret at the start of the text.
    void make(const std::vector<std::string>& paragraphs, const char* acceptChars = "", int maxLength = 0)
    {
        editor = std::make_unique<CTextEditor>(nullptr);
        ASSERT_EQ(errorMessage(editor->setFontObject(sharedFont("base"))), "");
        editor->setTextAlignment(CTextWrapper::AlignLeft);
        editor->setWrapWidth(300.0);
        editor->setAcceptChars(CString(acceptChars));
        editor->setMaxParagraphLength(maxLength);
        for (const std::string& paragraph : paragraphs)
            editor->addParagraph(CString(paragraph.c_str()));
        editor->update();
        editor->handleFocus(false, false);
        editor->handleMousePress(0.0, BaseLineHeight / 2, false);
    }
    bool press(const CKey& key)
    {
        bool finished = false;
        editor->handleKeyPress(key.code, key.ctrl, key.shift, finished);
        return finished;
    }
    void press(const std::vector<CKey>& keys)
    {
        for (const CKey& key : keys)
            press(key);
    }
    std::vector<std::string> paragraphs() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < editor->getParagraphCount(); ++i)
            texts.push_back(text(editor->getParagraph(i)->text));
        return texts;
    }
    // The caret's paragraph (-1 on no line) and position.
    std::pair<int, int> caret() const
    {
        const CTextWrapper::CLine* line = editor->getLineAt(editor->getCaret().y, false);
        return {line ? line->paragraph : -1, editor->getCaret().position};
    }
    static std::string clipboard()
    {
        CString content;
        CClipboard::getText(content);
        return text(content);
    }

    std::unique_ptr<CTextEditor> editor;
};

TEST_F(CTextEditorKeysTest, KeyScriptsLeaveTheTextCaretAndClipboardTheTableGives)
{
    const CKey selectHello{Editor::KeyEnd, false, true};
    const std::vector<CKeyCase> cases = {
        {"a space starts an undo step; a second undo has nothing", {""}, typed("ab cd") + std::vector{Undo, Undo},
         {"ab"}, 0, 2},
        {"redo returns to the text before the undo", {""}, typed("ab cd") + std::vector{Undo, Redo}, {"ab cd"}, 0, 5},
        {"undo after redo goes back again", {""}, typed("ab cd") + std::vector{Undo, Redo, Undo}, {"ab"}, 0, 2},
        {"a new edit drops what could be redone", {""}, typed("ab cd") + std::vector{Undo} + typed("x") +
                                                            std::vector{Redo},
         {"abx"}, 0, 3},
        {"typing over a selection can be undone", {"hello"}, std::vector{selectHello} + typed("x") + std::vector{Undo},
         {"hello"}, 0, 5},
        {"Backspace at the start of paragraph 2 joins at the caret", {"ab", "cd"},
         std::vector{TextEnd, TextStart, Right, Right, Right, Backspace}, {"abcd"}, 0, 2},
        {"Delete at the very end changes nothing", {"ab", "cd"}, std::vector{TextEnd, Delete}, {"ab", "cd"}, 1, 2},
        {"Ctrl+Backspace after two words keeps the space", {"ab cd"},
         std::vector{TextEnd, CKey{Editor::KeyBackspace, true}}, {"ab "}, 0, 3},
        {"Return in the middle splits", {"abcd"}, std::vector{Right, Right, Return}, {"ab", "cd"}, 1, 0},
        {"Ctrl+Return inserts a line feed", {"abcd"}, std::vector{Right, Right, CKey{Editor::KeyReturn, true}},
         {"ab\ncd"}, 0, 3},
        {"a copy across paragraphs joins them with CR LF, line feeds as [BR]", {"a\nb", "cd"},
         std::vector{SelectAll, Copy}, {"a\nb", "cd"}, SkipCaret, 0, "", "a[BR]b\r\ncd"},
        {"a copy within one paragraph keeps its line feed", {"a\nbc"},
         std::vector{Right, CKey{Editor::KeyRight, false, true}, CKey{Editor::KeyRight, false, true}, Copy},
         {"a\nbc"}, 0, 3, "", "\nb"},
        {"a pasted [BR] stores a line feed", {""}, std::vector{Paste}, {"x\ny"}, 0, 3, "x[BR]y", "x[BR]y"},
        {"pasted lines are paragraphs; a blank CR LF line an empty one", {""}, std::vector{Paste},
         {"a", "", "b"}, 2, 1, "a\r\n\r\nb", "a\r\n\r\nb"},
        {"a blank line between bare line feeds is dropped", {""}, std::vector{Paste}, {"a", "b"}, 1, 1, "a\n\nb",
         "a\n\nb"},
        {"digits only: typed and pasted letters are dropped, line ends too", {""},
         typed("1a2") + std::vector{Paste}, {"1234"}, 0, 4, "3x\n4", "3x\n4", "0123456789"},
        {"a maximum length of 7 over five characters takes two of four", {"abcde"},
         std::vector{TextEnd, Paste}, {"abcdewx"}, 0, 7, "wxyz", "wxyz", "", 7},
    };
    for (const CKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CClipboard::setText(CString(c.clipboardBefore ? c.clipboardBefore : ""));
        make(c.paragraphs, c.acceptChars, c.maxLength);
        press(c.keys);
        EXPECT_EQ(paragraphs(), c.expected);
        if (c.caretParagraph != SkipCaret) {
            EXPECT_EQ(caret(), std::make_pair(c.caretParagraph, c.caretPosition));
        }
        EXPECT_EQ(clipboard(), c.clipboardAfter);
        if (std::string(c.name).find("copy") == std::string::npos) {
            EXPECT_TRUE(editor->isSelectionEmpty());
        }
    }
}

TEST_F(CTextEditorKeysTest, CtrlReturnMakesOneParagraphOfTwoLines)
{
    make({"abcd"});
    press({Right, Right, CKey{Editor::KeyReturn, true}});
    ASSERT_EQ(editor->getParagraphCount(), 1);
    EXPECT_EQ(editor->getParagraph(0)->getLineCount(), 2);
}

// Five lines "abcde": Page Down from the first goes to the last in the same
// column; Down on the last goes to its end.
TEST_F(CTextEditorKeysTest, PageDownKeepsTheColumnAndDownOnTheLastLineGoesToItsEnd)
{
    make({"abcde", "abcde", "abcde", "abcde", "abcde"});
    press({Right, Right, CKey{Editor::KeyPageDown}});
    EXPECT_EQ(caret(), std::make_pair(4, 2));
    press(CKey{Editor::KeyDown});
    EXPECT_EQ(caret(), std::make_pair(4, 5));
}

TEST_F(CTextEditorKeysTest, EscapeFinishesAndCancelsWithoutChangingTheText)
{
    make({"abc"});
    press({Right, CKey{Editor::KeyRight, false, true}});
    EXPECT_TRUE(press(CKey{Editor::KeyEscape}));
    EXPECT_TRUE(editor->getIsCancelled());
    EXPECT_EQ(paragraphs(), std::vector<std::string>{"abc"});
    EXPECT_TRUE(editor->isSelectionEmpty());
    editor->handleFocus(false, false);
    EXPECT_FALSE(editor->getIsCancelled()) << "the next focus clears it";
}

// Keys are ignored while read-only and while the caret is on no line.
TEST_F(CTextEditorKeysTest, KeysAreIgnoredReadOnlyAndWithoutACaretLine)
{
    make({"abc"});
    editor->setIsReadOnly(true);
    press(typed("x"));
    editor->setIsReadOnly(false);
    editor->handleBlur();
    press(typed("y") + std::vector{Backspace});
    EXPECT_EQ(paragraphs(), std::vector<std::string>{"abc"});
    EXPECT_EQ(editor->getHistoryCount(), 0);
}

// A digit field centred vertically and focused as by Tab: everything is
// selected with the caret at the end of its line, so a typed digit
// replaces the text, whether the line of 17 lies below the field's top
// (height 40: y round((40 - 17) / 2) = 12) or above it (height 16, as a
// knob's read-out: y round(-0.5) = -1).
TEST_F(CTextEditorKeysTest, ATabFocusInACentredFieldTypesOverTheWholeText)
{
    for (const auto& [height, lineY] : {std::pair{40.0, 12.0}, {16.0, -1.0}}) {
        SCOPED_TRACE(height);
        make({"0"}, "0123456789", 7);
        editor->setTextAlignmentV(CTextWrapper::AlignCenterV);
        editor->setAvailableHeight(height);
        ASSERT_EQ(editor->getLineAt(lineY, false), editor->getLineAt(lineY + 1.0, false));
        ASSERT_NE(editor->getLineAt(lineY, false), nullptr);
        editor->handleFocus(true, false);
        EXPECT_EQ(editor->getCaret().y, lineY);
        EXPECT_EQ(caret(), (std::pair{0, 1}));
        press(typed("2"));
        EXPECT_EQ(paragraphs(), std::vector<std::string>{"2"});
        EXPECT_EQ(caret(), (std::pair{0, 1}));
    }
}

} // namespace
} // namespace tul::test
