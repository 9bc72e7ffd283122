#include "Core/UTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using tul::asciiRunLength;
using tul::decodeUTF8Step;
using tul::encodeUTF8;
using tul::isWellFormedUTF8;

TEST(UTF8, DecodingStepGivesBackEveryEncodedCodePoint)
{
    for (uint32_t code = 0; code <= 0x10FFFF; ++code) {
        // Room for a word: the ASCII run reads eight bytes at a time where
        // the count allows, and the compiler cannot bound the count here.
        unsigned char bytes[8];
        const int size = encodeUTF8(code, bytes);
        if (size == 0)
            continue; // a surrogate
        uint32_t decoded = ~0u;
        ASSERT_EQ(decodeUTF8Step(bytes, size, decoded), size) << code;
        ASSERT_EQ(decoded, code);
        ASSERT_EQ(isWellFormedUTF8(bytes, size), code != 0) << code;
    }
}

TEST(UTF8, DecodingStepTakesOnlyWellFormedSequences)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int available;
        int size;
        uint32_t code;
    };
    const Case cases[] = {
        {"ASCII", {'A', 0x80}, 2, 1, 'A'},
        {"two bytes", {0xC3, 0xA9}, 2, 2, 0xE9},
        {"three bytes", {0xE2, 0x82, 0xAC}, 3, 3, 0x20AC},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 4, 4, 0x1F600},
        {"last before the surrogates", {0xED, 0x9F, 0xBF}, 3, 3, 0xD7FF},
        {"first after the surrogates", {0xEE, 0x80, 0x80}, 3, 3, 0xE000},
        {"largest code", {0xF4, 0x8F, 0xBF, 0xBF}, 4, 4, 0x10FFFF},
        {"zero byte", {0x00}, -1, 1, 0},
        {"continuation byte", {0x80, 'A'}, 2, -1, 0},
        {"0xF8", {0xF8, 0x80, 0x80, 0x80, 0x80}, 5, -1, 0},
        {"0xFF", {0xFF}, 1, -1, 0},
        // A lead byte followed by anything but continuation bytes.
        {"following byte not a continuation", {0xC3, 'A'}, 2, -1, 0},
        {"third byte not a continuation", {0xE2, 0x82, 'A'}, 3, -1, 0},
        {"stored name's lead byte", {0xF7, 'l', 'l', 'a'}, 4, -1, 0},
        {"zero byte within the count", {0xC3, 0x00}, 2, -1, 0},
        // Forms that are not the shortest, surrogates, codes above 0x10FFFF.
        {"overlong two bytes", {0xC1, 0x81}, 2, -1, 0},
        {"overlong zero", {0xC0, 0x80}, 2, -1, 0},
        {"overlong three bytes", {0xE0, 0x9F, 0xBF}, 3, -1, 0},
        {"overlong four bytes", {0xF0, 0x8F, 0xBF, 0xBF}, 4, -1, 0},
        {"first surrogate", {0xED, 0xA0, 0x80}, 3, -1, 0},
        {"last surrogate", {0xED, 0xBF, 0xBF}, 3, -1, 0},
        {"0x110000", {0xF4, 0x90, 0x80, 0x80}, 4, -1, 0},
        {"lead byte of 21 bits", {0xF7, 0xBF, 0xBF, 0xBF}, 4, -1, 0},
        // A sequence whose bytes so far are continuation bytes, cut.
        {"cut by the count", {0xE2, 0x82, 0xAC}, 2, 0, 0},
        {"cut by a zero byte", {0xE2, 0x82, 0x00}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t code = ~0u;
        EXPECT_EQ(decodeUTF8Step(c.bytes.data(), c.available, code), c.size) << c.what;
        if (c.size > 0) {
            EXPECT_EQ(code, c.code) << c.what;
        }
    }
}

TEST(UTF8, WellFormedTextIsWhatEncodingWrites)
{
    struct Case {
        const char* text;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {"modQuellan.adelay", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"modQu\xF7llan.adelay", false}, // a lead byte without its continuation bytes
        {"\xC3", false},                  // cut by the end
        {"\xC0\x80", false},              // overlong
        {"\xED\xA0\x80", false},          // a surrogate
        {"\xF4\x90\x80\x80", false},      // above 0x10FFFF
        {"\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWellFormedUTF8(reinterpret_cast<const unsigned char*>(c.text), int(std::strlen(c.text))),
                  c.wellFormed)
            << c.text;
    // A zero byte is well-formed UTF-8, but no text written by the system
    // holds one. Three bytes in a word of room, as above.
    const unsigned char withZero[8] = {'a', 0, 'b'};
    EXPECT_FALSE(isWellFormedUTF8(withZero, 3));
}

TEST(UTF8, ASCIIRunEndsAtTheFirstZeroOrNonASCIIByteWhereverItLies)
{
    // The stop byte at every offset of a 20-byte text, both sides of the
    // eight-byte steps, and a text of ASCII alone of every length.
    for (const unsigned char stop : {0x00, 0x80, 0xC3, 0xFF}) {
        for (int at = 0; at < 20; ++at) {
            std::vector<unsigned char> text(20, 0x7F);
            text[size_t(at)] = stop;
            EXPECT_EQ(asciiRunLength(text.data(), 20), at) << int(stop) << " at " << at;
        }
    }
    const std::vector<unsigned char> plain(20, 'a');
    for (int count = 0; count <= 20; ++count)
        EXPECT_EQ(asciiRunLength(plain.data(), count), count);
}
