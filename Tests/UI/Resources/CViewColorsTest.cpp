// View colour tables: composed names in every state, the out-of-range
// index, the range position, and when a table resolves again.

#include "UI/Resources/CViewColors.h"

#include "../../Core/CObjectTestSupport.h"
#include "Core/CMemoryReader.h"
#include "PaletteTestSupport.h"

#include <gtest/gtest.h>

namespace tul::test {
namespace {

// A palette whose colours are tagged by name, with a root table over it.
class CViewColorsTest : public ::testing::Test {
protected:
    // The root table names itself as root and holds the palette; the tables in the tests are given
    // only the root and reach the palette through it. The tags follow the composed names, so a
    // wrong name shows up as a wrong number.
    void SetUp() override
    {
        CPaletteStream stream = alarmPalette();
        stream.colours.push_back({"Button", taggedColour(10)});
        stream.colours.push_back({"ButtonText", taggedColour(11)});
        stream.colours.push_back({"Button_Active", taggedColour(12)});
        stream.colours.push_back({"ButtonText_Active", taggedColour(13)});
        stream.colours.push_back({"Selection", taggedColour(20)});
        stream.colours.push_back({"Selection_Hover", taggedColour(21)});
        ASSERT_EQ(loadPalette(palette, stream), 0u);
        root.setRootColors(&root);
        root.setPalette(&palette);
    }

    // Takes the target as a parameter so that a test can fill a second palette besides the
    // fixture's. The bytes are held in a local because the reader works on a bare pointer to them.
    [[nodiscard]] static unsigned long loadPalette(CPalette& target, const CPaletteStream& stream)
    {
        const std::vector<unsigned char> bytes = stream.bytes();
        CMemoryReader in(bytes.data(), int(bytes.size()));
        return target.loadSetFromStream(&in);
    }

    // Lists the tags in table order, which runs state by state: the index is the state times the
    // number of entries, plus the entry.
    std::vector<int> tags(const CArray<const CColor*>& table)
    {
        std::vector<int> found;
        for (int i = 0; i < table.getCount(); ++i)
            found.push_back(tagOf(table[i]));
        return found;
    }

