#include "Core/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tul {

namespace {

// The powers of ten by which ftos scales, as doubles: 10^0 to 10^20.
constexpr double PowersOfTen[21] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20,
};

// Entry b is the number of bits of b, except that 0 also takes one bit.
struct CBitLengthTable {
    constexpr CBitLengthTable()
    {
        bits[0] = 1;
        for (int b = 1; b < 256; ++b) {
            int n = 0;
            for (int v = b; v; v >>= 1)
                ++n;
            bits[b] = static_cast<unsigned char>(n);
        }
    }
    unsigned char bits[256] = {};
};
constexpr CBitLengthTable BitLengths;

char digitChar(unsigned digit) { return static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10)); }

// The magnitude is taken in unsigned arithmetic, so that the most negative
// value keeps its digits.
template <typename Unsigned, typename Signed>
Unsigned magnitudeOf(Signed value)
{
    return value < 0 ? Unsigned(0) - Unsigned(value) : Unsigned(value);
}

// Fills a narrow string with text whose characters are produced from the
// last to the first.
class CReverseWriter {
public:
    explicit CReverseWriter(char* end) : cursor(end) {}
    void put(char c) { *--cursor = c; }
    const char* begin() const { return cursor; }

private:
    char* cursor;
};

// The two digits of 0 to 99, for decimal texts written two digits per
// division.
struct CDigitPairs {
    constexpr CDigitPairs()
    {
        for (int i = 0; i < 100; ++i) {
            chars[2 * i] = static_cast<char>('0' + i / 10);
            chars[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
    char chars[200] = {};
};
constexpr CDigitPairs DigitPairs;

// Puts the decimal digits of magnitude, the least significant first; returns
// how many. Divisions by the constant 100 are multiplications.
int putDecimal(CReverseWriter& writer, unsigned long long magnitude)
{
    int digits = 0;
    while (magnitude >= 100) {
        const unsigned pair = unsigned(magnitude % 100) * 2;
        magnitude /= 100;
        writer.put(DigitPairs.chars[pair + 1]);
        writer.put(DigitPairs.chars[pair]);
        digits += 2;
    }
    if (magnitude >= 10) {
        writer.put(DigitPairs.chars[magnitude * 2 + 1]);
        writer.put(DigitPairs.chars[magnitude * 2]);
        return digits + 2;
    }
    writer.put(static_cast<char>('0' + magnitude));
    return digits + 1;
}

CString textOf(const char* begin, const char* end)
{
    CString result;
    result.assign(begin, static_cast<int>(end - begin));
    return result;
}

} // namespace

CString itos(int value, int minDigits, int radix)
{
    // Sign, up to 32 digits in radix 2, padding up to 32 digits.
    char text[40];
    char* const end = text + sizeof(text);
    CReverseWriter writer(end);
    unsigned magnitude = magnitudeOf<unsigned>(value);
    int digits = 0;
    // Radix 10, the one every caller passes, divides by a constant instead
    // of by a variable.
    if (radix == 10) {
        digits = putDecimal(writer, magnitude);
    } else {
        do {
            writer.put(digitChar(magnitude % unsigned(radix)));
            magnitude /= unsigned(radix);
            ++digits;
        } while (magnitude);
    }
    for (; digits < minDigits; ++digits)
        writer.put('0');
    if (value < 0)
        writer.put('-');
    return textOf(writer.begin(), end);
}

CString convertIntToString(long long value)
{
    char text[24];
    char* const end = text + sizeof(text);
    CReverseWriter writer(end);
    putDecimal(writer, magnitudeOf<unsigned long long>(value));
    if (value < 0)
        writer.put('-');
    return textOf(writer.begin(), end);
}

CString convertIntToStringDec(long long value, int decimals)
{
    unsigned long long magnitude = magnitudeOf<unsigned long long>(value);
    int integerDigits = 0;
    unsigned long long rest = magnitude;
    for (int i = 0; i < decimals; ++i)
        rest /= 10;
    for (; rest; rest /= 10)
        ++integerDigits;
    if (integerDigits == 0)
        integerDigits = 1;
    const int textLength = (value < 0 ? 1 : 0) + integerDigits + 1 + decimals;

    CString result;
    result.setLength(textLength, false);
    char* const end = result.getChars() + textLength;
    CReverseWriter writer(end);
    for (int i = 0; i < decimals; ++i) {
        writer.put(digitChar(unsigned(magnitude % 10)));
        magnitude /= 10;
    }
    writer.put('.');
    do {
        writer.put(digitChar(unsigned(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        writer.put('-');
    return result;
}

CString ftos(double value, int decimals)
{
    if (decimals == 0)
        return convertIntToString(std::llround(value));
    return convertIntToStringDec(std::llround(value * PowersOfTen[decimals]), decimals);
}

CString btos(bool value) { return CString(value ? "true" : "false"); }

int getBitOccupancy(int value)
{
    const unsigned bits = unsigned(value);
    if (bits >> 24)
        return 24 + BitLengths.bits[bits >> 24];
    if (bits >> 16)
        return 16 + BitLengths.bits[bits >> 16];
    if (bits >> 8)
        return 8 + BitLengths.bits[bits >> 8];
    return BitLengths.bits[bits];
}

namespace {

// Whether the format holds exactly one conversion of a double and nothing
// else that printf would read an argument for.
bool isSingleDoubleFormat(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (!*p || !std::strchr("fFeEgGaA", *p))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

} // namespace

bool formatDouble(const CString& format, double value, CString& text, int maxLength)
{
    text = CString::EmptyString;
    const CString narrow = format.convertToASCII();
    if (!isSingleDoubleFormat(narrow.getChars()))
        return false;
    char buffer[MaxFormattedLength + 1];
    const int room = std::clamp(maxLength, 0, MaxFormattedLength) + 1;
    std::snprintf(buffer, size_t(room), narrow.getChars(), value);
    text = CString(buffer);
    return true;
}

} // namespace tul
