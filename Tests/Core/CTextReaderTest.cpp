#include "Core/CErrorCodeInfo.h"
#include "Core/CTextReader.h"
#include "StringTestSupport.h"
#include "TemporaryFolder.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace std::string_literals;
using tul::CString;
using tul::CTextAnchor;
using tul::CTextReader;

namespace {

// A reader over a file in a fresh temporary folder holding exactly bytes.
class TextFile {
public:
    explicit TextFile(const std::string& bytes, int encoding = CTextReader::UTF8) : path(folder / "text.txt")
    {
        std::ofstream(path, std::ios::binary) << bytes;
        opened = reader.openFile(path.c_str(), encoding);
    }
    ~TextFile() { tul::isError(opened); }

    // The error's message line, with the file's path shown as F.
    std::string message(unsigned long error) const
    {
        std::string line = tul::test::toStdString(tul::errorInfo(error)->getLine(0));
        tul::isError(error);
        const size_t at = line.find(path);
        if (at != std::string::npos)
            line.replace(at, path.size(), "F");
        return line;
    }

    // Every character readChar gives, as "code" or "code@line:pos", up to the
    // end ("0") or an error ("!message").
    std::string readAll(bool withPositions)
    {
        std::string out;
        for (;;) {
            int ch = -1;
            if (const unsigned long error = reader.readChar(ch))
                return out + "!" + message(error);
            out += std::to_string(ch);
            if (ch == 0)
                return out;
            if (withPositions) {
                const CTextAnchor at = reader.getAnchor();
                out += tul::test::joined("@", at.line, ":", at.pos);
            }
            out += " ";
        }
    }

    TemporaryFolder folder;
    std::string path;
    CTextReader reader;
    unsigned long opened = 0;
};

CString utf8(const char* text)
{
    CString result;
    result.assignUTF8(reinterpret_cast<const unsigned char*>(text));
    return result;
}

} // namespace

