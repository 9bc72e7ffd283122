/*
 * Checks CString, which holds its text narrow, one byte a character, or wide, four bytes a
 * character in the sizes used here, and keeps it in an inline buffer or in a pool block. Strings
 * are built with wideOf, fromCodes and utf8 and compared through codesOf, which gives the same
 * codes for both forms; the form is then checked separately. Many tests run one table of cases
 * twice, first narrow and then wide. Storage tests check exact capacities in bytes, and UTF-8
 * decoding is also compared on random bytes with a second decoder written here.
 */
#include "Core/CString.h"

#include "Core/CMap.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using tul::CArray;
using tul::CString;
using tul::CStructArray;

namespace {

// A string's characters as code points, whatever its form.
std::vector<int> codesOf(const CString& s)
{
    // Goes by the length, so embedded zeros are part of the result.
    std::vector<int> codes;
    for (int i = 0; i < s.getLength(); ++i)
        codes.push_back(s.getCharAt(i));
    return codes;
}

// The counterpart for expected texts stops at the first zero. Bytes are read as unsigned, so \xE9
// gives 233 and not -23.
std::vector<int> codesOf(const char* text)
{
    std::vector<int> codes;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        codes.push_back(*p);
    return codes;
}

// Starts from narrow text, so this covers codes 1 to 255 in wide form; larger codes need
// fromCodes.
CString wideOf(const char* text)
{
    CString s(text);
    s.forceUnicodeNoCheck();
    return s;
}

// The result is wide even when the codes would fit in a byte, and also when there are none:
// assigning wide characters does not look for a smaller form.
CString fromCodes(const std::vector<int>& codes)
{
    std::vector<wchar_t> units(codes.begin(), codes.end());
    CString s;
    s.assign(units.data(), static_cast<int>(units.size()));
    return s;
}

// The terminator of the string's form sits at index length.
void expectTerminated(const CString& s)
{
    if (s.isWide()) {
        EXPECT_EQ(s.getWideChars()[s.getLength()], 0);
    } else {
        EXPECT_EQ(s.getBytes()[s.getLength()], 0);
    }
}

// Works on a copy with a zero added, since assignUTF8 without a count reads up to the terminator.
// A zero among the given bytes ends the text earlier.
CString utf8(const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> text(bytes);
    text.push_back(0);
    CString s;
    s.assignUTF8(text.data());
    return s;
}

} // namespace

TEST(CString, NullAndDefaultConstructionGiveTheEmptyNarrowInlineString)
{
    const CString fromNull(static_cast<const char*>(nullptr));
    const CString byDefault;
    for (const CString* s : {&fromNull, &byDefault, &CString::EmptyString}) {
        EXPECT_EQ(s->getLength(), 0);
        EXPECT_FALSE(s->isWide());
        EXPECT_TRUE(s->isInline());
        EXPECT_EQ(s->getBytes()[0], 0);
    }
}

TEST(CString, AssigningANullCStringEmptiesTheString)
{
    // One string in the inline buffer, one in a pool block.
    CString strings[] = {CString("abc"), CString(std::string(60, 'p').c_str())};
    for (CString& s : strings) {
        s = static_cast<const char*>(nullptr);
        EXPECT_EQ(s.getLength(), 0);
        EXPECT_FALSE(s.isWide());
        EXPECT_EQ(s.getBytes()[0], 0);
        // The overload with a count must take null as well.
        s.assign(static_cast<const char*>(nullptr), 0);
        EXPECT_EQ(s.getLength(), 0);
    }
}

TEST(CString, StorageStaysInlineUpTo48BytesThenTakesRoomFor8MoreCharacters)
{
    struct Case {
        int length;
        bool wide;
        bool inlineStorage;
        int capacity; // pool block bytes; checked only off the inline buffer
    };
    // The bytes needed are length + 1, or 4 * length + 4 when wide. Up to 48 they stay inline;
    // above that the block gets room for 8 more characters. For 30 wide characters that is 124 +
    // 32 = 156.
    const Case cases[] = {
        {0, false, true, 0},
        {47, false, true, 0},  // 47 + 1 = 48 bytes
        {48, false, false, 57}, // 49 needed + 8 characters of room
        {100, false, false, 109},
        {0, true, true, 0},
        {11, true, true, 0},   // 4 * 11 + 4 = 48 bytes
        {12, true, false, 84}, // 52 needed + 8 * 4 bytes of room
        {30, true, false, 156},
    };
    for (const Case& c : cases) {
        std::vector<int> codes(c.length, 'a');
        CString s;
        if (c.wide)
            s = fromCodes(codes);
        else
            s = std::string(c.length, 'a').c_str();
        EXPECT_EQ(s.isWide(), c.wide) << c.length;
        EXPECT_EQ(s.getLength(), c.length);
        EXPECT_EQ(s.isInline(), c.inlineStorage) << c.length << (c.wide ? " wide" : " narrow");
        if (!c.inlineStorage) {
            EXPECT_EQ(s.getCapacity(), c.capacity) << c.length << (c.wide ? " wide" : " narrow");
            // The pool may hand out a larger block than was asked for, so its real size is only
            // bounded from below.
            EXPECT_EQ(tul::CMemoryBlockPoolAllocator::blockCapacity(s.getBytes()) >= size_t(c.capacity), true);
        }
        EXPECT_EQ(codesOf(s), codes);
        expectTerminated(s);
    }
}

