/*
 * Builds, compares, searches and parses text held as one byte or four bytes per character, in an
 * inline buffer or in a block from the allocator. Assignments and appends generally settle the
 * form first, then call setLength, which finds the room and writes the terminator, and then fill
 * in the characters; sizing first would measure the storage for the wrong form. Text taken from
 * the string's own storage is copied beforehand, because setLength may move or free that storage.
 * length counts characters, so a zero may stand inside the text: the number parsers, substArgs and
 * the separator search of split stop there, while substr and findChar go on.
 */
#include "Core/CString.h"

#include "Core/CMemoryBlockPoolAllocator.h"
#include "Core/UTF8.h"

#include <cstring>
#include <cwchar>
#include <utility>

namespace tul {

// Constant-initialised, so that it is ready before any static initialiser of
// any translation unit copies it.
constinit const CString CString::EmptyString{CString::EmptyTag{}};

namespace {

// Room added past the need when a pool block grows: 8 characters of either
// form.
constexpr int NarrowGrowth = 8;
constexpr int WideGrowth = 8 * 4;
// assignUTF8 raises the length in steps of this many characters.
constexpr int UTF8Step = 32;

bool isWhite(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Copies n characters of one form into storage of another form; narrow
// targets keep the low 8 bits.
void copyChars(void* to, bool toWide, const void* from, bool fromWide, int n)
{
    // Returning here also lets replace pass a null replacement text together with a length of 0.
    if (n <= 0)
        return;
    if (toWide == fromWide) {
        std::memmove(to, from, size_t(n) * (toWide ? 4 : 1));
        return;
    }
    if (toWide) {
        // Read as unsigned, so that byte 0xE4 widens to 228 and not to a negative unit where char
        // is signed.
        const unsigned char* bytes = static_cast<const unsigned char*>(from);
        wchar_t* units = static_cast<wchar_t*>(to);
        for (int i = 0; i < n; ++i)
            units[i] = bytes[i];
    } else {
        const wchar_t* units = static_cast<const wchar_t*>(from);
        unsigned char* bytes = static_cast<unsigned char*>(to);
        for (int i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(units[i]);
    }
}

// Character-by-character comparison of two zero-terminated texts; -1, 0 or 1.
template <typename A, typename B>
int compareTexts(const A* a, const B* b)
{
    for (;; ++a, ++b) {
        const int ca = static_cast<int>(*a);
        const int cb = static_cast<int>(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both texts end here together; whatever follows a zero inside a longer string takes no
        // part in the order.
        if (ca == 0)
            return 0;
    }
}

} // namespace

void CString::copyFrom(const CString& other)
{
    if (copyInPlace(other))
        return;
    // The form comes before the length, since setLength computes the bytes needed from the current
    // form and puts the terminator where that form expects it.
    setForm(other.isWide());
    setLength(other.length, false);
    copyChars(data, isWide(), other.data, other.isWide(), other.length);
}

// A change of form empties the string first, so that only the terminator is
// converted.
void CString::setForm(bool wideForm)
{
    if (isWide() == wideForm)
        return;
    setLength(0, false);
    if (wideForm)
        forceUnicodeNoCheck();
    else
        forceASCIINoCheck();
}

// The source's block, its characters and form; the source becomes the empty
// inline string.
void CString::takeBlock(CString& other)
{
    // The source must be a different string that holds a block: the address of an inline buffer
    // would leave data pointing into the other object. The own block is freed first because data
    // is its last reference.
    if (!isInline())
        freemem(data);
    data = other.data;
    capacity = other.capacity;
    length = other.length;
    wide = other.wide;
    // Ownership has moved, so the source must let go of the block; otherwise both strings would
    // free it.
    other.data = other.inlineBuffer;
    other.inlineBuffer[0] = 0;
    other.capacity = 0;
    other.length = 0;
    other.wide = 0;
}

void CString::assignSlow(const char* chars, int n)
{
    // When chars points into this string, setForm and setLength could overwrite or free it before
    // it is read. The text is then taken from the same byte offset in a copy, which the second
    // call finds outside this string's storage.
    if (n > 0 && overlaps(chars)) {
        const CString copy(*this);
        assign(copy.getChars() + (reinterpret_cast<const unsigned char*>(chars) - data), n);
        return;
    }
    setForm(false);
    setLength(n, false);
    copyChars(data, false, chars, false, n);
}

void CString::assign(const wchar_t* chars, int n)
{
    // The offset is counted in bytes from data, not in characters, so the same position is found
    // in the copy whatever the pointer's type.
    if (n > 0 && overlaps(chars)) {
        const CString copy(*this);
        assign(reinterpret_cast<const wchar_t*>(copy.data + (reinterpret_cast<const unsigned char*>(chars) - data)), n);
        return;
    }
    setForm(true);
    setLength(n, false);
    copyChars(data, true, chars, true, n);
}

// Sets the length to n characters and writes the terminator behind them. With keep false the old
// characters may be lost, so the caller has to write all n. New room is filled with nothing in
// either case.
void CString::setLength(int n, bool keep)
{
    const bool wideForm = isWide();
    const int need = storageFor(n, wideForm);
    const int growth = wideForm ? WideGrowth : NarrowGrowth;
    if (fitsWithoutMove(need)) {
        // Nothing moves.
    } else if (isInline()) {
        // Leaving the inline buffer takes a little more than needed, so that the next few appends
        // can stay in place: a narrow need of 40 bytes gives a block and a capacity of 48.
        unsigned char* block = static_cast<unsigned char*>(allocmem(size_t(need + growth)));
        if (keep)
            std::memcpy(block, inlineBuffer, size_t(storageFor(length, wideForm)));
        data = block;
        capacity = need + growth;
    } else if (need > capacity) {
        replaceBlock(need + growth, keep);
    } else {
        // The need is within the capacity here, so the block is being cut down to the exact size,
        // without room for growth.
        replaceBlock(need, keep);
    }
    length = n;
    if (wideForm)
        getWideChars()[n] = 0;
    else
        data[n] = 0;
}

void CString::replaceBlock(int size, bool keep)
{
    // A block of the same size class has the room already: taking another
    // would cost a copy and change nothing else.
    const uint8_t poolIndex = CMemoryBlockPoolAllocator::blockPoolIndex(data);
    if (poolIndex != CMemoryBlockPoolAllocator::LargeBlockMark &&
        poolIndex == CMemoryBlockPoolAllocator::poolIndexFor(size_t(size))) {
        // capacity records the size asked for, which can be below what the block really holds. It
        // may go down as well as up here, and the characters stay where they are even with keep
        // false.
        capacity = size;
        return;
    }
    if (keep) {
        data = static_cast<unsigned char*>(reallocmem(data, size_t(size)));
    } else {
        // Nothing needs to survive, so the old block goes back before the new one is taken, which
        // saves the copy and avoids holding both at once.
        freemem(data);
        data = static_cast<unsigned char*>(allocmem(size_t(size)));
    }
    capacity = size;
}

// Widens the text in place where the room allows. The string must be narrow: bytes of a wide text
// would be taken for characters.
void CString::forceUnicodeNoCheck()
{
    const int need = storageFor(length, true);
    if (isInline()) {
        if (need > InlineBytes) {
            unsigned char* block = static_cast<unsigned char*>(allocmem(size_t(need)));
            // One more than length, so that the terminator is widened along with the text.
            copyChars(block, true, inlineBuffer, false, length + 1);
            data = block;
            capacity = need;
            wide = 1;
            return;
        }
    } else if (need > capacity) {
        replaceBlock(need, true);
    }
    // From the terminator down to the first byte, so that no byte is
    // overwritten before it has been widened.
    wchar_t* units = getWideChars();
    // For "ab", unit 2 goes to bytes 8 to 11, unit 1 to bytes 4 to 7 and unit 0 to bytes 0 to 3.
    // Going upwards, unit 0 would wipe out the 'b' in byte 1.
    for (int i = length; i >= 0; --i)
        units[i] = data[i];
    wide = 1;
}

// Narrows in place, keeping the low 8 bits of each unit and the same storage. Going upwards is
// right here: byte i is written after unit i, which starts at byte 4 * i, has been read, and later
// units lie further on.
void CString::forceASCIINoCheck()
{
    const wchar_t* units = getWideChars();
    for (int i = 0; i <= length; ++i)
        data[i] = static_cast<unsigned char>(units[i]);
    wide = 0;
}

CString CString::convertToASCII() const
{
    CString result;
    result.setLength(length, false);
    copyChars(result.data, false, data, isWide(), length);
    return result;
}

// Appends n characters of either form, converting them to this string's form. chars must not lie
// in this string's storage, as setLength may free it before the copy, and wide characters above
// 255 need a string that is already wide, or they lose their high bits. The callers see to both.
void CString::appendChars(const void* chars, int n, bool charsWide)
{
    if (n <= 0)
        return;
    const int oldLength = length;
    setLength(oldLength + n, true);
    copyChars(data + oldLength * (isWide() ? 4 : 1), isWide(), chars, charsWide, n);
}

void CString::appendSlow(const CString& other)
{
    if (other.isWide() && !isWide())
        forceUnicodeNoCheck();
    // Appending a string to itself needs a copy, because the data pointer handed to appendChars
    // would go stale once setLength moves the block.
    if (&other == this) {
        const CString copy(other);
        appendChars(copy.data, copy.length, copy.isWide());
        return;
    }
    appendChars(other.data, other.length, other.isWide());
}

void CString::appendBytes(const char* chars, int n)
{
    if (n <= 0)
        return;
    if (overlaps(chars)) {
        CString copy;
        copy.assign(chars, n);
        appendChars(copy.data, n, false);
        return;
    }
    appendChars(chars, n, false);
}

CString CString::operator+(const CString& other) const
{
    CString result(*this);
    result.append(other);
    return result;
}

CString CString::operator+(const char* chars) const
{
    CString result(*this);
    result.append(chars);
    return result;
}

// A code outside 0 to 255 widens the string first; a string that is wide already stays so for any
// code.
void CString::appendChar(int code)
{
    if (!isWide() && (code < 0 || code > 255))
        forceUnicodeNoCheck();
    const int oldLength = length;
    setLength(oldLength + 1, true);
    if (isWide())
        getWideChars()[oldLength] = static_cast<wchar_t>(code);
    else
        data[oldLength] = static_cast<unsigned char>(code);
}

CString CString::operator+(char c) const
{
    // Goes through unsigned char so that a character above 127 stays one byte. Handed to
    // appendChar as a signed char, 0xE4 would arrive as -28 and widen the whole string.
    const unsigned char code = static_cast<unsigned char>(c);
    CString result(*this);
    result.appendChars(&code, 1, false);
    return result;
}

// Compares n bytes at once and falls back to the character loop only when a zero might come first.
// Equal bytes count as equal texts, so n has to reach the terminator of the shorter one. For "a",
// 0, "b" against "a", 0, "c", memcmp sees a difference, but the zero at index 1 sends the pair to
// compareTexts, which gives 0. The last byte is left out of the search, since no difference can
// follow it.
int CString::compareNarrowLong(const unsigned char* a, const unsigned char* b, size_t n)
{
    const int order = std::memcmp(a, b, n);
    if (order == 0)
        return 0;
    // memcmp's order is the rule's unless a zero comes before the first
    // difference.
    if (!std::memchr(a, 0, n - 1))
        return (order > 0) - (order < 0);
    return compareTexts(a, b);
}

// At least one side must be wide: the last return reads the other string as wide without asking.
int CString::compareWide(const CString& other) const
{
    // wcscmp compares as 32-bit units.
    if (isWide()) {
        if (other.isWide()) {
            const int order = std::wcscmp(getWideChars(), other.getWideChars());
            return (order > 0) - (order < 0);
        }
        return compareTexts(getWideChars(), other.getBytes());
    }
    return compareTexts(getBytes(), other.getWideChars());
}

int CString::compare(const char* chars) const
{
    // A null text compares like an empty one.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(chars ? chars : "");
    if (isWide())
        return compareTexts(getWideChars(), bytes);
    const int order = std::strcmp(getChars(), reinterpret_cast<const char*>(bytes));
    return (order > 0) - (order < 0);
}

// True when the whole string equals word. The check against length after the loop rejects a longer
// string that merely starts with it.
bool CString::isWord(const char* word) const
{
    int i = 0;
    for (; word[i]; ++i)
        if (i >= length || getCharAt(i) != static_cast<unsigned char>(word[i]))
            return false;
    return i == length;
}

bool CString::startsWith(const char* prefix) const
{
    for (int i = 0; prefix[i]; ++i)
        if (i >= length || getCharAt(i) != static_cast<unsigned char>(prefix[i]))
            return false;
    return true;
}

// Matches the text from s against the pattern from p, where '?' stands for one character and '*'
// for any run, even an empty one. Both must be used up for a match. For "abcbd" and "a*bd", the
// 'a' is consumed, the 'b' at index 1 is tried and fails on 'c', then the 'b' at index 3 leads to
// the end of both.
bool CString::doPatternMatch(const CString& pattern, int s, int p) const
{
    const int patternEnd = pattern.length;
    if (p >= patternEnd)
        return s >= length;
    while (pattern.getCharAt(p) != '*') {
        if (s >= length)
            return false;
        const int c = pattern.getCharAt(p);
        if (c != '?' && c != getCharAt(s))
            return false;
        ++s;
        ++p;
        if (p >= patternEnd)
            return s >= length;
    }
    while (p < patternEnd && pattern.getCharAt(p) == '*')
        ++p;
    // A star at the end takes whatever text is left.
    if (p >= patternEnd)
        return true;
    const int c = pattern.getCharAt(p);
    if (s >= length)
        return false;
    // The star's run ends before k. Only positions where the next pattern character fits are worth
    // a recursive try.
    for (int k = s; k < length; ++k)
        if ((c == '?' || c == getCharAt(k)) && doPatternMatch(pattern, k, p))
            return true;
    return false;
}

CString CString::substr(int start, int count) const
{
    if (start >= length)
        return EmptyString;
    // A count of -1 means up to the end. Comparing with length - start avoids adding start and
    // count, which could overflow; for length 5, start 3 and count 10 the result has 2 characters.
    if (count == -1 || count > length - start)
        count = length - start;
    if (count <= 0)
        return EmptyString;
    CString result;
    // The part keeps the form of the whole, even if its characters would fit in bytes, so that the
    // copy below is a plain memcpy.
    if (isWide())
        result.forceUnicodeNoCheck();
    result.setLength(count, false);
    const int unit = isWide() ? 4 : 1;
    std::memcpy(result.data, data + start * unit, size_t(count) * unit);
    return result;
}

int CString::findChar(int c, int from) const
{
    for (int i = from < 0 ? 0 : from; i < length; ++i)
        if (getCharAt(i) == c)
            return i;
    return -1;
}

int CString::findLastChar(int c, int from) const
{
    // A start beyond the text is pulled back to the last character; a negative one finds nothing.
    for (int i = from < length ? from : length - 1; i >= 0; --i)
        if (getCharAt(i) == c)
            return i;
    return -1;
}

// "a,,b" gives "a", an empty part and "b", or just "a" and "b" with skipEmpty. A separator at the
// very end adds no empty part after it, and an empty string gives no parts.
void CString::split(CStructArray<CString, 32>& parts, int separator, bool skipEmpty) const
{
    parts.clear();
    if (length == 0)
        return;
    // The search for separators stops at the first zero character.
    const int searchEnd = textEnd();
    int p = 0;
    for (;;) {
        int q = findChar(separator, p);
        if (q >= searchEnd)
            q = -1;
        if (q < 0) {
            // The last part runs to length, so it includes a zero character and what follows it.
            parts.add(substr(p, -1));
            return;
        }
        if (q > p)
            parts.add(substr(p, q - p));
        else if (!skipEmpty)
            parts.add(EmptyString);
        p = q + 1;
        if (p >= length)
            return;
    }
}

CString CString::trim() const
{
    int first = 0;
    while (first < length && isWhite(getCharAt(first)))
        ++first;
    if (first == length)
        return EmptyString;
    int last = length - 1;
    // Needs no lower bound, because the character at first is known not to be white.
    while (isWhite(getCharAt(last)))
        --last;
    return substr(first, last - first + 1);
}

// The narrow search relies on the terminator of what and ends at the first zero of the text; the
// wide one uses whatLength and runs up to length.
int CString::findText(const unsigned char* what, int whatLength, int from) const
{
    if (!isWide()) {
        const char* found = std::strstr(getChars() + from, reinterpret_cast<const char*>(what));
        return found ? static_cast<int>(found - getChars()) : -1;
    }
    const wchar_t* units = getWideChars();
    for (int i = from; i <= length - whatLength; ++i) {
        int k = 0;
        while (k < whatLength && units[i + k] == what[k])
            ++k;
        if (k == whatLength)
            return i;
    }
    return -1;
}

void CString::replace(const char* what, const char* with)
{
    if (!what || !*what || length == 0)
        return;
    // Both texts are copied if either lies in this string, since the final move replaces the
    // storage they point to.
    if (overlaps(what) || (with && overlaps(with))) {
        const CString whatCopy(what);
        const CString withCopy(with);
        replace(whatCopy.getChars(), withCopy.getChars());
        return;
    }
    const unsigned char* whatBytes = reinterpret_cast<const unsigned char*>(what);
    const int whatLength = static_cast<int>(std::strlen(what));
    const int withLength = with ? static_cast<int>(std::strlen(with)) : 0;
    const int unit = isWide() ? 4 : 1;
    // Each search starts after the occurrence before, so that inserted
    // text is never searched.
    int count = 0;
    for (int found = findText(whatBytes, whatLength, 0); found >= 0;
         found = findText(whatBytes, whatLength, found + whatLength))
        ++count;
    if (count == 0)
        return;
    // Built anew, so that every character moves once however many
    // occurrences there are.
    CString result;
    if (isWide())
        result.forceUnicodeNoCheck();
    // The exact final length is known from the count: replacing "a" by "bcd" in "xaxa" gives 4 + 2
    // * (3 - 1) = 8. The second pass finds the same occurrences, as this string is still
    // unchanged.
    result.setLength(length + count * (withLength - whatLength), false);
    int from = 0;
    unsigned char* out = result.data;
    for (int found = findText(whatBytes, whatLength, 0); found >= 0;
         found = findText(whatBytes, whatLength, found + whatLength)) {
        std::memcpy(out, data + from * unit, size_t(found - from) * unit);
        out += (found - from) * unit;
        copyChars(out, isWide(), with, false, withLength);
        out += withLength * unit;
        from = found + whatLength;
    }
    std::memcpy(out, data + from * unit, size_t(length - from) * unit);
    *this = std::move(result);
}

// Replaces %1 to %9 by the arguments and %% by one percent sign, so "%1 of %2%%" with "3" and "10"
// gives "3 of 10%". A number without an argument, or a percent sign before some other character,
// vanishes together with that character.
CString CString::substArgs(const CArray<const CString*, 32>& args) const
{
    CString result;
    const int end = textEnd();
    int runStart = 0;
    int i = 0;
    // Plain characters are copied a run at a time. The result widens for a
    // character of a wide template only when the character needs it.
    auto flushRun = [&](int runEnd) {
        for (int k = runStart; k < runEnd && !result.isWide(); ++k)
            if (getCharAt(k) > 255)
                result.forceUnicodeNoCheck();
        // If the result is still narrow here, the loop has seen that each character of the run
        // fits in a byte, so narrowing loses nothing.
        result.appendChars(data + runStart * (isWide() ? 4 : 1), runEnd - runStart, isWide());
    };
    while (i < end) {
        if (getCharAt(i) != '%') {
            ++i;
            continue;
        }
        flushRun(i);
        const int next = i + 1 < end ? getCharAt(i + 1) : 0;
        if (next == '%') {
            const unsigned char percent = '%';
            result.appendChars(&percent, 1, false);
        } else if (next >= '1' && next <= '9' && next - '1' < args.getCount()) {
            result.append(*args[next - '1']);
        }
        // A percent sign that ends the text has next 0 and is skipped alone; stepping by 2 would
        // start the last run past the end.
        i += next ? 2 : 1;
        runStart = i;
    }
    flushRun(end);
    return result;
}

int CString::textEnd() const
{
    for (int i = 0; i < length; ++i)
        if (getCharAt(i) == 0)
            return i;
    return length;
}

int CString::getInt(int defaultValue, bool* ok) const { return readInt(defaultValue, ok, false); }

int CString::getIntInRange(int defaultValue, bool* ok) const { return readInt(defaultValue, ok, true); }

// Reads an optional minus, then hexadecimal after 0x, 0X, # or $, octal after another leading 0,
// else decimal: "010" is 8 and "$1F" is 31. One unfit character makes the whole text invalid, as
// does a prefix without digits.
int CString::readInt(int defaultValue, bool* ok, bool inRange) const
{
    const int end = textEnd();
    int i = 0;
    const bool negative = end > 0 && getCharAt(0) == '-';
    if (negative)
        ++i;
    unsigned base = 10;
    if (i < end && getCharAt(i) == '0') {
        if (i + 1 == end) {
            if (ok)
                *ok = true;
            return 0;
        }
        if (getCharAt(i + 1) == 'x' || getCharAt(i + 1) == 'X') {
            base = 16;
            i += 2;
        } else {
            base = 8;
            i += 1;
        }
    } else if (i < end && (getCharAt(i) == '#' || getCharAt(i) == '$')) {
        base = 16;
        i += 1;
    }
    bool valid = i < end;
    // value wraps in 32 bits; magnitude stops growing once it is past the
    // int range (2^31 for a negative value), so it never wraps itself.
    const uint64_t largest = negative ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX);
    uint32_t value = 0;
    uint64_t magnitude = 0;
    for (; valid && i < end; ++i) {
        const int digit = getHexDigitValue(getCharAt(i));
        if (digit < 0 || unsigned(digit) >= base) {
            valid = false;
        } else {
            value = value * base + unsigned(digit);
            if (magnitude <= largest)
                magnitude = magnitude * base + unsigned(digit);
        }
    }
    // "4294967295" wraps to -1 for getInt, while getIntInRange reports it as invalid and returns
    // the default.
    if (inRange && magnitude > largest)
        valid = false;
    if (ok)
        *ok = valid;
    if (!valid)
        return defaultValue;
    // Negated as unsigned, so that "-2147483648" gives the smallest int without signed overflow.
    return static_cast<int>(negative ? 0u - value : value);
}

// Reads digits with a point or a comma before the fraction; exponents are not accepted. Unlike in
// readInt, an empty text is valid and gives 0.
double CString::getDouble(double defaultValue, bool* ok) const
{
    const int end = textEnd();
    auto isDigit = [this](int at) { return getCharAt(at) >= '0' && getCharAt(at) <= '9'; };
    int i = 0;
    const bool negative = end > 0 && getCharAt(0) == '-';
    if (negative)
        ++i;
    // Unsigned accumulators: texts past 18 digits give an unfixed result but
    // no undefined behaviour.
    uint64_t integerPart = 0;
    for (; i < end && isDigit(i); ++i)
        integerPart = integerPart * 10 + uint64_t(getCharAt(i) - '0');
    uint64_t fractionDigits = 0;
    int fractionCount = 0;
    bool valid = true;
    if (i < end && (getCharAt(i) == '.' || getCharAt(i) == ',')) {
        ++i;
        // A separator may end the text, as in "5.", but anything after it must start with a digit.
        if (i < end && !isDigit(i))
            valid = false;
        for (; valid && i < end && isDigit(i); ++i, ++fractionCount)
            fractionDigits = fractionDigits * 10 + uint64_t(getCharAt(i) - '0');
    }
    if (i < end)
        valid = false;
    if (ok)
        *ok = valid;
    if (!valid)
        return defaultValue;
    // The fraction is gathered as an integer and divided once, which rounds less often than adding
    // digit by digit: "-2,25" gives 2 + 25 / 100, then the sign.
    double scale = 1.0;
    for (int k = 0; k < fractionCount; ++k)
        scale *= 10.0;
    const double fraction = fractionCount ? double(int64_t(fractionDigits)) / scale : 0.0;
    const double result = double(int64_t(integerPart)) + fraction;
    return negative ? -result : result;
}

void CString::assignUTF8(const unsigned char* text) { decodeUTF8(text, -1); }

// A negative count becomes 0, because decodeUTF8 would take it as the mark of zero-terminated
// text.
void CString::assignUTF8(const unsigned char* text, int n) { decodeUTF8(text, n < 0 ? 0 : n); }

// limit < 0: zero-terminated text; otherwise at most limit bytes, where a zero
// byte inside a sequence counts as a following byte.
void CString::decodeUTF8(const unsigned char* text, int limit)
{
    if (text && overlaps(text)) {
        const CString copy(*this);
        decodeUTF8(copy.data + (text - data), limit);
        return;
    }
    // Starts as an empty narrow string, so the result becomes wide only if a code above 255 turns
    // up. A null text leaves it empty.
    setLength(0, false);
    if (isWide())
        forceASCIINoCheck();
    if (!text)
        return;
    const bool bounded = limit >= 0;
    int pos = 0;
    int count = 0;
    if (bounded) {
        // Leading ASCII is copied as it is.
        count = pos = asciiRunLength(text, limit);
        setLength(count, false);
        std::memcpy(data, text, size_t(count));
    }
    for (;;) {
        if (bounded && pos >= limit)
            break;
        // A byte that starts no sequence is skipped; a cut sequence or a
        // code of 0 ends the text.
        uint32_t code;
        const int size = decodeUTF8Step(text + pos, bounded ? limit - pos : -1, code);
        if (size < 0) {
            ++pos;
            continue;
        }
        if (size == 0 || code == 0)
            break;
        pos += size;
        // While decoding, length is the room and count the characters written. With 40 ASCII bytes
        // and one three-byte sequence, the room goes from 40 to 72, and the last setLength cuts it
        // to 41.
        if (count == length)
            setLength(length + UTF8Step, true);
        if (code > 255 && !isWide())
            forceUnicodeNoCheck();
        if (isWide())
            getWideChars()[count] = static_cast<wchar_t>(code);
        else
            data[count] = static_cast<unsigned char>(code);
        ++count;
    }
    setLength(count, true);
}

} // namespace tul
