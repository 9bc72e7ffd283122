/*
 * Checks the functions that turn numbers into text and the bit counter beside them, mostly against
 * tables of inputs and exact expected texts. Results go through textOf, which also insists that
 * they are narrow, before they are compared as std::string. One test goes the other way and feeds
 * generated texts to CString's own parsers. The tests share no state, so they can run in any
 * order.
 */
#include "Core/NumberFormat.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

using tul::CString;

namespace {

// Number texts are narrow.
std::string textOf(const CString& s)
{
    // toStdString keeps only the low 8 bits of a wide character, so without this check a wide
    // result could still compare equal.
    EXPECT_FALSE(s.isWide());
    return tul::test::toStdString(s);
}

} // namespace

// Padding zeros go between the sign and the digits: -255 with 4 digits in radix 16 is "-00FF",
// five characters. A number longer than the minimum is not cut, as 123 with 2 shows.
TEST(NumberFormat, ItosWritesDigitsInTheRadixWithPadding)
{
    struct Case {
        int value;
        int minDigits;
        int radix;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 10, "0"},
        {-7, 3, 10, "-007"}, // the sign does not count as a digit
        {255, 0, 16, "FF"},
        {0, 3, 10, "000"},
        {42, 0, 10, "42"},
        {-42, 0, 10, "-42"},
        {123, 2, 10, "123"},
        {5, 0, 2, "101"},
        {35, 0, 36, "Z"},
        {36, 0, 36, "10"},
        {-255, 4, 16, "-00FF"},
        {INT_MAX, 0, 10, "2147483647"},
        {INT_MIN, 0, 10, "-2147483648"},
        {-1, 0, 2, "-1"},
        {1, 32, 2, "00000000000000000000000000000001"},
        {INT_MIN, 32, 2, "-10000000000000000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(tul::itos(c.value, c.minDigits, c.radix)), c.text) << c.value << " " << c.radix;
    // Leaving out the last two arguments must mean radix 10 without padding.
    EXPECT_EQ(textOf(tul::itos(-3)), "-3");
}

TEST(NumberFormat, ConvertIntToStringWritesDecimalDigits)
{
    struct Case {
        long long value;
        const char* text;
    };
    // LLONG_MIN has no positive counterpart in long long, so a conversion that simply negated its
    // input would overflow on the last row.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1234567890123LL, "1234567890123"},
        {-9223372036854775807LL, "-9223372036854775807"},
        {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(tul::convertIntToString(c.value)), c.text) << c.value;
}

// The integer counts units of the last decimal: 5 with 2 decimals is "0.05". With 20 decimals the
// fraction is longer than the 19 digits a long long can have, so zeros must be filled in.
TEST(NumberFormat, ConvertIntToStringDecKeepsEveryFractionDigit)
{
    struct Case {
        long long value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {12345, 2, "123.45"}, {5, 2, "0.05"},   {0, 2, "0.00"},         {100, 2, "1.00"},
        {-5, 1, "-0.5"},      {-12345, 3, "-12.345"}, {1, 20, "0.00000000000000000001"},
        {999, 3, "0.999"},    {1000, 3, "1.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(tul::convertIntToStringDec(c.value, c.decimals)), c.text) << c.value << " " << c.decimals;
}

TEST(NumberFormat, FtosRoundsHalvesAwayFromZeroAfterScaling)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Rounding may carry into the whole part: 999.9996 with 3 decimals scales to 999999.6, rounds
    // to 1000000 and reads "1000.000".
    const Case cases[] = {
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {-0.4, 0, "0"},
        {0.125, 2, "0.13"},  // 12.5 exactly, away from zero
        {-0.004, 2, "0.00"}, // rounds to the integer 0: no sign
        {-0.005, 2, "-0.01"},
        {1.0, 4, "1.0000"},
        {1.005, 2, "1.00"}, // 1.005 * 100 is 100.49999999999999 in doubles
        {3.14159, 2, "3.14"},
        {-3.14159, 2, "-3.14"},
        {999.9996, 3, "1000.000"},
        {0.0, 3, "0.000"},
        {-0.0, 0, "0"},
        {1234567.891, 1, "1234567.9"},
        {1e-20, 20, "0.00000000000000000001"},
        {0.1, 10, "0.1000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(tul::ftos(c.value, c.decimals)), c.text) << c.value << " " << c.decimals;
}

TEST(NumberFormat, BtosAndGetBitOccupancy)
{
    EXPECT_EQ(textOf(tul::btos(true)), "true");
    EXPECT_EQ(textOf(tul::btos(false)), "false");

    struct Case {
        int value;
        int bits;
    };
    const Case cases[] = {
        {0, 1},     {1, 1},         {2, 2},          {3, 2},          {255, 8},   {256, 9},
        {65535, 16}, {65536, 17},   {0xFFFFFF, 24},  {0x1000000, 25}, {2147483647, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tul::getBitOccupancy(c.value), c.bits) << c.value;
    // Against a shift loop for every power of two and its neighbours.
    for (int shift = 0; shift < 31; ++shift) {
        const int power = 1 << shift;
        EXPECT_EQ(tul::getBitOccupancy(power), shift + 1);
        // Power 1 has to be left out, since 0 occupies 1 bit while shift is 0 there. For power 2
        // the lower neighbour is 1, which the table covers.
        if (power > 2) {
            EXPECT_EQ(tul::getBitOccupancy(power - 1), shift);
        }
    }
}

TEST(NumberFormat, TextsReadBackThroughTheStringParsers)
{
    // The fixed seed repeats the same values in each run, so a failure can be reproduced.
    std::mt19937 random(4242);
    for (int round = 0; round < 5000; ++round) {
        const int value = static_cast<int>(random());
        bool ok = false;
        EXPECT_EQ(tul::itos(value).getInt(0, &ok), value);
        EXPECT_TRUE(ok);
        // Negative values are left out because the prefix would land before the sign, as in
        // "0x-FF".
        if (value >= 0) {
            EXPECT_EQ((CString("0x") + tul::itos(value, 0, 16)).getInt(0, &ok), value);
            EXPECT_TRUE(ok);
        }
        // Two decimals of a value in cents read back as the same cents.
        const int cents = static_cast<int>(random() % 2000001) - 1000000;
        // The fallback 1e9 lies far outside the tested -10000.00 to 10000.00, so a failed parse
        // cannot pass for a result.
        const double parsed = tul::ftos(cents / 100.0, 2).getDouble(1e9, &ok);
        EXPECT_TRUE(ok);
        // Most cents have no exact double as a fraction, so the product is rounded, not truncated,
        // before comparing.
        EXPECT_EQ(std::llround(parsed * 100.0), cents);
    }
}

// A description's format takes one double and nothing else; what printf
// would read beyond it, or write beyond 127 characters, is refused or cut.
TEST(NumberFormat, FormatDoubleTakesExactlyOneFloatingConversion)
{
    struct Case {
        const char* format;
        double value;
        bool ok;
        const char* text;
    };
    // The star would make printf read an int for the width as well, and %lf is refused although
    // printf treats it as %f.
    const Case cases[] = {
        {"%.0f", 20.0, true, "20"},
        {"%1.0f Hz", 0.4, true, "0 Hz"},
        {"%+08.2f", -3.14159, true, "-0003.14"},
        {"%-6.1e|", 12345.0, true, "1.2e+04|"},
        {"%g%%", 50.0, true, "50%"},
        {"100%% %G", 0.5, true, "100% 0.5"},
        {"", 1.0, false, ""},
        {"plain", 1.0, false, ""},
        {"%%", 1.0, false, ""},
        {"%f %f", 1.0, false, ""},
        {"%s", 1.0, false, ""},
        {"%d", 1.0, false, ""},
        {"%*.1f", 1.0, false, ""},
        {"%lf", 1.0, false, ""},
        {"%.2", 1.0, false, ""},
        {"%", 1.0, false, ""},
    };
    for (const Case& c : cases) {
        // The old content shows that a refusal empties the text instead of leaving it untouched.
        CString text("stale");
        EXPECT_EQ(tul::formatDouble(CString(c.format), c.value, text), c.ok) << c.format;
        EXPECT_EQ(textOf(text), c.text) << c.format;
    }
    CString text;
    // A width of 300 exceeds the limit, yet the call succeeds with a text cut to exactly
    // MaxFormattedLength.
    ASSERT_TRUE(tul::formatDouble(CString("%0300.1f"), 1.0, text));
    EXPECT_EQ(text.getLength(), tul::MaxFormattedLength);
}
