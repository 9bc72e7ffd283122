// The text editor's keys, undo history and clipboard: scripts of the
// window's key codes typed into an editor of the product's base font, left
// aligned in a width of 300, without an owner view, each with the text,
// caret, selection and clipboard it leaves; and pastes against their lines
// inserted one by one.

#include "TextTestSupport.h"

#include "Core/CClipboard.h"
#include "UI/Text/CTextEditor.h"

#include <memory>
#include <random>
#include <sstream>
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
        // Code 1 has no glyph in the font: no character of the line holds
        // it, yet it is part of the text.
        {"select all and paste replace characters without a glyph at the start", {"\x01\x01" "abc"},
         std::vector{SelectAll, Paste, SelectAll, Paste}, {"\x01\x01" "xy"}, 0, 4, "\x01\x01" "xy",
         "\x01\x01" "xy"},
        {"select all and copy take characters without a glyph at the start", {"\x01\x01" "abc", "d"},
         std::vector{SelectAll, Copy}, {"\x01\x01" "abc", "d"}, SkipCaret, 0, "", "\x01\x01" "abc\r\nd"},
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


// Pasting --------------------------------------------------------------------
//
// A paste leaves exactly what inserting its lines one at a time leaves, each
// line at the caret and a paragraph break after each but the last. The
// reference does those steps through insertAtCursor and
// insertNewParagraphAtCursor, the text cut into lines here by the rule the
// editor follows: the accept list first, then the line feeds (empty lines
// dropped), carriage returns dropped, "[BR]" a line feed.

struct CPasteSetting {
    // Wrapped in this width; 0: not wrapped, in a width of 300.
    double wrapWidth = 0.0;
    int maxLength = 0;
    const char* acceptChars = "";
    // The paragraph shown with the prefix "> "; -1 for none.
    int activeParagraph = -1;
};

std::unique_ptr<CTextEditor> pasteEditor(const std::vector<std::string>& paragraphs, const CPasteSetting& setting)
{
    auto editor = std::make_unique<CTextEditor>(nullptr);
    EXPECT_EQ(errorMessage(editor->setFontObject(sharedFont("base"))), "");
    editor->setTextAlignment(CTextWrapper::AlignLeft);
    editor->setIsWrapped(setting.wrapWidth > 0.0);
    editor->setWrapWidth(setting.wrapWidth > 0.0 ? setting.wrapWidth : 300.0);
    editor->setMaxParagraphLength(setting.maxLength);
    editor->setAcceptChars(CString(setting.acceptChars));
    editor->setActivePrefix(CString("> "));
    editor->setActiveParagraph(setting.activeParagraph);
    for (const std::string& paragraph : paragraphs)
        editor->addParagraph(CString(paragraph.c_str()));
    editor->update();
    editor->handleFocus(false, false);
    return editor;
}

// The lines of a clipboard text as the editor inserts them.
std::vector<std::string> pastedLines(const std::string& clipboard, const std::string& acceptChars)
{
    std::string accepted;
    for (const char c : clipboard)
        if (acceptChars.empty() || acceptChars.find(c) != std::string::npos)
            accepted += c;
    std::vector<std::string> lines;
    std::istringstream in(accepted);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        std::string kept;
        for (const char c : line)
            if (c != '\r')
                kept += c;
        std::string broken;
        for (size_t at = 0; at < kept.size();) {
            const bool isBreak = kept.compare(at, 4, "[BR]") == 0;
            broken += isBreak ? '\n' : kept[at];
            at += isBreak ? 4 : 1;
        }
        lines.push_back(broken);
    }
    return lines;
}

void pasteStepByStep(CTextEditor& editor, const std::vector<std::string>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        editor.insertAtCursor(CString(lines[i].c_str()), true);
        if (i + 1 < lines.size())
            editor.insertNewParagraphAtCursor();
    }
    editor.resetSelection(true);
}

