#include "Core/UTF8.h"

#include <gtest/gtest.h>

#include <vector>

using tul::decodeUTF8Step;
using tul::encodeUTF8;

TEST(UTF8, DecodingStepGivesBackEveryEncodedCodePoint)
{
    for (uint32_t code = 0; code <= 0x10FFFF; ++code) {
        unsigned char bytes[4];
        const int size = encodeUTF8(code, bytes);
        if (size == 0)
            continue; // a surrogate
        uint32_t decoded = ~0u;
        ASSERT_EQ(decodeUTF8Step(bytes, size, decoded), size) << code;
        ASSERT_EQ(decoded, code);
    }
}

TEST(UTF8, DecodingStepReportsStrayBytesAndCutSequences)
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
        {"continuation byte", {0x80, 'A'}, 2, -1, 0},
        {"0xF8", {0xF8, 0x80, 0x80, 0x80, 0x80}, 5, -1, 0},
        {"0xFF", {0xFF}, 1, -1, 0},
        {"cut by the count", {0xE2, 0x82, 0xAC}, 2, 0, 0},
        {"cut by a zero byte", {0xE2, 0x82, 0x00}, -1, 0, 0},
        // Counted text takes a zero byte as a following byte's 6 bits.
        {"zero byte within the count", {0xC3, 0x00}, 2, 2, 0xC0},
        // Following bytes are not checked: 'A' gives its low 6 bits (0x01).
        {"following byte not a continuation", {0xC3, 'A'}, 2, 2, 0xC1},
        {"overlong form", {0xC0, 0x80}, 2, 2, 0},
        {"zero byte", {0x00}, -1, 1, 0},
    };
    for (const Case& c : cases) {
        uint32_t code = ~0u;
        EXPECT_EQ(decodeUTF8Step(c.bytes.data(), c.available, code), c.size) << c.what;
        if (c.size > 0) {
            EXPECT_EQ(code, c.code) << c.what;
        }
    }
}
