// The host's showing of words from outside, on its own: a word's escapes,
// the whole line's escape over words shown in it, and a JSON string of any
// bytes, read back by a strict JSON reader. Texts are made of pieces whose
// reading is known one by one: a character, or bytes that are not UTF-8,
// none of which ends inside a character or continues one, so that any
// sequence of pieces reads as its pieces do.

#include "System/Wording.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

using tul::host::jsonString;
using tul::host::shownLine;
using tul::host::shownName;

namespace {

const std::string ReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

struct TextPiece {
    std::string bytes;
    std::string read;  // what a UTF-8 reader reads: U+FFFD for each byte that is not UTF-8
    std::string shown; // what a line shows of it
};

const TextPiece TextPieces[] = {
    {"a", "a", "a"},
    {" ", " ", " "},
    {"\"", "\"", "\""},
    {"\\", "\\", "\\\\"},
    {std::string(1, '\0'), std::string(1, '\0'), "\\x00"},
    {"\n", "\n", "\\x0A"},
    {"\x1B", "\x1B", "\\x1B"},
    {"\x7F", "\x7F", "\\x7F"},
    {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},                 // U+00E9
    {"\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},     // U+20AC
    {"\xC2\x9B", "\xC2\x9B", "\\u009B"},                  // a C1 control
    {"\xE2\x80\xAE", "\xE2\x80\xAE", "\\u202E"},          // a right-to-left override
    {"\xEF\xBB\xBF", "\xEF\xBB\xBF", "\\uFEFF"},          // the byte order mark
    {"\xF0\x9F\x8E\x9B", "\xF0\x9F\x8E\x9B", "\xF0\x9F\x8E\x9B"}, // U+1F39B
    {"\xF3\xA0\x80\x81", "\xF3\xA0\x80\x81", "\\U000E0001"},      // a tag
    {"\xFF", ReplacementCharacter, "\\xFF"},
    {"\x80", ReplacementCharacter, "\\x80"},
    // An overlong "/", a surrogate, a code point past U+10FFFF: no byte of
    // them is UTF-8.
    {"\xC0\xAF", ReplacementCharacter + ReplacementCharacter, "\\xC0\\xAF"},
    {"\xED\xA0\x80", ReplacementCharacter + ReplacementCharacter + ReplacementCharacter, "\\xED\\xA0\\x80"},
    {"\xF4\x90\x80\x80", ReplacementCharacter + ReplacementCharacter + ReplacementCharacter + ReplacementCharacter,
     "\\xF4\\x90\\x80\\x80"},
};

// A text of up to 16 random pieces, with what each reading of it gives:
// the pieces' own, and the line's escape, which leaves a backslash alone.
struct PieceText {
    std::string bytes;
    std::string read;
    std::string shown;
    std::string lineShown;
};

PieceText randomPieceText(std::mt19937& random)
{
    PieceText text;
    std::uniform_int_distribution<size_t> count(0, 16);
    std::uniform_int_distribution<size_t> which(0, std::size(TextPieces) - 1);
    for (size_t i = count(random); i > 0; --i) {
        const TextPiece& piece = TextPieces[which(random)];
        text.bytes += piece.bytes;
        text.read += piece.read;
        text.shown += piece.shown;
        text.lineShown += piece.bytes == "\\" ? piece.bytes : piece.shown;
    }
    return text;
}

} // namespace

TEST(HostWording, AWordIsEscapedPieceByPieceAndALineOfShownWordsStaysAsItIs)
{
    std::mt19937 random;
    for (int i = 0; i < 2000; ++i) {
        const PieceText text = randomPieceText(random);
        SCOPED_TRACE(text.shown);
        EXPECT_EQ(shownName(text.bytes), text.shown);
        EXPECT_EQ(shownLine(text.bytes), text.lineShown);
        const std::string line = "cannot read " + shownName(text.bytes) + ": it is a folder";
        EXPECT_EQ(shownLine(line), line);
    }
}

TEST(HostWording, AJsonStringReadsBackAsItsTextWhateverItsBytes)
{
    std::mt19937 random;
    for (int i = 0; i < 2000; ++i) {
        const PieceText text = randomPieceText(random);
        SCOPED_TRACE(text.shown);
        const std::string json = jsonString(text.bytes);
        // nlohmann's parser refuses a string that is not UTF-8.
        nlohmann::json parsed;
        ASSERT_NO_THROW(parsed = nlohmann::json::parse("[" + json + "]"));
        EXPECT_EQ(parsed[0].get<std::string>(), text.read);
        // Nothing in the JSON's text acts on a terminal.
        EXPECT_EQ(shownLine(json), json);
    }
}

// A run of ASCII ends at the first byte from 0x80 on after where it starts,
// or at the text's end: for texts of up to three looks of eight bytes, with
// one such byte (0x80 or 0xFF, beside 0x7F, the last of ASCII) at each
// place or none, from each start.
TEST(HostWording, AnAsciiRunEndsAtTheFirstByteFrom0x80)
{
    for (size_t length = 0; length <= 24; ++length) {
        for (size_t high = 0; high <= length; ++high) {
            for (const char highByte : {'\x80', '\xFF'}) {
                std::string text(length, '\x7F');
                if (high < length)
                    text[high] = highByte;
                for (size_t at = 0; at <= length; ++at) {
                    SCOPED_TRACE(std::to_string(length) + " bytes, from " + std::to_string(at) + ", high at " +
                                 std::to_string(high));
                    EXPECT_EQ(tul::host::asciiRunEnd(text, at), high >= at ? high : length);
                }
            }
        }
    }
}
