/*
 * Checks named pasteboards: which object a name leads to, how items keep their typed data, and
 * which text types conform to which. Asking again for a name gives the same object, so contents
 * could carry over between tests that share a name; the tests here use different ones.
 */
#include "Platform/Clipboard/CPasteboard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

using tul::CPasteboard;

TEST(CPasteboard, OneNameIsOnePasteboard)
{
    CPasteboard* first = nullptr;
    CPasteboard* second = nullptr;
    CPasteboard* other = nullptr;
    ASSERT_EQ(CPasteboard::create("test.one", first), 0);
    ASSERT_EQ(CPasteboard::create("test.one", second), 0);
    ASSERT_EQ(CPasteboard::create("test.other", other), 0);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    CPasteboard* none = nullptr;
    // An empty name is refused, and the caller's pointer is still null afterwards.
    EXPECT_EQ(CPasteboard::create("", none), EINVAL);
    EXPECT_EQ(none, nullptr);
}

TEST(CPasteboard, ItemsKeepTheirFlavoursInOrder)
{
    CPasteboard* pasteboard = nullptr;
    ASSERT_EQ(CPasteboard::create("test.items", pasteboard), 0);
    const std::vector<uint8_t> a{1}, b{2, 2}, c{3};
    ASSERT_EQ(pasteboard->putItemFlavor(7, "type.b", b), 0);
    ASSERT_EQ(pasteboard->putItemFlavor(3, "type.a", a), 0);
    ASSERT_EQ(pasteboard->putItemFlavor(7, "type.a", a), 0);
    // A type can be put once per item, and a second try leaves the first data in place. The same
    // type in another item is no conflict, as type.a in items 7 and 3 shows.
    EXPECT_EQ(pasteboard->putItemFlavor(7, "type.b", c), EEXIST); // the first stays

    const std::vector<CPasteboard::CItem> items = pasteboard->readItems();
    ASSERT_EQ(items.size(), 2u);
    // Items come back in the order their identifiers were first put, 7 before 3, and not sorted by
    // number.
    EXPECT_EQ(items[0].identifier, 7u);
    ASSERT_EQ(items[0].flavors.size(), 2u);
    EXPECT_EQ(items[0].flavors[0].type, "type.b");
    EXPECT_EQ(items[0].flavors[0].data, b);
    EXPECT_EQ(items[0].flavors[1].type, "type.a");
    EXPECT_EQ(items[1].identifier, 3u);

    EXPECT_EQ(pasteboard->clear(), 0);
    EXPECT_TRUE(pasteboard->readItems().empty());
}

TEST(CPasteboard, TextTypesConformToPlainText)
{
    EXPECT_TRUE(CPasteboard::conformsTo(CPasteboard::UTF8PlainText, CPasteboard::PlainText));
    EXPECT_TRUE(CPasteboard::conformsTo(CPasteboard::UTF16PlainText, CPasteboard::PlainText));
    EXPECT_TRUE(CPasteboard::conformsTo(CPasteboard::UTF8PlainText, CPasteboard::UTF8PlainText));
    // Conformance runs from the special type to the general one, not back, and not between the two
    // encodings.
    EXPECT_FALSE(CPasteboard::conformsTo(CPasteboard::PlainText, CPasteboard::UTF8PlainText));
    EXPECT_FALSE(CPasteboard::conformsTo(CPasteboard::UTF16PlainText, CPasteboard::UTF8PlainText));
    EXPECT_FALSE(CPasteboard::conformsTo("public.png", CPasteboard::PlainText));
}
