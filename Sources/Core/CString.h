#pragma once

#include "Core/CArray.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace tul {

// The string of the whole framework. A string is narrow (one unsigned byte per
// character, codes 0 to 255) or wide (one signed 32-bit unit per character,
// any code point). It changes form only through the operations that say so;
// nothing narrows a wide string implicitly.
//
// Storage: strings needing up to 48 bytes (47 narrow or 11 wide characters
// plus the terminator) live in the inline buffer; longer ones take a block of
// the block-pool allocator and keep it (they never return inline). The
// character at index length is always a terminating zero of the string's
// width. 8-bit C strings passed in are taken byte for byte as codes 0 to 255;
// only assignUTF8 decodes UTF-8.
//
// Not synchronised: one thread at a time may change a string.
class CString {
public:
    static constexpr int InlineBytes = 48;

    // The process-wide empty narrow string, ready before any dynamic
    // initialisation of the process; operations with an empty result copy it.
    static const CString EmptyString;

    // The common cases of construction, assignment and append (characters
    // that fit the storage as it is) are inline below; everything else is in
    // the source.
    CString() : data(inlineBuffer), capacity(0), length(0), wide(0) { inlineBuffer[0] = 0; }
    CString(const char* chars) : CString()
    {
        if (!chars)
            return;
        const size_t n = std::strlen(chars);
        if (n < InlineBytes) {
            std::memcpy(inlineBuffer, chars, n + 1);
            length = static_cast<int>(n);
            return;
        }
        assignSlow(chars, static_cast<int>(n));
    }
    CString(const CString& other) : CString()
    {
        if (!copyInline(other))
            copyFrom(other);
    }
    // Takes the source's pool block when the characters need one; the
    // source is left empty (narrow, inline).
    CString(CString&& other) noexcept : CString()
    {
        if (!copyInline(other))
            takeBlock(other);
    }
    ~CString()
    {
        if (!isInline())
            freemem(data);
    }

    CString& operator=(const CString& other)
    {
        if (this != &other && !copyInPlace(other))
            copyFrom(other);
        return *this;
    }
    // Takes the source's pool block only where a copy would have had to
    // replace this string's storage; otherwise copies.
    CString& operator=(CString&& other) noexcept
    {
        if (this != &other && !copyInPlace(other)) {
            if (other.isInline())
                copyFrom(other);
            else
                takeBlock(other);
        }
        return *this;
    }
    CString& operator=(const char* chars)
    {
        assign(chars, chars ? static_cast<int>(std::strlen(chars)) : 0);
        return *this;
    }

    // Becomes narrow and holds exactly n bytes of chars (zeros included).
    void assign(const char* chars, int n)
    {
        if (!isWide() && fitsWithoutMove(n + 1)) {
            if (n > 0)
                std::memmove(data, chars, size_t(n));
            data[n] = 0;
            length = n;
            return;
        }
        assignSlow(chars, n);
    }
    // Becomes wide and holds exactly n units of chars (zeros included).
    void assign(const wchar_t* chars, int n);
    // Decodes zero-terminated UTF-8; malformed input is skipped, never refused.
    void assignUTF8(const unsigned char* text);
    // Decodes at most n bytes of UTF-8.
    void assignUTF8(const unsigned char* text, int n);

    // Sets the length to n with storage for it and a terminator at index n.
    // With keep the first min(old, n) characters survive; without it they
    // survive only when the storage did not move. Characters past the old
    // length are undefined until written.
    void setLength(int n, bool keep);
    // Widens a narrow string in place. Only for a narrow string.
    void forceUnicodeNoCheck();
    // Keeps the low 8 bits of every unit, in place. Only for a wide string.
    void forceASCIINoCheck();
    // A narrow copy: wide characters keep their low 8 bits.
    CString convertToASCII() const;

    // The result is wide when either operand is wide.
    void append(const CString& other)
    {
        if (!(wide | other.wide) && appendInPlace(other.data, other.length))
            return;
        appendSlow(other);
    }
    void append(const char* chars)
    {
        if (!chars)
            return;
        const int n = static_cast<int>(std::strlen(chars));
        if (!isWide() && appendInPlace(reinterpret_cast<const unsigned char*>(chars), n))
            return;
        appendBytes(chars, n);
    }
    CString operator+(const CString& other) const;
    CString operator+(const char* chars) const;
    // The char is taken as an unsigned code 0 to 255.
    CString operator+(char c) const;
    // Appends one character of any code, widening the string for a code
    // outside 0 to 255.
    void appendChar(int code);