TEST(CString, SetLengthGrowsByEightAndShrinksOnlyAtTwiceTheNeed)
{
    // One setLength (with keep) per row on one narrow string.
    struct Step {
        int length;
        bool inlineStorage;
        int capacity;
    };
    // The rule behind the rows: a block stays while the need fits in it and the capacity is less
    // than twice the need. Growing takes the need plus 8, shrinking takes the exact need. The rows
    // build on each other, so their order matters.
    const Step steps[] = {
        {10, true, 0},
        {47, true, 0},
        {48, false, 57},  // 49 + 8
        {56, false, 57},  // 57 needed: fits exactly
        {57, false, 66},  // 58 + 8
        {32, false, 33},  // 33 needed, 66 >= 2 * 33: shrinks to exactly 33
        {20, false, 33},  // 21 needed, 33 < 42
        {16, false, 33},  // 17 needed, 33 < 34
        {15, false, 16},  // 16 needed, 33 >= 32: exactly 16, never back inline
        {0, false, 1},
        {40, false, 49},  // 41 + 8
    };
    CString s;
    for (const Step& step : steps) {
        const int before = s.getLength();
        // Copied before the call, because setLength may move the text to another block, and the
        // characters common to both lengths must survive that.
        const std::vector<int> kept = codesOf(s);
        s.setLength(step.length, true);
        EXPECT_EQ(s.getLength(), step.length);
        EXPECT_EQ(s.isInline(), step.inlineStorage) << step.length;
        if (!step.inlineStorage) {
            EXPECT_EQ(s.getCapacity(), step.capacity) << step.length;
        }
        for (int i = 0; i < std::min(before, step.length); ++i)
            ASSERT_EQ(s.getCharAt(i), kept[i]) << step.length << " at " << i;
        expectTerminated(s);
        // Fills the characters that growing added, so the next row has known text to keep. After a
        // shrink the loop does not run.
        for (int i = before; i < step.length; ++i)
            s.getBytes()[i] = static_cast<unsigned char>('a' + i % 26);
    }
}

TEST(CString, AppendingOneCharacterAtATimeReallocatesAtMostEveryEightCharacters)
{
    // A new block has room for 8 characters past the one that needed it, so
    // the 9th append after a reallocation is the next one to reallocate.
    for (bool wide : {false, true}) {
        CString s;
        // Widening the empty string first makes every following append of narrow text work in wide
        // form.
        if (wide)
            s.forceUnicodeNoCheck();
        int capacityChanges = 0;
        int lastCapacity = s.getCapacity();
        int lastChange = 0;
        for (int i = 1; i <= 500; ++i) {
            s.append("x");
            // Capacity counts only once the text has left the inline buffer. Narrow, the 48th
            // append takes 57 bytes, enough for 56 characters, so the 57th append is the next to
            // move: 57 - 48 = 9. Wide, the moves come at 12 and 21.
            if (!s.isInline() && s.getCapacity() != lastCapacity) {
                // The first change is the move out of the inline buffer, which has no earlier one
                // to measure from.
                if (capacityChanges > 0) {
                    EXPECT_EQ(i - lastChange, 9) << (wide ? "wide" : "narrow");
                }
                ++capacityChanges;
                lastChange = i;
                lastCapacity = s.getCapacity();
            }
        }
        EXPECT_EQ(s.getLength(), 500);
        EXPECT_EQ(s.isWide(), wide);
        EXPECT_EQ(codesOf(s), std::vector<int>(500, 'x'));
    }
}

TEST(CString, PoolStringCutToAQuarterMovesToABlockOfTheExactSize)
{
    CString s(std::string(200, 'q').c_str()); // capacity 201 + 8
    ASSERT_EQ(s.getCapacity(), 209);
    // Assigning a short text does not bring the string back into the inline buffer, although 6
    // bytes would fit there; it moves to a smaller pool block.
    s = "short"; // 6 bytes needed; 209 >= 12
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.getCapacity(), 6);
    EXPECT_EQ(s, CString("short"));

    CString w = fromCodes(std::vector<int>(40, 0x263A)); // 164 + 32
    ASSERT_EQ(w.getCapacity(), 196);
    // Wide sizes follow the same rule: 4 * 9 + 4 = 40 bytes, below the inline limit of 48 and
    // still kept in the pool.
    w.setLength(9, true); // 40 bytes needed; 196 >= 80
    EXPECT_FALSE(w.isInline());
    EXPECT_EQ(w.getCapacity(), 40);
    EXPECT_EQ(codesOf(w), std::vector<int>(9, 0x263A));
}

TEST(CString, FormsChangeOnlyThroughTheirOperations)
{
    CString wide = wideOf(" ab ");
    EXPECT_TRUE(wide.isWide());
    EXPECT_TRUE(wide.substr(1, 2).isWide());
    EXPECT_TRUE(wide.trim().isWide());
    // The copy takes over the wide form, and appending narrow text must not undo that.
    CString appended = wide;
    appended.append("narrow");
    EXPECT_TRUE(appended.isWide());
    EXPECT_EQ(codesOf(appended), codesOf(" ab narrow"));
    EXPECT_TRUE((CString("n") + wide).isWide());
    EXPECT_TRUE((wide + "n").isWide());
    EXPECT_TRUE((wide + 'n').isWide());

    // Empty results copy the narrow empty string.
    EXPECT_FALSE(wide.substr(1, 0).isWide());
    EXPECT_FALSE(wideOf("   ").trim().isWide());

    // Assignment takes the form of its source in both directions, unlike append, which keeps the
    // form of the target when that is wide.
    CString assigned = wide;
    assigned = "plain";
    EXPECT_FALSE(assigned.isWide());
    assigned = wide;
    EXPECT_TRUE(assigned.isWide());
    assigned = CString("plain");
    EXPECT_FALSE(assigned.isWide());
}

TEST(CString, FormConversionsKeepCharactersOrTheirLowBits)
{
    // 233 stays 233 when widened: a narrow character is unsigned.
    CString s("A\xE9");
    s.forceUnicodeNoCheck();
    EXPECT_EQ(codesOf(s), (std::vector<int>{'A', 233}));
    expectTerminated(s);

    // Widening a 47-character inline string needs 192 bytes: exactly that.
    CString inlineNarrow(std::string(47, 'w').c_str());
    inlineNarrow.forceUnicodeNoCheck();
    EXPECT_FALSE(inlineNarrow.isInline());
    EXPECT_EQ(inlineNarrow.getCapacity(), 192);
    EXPECT_EQ(codesOf(inlineNarrow), std::vector<int>(47, 'w'));

    // Narrowing keeps the low 8 bits: 0x141 becomes 0x41 and 0x1F600 becomes 0. That zero is
    // stored as a character, so the length stays 3.
    CString w = fromCodes({0x141, 'b', 0x1F600});
    const CString ascii = w.convertToASCII();
    EXPECT_FALSE(ascii.isWide());
    EXPECT_EQ(codesOf(ascii), (std::vector<int>{0x41, 'b', 0x00}));
    // convertToASCII returns a new string and leaves this one wide; forceASCIINoCheck below
    // changes the string itself.
    EXPECT_TRUE(w.isWide());
    w.forceASCIINoCheck();
    EXPECT_FALSE(w.isWide());
    EXPECT_EQ(codesOf(w), codesOf(ascii));
    expectTerminated(w);

    // Concatenation with a single char takes it as an unsigned code.
    EXPECT_EQ(codesOf(CString("z") + static_cast<char>(0xE9)), (std::vector<int>{'z', 233}));
}