std::string describeCursor(const CTextEditor::CCursor& cursor)
{
    std::ostringstream out;
    out << "y " << cursor.y << " position " << cursor.position << " x " << cursor.x << " preferred "
        << cursor.preferredX;
    return out.str();
}

// Everything a paste can change: the paragraphs with their lines and
// characters, the text's size, the caret and the selection.
std::string describeEditor(CTextEditor& editor)
{
    std::ostringstream out;
    for (int i = 0; i < editor.getParagraphCount(); ++i) {
        const CTextWrapper::CParagraph* paragraph = editor.getParagraph(i);
        out << "paragraph " << i << (paragraph->isDisabled ? " disabled" : "") << " '"
            << toStdString(paragraph->text) << "' y " << paragraph->y << " height " << paragraph->height << "\n";
        for (int l = 0; l < paragraph->getLineCount(); ++l) {
            const CTextWrapper::CLine* line = paragraph->getLine(l);
            out << "  line from " << line->textStart << " of " << line->paragraph << " at " << line->x << ","
                << line->y << " width " << line->width << ":";
            for (int c = 0; c < line->getCharacterCount(); ++c)
                out << " " << line->getCharacter(c).textPosition;
            out << "\n";
        }
    }
    double width = 0.0;
    double height = 0.0;
    editor.getTextSize(width, height);
    out << "size " << width << " x " << height << "\ncaret " << describeCursor(editor.getCaret()) << "\nselection "
        << describeCursor(editor.getSelectionStart()) << " to " << describeCursor(editor.getSelectionEnd()) << "\n";
    return out.str();
}

// The paste and the steps from the same start: the paragraphs, with the
// caret placed by a press at (x, y) and moved down that many lines.
void expectPasteAsSteps(const std::vector<std::string>& paragraphs, const CPasteSetting& setting, double x, double y,
                        int down, const std::string& clipboard)
{
    SCOPED_TRACE("clipboard '" + clipboard + "'");
    auto pasted = pasteEditor(paragraphs, setting);
    auto stepped = pasteEditor(paragraphs, setting);
    for (CTextEditor* editor : {pasted.get(), stepped.get()}) {
        editor->handleMousePress(x, y, false);
        bool finished = false;
        for (int i = 0; i < down; ++i)
            editor->handleKeyPress(CTextEditor::KeyDown, false, false, finished);
    }
    ASSERT_EQ(describeEditor(*pasted), describeEditor(*stepped));
    CClipboard::setText(CString(clipboard.c_str()));
    pasted->pasteFromClipboard();
    pasteStepByStep(*stepped, pastedLines(clipboard, setting.acceptChars));
    EXPECT_EQ(describeEditor(*pasted), describeEditor(*stepped));
}

struct CPasteCase {
    const char* name;
    std::vector<std::string> paragraphs;
    CPasteSetting setting;
    // Where the press puts the caret, and the lines it then goes down.
    double x;
    double y;
    int down;
    std::string clipboard;
};

