/*
 * Checks a value that is stored in one type and read in others. A reader returns a pointer to the
 * requested form, or null when the value has no such form, and a successful read leaves that form
 * cached in the attribute. The table test covers the conversions themselves; the tests after it
 * cover what happens to cached forms when the attribute is assigned or copied. Since reading
 * changes the set of valid forms, these tests look at the mask or isValid before they read.
 */
#include "Core/CAttribute.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace tul;

namespace {

CAttribute fromBool(bool value)
{
    CAttribute a;
    a.setBool(value);
    return a;
}
CAttribute fromDouble(double value)
{
    CAttribute a;
    a.setDouble(value);
    return a;
}
CAttribute fromInt(int value)
{
    CAttribute a;
    a.setInt(value);
    return a;
}
CAttribute fromString(const char* value)
{
    CAttribute a;
    a.setString(CString(value));
    return a;
}
CAttribute fromPointer(void* value)
{
    CAttribute a;
    a.setPointer(value);
    return a;
}

// Only the address is used, as a non-null pointer value; the number in it is never read.
int anyObject;

// One read of one form: whether the value has that form and, when it has, the
// form as a number (bool as 0 or 1) or as text.
struct ConversionCase {
    const char* what;
    // Const, yet the readers can still add cached forms to it, which the loop checks after each
    // read.
    CAttribute value;
    uint32_t form;
    bool converts;
    // Not looked at when the conversion is expected to fail or when the form is text.
    double number;
    // Null except in rows that expect text.
    const char* text;
};

} // namespace

// The rows pin the number rules. A prefix sets the base of integer text: "0x1F" is 1*16 + 15 = 31
// and "017" is 1*8 + 7 = 15. Doubles round halves away from zero, so 2.5 gives 3 and -2.5 gives
// -3, and 1e12 is clamped to INT_MAX. Doubles become text with four decimals. Failure is not
// symmetric: a bool reads as an integer but not as a double.
TEST(CAttribute, ConversionTable)
{
    const ConversionCase cases[] = {
        {"hex text as integer", fromString("0x1F"), CAttribute::TypeInt, true, 31, nullptr},
        {"hex text as double", fromString("0x1F"), CAttribute::TypeDouble, false, 0, nullptr},
        {"comma text as double", fromString("1,5"), CAttribute::TypeDouble, true, 1.5, nullptr},
        {"comma text as integer", fromString("1,5"), CAttribute::TypeInt, false, 0, nullptr},
        {"octal text as integer", fromString("017"), CAttribute::TypeInt, true, 15, nullptr},
        {"empty text as double", fromString(""), CAttribute::TypeDouble, true, 0, nullptr},
        {"text with exponent as double", fromString("1e3"), CAttribute::TypeDouble, false, 0, nullptr},
        {"text true as bool", fromString("true"), CAttribute::TypeBool, true, 1, nullptr},
        {"text 0 as bool", fromString("0"), CAttribute::TypeBool, true, 0, nullptr},
        {"text TRUE as bool", fromString("TRUE"), CAttribute::TypeBool, false, 0, nullptr},
        {"text as pointer", fromString("0"), CAttribute::TypePointer, false, 0, nullptr},
        {"double 2.5 as integer", fromDouble(2.5), CAttribute::TypeInt, true, 3, nullptr},
        {"double -2.5 as integer", fromDouble(-2.5), CAttribute::TypeInt, true, -3, nullptr},
        {"double as bool", fromDouble(1.0), CAttribute::TypeBool, false, 0, nullptr},
        {"double 0.5 as text", fromDouble(0.5), CAttribute::TypeString, true, 0, "0.5000"},
        {"double -1.25 as text", fromDouble(-1.25), CAttribute::TypeString, true, 0, "-1.2500"},
        {"NaN as integer", fromDouble(std::nan("")), CAttribute::TypeInt, false, 0, nullptr},
        {"double above the int range as integer", fromDouble(1e12), CAttribute::TypeInt, true, INT_MAX, nullptr},
        {"integer 7 as bool", fromInt(7), CAttribute::TypeBool, true, 1, nullptr},
        {"integer 0 as bool", fromInt(0), CAttribute::TypeBool, true, 0, nullptr},
        {"integer -7 as text", fromInt(-7), CAttribute::TypeString, true, 0, "-7"},
        {"integer as double", fromInt(-7), CAttribute::TypeDouble, true, -7, nullptr},
        {"integer as pointer", fromInt(1), CAttribute::TypePointer, false, 0, nullptr},
        {"bool as double", fromBool(true), CAttribute::TypeDouble, false, 0, nullptr},
        {"bool true as integer", fromBool(true), CAttribute::TypeInt, true, 1, nullptr},
        {"bool false as integer", fromBool(false), CAttribute::TypeInt, true, 0, nullptr},
        {"bool as text", fromBool(false), CAttribute::TypeString, true, 0, "false"},
        {"pointer as text", fromPointer(&anyObject), CAttribute::TypeString, false, 0, nullptr},
        {"pointer as integer", fromPointer(&anyObject), CAttribute::TypeInt, false, 0, nullptr},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CAttribute& a = c.value;
        switch (c.form) {
        case CAttribute::TypeBool:
            // The presence check must come first and must be an ASSERT, because the line below
            // dereferences the pointer. A failure here ends the whole test, so the remaining rows
            // do not run.
            ASSERT_EQ(a.getBool() != nullptr, c.converts);
            if (c.converts) {
                EXPECT_EQ(*a.getBool(), c.number != 0);
            }
            break;
        case CAttribute::TypeDouble:
            ASSERT_EQ(a.getDouble() != nullptr, c.converts);
            if (c.converts) {
                // Exact comparison works because the expected values, such as 1.5 and -7, have
                // exact binary forms.
                EXPECT_EQ(*a.getDouble(), c.number);
            }
            break;
        case CAttribute::TypeInt:
            ASSERT_EQ(a.getInt() != nullptr, c.converts);
            if (c.converts) {
                // INT_MAX survives its trip through the double field, since a double holds every
                // 32-bit integer exactly.
                EXPECT_EQ(*a.getInt(), int(c.number));
            }
            break;
        case CAttribute::TypeString:
            ASSERT_EQ(a.getString() != nullptr, c.converts);
            if (c.converts) {
                EXPECT_STREQ(a.getString()->getChars(), c.text);
            }
            break;
        case CAttribute::TypePointer:
            // The pointer rows all expect null; a successful pointer read is checked in the next
            // test.
            ASSERT_EQ(a.getPointer() != nullptr, c.converts);
            break;
        }
        // A failed conversion is never cached; a successful one is.
        EXPECT_EQ(a.isValid(c.form), c.converts);
    }
}

