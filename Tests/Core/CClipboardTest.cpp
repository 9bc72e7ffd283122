/*
 * Checks text passing between CClipboard and the system clipboard. Some tests write with setText
 * and then read back, either through getText or as raw items through CPasteboard; others put raw
 * flavours on the pasteboard themselves and see what getText makes of them. All of them work on
 * the one named clipboard and replace its contents, so each case first sets or clears it.
 */
#include "Core/CClipboard.h"
#include "Platform/Clipboard/CPasteboard.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using tul::CClipboard;
using tul::CPasteboard;
using tul::CString;

namespace {

// Comparing codes and lengths also covers characters after a zero, where a C string comparison
// would stop.
std::vector<int> clipboardCodesOf(const CString& text)
{
    std::vector<int> codes;
    for (int i = 0; i < text.getLength(); ++i)
        codes.push_back(text.getCharAt(i));
    return codes;
}

CString wideString(const std::wstring& chars)
{
    CString text;
    text.assign(chars.data(), int(chars.size()));
    return text;
}

CPasteboard& systemClipboard()
{
    CPasteboard* pasteboard = nullptr;
    EXPECT_EQ(CPasteboard::create(CPasteboard::ClipboardName, pasteboard), 0);
    return *pasteboard;
}

// The bytes of 16-bit units in the machine's byte order.
std::vector<uint8_t> utf16Bytes(std::initializer_list<uint16_t> units)
{
    std::vector<uint8_t> bytes;
    for (uint16_t unit : units) {
        // Copies the unit as it lies in memory: 0xe9 gives e9 00 on a little-endian machine.
        const auto* raw = reinterpret_cast<const uint8_t*>(&unit);
        bytes.insert(bytes.end(), raw, raw + 2);
    }
    return bytes;
}

// Entries with the same item number form one item, and their order in the list is the order in
// which they are put on the clipboard.
struct Flavor {
    CPasteboard::ItemID item;
    std::string_view type;
    std::vector<uint8_t> data;
};

} // namespace

TEST(CClipboard, TextComesBackAsItWasSet)
{
    const CString texts[] = {
        CString(""),
        CString("two\r\nlines\n"),  // line ends pass through
        CString("caf\xe9"),         // narrow, above ASCII
        wideString(L"\u03a9 \u2248 \uffee"), // wide, all below U+10000
    };
    for (const CString& text : texts) {
        CClipboard::setText(text);
        // Old content shows that getText replaces the string, even when the clipboard text is
        // empty.
        CString pasted("stale");
        CClipboard::getText(pasted);
        EXPECT_EQ(clipboardCodesOf(pasted), clipboardCodesOf(text));
    }
}

// The character 0xe9 is one UTF-16 unit but two UTF-8 bytes: 0xc0 + (0xe9 >> 6) = 0xc3 and 0x80 +
// (0xe9 & 0x3f) = 0xa9. The exact sizes show that no zero is appended.
TEST(CClipboard, WritesUTF16ThenUTF8WithoutATerminator)
{
    CClipboard::setText(CString("caf\xe9"));
    const std::vector<CPasteboard::CItem> items = systemClipboard().readItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].identifier, 1u);
    ASSERT_EQ(items[0].flavors.size(), 2u);
    EXPECT_EQ(items[0].flavors[0].type, CPasteboard::UTF16PlainText);
    EXPECT_EQ(items[0].flavors[0].data, utf16Bytes({'c', 'a', 'f', 0xe9}));
    EXPECT_EQ(items[0].flavors[1].type, CPasteboard::UTF8PlainText);
    EXPECT_EQ(items[0].flavors[1].data, (std::vector<uint8_t>{'c', 'a', 'f', 0xc3, 0xa9}));

    // Empty text still writes one item with both flavours, each without bytes, rather than leaving
    // the clipboard without items.
    CClipboard::setText(CString(""));
    const std::vector<CPasteboard::CItem> emptied = systemClipboard().readItems();
    ASSERT_EQ(emptied.size(), 1u);
    ASSERT_EQ(emptied[0].flavors.size(), 2u);
    EXPECT_TRUE(emptied[0].flavors[0].data.empty());
    EXPECT_TRUE(emptied[0].flavors[1].data.empty());
}

// The first text flavour in order is taken, with no preference for an encoding, and other types
// are skipped. The flavour decides the decoding: the bytes c3 a9 become the single character 0xe9
// as UTF-8, but two characters as plain text.
TEST(CClipboard, ReadsTheFirstPlainTextFlavourOffered)
{
    struct Case {
        const char* what;
        std::vector<Flavor> flavors;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"empty clipboard", {}, {}},
        {"UTF-16 of 5 bytes: the odd byte is ignored",
         {{1, CPasteboard::UTF16PlainText, {'a', 0, 'b', 0, 'c'}}},
         {'a', 'b'}},
        {"UTF-16 of 1 byte", {{1, CPasteboard::UTF16PlainText, {'a'}}}, {}},
        {"UTF-16 unit above 255", {{1, CPasteboard::UTF16PlainText, utf16Bytes({'x', 0x3a9})}}, {'x', 0x3a9}},
        {"UTF-8 with a zero byte from elsewhere", {{1, CPasteboard::UTF8PlainText, {'a', 'b', 'c', 0}}},
         {'a', 'b', 'c', 0}},
        {"plain text: one character per byte", {{1, CPasteboard::PlainText, {0xc3, 0xa9}}}, {0xc3, 0xa9}},
        {"an image item, then a UTF-8 item",
         {{1, "public.png", {0x89, 'P', 'N', 'G'}}, {2, CPasteboard::UTF8PlainText, {'h', 0xc3, 0xa9}}},
         {'h', 0xe9}},
        {"the item's first text flavour decides",
         {{1, CPasteboard::UTF8PlainText, {'u', '8'}}, {1, CPasteboard::UTF16PlainText, utf16Bytes({'u', '1', '6'})}},
         {'u', '8'}},
    };
    for (const Case& c : cases) {
        CPasteboard& clipboard = systemClipboard();
        // Removes the flavours of the previous case, which could otherwise be found first.
        ASSERT_EQ(clipboard.clear(), 0) << c.what;
        for (const Flavor& flavor : c.flavors)
            ASSERT_EQ(clipboard.putItemFlavor(flavor.item, flavor.type, flavor.data), 0) << c.what;
        // Must not survive the rows that expect no characters.
        CString pasted("stale");
        CClipboard::getText(pasted);
        EXPECT_EQ(clipboardCodesOf(pasted), c.expected) << c.what;
    }
}