TEST(CString, EmbeddedZerosAreStoredButStopTextOperations)
{
    CString s;
    // The count is needed here: made from the literal alone, the string would end after "ab".
    s.assign("ab\0cd", 5);
    EXPECT_EQ(s.getLength(), 5);
    EXPECT_EQ(s.compare(CString("ab")), 0);
    EXPECT_EQ(s.getInt(-1), -1);
    CString digits;
    digits.assign("12\0x", 4);
    bool ok = false;
    // Parsing ends at the zero, so the "x" behind it does not spoil the number.
    EXPECT_EQ(digits.getInt(-1, &ok), 12);
    EXPECT_TRUE(ok);

    const wchar_t units[] = {L'a', 0, L'b'};
    CString w;
    w.assign(units, 3);
    EXPECT_TRUE(w.isWide());
    EXPECT_EQ(w.getLength(), 3);
    EXPECT_EQ(w.compare(CString("a")), 0);
}

TEST(CString, CompareOrdersByCharacterCode)
{
    struct Case {
        CString a;
        CString b;
        int sign;
    };
    // Several rows mix the two forms, since the order must depend on the codes alone. The row with
    // 0x100 would turn round if wide characters were cut to their low byte, because that byte is 0
    // and 'z' is 122.
    const Case cases[] = {
        {"abc", wideOf("abc"), 0},
        {wideOf("abc"), "abc", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {wideOf("ab"), "abc", -1},
        {"ab", wideOf("abc"), -1},
        {"\xE9", "z", 1}, // 233 above 122
        {wideOf("\xE9"), "z", 1},
        {"z", fromCodes({0x100}), -1},
        {"B", "a", -1}, // no case folding
        {"", "", 0},
        {"", wideOf(""), 0},
        {"", "a", -1},
        {fromCodes({0x20AC}), fromCodes({0x20AB}), 1},
    };
    for (const Case& c : cases) {
        // Only the sign of the result is compared; its size is not part of the rule.
        const int result = c.a.compare(c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a.getCharAt(0) << " vs " << c.b.getCharAt(0);
    }
}

TEST(CString, CompareWithACStringOrdersAsWithTheStringItMakes)
{
    CString withZero;
    withZero.assign("ab\0z", 4);
    // The text with an embedded zero must order like "ab" in both overloads, whatever follows the
    // zero.
    const CString texts[] = {"", "a", "ab", "abc", "b", "\xE9", wideOf("ab"), fromCodes({'a', 0x100}), withZero};
    const char* words[] = {"", "a", "ab", "abc", "b", "\xE9", "\xFF"};
    for (const CString& text : texts)
        for (const char* word : words) {
            // The overload that takes two CStrings is the yardstick here, so this test shows that
            // the two agree and leaves the order itself to the test before it.
            const int expected = text.compare(CString(word));
            const int result = text.compare(word);
            EXPECT_EQ((result > 0) - (result < 0), (expected > 0) - (expected < 0)) << word;
        }
    // A null pointer compares as the empty text.
    EXPECT_EQ(CString("").compare(static_cast<const char*>(nullptr)), 0);
}

TEST(CString, IsWordAndStartsWithCompareCodesInEitherForm)
{
    CString withZero;
    withZero.assign("ab\0", 3);
    struct Case {
        CString text;
        const char* word;
        bool isWord;
        bool startsWith;
    };
    // isWord asks for the same codes and the same length, startsWith for the codes of the word
    // alone, so the empty word starts any of these texts. 0x174 has the low byte 't' and must
    // still differ from it.
    const Case cases[] = {
        {"true", "true", true, true},
        {wideOf("true"), "true", true, true},
        {"truest", "true", false, true},
        {"tru", "true", false, false},
        {"True", "true", false, false},
        {"", "", true, true},
        {"x", "", false, true},
        {withZero, "ab", false, true}, // a zero character is part of the length
        {fromCodes({0x174, 'a'}), "ta", false, false}, // no low-8-bit match
        {"\xE9t\xE9", "\xE9t\xE9", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.isWord(c.word), c.isWord) << c.word;
        EXPECT_EQ(c.text.startsWith(c.word), c.startsWith) << c.word;
    }
}

TEST(CString, FindCharSearchesTheWholeLengthFromEitherEnd)
{
    CString withZero;
    withZero.assign("a/\0/b", 5);
    struct Case {
        CString text;
        int from;
        int first;     // findChar('/', from)
        int last;      // findLastChar('/', from)
    };
    // A start outside the text is moved to the nearest end if the search can still run from there:
    // forward from -1 begins at 0, and backward from 99 begins at the last character. Searching
    // away from the text finds nothing.
    const Case cases[] = {
        {"a/b/c", 0, 1, -1},
        {"a/b/c", 1, 1, 1},
        {"a/b/c", 2, 3, 1},
        {"a/b/c", 4, -1, 3},
        {"a/b/c", 99, -1, 3},
        {"a/b/c", -1, 1, -1},
        {wideOf("a/b/c"), 2, 3, 1},
        {"", 0, -1, -1},
        {withZero, 2, 3, 1}, // zero characters are searched past
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.findChar('/', c.from), c.first) << c.from;
        EXPECT_EQ(c.text.findLastChar('/', c.from), c.last) << c.from;
    }
    EXPECT_EQ(CString("a/b/c").findChar('/'), 1);
    EXPECT_EQ(CString("a/b/c").findLastChar('/'), 3);
}

TEST(CString, AppendCharWidensOnlyForACodeOutside0To255)
{
    CString s("a");
    // 0xFF is the largest code that a narrow character holds, so the string must stay narrow here.
    s.appendChar(0xFF);
    EXPECT_FALSE(s.isWide());
    s.appendChar(0x20AC);
    EXPECT_TRUE(s.isWide());
    // The string is wide by now, so this shows just that a negative code is stored as it is; that
    // it causes widening is shown on a fresh string below.
    s.appendChar(-1);
    EXPECT_EQ(codesOf(s), (std::vector<int>{'a', 0xFF, 0x20AC, -1}));
    expectTerminated(s);

    CString negative;
    negative.appendChar(-2);
    EXPECT_TRUE(negative.isWide());
    EXPECT_EQ(codesOf(negative), std::vector<int>{-2});
}

TEST(CString, HexDigitValueCoversBothCases)
{
    // The rejected characters are mostly direct neighbours of the accepted ranges: '/' and ':'
    // around the digits, '@' before 'A' and 'G' after 'F'. 0x100 + '1' would pass for 1 if the
    // code were cut to a byte.
    const std::pair<int, int> cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                                         {'G', -1}, {'g', -1}, {'/', -1}, {':', -1}, {'@', -1}, {0x100 + '1', -1}};
    for (const auto& [c, value] : cases)
        EXPECT_EQ(CString::getHexDigitValue(c), value) << c;
}