TEST(CTextReader, ReadCharDecodesCountsAndTranslates)
{
    struct Case {
        std::string bytes;
        int encoding;
        bool withPositions;
        const char* expected;
    };
    const Case cases[] = {
        // Carriage returns and line feeds are dropped; the line feed starts line 2.
        {"a\r\nb", 0, true, "97@1:1 98@2:1 0"},
        {"a\n\n  b", 0, true, "97@1:1 98@3:3 0"},
        // Leading spaces count columns 1 and 2, the tab moves to 4, x is in 5.
        {"  \tx", 0, true, "120@1:5 0"},
        // A tab after text is delivered, at column 4 (2 rounded up).
        {"a\tb", 0, true, "97@1:1 9@1:4 98@1:5 0"},
        // The slash keeps its own column although b was read ahead.
        {"a/b", 0, true, "97@1:1 47@1:2 98@1:3 0"},
        {"x/* a\n b */y", 0, true, "120@1:1 121@2:6 0"},
        {"x// line comment\ny", 0, true, "120@1:1 121@2:1 0"},
        {"x/* a /* b **/y", 0, false, "120 121 0"},
        {"x//$ special block\ny", 0, false, "120 121 0"},
        // Blanks after a block comment are dropped like those at a line start.
        {"x/**/  y", 0, true, "120@1:1 121@1:8 0"},
        {"x\n /* open", 0, true, "120@1:1 !Unfinished comment (file 'F', line 2, pos 2)."},
        {"\\x41z", 0, false, "65 122 0"},
        {"\\x4:", 0, false, "4 58 0"},
        {"\\u00e9", 0, false, "233 0"},
        {"\\U0001F600", 0, false, "128512 0"},
        {"\\n\\t\\r\\b\\\\\\\"\\'\\/\\q", 0, false, "10 9 13 8 92 34 39 47 113 0"},
        // A backslash before a blank continues the line.
        {"a\\ b\\\tc", 0, false, "97 98 99 0"},
        {" \\xz", 0, false, "!Empty hexadecimal value (file 'F', line 1, pos 2)."},
        {"\\u12z", 0, false, "!Invalid hexadecimal value (file 'F', line 1, pos 1)."},
        {"\\U1234567", 0, false, "!Invalid hexadecimal value (file 'F', line 1, pos 1)."},
        {"ab\\", 0, false, "97 98 !Premature end of file (file 'F', line 1, pos 3)."},
        // UTF-8: two-byte e-acute; a stray continuation byte is skipped; a
        // sequence cut short ends the text; a byte-order mark is a character.
        {"\xC3\xA9", 0, false, "233 0"},
        {"\x80" "a", 0, false, "97 0"},
        {"a\xE2\x82", 0, false, "97 0"},
        {"\xEF\xBB\xBF" "a", 0, false, "65279 97 0"},
        {"\x80\xFF", CTextReader::Bytes, false, "128 255 0"},
        // U+1F600 in UTF-16 is the surrogate pair D83D DE00, not combined.
        {"\x3D\xD8\x00\xDE"s, CTextReader::UTF16, false, "55357 56832 0"},
        {"a\x00" "b"s, CTextReader::UTF16, false, "97 0"},
        {"a\x00" "b"s, 7, false, "97 0"},
        {"\x00\xF6\x01\x00"s, CTextReader::UTF32, false, "128512 0"},
        {"", 0, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TextFile file(c.bytes, c.encoding);
        ASSERT_EQ(file.opened, 0u);
        EXPECT_EQ(file.readAll(c.withPositions), c.expected);
    }
}

TEST(CTextReader, ReadingStaysAtTheEnd)
{
    TextFile file("a");
    int ch = -1;
    ASSERT_EQ(file.reader.readChar(ch), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(file.reader.readChar(ch), 0u);
        EXPECT_EQ(ch, 0);
    }

    CTextReader neverOpened;
    ASSERT_EQ(neverOpened.readChar(ch), 0u);
    EXPECT_EQ(ch, 0);
}

TEST(CTextReader, ParseStrJoinsPartsOfOneQuote)
{
    struct Case {
        const char* text;
        const char* expected; // UTF-8, or "!message"
        int next;             // what readChar gives after a success
    };
    const Case cases[] = {
        {"'ab' 'cd'", "abcd", 0},
        // Blanks after a part are dropped like those at a line start.
        {"'ab'\n  'cd' x", "abcd", 'x'},
        {"\"ab\" 'cd'", "ab", '\''},
        {"\"a//b\"", "a//b", 0},
        {"\"a\\\"b\\\\\"", "a\"b\\", 0},
        {"'caf\\u00e9 \\U0001F600'", "caf\xC3\xA9 \xF0\x9F\x98\x80", 0},
        // An escaped line feed is content; a raw one ends the line.
        {"'a\\nb'", "a\nb", 0},
        // The line break after the string is a blank again.
        {"'a'\n\nb", "a", 'b'},
        {"word", "!String's starting quote expected (file 'F', line 1, pos 1).", 0},
        {"", "!String's starting quote expected (file 'F', line 1, pos 0).", 0},
        {"'ab", "!Premature end of file (file 'F', line 1, pos 3).", 0},
        {"'a\nb'", "!Unfinished line (file 'F', line 1, pos 3).", 0},
        {"'\\x'", "!Empty hexadecimal value (file 'F', line 1, pos 2).", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextFile file(c.text);
        CString str;
        const unsigned long error = file.reader.parseStr(str, nullptr);
        if (c.expected[0] == '!') {
            ASSERT_NE(error, 0u);
            EXPECT_EQ("!" + file.message(error), c.expected);
            continue;
        }
        ASSERT_EQ(error, 0u);
        EXPECT_EQ(str, utf8(c.expected));
        int next = -1;
        ASSERT_EQ(file.reader.readChar(next), 0u);
        EXPECT_EQ(next, c.next);
    }
}

TEST(CTextReader, ParseStrAnchorsAtTheOpeningQuote)
{
    TextFile file("/* c\n */ 'x'");
    CString str;
    CTextAnchor anchor;
    ASSERT_EQ(file.reader.parseStr(str, &anchor), 0u);
    EXPECT_EQ(anchor.line, 2);
    EXPECT_EQ(anchor.pos, 5); // a blank, the comment's end in 2 and 3, a blank
    EXPECT_EQ(std::string(anchor.fileName->getChars()), file.path);
}

TEST(CTextReader, ParseIdReadsLettersDigitsAndTheExtraCharacters)
{
    struct Case {
        const char* text;
        const char* expected; // or "!message"
        int next;
    };
    const Case cases[] = {
        {"a-b.c1", "a-b.c1", 0},
        {"  _name rest", "_name", ' '},
        // The line feed that ends an identifier is a blank and is consumed.
        {"ab\ncd", "ab", 'c'},
        {"ab+", "ab", '+'},
        {"1abc", "!Invalid character '49' encountered (file 'F', line 1, pos 1).", 0},
        {"+x", "!Premature end of file (file 'F', line 1, pos 1).", 0},
        {"", "!Premature end of file (file 'F', line 1, pos 0).", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextFile file(c.text);
        CString id;
        CTextAnchor anchor;
        const unsigned long error = file.reader.parseId(id, &anchor, '-', '.');
        if (c.expected[0] == '!') {
            ASSERT_NE(error, 0u);
            EXPECT_EQ("!" + file.message(error), c.expected);
            continue;
        }
        ASSERT_EQ(error, 0u);
        EXPECT_EQ(id, CString(c.expected));
        int next = -1;
        ASSERT_EQ(file.reader.readChar(next), 0u);
        EXPECT_EQ(next, c.next);
    }
}

TEST(CTextReader, ParseIdWithoutExtraCharactersStopsAtTheEnd)
{
    TextFile file("abc");
    CString id;
    CTextAnchor anchor;
    ASSERT_EQ(file.reader.parseId(id, &anchor), 0u);
    EXPECT_EQ(id, CString("abc"));
    EXPECT_EQ(anchor.pos, 1);
}

TEST(CTextReader, NestedErrorsGainALocationLine)
{
    // The comment error, then readChar's and parseStr's location lines.
    TextFile file("/* open");
    CString str;
    const unsigned long error = file.reader.parseStr(str, nullptr);
    ASSERT_NE(error, 0u);
    const tul::CErrorCodeInfo* info = tul::errorInfo(error);
    ASSERT_EQ(info->getLineCount(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(info->getLine(i).substr(0, 17), CString("Core/CTextReader("));
    tul::isError(error);
}

TEST(CTextReader, OpenFileFailuresLeaveNoTextToRead)
{
    TextFile file("abc");
    const unsigned long error = file.reader.openFile((file.folder / "missing.txt").c_str(), 0);
    ASSERT_NE(error, 0u);
    EXPECT_EQ(tul::errorInfo(error)->getLine(tul::errorInfo(error)->getLineCount() - 1).substr(0, 17),
              CString("Core/CTextReader("));
    tul::isError(error);
    int ch = -1;
    ASSERT_EQ(file.reader.readChar(ch), 0u);
    EXPECT_EQ(ch, 0);

    // A file beyond 32-bit counts is refused before anything is read; the
    // file is sparse, so it takes no room.
    const std::string huge = file.folder / "huge.txt";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, 0x80000000ull);
    const unsigned long tooLarge = file.reader.openFile(huge.c_str(), 0);
    ASSERT_NE(tooLarge, 0u);
    EXPECT_NE(file.message(tooLarge).find("is too large"), std::string::npos);
}

namespace {

// A reader whose "//$" blocks are single identifiers, collected.
class BlockReader : public CTextReader {
public:
    [[nodiscard]] unsigned long processSpecialBlock() override
    {
        CString id;
        if (const unsigned long error = parseId(id, nullptr))
            return error;
        blocks.append(id);
        return 0;
    }
    CString blocks;
};

} // namespace

TEST(CTextReader, SpecialBlocksGoToTheOverride)
{
    TemporaryFolder folder;
    const std::string path = folder / "blocks.txt";
    std::ofstream(path, std::ios::binary) << "a//$one\nb//$two\nc";
    BlockReader reader;
    ASSERT_EQ(reader.openFile(path.c_str(), 0), 0u);
    std::string read;
    int ch = -1;
    do {
        ASSERT_EQ(reader.readChar(ch), 0u);
        read += char(ch);
    } while (ch != 0);
    EXPECT_EQ(read, "abc"s + '\0');
    EXPECT_EQ(reader.blocks, CString("onetwo"));
}
