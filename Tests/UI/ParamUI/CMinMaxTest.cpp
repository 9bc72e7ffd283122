// The min-max tracker on scripted bridges: the range from its two UI
// parameters' display values, the zero range while one is inactive, the
// bounds from "min" and "max", and the change threshold (on the product's
// bridges: ParamUIComponentTest.cpp).

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CMinMax.h"

namespace tul::test {
namespace {

class CMinMaxTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ParamUIObjects.xml"), false)), "");
        low = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "low");
        high = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "high");
        low->display = "750";
        high->display = "1k"; // thousands: 1000
        tracker = makeChild<CMinMax>(ui, CMinMax::Tag, "range",
                                     {{"is-log", "true"}, {"scale-power", "2"}, {"min", "0"}, {"max", "0"}});
        addListener("updates", tracker, CMinMax::MinMaxUpdateEvent);
    }
    // "min max | min-max param" of every update since the last call.
    Lines updates()
    {
        Lines lines;
        for (const CReceived& event : received())
            lines.push_back(num(tracker->getMin()) + " " + num(tracker->getMax()) + " | " +
                            (event.params.count("min-max") ? event.params.at("min-max") : "-"));
        received().clear();
        return lines;
    }

    CScriptedBridge* low = nullptr;
    CScriptedBridge* high = nullptr;
    CMinMax* tracker = nullptr;
};

TEST_F(CMinMaxTest, TheRangeFollowsBothParametersWhileBothAreActive)
{
    EXPECT_TRUE(tracker->getIsLog());
    EXPECT_EQ(tracker->getScalePower(), 2.0);
    auto* minParam = makeChild<CUIParam>(tracker, "ui:ui-param", "ui-param-min", bridgeParam("ui.low"));
    EXPECT_EQ(updates(), Lines{}) << "one parameter alone changes nothing";
    makeChild<CUIParam>(tracker, "ui:ui-param", "ui-param-other", bridgeParam("ui.high"));
    auto* maxParam = makeChild<CUIParam>(tracker, "ui:ui-param", "ui-param-max", bridgeParam("ui.high"));
    EXPECT_EQ(updates(), Lines{"750 1000 | ui.range"});

    high->display = "1.5k";
    high->announce(0, 0, 1);
    EXPECT_EQ(updates(), Lines{"750 1500 | ui.range"});
    high->announce(0, 0, 1);
    EXPECT_EQ(updates(), Lines{}) << "the same range";

    low->active = false;
    minParam->checkActiveState();
    EXPECT_EQ(updates(), Lines{"0 0 | ui.range"});
    high->announce(0, 0, 1);
    EXPECT_EQ(updates(), Lines{}) << "still 0 to 0";
    low->active = true;
    minParam->checkActiveState();
    EXPECT_EQ(updates(), Lines{"750 1500 | ui.range"});
    EXPECT_EQ(tracker->getMaxParam(), maxParam);
}

// Each attribute sets its bound alone; the event names the tracker too.
// Within 2.220446049250313e-16 a bound is unchanged.
TEST_F(CMinMaxTest, TheAttributesSetOneBoundEach)
{
    const struct {
        const char* attr;
        const char* value;
        Lines expected;
    } steps[] = {
        {"min", "0.0000000000000002", {}},
        {"min", "0.0000000000000003", {"3e-16 0 | ui.range"}},
        {"max", "-5", {"3e-16 -5 | ui.range"}}, // below the minimum, kept as it is
        {"max", "-5.0000000000000001", {}},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(errorMessage(tracker->setAttribute(CString(step.attr), CString(step.value), true)), "");
        EXPECT_EQ(updates(), step.expected) << step.attr << " " << step.value;
    }
}

} // namespace
} // namespace tul::test