TEST(CString, NarrowCompareAgreesWithTheCharacterRuleAtEveryLengthAndPosition)
{
    // The narrow order reads several bytes at a time and hands long texts to
    // a block compare; the plain rule (unsigned bytes up to the first zero)
    // must hold for every length, every position of the first difference and
    // an embedded zero before or after it.
    auto ruleOrder = [](const std::string& a, const std::string& b) {
        // A position past the end counts as 0, so a shorter text comes out lower without a
        // separate test of the lengths, and two equal texts end the loop there.
        for (size_t i = 0;; ++i) {
            const int ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
            const int cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
            if (ca != cb)
                return ca < cb ? -1 : 1;
            if (ca == 0)
                return 0;
        }
    };
    // Assigned with a count, since a text with an embedded zero would otherwise be cut on the way
    // in.
    auto narrow = [](const std::string& text) {
        CString s;
        s.assign(text.data(), static_cast<int>(text.size()));
        return s;
    };
    // Lengths up to 70 cross the inline limit of 47 narrow characters, so strings in the buffer
    // and in pool blocks are both compared.
    for (size_t length = 0; length <= 70; ++length) {
        std::string base;
        for (size_t i = 0; i < length; ++i)
            base.push_back(static_cast<char>('a' + i % 26));
        // at runs up to length itself, where nothing is changed and the pair must compare equal.
        for (size_t at = 0; at <= length; ++at) {
            std::string higher = base;
            // 0xF0 is above the letters as an unsigned byte but negative as a signed one, so a
            // signed compare would give the opposite order.
            if (at < length)
                higher[at] = static_cast<char>(0xF0);
            std::string zeroBefore = higher;
            // A zero just before the changed byte must hide it. With length 3 and at = 2, "abc"
            // gives "a\0\xF0" here; the compare is decided at index 1, zero against 'b', and does
            // not reach 0xF0.
            if (at > 0)
                zeroBefore[at - 1] = 0;
            const std::string pairs[][2] = {
                {base, higher}, {higher, base}, {base, base.substr(0, at)}, {zeroBefore, base}, {zeroBefore, higher},
            };
            for (const auto& pair : pairs) {
                const int result = narrow(pair[0]).compare(narrow(pair[1]));
                ASSERT_EQ((result > 0) - (result < 0), ruleOrder(pair[0], pair[1]))
                    << "length " << length << ", changed at " << at;
            }
        }
    }
}

TEST(CString, SubstrClampsTheCountAndGivesEmptyPastTheEnd)
{
    struct Case {
        int start;
        int count;
        const char* result;
    };
    // A count of -1 means the rest of the text, while another negative count, as in {1, -5}, gives
    // the empty string. A start at or past the end is empty too, not an error.
    const Case cases[] = {
        {2, -1, "llo"}, {3, 10, "lo"}, {5, -1, ""}, {1, 0, ""}, {0, 5, "hello"}, {0, -1, "hello"},
        {1, 3, "ell"},  {1, -5, ""},   {7, 2, ""},  {5, 3, ""}, {4, 1, "o"},
    };
    for (bool wide : {false, true}) {
        const CString hello = wide ? wideOf("hello") : CString("hello");
        for (const Case& c : cases) {
            const CString piece = hello.substr(c.start, c.count);
            EXPECT_EQ(codesOf(piece), codesOf(c.result)) << c.start << ", " << c.count;
            // An empty piece is narrow even when it comes from a wide string.
            EXPECT_EQ(piece.isWide(), wide && *c.result) << c.start << ", " << c.count;
            expectTerminated(piece);
        }
    }
}

TEST(CString, SplitFollowsSeparatorRules)
{
    struct Case {
        const char* text;
        bool skipEmpty;
        std::vector<const char*> parts;
    };
    // A separator closes a part, and what follows the last separator becomes a part only if it has
    // characters. So "a," gives one part, "a,," gives "a" and an empty one, and "," gives a single
    // empty part. Skipping drops the empty parts from that result.
    const Case cases[] = {
        {"a,,b", false, {"a", "", "b"}},
        {"a,,b", true, {"a", "b"}},
        {"a,", false, {"a"}},
        {",a", false, {"", "a"}},
        {",a", true, {"a"}},
        {"a,,", false, {"a", ""}},
        {"a,,", true, {"a"}},
        {"", false, {}},
        {"", true, {}},
        {",", false, {""}},
        {",", true, {}},
        {"abc", false, {"abc"}},
        {"x,y,z", true, {"x", "y", "z"}},
    };
    CStructArray<CString, 32> parts;
    // split must empty the array before it fills it. The array is also used again for each case,
    // so parts of the previous case would show up in the count.
    parts.add(CString("left over"));
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            const CString text = wide ? wideOf(c.text) : CString(c.text);
            text.split(parts, ',', c.skipEmpty);
            ASSERT_EQ(parts.getCount(), int(c.parts.size())) << c.text << (c.skipEmpty ? " skip" : "");
            for (int i = 0; i < parts.getCount(); ++i) {
                EXPECT_EQ(codesOf(parts[i]), codesOf(c.parts[i])) << c.text << " part " << i;
                EXPECT_EQ(parts[i].isWide(), wide && *c.parts[i]);
            }
        }
    }
}

