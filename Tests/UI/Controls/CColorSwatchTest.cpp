// Colour swatches filled from their children (ColorSwatches.xml).

#include "../EditorTreeTestSupport.h"

#include "UI/Controls/CColorSwatch.h"

namespace tul::test {
namespace {

// Loads the swatches anew for each test and keeps what the load logged, so that a test can check
// the table's entries and the messages about skipped or incomplete children together.
class CColorSwatchTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        // Capturing starts before the load to catch its messages; the lines are copied out because
        // the capture ends with SetUp.
        CLogCapture log;
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ColorSwatches.xml"), false)), "");
        loadLog = log.lines;
    }
    CColorSwatch* swatch(const char* name) const
    {
        return dynamic_cast<CColorSwatch*>(ui->findObjectInternal(CString(".") + CString(name)));
    }
    static std::string nameOf(const CColorSwatch* swatch, int index)
    {
        return toStdString(swatch->getColorName(index));
    }

    std::vector<std::string> loadLog;
};

// Entries are keyed by the child's index, not its position, so keys may be negative or have gaps:
// 2, 0 and -4 count as 3, and a key without an entry, such as 7, reads as an empty name.
TEST_F(CColorSwatchTest, ChildrenFlaggedAsColoursFillTheTable)
{
    const CColorSwatch* mixed = swatch("mixed");
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->getColors().getCount(), 3) << "entries 2, 0 and -4";
    EXPECT_EQ(nameOf(mixed, 2), "Custom2") << "the later child wins";
    EXPECT_EQ(nameOf(mixed, 0), "Custom5") << "no index is entry 0";
    EXPECT_EQ(nameOf(mixed, -4), "Negative");
    EXPECT_EQ(nameOf(mixed, 3), "") << "\"is-color\" false";
    EXPECT_EQ(nameOf(mixed, 4), "") << "no \"is-color\"";
    EXPECT_EQ(nameOf(mixed, 7), "");
    EXPECT_EQ(swatch("empty")->getColors().getCount(), 0);
    EXPECT_EQ(nameOf(swatch("empty"), 0), "");
    // A false flag is silent; the missing ones are logged with the child.
    EXPECT_EQ(loadLog, (std::vector<std::string>{"attr not found: is-color (bool) // ui.mixed.unflagged",
                                                 "attr not found: index (int) // ui.mixed.unindexed"}));
}

TEST_F(CColorSwatchTest, TheTableKeepsWhatTheChildrenHadAtInitialisation)
{
    CObject* first = ui->findObjectInternal(CString(".mixed.again"));
    // The attribute change itself succeeds after the load, yet entry 2 keeps its name.
    ASSERT_EQ(errorMessage(first->setAttribute(CString("color"), CString("Custom9"), true)), "");
    EXPECT_EQ(nameOf(swatch("mixed"), 2), "Custom2");
}

} // namespace
} // namespace tul::test
