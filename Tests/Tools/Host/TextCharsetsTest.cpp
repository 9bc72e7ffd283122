// The text that the host reads of a string that is not UTF-8: each byte of
// the character sets against the C library's iconv tables, and the strings
// that are UTF-8, or UTF-8 but for a cut last character, against
// characters written out by hand; and the bytes that a container of each
// set is to hold of a text, which read back as the text.

#include "Reading/TextCharsets.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

using tul::host::heldText;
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

// Each byte from 0x80 on of Windows-1252 and Mac Roman, read as its
// character, is held as that byte again: the sets are written as they are
// read.
TEST(TextCharsets, EachByteReadIsHeldAsItself)
{
    for (const TextCharset charset : {TextCharset::Windows1252, TextCharset::MacRoman}) {
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const std::string bytes(1, char(byte));
            EXPECT_EQ(heldText(utf8Text(bytes, charset), charset), bytes) << std::hex << byte;
        }
    }
}

// A text is held in its container's set where each character has a byte
// there and those bytes do not read as UTF-8, else in UTF-8 (a FLAC's
// always, U+FFFE and U+FFFF as U+FFFD), which heldInSet tells; cut to the
// bytes given, a byte a character in the set, at the start of a character
// in UTF-8. Read back, each gives the text, or as much of it as was kept.
TEST(TextCharsets, ATextIsHeldInItsContainersSetWhereItReadsBackSo)
{
    // "€5 ’tis “quoted” – ok" and "Café “q” Ärger".
    const std::string quoted = "\xE2\x82\xAC" "5 \xE2\x80\x99tis \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 ok";
    const std::string cafe = "Caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\x84rger";
    // Ω (U+03A9) is Mac Roman's 0xBD and no byte of Windows-1252; Ł (U+0141)
    // is a byte of neither.
    const std::string omega = "\xCE\xA9mega";
    const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";
    // "Ã©": C3 A9 in Windows-1252, CC A9 in Mac Roman, each a character of
    // UTF-8 (é, U+0329).
    const std::string mojibake = "\xC3\x83\xC2\xA9";
    struct Case {
        const char* what;
        std::string text;
        TextCharset charset;
        size_t mostBytes;
        bool inSet; // held in the 8-bit set (heldInSet), not in UTF-8
        std::string held;
        std::string readBack; // the text read back of it
    };
    const Case cases[] = {
        {"quotes and a euro sign, in Windows-1252", quoted, TextCharset::Windows1252, SIZE_MAX, true,
         "\x80" "5 \x92tis \x93quoted\x94 \x96 ok", quoted},
        {"quotes and a euro sign, in Mac Roman", quoted, TextCharset::MacRoman, SIZE_MAX, true,
         "\xDB" "5 \xD5tis \xD2quoted\xD3 \xD0 ok", quoted},
        {"quotes and a euro sign, in UTF-8", quoted, TextCharset::Utf8, SIZE_MAX, false, quoted, quoted},
        {"accents, in Windows-1252", cafe, TextCharset::Windows1252, SIZE_MAX, true, "Caf\xE9 \x93q\x94 \xC4rger", cafe},
        {"accents, in Mac Roman", cafe, TextCharset::MacRoman, SIZE_MAX, true, "Caf\x8E \xD2q\xD3 \x80rger", cafe},
        {"a character Windows-1252 lacks", omega, TextCharset::Windows1252, SIZE_MAX, false, omega, omega},
        {"that character in Mac Roman", omega, TextCharset::MacRoman, SIZE_MAX, true, "\xBDmega", omega},
        {"characters neither set has", lodz, TextCharset::MacRoman, SIZE_MAX, false, lodz, lodz},
        {"bytes that would read as UTF-8, in Windows-1252", mojibake, TextCharset::Windows1252, SIZE_MAX, false,
         mojibake,
         mojibake},
        {"bytes that would read as UTF-8, in Mac Roman", mojibake, TextCharset::MacRoman, SIZE_MAX, false, mojibake,
         mojibake},
        {"U+FFFF in UTF-8", "a\xEF\xBF\xBF", TextCharset::Utf8, SIZE_MAX, false, "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
        {"U+FFFF in Windows-1252, which has no byte of it", "a\xEF\xBF\xBF", TextCharset::Windows1252, SIZE_MAX, false,
         "a\xEF\xBF\xBF", "a\xEF\xBF\xBF"},
        // 0x92, 0x93 and 0x94 are continuation bytes of UTF-8: a cut at the
        // start of a UTF-8 character would pass over them.
        {"cut in Windows-1252", quoted, TextCharset::Windows1252, 7, true, "\x80" "5 \x92tis", "\xE2\x82\xAC" "5 \xE2\x80\x99tis"},
        {"cut in UTF-8", quoted, TextCharset::Utf8, 7, false, "\xE2\x82\xAC" "5 ", "\xE2\x82\xAC" "5 "},
        {"cut inside a character of UTF-8", omega, TextCharset::Windows1252, 1, false, "", ""},
        // ASCII of more than a look of eight bytes before and after.
        {"a long run of ASCII cut inside it", "plain words, " + quoted + " and more plain words",
         TextCharset::Windows1252, 10, true, "plain word", "plain word"},
        {"a long run of ASCII around U+FFFE in UTF-8", "plain words \xEF\xBF\xBE then plain words",
         TextCharset::Utf8, SIZE_MAX, false, "plain words \xEF\xBF\xBD then plain words",
         "plain words \xEF\xBF\xBD then plain words"},
        // "Ã©ÿ" is no UTF-8 in Windows-1252, its first two bytes are.
        {"cut to bytes that would read as UTF-8", mojibake + "\xC3\xBF", TextCharset::Windows1252, 2, false, "\xC3\x83",
         "\xC3\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string held = heldText(c.text, c.charset, c.mostBytes);
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(heldInSet(c.text, c.charset, c.mostBytes), c.inSet);
        EXPECT_EQ(utf8Text(held, c.charset), c.readBack);
    }
}