TEST(CString, TrimRemovesTabLineFeedCarriageReturnAndSpaceOnly)
{
    struct Case {
        const char* text;
        const char* trimmed;
    };
    // Form feed and vertical tab are kept, although the C library counts them as white space; trim
    // goes by its own four characters.
    const Case cases[] = {
        {"\t x y \r\n", "x y"}, {"    ", ""}, {"", ""}, {"\fa", "\fa"}, {"a\v", "a\v"}, {"a", "a"}, {" a ", "a"},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            const CString text = wide ? wideOf(c.text) : CString(c.text);
            const CString trimmed = text.trim();
            EXPECT_EQ(codesOf(trimmed), codesOf(c.trimmed)) << c.text;
            EXPECT_EQ(trimmed.isWide(), wide && *c.trimmed);
        }
    }
}

TEST(CString, ReplaceNeverSearchesInsertedText)
{
    struct Case {
        const char* text;
        const char* what;
        const char* with;
        const char* result;
    };
    // The search goes on after the inserted text: replacing "a" by "aa" in "aaa" gives six
    // characters and ends, and in "a.b.c" the new dots are not found again. An empty search text
    // changes nothing.
    const Case cases[] = {
        {"a.b.c", ".", "..", "a..b..c"},
        {"a.b.c", "", "x", "a.b.c"},
        {"", ".", "x", ""},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abcabc", "bc", "", "aa"},
        {"abcabc", "abc", "x", "xx"},
        {"hello", "xyz", "q", "hello"},
        {"%1%1", "%1", "long text", "long textlong text"},
        {"\xE9t\xE9", "\xE9", "e", "ete"}, // bytes count as codes 0 to 255
        {"ends.", ".", "!", "ends!"},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            CString s = wide ? wideOf(c.text) : CString(c.text);
            s.replace(c.what, c.with);
            EXPECT_EQ(codesOf(s), codesOf(c.result)) << c.text << " / " << c.what << " / " << c.with;
            // Unlike substr and trim, replace works on the string itself and keeps its form, even
            // if the string is empty.
            EXPECT_EQ(s.isWide(), wide);
            expectTerminated(s);
        }
    }
}

// Many occurrences, replaced by something shorter and by something longer,
// in a string long enough for a pool block.
TEST(CString, ReplaceRewritesEveryOccurrenceOfALongString)
{
    std::string breaks, feeds;
    // The text has 5000 characters with "[BR]" and 2000 with line feeds, so the first replace
    // shrinks it and the second grows it back to where it started.
    for (int i = 0; i < 1000; ++i) {
        breaks += "a[BR]";
        feeds += "a\n";
    }
    for (bool wide : {false, true}) {
        CString s = wide ? wideOf(breaks.c_str()) : CString(breaks.c_str());
        s.replace("[BR]", "\n");
        EXPECT_EQ(codesOf(s), codesOf(feeds.c_str()));
        expectTerminated(s);
        s.replace("\n", "[BR]");
        EXPECT_EQ(codesOf(s), codesOf(breaks.c_str()));
        EXPECT_EQ(s.isWide(), wide);
        expectTerminated(s);
    }
}

TEST(CString, SubstArgsReplacesPlaceholdersAndDropsTheRest)
{
    const CString x("x");
    const CString y("y");
    struct Case {
        const char* pattern;
        const char* result;
    };
    // A percent sign takes the next character with it. A digit picks the argument, counted from 1,
    // "%%" gives one percent sign, and other pairs are dropped, as is a single sign at the end. In
    // "%a%9b" both pairs vanish and "b" is left.
    const Case cases[] = {
        {"%1 and %2 and %3", "x and y and "},
        {"100%%", "100%"},
        {"50%", "50"},
        {"%0", ""},
        {"%2%1", "yx"},
        {"%a%9b", "b"},
        {"no args", "no args"},
        {"", ""},
        {"%", ""},
        {"%%%1%%", "%x%"},
    };
    // The array holds pointers, so x and y have to stay alive as long as it is used.
    CArray<const CString*, 32> args;
    args.add(&x);
    args.add(&y);
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            const CString pattern = wide ? wideOf(c.pattern) : CString(c.pattern);
            const CString result = pattern.substArgs(args);
            EXPECT_EQ(codesOf(result), codesOf(c.result)) << c.pattern;
            // The result starts narrow whatever the pattern's form.
            EXPECT_FALSE(result.isWide()) << c.pattern;
        }
    }

    // A wide argument makes the result wide.
    const CString euro = fromCodes({0x20AC});
    CArray<const CString*, 32> wideArgs;
    wideArgs.add(&x);
    wideArgs.add(&euro);
    // The result starts narrow with 'x' and '=' and has to widen when the second argument arrives,
    // without losing what is already there.
    const CString result = CString("%1=%2!").substArgs(wideArgs);
    EXPECT_TRUE(result.isWide());
    EXPECT_EQ(codesOf(result), (std::vector<int>{'x', '=', 0x20AC, '!'}));

    // The template walk stops at the first zero character.
    CString withZero;
    // Five characters, with the zero in the middle; the second placeholder lies behind it and is
    // not replaced.
    withZero.assign("%1\0%2", 5);
    EXPECT_EQ(codesOf(withZero.substArgs(args)), codesOf("x"));
}