    CPalette palette;
    CViewColors root;
};

// A name is the base, the entry and, for a named state, an underscore and the state. Entry 0 is
// empty and gives the base itself. Two entries in two states make four colours, so entry 1 in
// state 1 is index 1 * 2 + 1 = 3, "ButtonText_Active", tag 13.
TEST_F(CViewColorsTest, ResolvesEveryListEntryInEveryState)
{
    CViewColors colours;
    colours.setRootColors(&root);
    colours.setBaseColorName(CString("Button"));
    colours.setColorListEntry(1, CString("Text"));
    colours.selectColorState(CString(""));
    colours.selectColorState(CString("Active"));
    colours.update();
    // Button, ButtonText, Button_Active, ButtonText_Active.
    EXPECT_EQ(tags(colours.getColorTable()), (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(colours.getCurrentState(), 1);
    EXPECT_EQ(tagOf(colours.getColor(1)), 13);
    EXPECT_EQ(tagOf(colours.getDisabledColor()), 8);
    EXPECT_EQ(tagOf(colours.getDisabledTextColor()), 9);
    // Going back to a known state moves the offset to 0, so entry 1 is index 1, tag 11. No
    // update() is needed in between.
    colours.selectColorState(CString(""));
    EXPECT_EQ(tagOf(colours.getColor(1)), 11);
}

TEST_F(CViewColorsTest, AnAbsoluteEntryIgnoresTheBaseNameButTakesTheState)
{
    CViewColors colours;
    colours.setRootColors(&root);
    // The leading slash makes the name absolute. Without it the entry would be appended to the
    // base name and "Selection" would not be found.
    colours.setSlotListEntry(1, CString("/Selection"));
    colours.update();
    EXPECT_EQ(tagOf(colours.getSlotTable()[1]), 20); // base "Panel"
    // The unnamed state is there from the start as state 0, so "Hover" becomes state 1 although ""
    // was never selected. With two slot entries, entry 1 then lies at 1 * 2 + 1 = 3 and resolves
    // to "Selection_Hover".
    colours.selectColorState(CString("Hover"));
    colours.update();
    EXPECT_EQ(tagOf(colours.getSlotTable()[3]), 21);
}

// With one entry the valid index is 0, so -1 and 1 test both edges. Each wrong call logs its index
// and still returns a usable colour.
TEST_F(CViewColorsTest, AWrongIndexLogsAndAnswersTheDefaultColour)
{
    CViewColors colours;
    colours.setRootColors(&root);
    colours.setBaseColorName(CString("Button"));
    CLogCapture log;
    EXPECT_EQ(colours.getColor(-1), palette.getDefaultColor());
    EXPECT_EQ(colours.getColor(1), palette.getDefaultColor()); // c = 1 entry
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WRONG COLOR INDEX -1", "WRONG COLOR INDEX 1"}));
}

// With no palette to supply a default, the answer is the shared NoColor, compared by address. Two
// lines are logged: why the table could not be resolved, and then that index 0 lies outside the
// empty table. A missing root and a root without a palette give different first lines.
TEST(CViewColors, WithoutAPaletteGetColorAnswersTransparentBlack)
{
    CViewColors orphan;
    CLogCapture log;
    const CColor* colour = orphan.getColor(0);
    EXPECT_EQ(colour, &CViewColors::NoColor);
    EXPECT_EQ(colour->opacity, 0.0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"RootColors IS NULL", "WRONG COLOR INDEX 0"}));

    CViewColors rootWithoutPalette;
    rootWithoutPalette.setRootColors(&rootWithoutPalette);
    log.lines.clear();
    EXPECT_EQ(rootWithoutPalette.getColor(0), &CViewColors::NoColor);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"PALETTE IS NULL", "WRONG COLOR INDEX 0"}));
}

// The position starts at 0, the first member. After setRangePosition() the next getColor()
// resolves again by itself, without update(): 0.5 * 31 = 15.5 rounds to member 16, tag 116.
TEST_F(CViewColorsTest, TheRangePositionChoosesTheMember)
{
    CViewColors colours;
    colours.setRootColors(&root);
    colours.setBaseColorName(CString("Alarm"));
    EXPECT_EQ(tagOf(colours.getColor(0)), 100);
    colours.setRangePosition(0.5);
    EXPECT_EQ(tagOf(colours.getColor(0)), 116);
}

// Uses a name that is not in the palette, because each resolving then leaves lines in the log that
// can be counted. No range has that name either, so the message carries no member number.
TEST_F(CViewColorsTest, ResolvesOnlyAfterAChangeOrANewRootPalette)
{
    CViewColors colours;
    colours.setRootColors(&root);
    colours.setBaseColorName(CString("Missing"));
    CLogCapture log;
    colours.update();
    // Entry 0 of the colour list and of the slot list both name "Missing".
    const std::vector<std::string> once(2, "Color not found: 'Missing'");
    EXPECT_EQ(log.lines, once);
    colours.update();
    EXPECT_EQ(log.lines, once) << "logged once, not twice";

    colours.setBaseColorName(CString("Missing"));
    colours.update();
    EXPECT_EQ(log.lines, once) << "setting the same name is no change";

    // This palette lacks "Missing" as well, so resolving against it logs two more lines, 2 + 2 =
    // 4. The table itself is not touched: it notices the change through its root at the next
    // update().
    CPalette other;
    ASSERT_EQ(loadPalette(other, alarmPalette()), 0u);
    root.setPalette(&other);
    colours.update();
    EXPECT_EQ(log.lines.size(), 4u) << "a new palette on the root resolves again";
    EXPECT_EQ(colours.getPalette(), &other);
    // Compares with the new palette's default, so a pointer left over from the first palette would
    // fail.
    EXPECT_EQ(colours.getColor(0), other.getDefaultColor());
}

} // namespace
} // namespace tul::test