    // Negative, zero or positive by character code up to the first zero;
    // narrow and wide strings with the same characters compare equal.
    int compare(const CString& other) const
    {
        if (wide | other.wide)
            return compareWide(other);
        return compareNarrow(data, other.data, size_t(length < other.length ? length : other.length) + 1);
    }
    bool operator==(const CString& other) const { return compare(other) == 0; }
    bool operator<(const CString& other) const { return compare(other) < 0; }
    // The order of compare against CString(chars), without building it: the
    // bytes of chars are codes 0 to 255.
    int compare(const char* chars) const;
    // Whether the string is exactly word, character code by character code
    // (same length, either form). Usable before dynamic initialisation.
    bool isWord(const char* word) const;
    // Whether the string begins with the codes of prefix.
    bool startsWith(const char* prefix) const;

    // The index of the first c at or after from, or -1; the whole length is
    // searched, zero characters included.
    int findChar(int c, int from = 0) const;
    // The index of the last c at or before from (by default the end), or -1.
    int findLastChar(int c, int from = INT_MAX) const;
    // The value of a hexadecimal digit 0-9, A-F or a-f; -1 for any other
    // code.
    static int getHexDigitValue(int c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Wildcard match ("*" any run, "?" one character) of this string from
    // position s against pattern from position p.
    bool doPatternMatch(const CString& pattern, int s, int p) const;

    // count characters from start (-1: to the end), clamped at the end; keeps
    // the form. A start at or past the end, or a count of 0 or less, gives
    // the empty narrow string.
    CString substr(int start, int count) const;
    // Empties parts, then appends the pieces between separator characters. A
    // trailing separator gives no empty last piece.
    void split(CStructArray<CString, 32>& parts, int separator, bool skipEmpty) const;
    // A copy without leading and trailing tab, line feed, carriage return and
    // space.
    CString trim() const;
    // Replaces every occurrence of what by with, in place; inserted text is
    // never searched again.
    void replace(const char* what, const char* with);
    // A copy with %1 to %9 replaced by the strings args points to, "%%" by
    // "%"; any other "%" sequence is dropped.
    CString substArgs(const CArray<const CString*, 32>& args) const;

    // An optional "-", then decimal digits, "0x"/"0X"/"#"/"$" and hexadecimal
    // digits, or "0" and octal digits; the whole string must match. On
    // failure returns defaultValue; ok (may be null) tells which.
    // The value wraps in 32 bits.
    int getInt(int defaultValue = 0, bool* ok = nullptr) const;
    // As getInt, but a value outside the int range fails.
    int getIntInRange(int defaultValue = 0, bool* ok = nullptr) const;
    // An optional leading "-", digits, and one "." or "," followed by digits;
    // no exponent, no blanks. The empty string is 0.
    double getDouble(double defaultValue = 0.0, bool* ok = nullptr) const;

    int getLength() const { return length; }
    bool isEmpty() const { return length == 0; }
    bool isWide() const { return wide != 0; }
    // The characters of a narrow string, as bytes or as C characters.
    const unsigned char* getBytes() const { return data; }
    unsigned char* getBytes() { return data; }
    const char* getChars() const { return reinterpret_cast<const char*>(data); }
    char* getChars() { return reinterpret_cast<char*>(data); }
    // The units of a wide string.
    const wchar_t* getWideChars() const { return reinterpret_cast<const wchar_t*>(data); }
    wchar_t* getWideChars() { return reinterpret_cast<wchar_t*>(data); }
    // The code of the character at i, in either form (i up to length).
    int getCharAt(int i) const { return wide ? getWideChars()[i] : data[i]; }

    // Storage facts: the pool block's size in bytes (meaningful only while
    // not inline) and whether the characters are in the inline buffer.
    int getCapacity() const { return capacity; }
    bool isInline() const { return data == inlineBuffer; }

private:
    struct EmptyTag {};
    constexpr explicit CString(EmptyTag) : inlineBuffer{}, data(inlineBuffer), capacity(0), length(0), wide(0) {}

    static int storageFor(int n, bool wideForm) { return wideForm ? 4 * n + 4 : n + 1; }
    // Whether the current storage serves need bytes as it is: setLength
    // neither grows nor shrinks it.
    bool fitsWithoutMove(int need) const
    {
        return isInline() ? need <= InlineBytes : need <= capacity && capacity < 2 * need;
    }
    // Copies a string whose storage fits the inline buffer into this fresh
    // string; false when it does not fit.
    bool copyInline(const CString& other)
    {
        const int need = storageFor(other.length, other.isWide());
        if (need > InlineBytes)
            return false;
        std::memcpy(inlineBuffer, other.data, size_t(need));
        length = other.length;
        wide = other.wide;
        return true;
    }
    // Copies other into the storage as it is, terminator included, when that
    // storage serves it without a move (inline storage changes form in
    // place); false otherwise.
    bool copyInPlace(const CString& other)
    {
        const int need = storageFor(other.length, other.isWide());
        if (!((other.wide == wide || isInline()) && fitsWithoutMove(need)))
            return false;
        std::memcpy(data, other.data, size_t(need));
        length = other.length;
        wide = other.wide;
        return true;
    }
    // Appends n narrow characters to this narrow string when its storage
    // serves the new length as it is; false otherwise. The storage does not
    // move, so the characters may come from this very string.
    bool appendInPlace(const unsigned char* chars, int n)
    {
        const int newLength = length + n;
        if (!fitsWithoutMove(newLength + 1))
            return false;
        std::memcpy(data + length, chars, size_t(n));
        data[newLength] = 0;
        length = newLength;
        return true;
    }
    // Byte-wise order of two narrow texts over n bytes, n including the
    // shorter one's terminator, stopping at the first zero as the
    // character-by-character rule does. Short texts go eight bytes at a
    // time (the last word overlapping the one before): the first byte that
    // differs or is zero in a decides. Longer ones go to memcmp.
    static int compareNarrow(const unsigned char* a, const unsigned char* b, size_t n)
    {
        if (n > 32)
            return compareNarrowLong(a, b, n);
        if (n < 8) {
            for (size_t i = 0;; ++i)
                if (a[i] != b[i] || a[i] == 0)
                    return (a[i] > b[i]) - (a[i] < b[i]);
        }
        constexpr uint64_t Ones = 0x0101010101010101u;
        constexpr uint64_t Highs = 0x8080808080808080u;
        for (size_t i = 0;; i += 8) {
            if (i + 8 > n)
                i = n - 8;
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            // The lowest zero byte of x is marked exactly (marks above it
            // may be false, but only the lowest set bit counts). The word
            // that holds the shorter terminator always has a mark.
            const uint64_t stops = (x ^ y) | ((x - Ones) & ~x & Highs);
            if (stops) {
                const unsigned shift = unsigned(__builtin_ctzll(stops)) & ~7u;
                const unsigned ca = unsigned(x >> shift) & 0xFF;
                const unsigned cb = unsigned(y >> shift) & 0xFF;
                return (ca > cb) - (ca < cb);
            }
        }
    }
    static int compareNarrowLong(const unsigned char* a, const unsigned char* b, size_t n);
    int compareWide(const CString& other) const;
    void assignSlow(const char* chars, int n);
    void appendSlow(const CString& other);
    void takeBlock(CString& other);
    void appendBytes(const char* chars, int n);
    void copyFrom(const CString& other);
    void setForm(bool wideForm);
    void replaceBlock(int size, bool keep);
    // Whether p points into this string's characters or terminator.
    bool overlaps(const void* p) const
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start = reinterpret_cast<uintptr_t>(data);
        return address >= start && address < start + uintptr_t(storageFor(length, isWide()));
    }
    // Appends n characters of either form in this string's form.
    void appendChars(const void* chars, int n, bool charsWide);
    // The index of the first zero character, or the length.
    int textEnd() const;
    // getInt, failing for a value outside the int range when inRange.
    int readInt(int defaultValue, bool* ok, bool inRange) const;
    int findText(const unsigned char* what, int whatLength, int from) const;
    void decodeUTF8(const unsigned char* text, int limit);

    alignas(8) unsigned char inlineBuffer[InlineBytes];
    unsigned char* data;
    int32_t capacity;
    int32_t length;
    uint8_t wide;
};

static_assert(sizeof(wchar_t) == 4, "wide characters are 32-bit units");

} // namespace tul