TEST(CString, GetIntParsesTheWholeStringOrGivesTheDefault)
{
    struct Case {
        const char* text;
        int value; // the default -99 when rejected
        bool ok;
    };
    // A leading 0 selects octal, which is why "08" and "09" are rejected and not read as decimal.
    // The sign comes before the prefix, and a prefix without digits is no number. Values wrap at
    // 2^32, so 4294967295 gives -1 and still counts as valid.
    const Case cases[] = {
        {"42", 42, true},
        {"-42", -42, true},
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"#1f", 31, true},
        {"$10", 16, true},
        {"-$10", -16, true},
        {"017", 15, true}, // octal: 1 * 8 + 7
        {"0", 0, true},
        {"-0", 0, true},
        {"00", 0, true},
        {"0777", 511, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"4294967295", -1, true},   // wraps in 32 bits
        {"0xFFFFFFFF", -1, true},
        {"4294967296", 0, true},    // 2^32 wraps to 0
        {"08", -99, false},
        {"09", -99, false},
        {"", -99, false},
        {" 1", -99, false},
        {"1 ", -99, false},
        {"+1", -99, false},
        {"1.5", -99, false},
        {"0x", -99, false},
        {"#", -99, false},
        {"$", -99, false},
        {"-", -99, false},
        {"--1", -99, false},
        {"0x1G", -99, false},
        {"12a", -99, false},
        {"0b1", -99, false},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            const CString text = wide ? wideOf(c.text) : CString(c.text);
            // Starts as the opposite of the expected answer, so a call that left the flag
            // untouched would fail.
            bool ok = !c.ok;
            EXPECT_EQ(text.getInt(-99, &ok), c.value) << "'" << c.text << "'";
            EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
            // The flag is optional: null is accepted, and the value must be the same.
            EXPECT_EQ(text.getInt(-99, nullptr), c.value) << "'" << c.text << "'";
        }
    }
    // A wide character that is a digit's code plus 256 is no digit.
    bool ok = true;
    EXPECT_EQ(fromCodes({'1', 0x100 + '2'}).getInt(7, &ok), 7);
    EXPECT_FALSE(ok);
}

// The same rule, but the value must lie in the int range: -2^31 to 2^31 - 1.
TEST(CString, GetIntInRangeRejectsWhatGetIntWraps)
{
    // The limits are not symmetric: a magnitude of 2^31 is accepted only with a minus sign. The
    // octal row is the largest value, a 1 and ten 7s, which is 2 * 8^10 - 1 = 2^31 - 1.
    const struct {
        const char* text;
        int value; // the default -99 when rejected
    } cases[] = {
        {"2147483647", 2147483647},   {"-2147483648", -2147483647 - 1}, {"0x7FFFFFFF", 2147483647},
        {"-0x80000000", -2147483647 - 1}, {"017777777777", 2147483647}, {"2147483648", -99},
        {"-2147483649", -99},         {"4294967296", -99},              {"0xFFFFFFFF", -99},
        {"#100000000", -99},          {"99999999999999999999", -99},    {"-7", -7},
        {"09", -99},                  {"0", 0},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(CString(c.text).getIntInRange(-99, &ok), c.value) << c.text;
        // The expected flag is derived from the value, which works only as long as no accepted row
        // has the value -99.
        EXPECT_EQ(ok, c.value != -99) << c.text;
    }
}

TEST(CString, GetDoubleParsesDecimalsWithoutExponent)
{
    struct Case {
        const char* text;
        double value; // the default 99.0 when rejected
        bool ok;
    };
    // More lenient than getInt: the empty text, a lone sign and a lone point count as zero. Point
    // and comma both separate the fraction, but a number may have just one of them.
    const Case cases[] = {
        {"1.5", 1.5, true},
        {"1,5", 1.5, true},
        {"-0.25", -0.25, true},
        {"", 0.0, true},
        {"-", -0.0, true},
        {"5.", 5.0, true},
        {".5", 0.5, true},
        {".", 0.0, true},
        {"-.", -0.0, true},
        {"42", 42.0, true},
        {"007.50", 7.5, true},
        {"123456789.125", 123456789.125, true},
        {"0.001", 0.001, true},
        {"1e3", 99.0, false},
        {"+1", 99.0, false},
        {"1.2.3", 99.0, false},
        {"1.2,3", 99.0, false},
        {" 1", 99.0, false},
        {"1 ", 99.0, false},
        {"--1", 99.0, false},
        {"1-", 99.0, false},
        {"1.-2", 99.0, false},
        {"1.x", 99.0, false},
        {"abc", 99.0, false},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            const CString text = wide ? wideOf(c.text) : CString(c.text);
            bool ok = !c.ok;
            const double value = text.getDouble(99.0, &ok);
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
            // -0.0 equals 0.0 in the compare above, so the sign that "-" and "-." leave on the
            // zero needs its own check.
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << "'" << c.text << "'";
            EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
        }
    }
}

TEST(CString, DoPatternMatchSupportsStarAndQuestionMark)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A star may stand for no characters at all, a question mark needs exactly one. For "*a*a" on
    // "aaa" the first star takes nothing, the second takes the middle character. The pattern must
    // cover the text to its end, so "a?" does not match "abc".
    const Case cases[] = {
        {"*%", "50%", true},   {"*%", "%", true},          {"*%", "50", false},       {"*", "", true},
        {"?", "", false},      {"a*b?c", "aXXbYc", true},  {"A", "a", false},         {"IMG=*", "IMG=x.png", true},
        {"IMG=*", "IMG", false}, {"*.*", "a.b", true},     {"*.*", "ab", false},      {"*.0f", "%.0f", true},
        {"*.0f", "%.1f", false}, {"", "", true},           {"", "a", false},          {"a", "", false},
        {"**a", "ba", true},   {"a?", "ab", true},         {"a?", "abc", false},      {"*?", "", false},
        {"*b*", "abc", true},  {"*a*a", "aaa", true},      {"*x", "abc", false},      {"abc", "abc", true},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            const CString text = wide ? wideOf(c.text) : CString(c.text);
            // The two numbers are the starting positions, in the text first and then in the
            // pattern. This call and the next cross the forms, so over both rounds wide text meets
            // a narrow pattern and the reverse.
            EXPECT_EQ(text.doPatternMatch(CString(c.pattern), 0, 0), c.matches) << c.pattern << " ~ " << c.text;
            EXPECT_EQ(CString(c.text).doPatternMatch(wideOf(c.pattern), 0, 0), c.matches) << c.pattern << " ~ " << c.text;
        }
    }
    // Starting positions: the text from 2 against the pattern from 1.
    EXPECT_TRUE(CString("xxab").doPatternMatch(CString("-a?"), 2, 1));
}

