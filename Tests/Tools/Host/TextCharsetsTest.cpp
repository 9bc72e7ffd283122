// The UTF-8 that a FLAC output's comments get of a string that is not
// UTF-8: each byte of the character sets against the C library's iconv
// tables, and the strings that are UTF-8, or UTF-8 but for a cut last
// character, against characters written out by hand.

#include "Reading/TextCharsets.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <map>
#include <optional>
#include <string>

using tul::host::TextCharset;
using tul::host::utf8Text;

namespace {

// A byte as the C library's converter from `charset` reads it, in UTF-8;
// none where it takes the byte for no character.
std::optional<std::string> iconvText(const char* charset, unsigned char byte)
{
    iconv_t converter = iconv_open("UTF-8", charset);
    if (converter == iconv_t(-1))
        return std::nullopt;
    char in = char(byte);
    char out[8] = {};
    char* from = &in;
    char* to = out;
    size_t inBytes = 1;
    size_t outBytes = sizeof out;
    const bool converted = iconv(converter, &from, &inBytes, &to, &outBytes) != size_t(-1);
    iconv_close(converter);
    if (!converted)
        return std::nullopt;
    return std::string(out, to);
}

} // namespace

// Every byte from 0x80 on, alone: Windows-1252 as the C library reads it
// but for its five unassigned bytes, which are Latin-1's; Mac Roman as the
// C library reads it but for two bytes that Apple's table maps otherwise
// (0xC6 the increment sign, not the Greek delta; 0xF0 the Apple logo at
// U+F8FF, not the C library's private code).
TEST(TextCharsets, EachByteIsItsCharacterSetsCharacter)
{
    struct Charset {
        TextCharset charset;
        const char* iconvName;
        std::map<unsigned char, std::string> otherwise;
    };
    const Charset charsets[] = {
        {TextCharset::Windows1252, "CP1252",
         {{0x81, "\xC2\x81"}, {0x8D, "\xC2\x8D"}, {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"}, {0x9D, "\xC2\x9D"}}},
        {TextCharset::MacRoman, "MACINTOSH", {{0xC6, "\xE2\x88\x86"}, {0xF0, "\xEF\xA3\xBF"}}},
    };
    for (const Charset& charset : charsets) {
        SCOPED_TRACE(charset.iconvName);
        if (!iconvText(charset.iconvName, 'a'))
            GTEST_SKIP() << "the C library has no converter from " << charset.iconvName;
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const auto other = charset.otherwise.find(static_cast<unsigned char>(byte));
            const std::optional<std::string> expected =
                other != charset.otherwise.end() ? other->second : iconvText(charset.iconvName, byte);
            ASSERT_TRUE(expected) << std::hex << byte;
            EXPECT_EQ(utf8Text(std::string(1, char(byte)), charset.charset), *expected) << std::hex << byte;
        }
    }
}

// A string that is UTF-8 stays as it is; one cut inside its last character
// keeps the characters before it where the rest shows it to be UTF-8 (a
// character of two bytes or more before it, or two bytes or more kept of
// it); anything else is read in the character set, byte by byte.
TEST(TextCharsets, AStringCutInsideItsLastCharacterKeepsTheCharactersBefore)
{
    // "Ti é€𝄞" in UTF-8: é of 2 bytes, € of 3, 𝄞 (U+1D11E) of 4.
    const std::string whole = "Ti \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    struct Case {
        const char* what;
        std::string bytes;
        TextCharset charset;
        std::string utf8;
    };
    const Case cases[] = {
        {"UTF-8", whole, TextCharset::Windows1252, whole},
        {"UTF-8 of U+FFFF and U+10FFFF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", TextCharset::MacRoman,
         "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {"one byte short", whole.substr(0, whole.size() - 1), TextCharset::Windows1252, "Ti \xC3\xA9\xE2\x82\xAC"},
        {"three bytes short", whole.substr(0, whole.size() - 3), TextCharset::MacRoman, "Ti \xC3\xA9\xE2\x82\xAC"},
        {"two bytes of a euro sign after ASCII", "Price \xE2\x82", TextCharset::Windows1252, "Price "},
        {"a lead byte alone after a character of two bytes", "\xC3\xA9t\xC3", TextCharset::Windows1252,
         "\xC3\xA9t"},
        // é of Windows-1252 (Café), of Mac Roman (CafÈ): a lone lead byte
        // after ASCII alone is read in the character set.
        {"a lone lead byte after ASCII", "Caf\xE9", TextCharset::Windows1252, "Caf\xC3\xA9"},
        {"a lone lead byte after ASCII, in Mac Roman", "Caf\xE9", TextCharset::MacRoman, "Caf\xC3\x88"},
        // 0xE0 0x80 begins an overlong form, 0xED 0xA0 a surrogate, 0xF4
        // 0x90 a code point past U+10FFFF: no character begins so.
        {"an overlong form's start", "\xC3\xA9 \xE0\x80", TextCharset::Windows1252,
         "\xC3\x83\xC2\xA9 \xC3\xA0\xE2\x82\xAC"},
        {"a surrogate's start", "\xC3\xA9 \xED\xA0", TextCharset::Windows1252, "\xC3\x83\xC2\xA9 \xC3\xAD\xC2\xA0"},
        {"a start past U+10FFFF", "\xC3\xA9 \xF4\x90", TextCharset::Windows1252, "\xC3\x83\xC2\xA9 \xC3\xB4\xC2\x90"},
        {"bytes that are no UTF-8 before the end", "\xE9t\xC3\xA9", TextCharset::Windows1252,
         "\xC3\xA9t\xC3\x83\xC2\xA9"},
        // "€5 ’tis “quoted” – ok" as Windows software writes it, and "Café"
        // as Mac software does.
        {"Windows-1252", "\x80" "5 \x92tis \x93quoted\x94 \x96 ok", TextCharset::Windows1252,
         "\xE2\x82\xAC" "5 \xE2\x80\x99tis \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 ok"},
        {"Mac Roman", "Caf\x8E", TextCharset::MacRoman, "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8Text(c.bytes, c.charset), c.utf8);
    }
}