// A double has no bool form and "x" has no integer form, so the argument comes back. "12" does
// convert, so 12 wins over the default -1.
TEST(CAttribute, ReaderDefaultsApplyOnlyWhenTheFormIsMissing)
{
    EXPECT_EQ(fromDouble(1.0).getBool(true), true);
    EXPECT_EQ(fromString("x").getInt(-1), -1);
    EXPECT_EQ(fromPointer(&anyObject).getPointer(nullptr), &anyObject);
    EXPECT_EQ(fromString("12").getInt(-1), 12);
}

TEST(CAttribute, AssignmentDropsCachedForms)
{
    CAttribute a = fromString("7");
    // Fills the integer cache; otherwise there would be no old form for the assignment to drop.
    ASSERT_EQ(*a.getInt(), 7);

    a.setInt(42);
    // Checked before the text is read, because that read would add the string bit.
    EXPECT_EQ(a.getValidMask(), CAttribute::bitOf(CAttribute::TypeInt));
    EXPECT_STREQ(a.getString()->getChars(), "42");
}

TEST(CAttribute, CopyOfNonStringValueConvertsItsTextAgain)
{
    CAttribute original = fromDouble(0.25);
    ASSERT_STREQ(original.getString()->getChars(), "0.2500");
    // Caches a second form, to show that a copy drops only the text and keeps the integer.
    ASSERT_NE(original.getInt(), nullptr);

    CAttribute copy(original);
    EXPECT_EQ(copy.getType(), CAttribute::TypeDouble);
    EXPECT_FALSE(copy.isValid(CAttribute::TypeString));
    EXPECT_TRUE(copy.isValid(CAttribute::TypeInt));
    EXPECT_STREQ(copy.getString()->getChars(), "0.2500");

    // Assignment has to follow the same rule as the copy constructor.
    CAttribute assigned;
    assigned = original;
    EXPECT_FALSE(assigned.isValid(CAttribute::TypeString));
    EXPECT_EQ(*assigned.getDouble(), 0.25);
}

// Here the text is the value itself and not a cached form, so the copy keeps it along with the
// cached integer.
TEST(CAttribute, CopyOfStringKeepsItsCachedForms)
{
    CAttribute original = fromString("5");
    ASSERT_EQ(*original.getInt(), 5);

    const CAttribute copy(original);
    EXPECT_TRUE(copy.isValid(CAttribute::TypeInt));
    EXPECT_STREQ(copy.getString()->getChars(), "5");
}

TEST(CAttribute, NewAttributeIsTheEmptyText)
{
    const CAttribute a;
    EXPECT_EQ(a.getType(), CAttribute::TypeString);
    EXPECT_EQ(a.getValidMask(), CAttribute::bitOf(CAttribute::TypeString));
    EXPECT_TRUE(a.getString()->isEmpty());
}