TEST(CString, AssignUTF8DecodesAndSkipsByTheFixedRules)
{
    struct Case {
        std::vector<unsigned char> bytes;
        std::vector<int> codes;
        bool wide;
    };
    // The form follows the decoded codes, not the number of bytes: C3 A9 gives 3 * 64 + 41 = 233
    // and stays narrow, E2 82 AC gives 0x20AC and makes the string wide. Once wide, the string
    // does not go back for smaller codes.
    const Case cases[] = {
        {{0x41, 0xC3, 0xA9}, {'A', 233}, false},
        {{0xE2, 0x82, 0xAC}, {0x20AC}, true},
        // Malformed sequences are skipped byte by byte: the lead byte, then
        // the continuation bytes after it as strays.
        {{0xC0, 0x80, 'a', 'b', 'c'}, {'a', 'b', 'c'}, false}, // overlong zero
        {{0x80, 0x78}, {'x'}, false},                          // stray continuation byte
        {{0xC1, 0x81}, {}, false},                             // overlong 'A'
        {{0xF0, 0x9F, 0x98, 0x80}, {0x1F600}, true},
        {{0xF7, 0xBF, 0xBF, 0xBF}, {}, false},   // 21 bits, beyond Unicode
        {{0xED, 0xA0, 0x80, 'x'}, {'x'}, false}, // a surrogate
        {{0xF8, 'a', 0xFF, 'b', 0xBF}, {'a', 'b'}, false},
        {{'a', 0xC3}, {'a'}, false},          // a sequence cut by the terminator is dropped
        {{'a', 0xE2, 0x82}, {'a'}, false},
        {{0xC3, 'i'}, {'i'}, false},          // a lead byte without its continuation byte
        {{0xC4, 0x80, 'a'}, {0x100, 'a'}, true}, // stays wide for later small codes
        {{'a', 0xC4, 0x80}, {'a', 0x100}, true}, // earlier characters are widened
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        const CString s = utf8(c.bytes);
        EXPECT_EQ(codesOf(s), c.codes) << "case of " << c.bytes.size() << " bytes";
        EXPECT_EQ(s.isWide(), c.wide) << "case of " << c.bytes.size() << " bytes";
        expectTerminated(s);
    }

    // The string is emptied and made narrow first, whatever it held.
    CString reused = fromCodes(std::vector<int>(30, 0x263A));
    const unsigned char plain[] = {'o', 'k', 0};
    reused.assignUTF8(plain);
    EXPECT_FALSE(reused.isWide());
    EXPECT_EQ(codesOf(reused), codesOf("ok"));
}

TEST(CString, AssignUTF8WithACountReadsAtMostThatManyBytes)
{
    struct Case {
        std::vector<unsigned char> bytes;
        int count;
        std::vector<int> codes;
    };
    // The arrays have no terminator, so the count alone keeps the decoder inside them. A sequence
    // that the count cuts short is dropped, just as one cut by a zero is.
    const Case cases[] = {
        {{'a', 'b', 'c'}, 0, {}},
        {{'a', 'b', 'c'}, 2, {'a', 'b'}},
        {{'a', 0xC3, 0xA9}, 2, {'a'}},          // the sequence needs more bytes than remain
        {{'a', 0xC3, 0xA9}, 3, {'a', 0xE9}},
        {{'a', 0x80}, 2, {'a'}},                 // a skipped byte at the end
        {{0xC3, 0x00, 'b'}, 3, {}},              // a zero is no continuation byte, and ends the text
        {{'a', 0x00, 'b'}, 3, {'a'}},            // a zero code ends the text
        {{0xE2, 0x82, 0xAC, 'z'}, 4, {0x20AC, 'z'}},
    };
    for (const Case& c : cases) {
        // Starts with text, so that the row with count 0 shows that the old content is removed
        // even when nothing is read.
        CString s("previous");
        s.assignUTF8(c.bytes.data(), c.count);
        EXPECT_EQ(codesOf(s), c.codes) << c.count;
        expectTerminated(s);
    }
}