TEST(CTextEditorPasteTest, APasteLeavesWhatItsLinesOneByOneLeave)
{
    const std::string manyLines = [] {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "Item " + std::to_string(i) + "\r\n";
        return text;
    }();
    const std::vector<CPasteCase> cases = {
        {"lines into an empty text", {""}, {}, 0, 5, 0, manyLines},
        {"lines at the end of a paragraph before others", {"abc", "def", "ghi"}, {}, 299, 5, 0, "x\ny\nz"},
        {"lines inside a paragraph", {"abc def"}, {}, 0, 5, 0, "one\ntwo\nthree"},
        {"lines before markup that starts the rest", {"ab[B]cd"}, {}, 0, 5, 0, "x\ny"},
        {"a tag made of two lines' ends", {"B]x"}, {}, 0, 5, 0, "a[\n["},
        {"lines that start with the disabled prefix", {""}, {}, 0, 5, 0, "[N/A]one\n[N/A]two\nthree"},
        {"a disabled empty paragraph taking lines", {"", "[N/A]"}, {}, 0, 5, 1, "one\ntwo"},
        {"a disabled empty paragraph after the lines", {"", "[N/A]"}, {}, 0, 5, 1, "one\ntwo\n\r"},
        {"lines made empty by their carriage returns", {"ab"}, {}, 299, 5, 0, "\r\nx\r\n\r\ny"},
        {"characters without a glyph", {"\x01z"}, {}, 0, 5, 0, "\x01\x02\n\x01\nq"},
        {"the separator line as a line", {""}, {}, 0, 5, 0, "a\n[IMG=is.button#HR:Action]\nb"},
        {"the separator line made around the caret", {"]"}, {}, 0, 5, 0, "[IMG=is.button#HR:Action\ny"},
        {"a maximum length cuts lines", {"abcde"}, {.maxLength = 7}, 299, 5, 0, "wxyz\nlonger line\nend"},
        {"a maximum length reached at the caret", {"abcdefg"}, {.maxLength = 7}, 0, 5, 0, "12\n34"},
        {"an accept list drops line feeds", {""}, {.acceptChars = "0123456789"}, 0, 5, 0, "1a2\n3\r\n4"},
        {"lines into the active paragraph and past it", {"a", "b", "c"}, {.activeParagraph = 1}, 299, 22, 0, "x\ny\nz"},
        {"lines before the active paragraph", {"a", "b"}, {.activeParagraph = 2}, 299, 5, 0, "x\ny\nz"},
        {"a narrow wrapped view", {"abc def"}, {.wrapWidth = 30.0}, 0, 5, 0, "wrap these words\nand these too\nend"},
        {"a wrapped view too narrow for lines", {"abc"}, {.wrapWidth = 0.5}, 0, 5, 0, "x\ny"},
        {"one long word into a wrapped view", {"ab"}, {.wrapWidth = 60.0}, 299, 5, 0, std::string(500, 'w') + " tail"},
        {"one long line", {"name"}, {}, 0, 5, 0, std::string(5000, 'n')},
        {"[BR] in the lines", {""}, {}, 0, 5, 0, "a[BR]b\nc[BR]\n[BR]"},
    };
    for (const CPasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectPasteAsSteps(c.paragraphs, c.setting, c.x, c.y, c.down, c.clipboard);
    }
}

// Random texts of pieces that meet at markup, breaks and the disabled
// prefix, pasted at random places of random starts in every setting.
TEST(CTextEditorPasteTest, RandomPastesLeaveWhatTheirLinesOneByOneLeave)
{
    const std::vector<std::string> pieces = {"a",  "bc", " ",    "de f", "\n",    "\r\n", "\r", "[B]", "[/B]",
                                             "[BR]", "[", "B]",  "]",    "[N/A]", "\x01", "xy", "[IMG=is.button#HR:Action]"};
    const std::vector<std::string> starts = {"", "abc", "[B]x", "\x01\x01z", "[N/A]off", "[N/A]", "hello world", "y[BR]"};
    const std::vector<CPasteSetting> settings = {
        {}, {.wrapWidth = 30.0}, {.maxLength = 6}, {.acceptChars = "abc \n[]BR"}, {.wrapWidth = 45.0, .activeParagraph = 1}};
    std::mt19937 random(20240611);
    auto pick = [&random](size_t count) { return size_t(std::uniform_int_distribution<size_t>(0, count - 1)(random)); };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> paragraphs;
        for (size_t i = 0, count = 1 + pick(3); i < count; ++i)
            paragraphs.push_back(starts[pick(starts.size())]);
        std::string clipboard;
        for (size_t i = 0, count = pick(12); i < count; ++i)
            clipboard += pieces[pick(pieces.size())];
        const double x = double(pick(120));
        const double y = double(pick(size_t(BaseLineHeight) * 6));
        SCOPED_TRACE("round " + std::to_string(round));
        expectPasteAsSteps(paragraphs, settings[pick(settings.size())], x, y, int(pick(2)), clipboard);
        if (::testing::Test::HasFailure())
            break;
    }
}

} // namespace
} // namespace tul::test
