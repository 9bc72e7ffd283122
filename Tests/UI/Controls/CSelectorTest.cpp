// Selectors (ControlSelectors.xml) with the application data's stores in
// temporary preferences folders: buttons from a count or a title list,
// the chosen item across rebuilds, and the palette and scale selectors'
// settings, chosen by injected clicks.

#include "ControlsTestSupport.h"

#include "../../Core/ApplicationDataTestSupport.h"
#include "../../Core/CObjectTestSupport.h"

#include "Core/CApplicationData.h"
#include "Core/CSharedAttribute.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/ParamUI/CValueList.h"

namespace tul::test {
namespace {

class CSelectorTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        // The stores find their folders afresh in the temporary ones.
        CApplicationData::releaseStores();
        CApplicationData::createStores();
        load("ControlSelectors.xml");
    }
    void TearDown() override
    {
        CControlWindowTest::TearDown();
        CApplicationData::releaseStores();
        preferences.reset();
        CApplicationData::createStores();
    }
    CSelector* selector(const char* name) const { return control<CSelector>(name); }
    static std::string titleOf(const CSelector* selector, int index, const char* attr = "title")
    {
        return toStdString(selector->getButton(index)->getStringAttribute(CString(attr), CString::EmptyString));
    }
    // Which buttons are active, as "0 1 0".
    static std::string activity(const CSelector* selector)
    {
        std::string shown;
        for (int i = 0; i < selector->getButtonCount(); ++i) {
            const auto* button = dynamic_cast<const CButton*>(selector->getButton(i));
            shown += std::string(i ? " " : "") + (button && button->getIsActive() ? "1" : "0");
        }
        return shown;
    }
    void clickButton(const CSelector* selector, int index)
    {
        const auto* button = dynamic_cast<const CView*>(selector->getButton(index));
        ASSERT_NE(button, nullptr);
        pressAt(onScreen(button, 5, 5));
        releaseAt(onScreen(button, 5, 5));
    }
    static std::string stored(const char* name)
    {
        return toStdString(LocalData->getString(CString(name), CString("(none)")));
    }
    // A store not made by the selector, as another instance's would be.
    void storeFromElsewhere(const char* name, const char* value)
    {
        auto* setting = dynamic_cast<CSharedAttribute*>(
            ui->findObjectInternal(CString((std::string(".local-data.") + name).c_str())));
        ASSERT_NE(setting, nullptr);
        ASSERT_EQ(errorMessage(setting->setValue(CString(value))), "");
        pump();
    }
    void setTitles(const char* list, std::initializer_list<const char*> texts)
    {
        auto* values = dynamic_cast<CValueList*>(ui->findObjectInternal(CString((std::string(".") + list).c_str())));
        ASSERT_NE(values, nullptr);
        CValueList::CStrings strings;
        for (const char* text : texts)
            strings.add(CString(text));
        ASSERT_EQ(errorMessage(values->setValues(strings)), "");
        pump();
    }

    std::unique_ptr<CTemporaryPreferences> preferences = std::make_unique<CTemporaryPreferences>();
};

TEST_F(CSelectorTest, ACountWithoutAListBuildsQuestionMarks)
{
    const CSelector* counted = selector("counted");
    ASSERT_EQ(counted->getButtonCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(titleOf(counted, i), "?") << i;
        EXPECT_EQ(titleOf(counted, i, "real-title"), "?") << i;
    }
}

// An unregistered tag makes a plain object as the first button, which
// takes no view command: the rebuild stops there, and the row holds that
// one object, not three entries with the released buttons.
TEST_F(CSelectorTest, AFailedRebuildKeepsOnlyButtonsThatExist)
{
    CSelector* counted = selector("counted");
    ASSERT_EQ(errorMessage(counted->setAttribute(CString("button-tag"), CString("test:no-such-button"), false)), "");
    CLogCapture log;
    EXPECT_NE(errorMessage(counted->runEvent(CString("rebuild-buttons"))), "");
    pump();
    ASSERT_EQ(counted->getButtonCount(), 1);
    EXPECT_EQ(counted->getButton(0)->getParent(), counted);
}