namespace {

// An independent reading of the decoding rule over a zero-terminated byte
// run, by the table of well-formed sequences: the lead byte's range fixes
// the length and the second byte's range, later bytes are 0x80 to 0xBF. A
// byte that starts no well-formed sequence is skipped; a sequence cut by the
// end ends the text.
std::vector<int> referenceDecode(const std::vector<unsigned char>& bytes)
{
    struct Form {
        unsigned leadLow, leadHigh, secondLow, secondHigh;
        int length;
    };
    // The narrower ranges of the second byte do the work of later checks on the code. After 0xED
    // it ends at 0x9F, so the highest code is 0xD7FF, right below the surrogates; after 0xF4 it
    // ends at 0x8F, which stops at 0x10FFFF.
    static const Form forms[] = {{0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
                                 {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3},
                                 {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
                                 {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
    std::vector<int> codes;
    size_t i = 0;
    while (i < bytes.size() && bytes[i] != 0) {
        const unsigned lead = bytes[i];
        if (lead < 0x80) {
            codes.push_back(int(lead));
            ++i;
            continue;
        }
        // Stays null for a byte that cannot lead a sequence, such as 0x80 or 0xC1; that byte is
        // then skipped as malformed.
        const Form* form = nullptr;
        for (const Form& candidate : forms)
            if (lead >= candidate.leadLow && lead <= candidate.leadHigh)
                form = &candidate;
        bool wellFormed = form != nullptr;
        bool cut = false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        unsigned code = form ? lead & (0xFFu >> (form->length + 1)) : 0;
        for (int k = 1; wellFormed && k < form->length; ++k) {
            // A zero counts as the end just like the end of the vector. The loop stops at a bad
            // byte before it gets here again, so E0 80 at the end of the text is malformed and
            // skipped byte by byte, not treated as cut.
            if (i + size_t(k) >= bytes.size() || bytes[i + size_t(k)] == 0) {
                cut = true;
                break;
            }
            const unsigned next = bytes[i + size_t(k)];
            const unsigned low = k == 1 ? form->secondLow : 0x80;
            const unsigned high = k == 1 ? form->secondHigh : 0xBF;
            wellFormed = next >= low && next <= high;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (cut)
            break;
        if (!wellFormed) {
            // Moves on by the lead byte alone, so the byte that broke the sequence is looked at
            // again as a possible start: C3 followed by 'i' still gives the 'i'.
            ++i;
            continue;
        }
        codes.push_back(int(code));
        i += size_t(form->length);
    }
    return codes;
}

// The shortest encoding of a code.
void encode(unsigned code, std::vector<unsigned char>& out)
{
    // The limits are the largest codes that fit 7, 11 and 16 payload bits. 0x20AC takes the third
    // branch: E0 | 2, then 80 | 2, then 80 | 2C, which gives E2 82 AC. Surrogates are not refused
    // here; the caller has to leave them out.
    if (code < 0x80) {
        out.push_back(static_cast<unsigned char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<unsigned char>(0xC0 | code >> 6));
        out.push_back(static_cast<unsigned char>(0x80 | (code & 63)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<unsigned char>(0xE0 | code >> 12));
        out.push_back(static_cast<unsigned char>(0x80 | (code >> 6 & 63)));
        out.push_back(static_cast<unsigned char>(0x80 | (code & 63)));
    } else {
        out.push_back(static_cast<unsigned char>(0xF0 | code >> 18));
        out.push_back(static_cast<unsigned char>(0x80 | (code >> 12 & 63)));
        out.push_back(static_cast<unsigned char>(0x80 | (code >> 6 & 63)));
        out.push_back(static_cast<unsigned char>(0x80 | (code & 63)));
    }
}

} // namespace

TEST(CString, AssignUTF8OfEncodedRandomCodesGivesTheCodesBack)
{
    // A fixed seed gives the same rounds in each run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 random(1234);
    // Code ranges weighted so that every sequence length and both forms
    // occur; the surrogates have no encoding.
    const unsigned limits[] = {0x80, 0x100, 0x800, 0x10000, 0x110000};
    for (int round = 0; round < 2000; ++round) {
        const int count = static_cast<int>(random() % 80);
        const unsigned limit = limits[random() % 5];
        std::vector<int> codes;
        std::vector<unsigned char> bytes;
        for (int i = 0; i < count; ++i) {
            // Gives 1 to limit - 1. Zero is left out because it would end the text and the codes
            // after it would be lost.
            const unsigned code = 1 + random() % (limit - 1);
            if (code >= 0xD800 && code <= 0xDFFF)
                continue;
            codes.push_back(static_cast<int>(code));
            encode(code, bytes);
        }
        const CString s = utf8(bytes);
        ASSERT_EQ(codesOf(s), codes) << "round " << round;
        // The string must be wide exactly when at least one code does not fit in a byte.
        bool anyWide = false;
        for (int code : codes)
            anyWide = anyWide || code > 255;
        EXPECT_EQ(s.isWide(), anyWide);
        expectTerminated(s);
    }
}

TEST(CString, AssignUTF8OfRandomBytesAgreesWithAReferenceDecoder)
{
    std::mt19937 random(98765);
    for (int round = 0; round < 5000; ++round) {
        std::vector<unsigned char> bytes(random() % 120);
        for (unsigned char& b : bytes) {
            // Mostly non-zero, so that the text rarely ends early.
            b = static_cast<unsigned char>(random() % 256);
            // Three out of four zeros become 'z', which leaves about one byte in 1024 as zero.
            // Some texts therefore still end early, but most of them are decoded to their last
            // byte.
            if (b == 0 && random() % 4)
                b = 'z';
        }
        // Both sides see the same end: utf8 adds a terminator, and the reference stops at the end
        // of the vector or at a zero.
        ASSERT_EQ(codesOf(utf8(bytes)), referenceDecode(bytes)) << "round " << round;
    }
}

TEST(CString, AppendAndConcatenationBuildTheExpectedText)
{
    CString s("ab");
    s.append(CString("cd"));
    s.append("ef");
    s.append(static_cast<const char*>(nullptr));
    // Source and target are the same object, so the length to copy has to be settled before the
    // string grows.
    s.append(s);
    EXPECT_EQ(s, CString("abcdefabcdef"));
    EXPECT_EQ(CString("x") + CString("y") + "z" + '!', CString("xyz!"));

    // Assigning from the string's own characters is safe.
    CString self(std::string(60, 'k').c_str());
    self.append("tail");
    // The text has 60 + 4 characters, so from index 58 two 'k' and "tail" are left. The new text
    // needs 7 bytes, far below half the capacity, so the string changes its block while the source
    // still points into the old one.
    self = self.getChars() + 58;
    EXPECT_EQ(self, CString("kktail"));
}

TEST(CString, WorksAsAnOrderedMapKeyInCharacterCodeOrder)
{
    tul::CMap<CString, int> map;
    map.insertNode(CString("b"))->value = 2;
    map.insertNode(CString("a"))->value = 1;
    map.insertNode(CString("\xE9"))->value = 3;
    map.insertNode(CString("B"))->value = 0;
    // A wide key with the same characters finds the narrow entry.
    ASSERT_NE(map.findNode(wideOf("b")), nullptr);
    EXPECT_EQ(map.findNode(wideOf("b"))->value, 2);
    EXPECT_EQ(map.findNode(CString("c")), nullptr);
    // Inserting a key that is already there gives back the existing node with its value; the wide
    // "a" counts as the same key, so the map stays at 4 entries.
    EXPECT_EQ(map.insertNode(wideOf("a"))->value, 1);
    EXPECT_EQ(map.getCount(), 4);
}

TEST(CString, PrintsReadablyInTestMessages)
{
    CString withZero;
    withZero.assign("a\0b", 3);
    EXPECT_EQ(testing::PrintToString(CString("ab")), "\"ab\"");
    // The quote and the backslash are printed as codes too, so a printed text cannot be mistaken
    // for one with other characters. Wide strings get an L in front, which lets a failure message
    // show a difference in form.
    EXPECT_EQ(testing::PrintToString(CString("\"\\\xE9")), "\"\\x22\\x5C\\xE9\"");
    EXPECT_EQ(testing::PrintToString(fromCodes({'a', 0x20AC})), "L\"a\\u{20AC}\"");
    EXPECT_EQ(testing::PrintToString(withZero), "\"a\\x00b\"");
    EXPECT_EQ(tul::test::toStdString(withZero), std::string("a\0b", 3));
    EXPECT_EQ(tul::test::toStdString(fromCodes({'a', 0x141})), "aA"); // low 8 bits of 0x141
}
