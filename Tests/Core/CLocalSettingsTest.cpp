#include "ApplicationDataTestSupport.h"

#include "Core/CLocalSettings.h"

using namespace tul;
using namespace tul::test;

namespace {

class CLocalSettingsTest : public CPreferencesTest {
protected:
    void SetUp() override { CApplicationData::createStores(); }
    void TearDown() override { CApplicationData::releaseStores(); }

    // The scale that init reads, starting from a value no case gives.
    double initScale()
    {
        LocalSettings.uiScale = 7.0;
        LocalSettings.init();
        return LocalSettings.uiScale;
    }
};

} // namespace

TEST_F(CLocalSettingsTest, MissingScaleIsTheNaturalSize)
{
    EXPECT_EQ(initScale(), 1.0);
}

TEST_F(CLocalSettingsTest, ScaleTextConvertsWithEitherDecimalSeparator)
{
    struct Case {
        const char* stored;
        double scale;
    };
    // 1.0 is the fallback for a text that is not a number, and for numbers
    // that cannot be a scale: the empty text reads as 0.
    const Case cases[] = {
        {"1.25", 1.25}, {"1,25", 1.25}, {"0.8", 0.8},  {"1.2a", 1.0},   {"", 1.0},
        {"0", 1.0},     {"-1.25", 1.0}, {"1e3", 1.0}, {"100000", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(LocalData->setData(CString("ui-scale"), stringRecord(c.stored), nullptr,
                                     CApplicationData::StringChunkId),
                  0u);
        EXPECT_EQ(initScale(), c.scale);
    }
}

TEST_F(CLocalSettingsTest, DamagedScaleRecordIsTheNaturalSize)
{
    ItemBuffer cut = stringRecord("1.25");
    cut.realloc(cut.getSize() - 1);
    ASSERT_EQ(LocalData->setData(CString("ui-scale"), cut, nullptr, CApplicationData::StringChunkId), 0u);
    EXPECT_EQ(initScale(), 1.0);
}

TEST_F(CLocalSettingsTest, ScaleIsReadFromTheProductsFolder)
{
    writeFile(userPrefs / "Tulmera/Audio Plug-Ins/Quellan/ui-scale",
              chunkFile(toText(stringRecord("0.8")), CApplicationData::StringChunkId));
    EXPECT_EQ(initScale(), 0.8);
}