TEST_F(CSelectorTest, AReleaseWithoutAnIndexLeavesNoButtonActive)
{
    CSelector* counted = selector("counted");
    clickButton(counted, 2);
    EXPECT_EQ(activity(counted), "0 0 1");
    ASSERT_EQ(errorMessage(counted->runEvent(CString("button-released"))), "");
    EXPECT_EQ(activity(counted), "0 0 0");
    EXPECT_EQ(counted->getActiveIndex(), -1);
}

// The shown title is cut before the separator; the chosen item is known by
// its key across a rebuild. An item changed at the active place, or no
// item there any more, makes button 0 the active one.
TEST_F(CSelectorTest, TheChosenItemIsRecognisedByItsKeyAcrossARebuild)
{
    CSelector* keyed = selector("keyed");
    ASSERT_EQ(keyed->getButtonCount(), 3);
    // A scale selector's titles that are no numbers all count as 0.0: its
    // own setting chose button 0.
    ASSERT_EQ(errorMessage(keyed->setAttribute(CString("active-button"), 1, true)), "");
    EXPECT_EQ(titleOf(keyed, 1), "Two");
    EXPECT_EQ(titleOf(keyed, 1, "real-title"), "Two|b");
    EXPECT_EQ(activity(keyed), "0 1 0");
    setTitles("keyed", {"Uno|a", "Dos|b", "Tres|c"});
    EXPECT_EQ(activity(keyed), "0 1 0");
    EXPECT_EQ(titleOf(keyed, 1), "Dos");
    setTitles("keyed", {"Dos|x", "Uno|a", "Tres|c"});
    EXPECT_EQ(activity(keyed), "1 0 0");
    clickButton(keyed, 2);
    setTitles("keyed", {"One|a", "Two|b"});
    EXPECT_EQ(keyed->getButtonCount(), 2);
    EXPECT_EQ(activity(keyed), "1 0");
    EXPECT_EQ(keyed->getActiveIndex(), 0);
}

// The product's palettes stand first in "shared::pal": Default, Military,
// Red, Blue, Green.
TEST_F(CSelectorTest, ThePaletteSelectorFollowsAndStoresTheScheme)
{
    auto* palettes = control<CSelectorPalette>("palettes");
    ASSERT_GE(palettes->getButtonCount(), 5);
    EXPECT_EQ(titleOf(palettes, 3), "?");
    EXPECT_EQ(titleOf(palettes, 3, "color"), "PalIconBlue");
    EXPECT_EQ(activity(palettes).substr(0, 9), "1 0 0 0 0");
    ASSERT_EQ(errorMessage(palettes->setAttribute(CString("palette-name"), CString("blue"), true)), "");
    EXPECT_EQ(palettes->getActiveIndex(), -1);
    storeFromElsewhere("ui-color-scheme", "Blue");
    EXPECT_EQ(palettes->getActiveIndex(), 3);
    clickButton(palettes, 2);
    EXPECT_EQ(stored("ui-color-scheme"), "Red");
    EXPECT_EQ(palettes->getActiveIndex(), 2);
    // The store reaches the bound attributes through the event loop.
    pump();
    EXPECT_EQ(toStdString(view("")->getStringAttribute(CString("palette"), CString::EmptyString)), "Red");
}

TEST_F(CSelectorTest, TheScaleSelectorPicksTheNearestTitleAndStoresFourDecimals)
{
    auto* scales = control<CSelectorScale>("scales");
    ASSERT_EQ(scales->getButtonCount(), 3);
    // The default "1.0".
    EXPECT_EQ(activity(scales), "0 1 0");
    // Halfway between 1.0 and 1.25: the earlier.
    storeFromElsewhere("ui-scale", "1.125");
    EXPECT_EQ(activity(scales), "0 1 0");
    EXPECT_EQ(stored("ui-scale"), "1.125");
    storeFromElsewhere("ui-scale", "0.81");
    EXPECT_EQ(activity(scales), "1 0 0");
    EXPECT_EQ(stored("ui-scale"), "0.81") << "a change from elsewhere only moves the highlight";
    // The active button stores nothing.
    clickButton(scales, 0);
    EXPECT_EQ(stored("ui-scale"), "0.81");
    clickButton(scales, 2);
    EXPECT_EQ(stored("ui-scale"), "1.2500");
    clickButton(scales, 0);
    EXPECT_EQ(stored("ui-scale"), "0.8000");
}

} // namespace
} // namespace tul::test
