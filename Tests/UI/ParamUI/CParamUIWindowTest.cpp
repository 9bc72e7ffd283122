// Views of parameters in a headless window over a real instance on the
// loopback: what they show before and after the editor link's ticks,
// against pictures drawn by hand.

#include "../ParamViewTestSupport.h"

namespace tul::test {
namespace {

// Its colour while enabled, grey while disabled; named slots as the slot
// handler declares them.
class CSlotView : public CSlotHandlerOf<CFillView> {
public:
    static constexpr uint32_t DisabledColour = 0x808080;

    void draw() override
    {
        if (enabledColour == 0)
            enabledColour = colour;
        colour = getIsDisabled() ? DisabledColour : enabledColour;
        CFillView::draw();
    }

private:
    uint32_t enabledColour = 0;
};

inline constexpr char SlotViewTag[] = "test:slot-view";

void registerSlotViewClass()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(SlotViewTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({SlotViewTag, &CObject::createBound<CSlotView>, &CView::registerHandlers},
                                       *tables),
              0u);
}

constexpr uint32_t Back = 0x202020;
constexpr uint32_t Track = 0x304060;
constexpr uint32_t Green = 0x40C040;

class CParamUIWindowTest : public CParamWindowTest {
protected:
    void SetUp() override
    {
        CParamWindowTest::SetUp();
        registerSlotViewClass();
        handlerLog().clear();
        loadOverLink("ParamWindow.xml", true);
    }
    CWindow* window() const { return mainWindow(); }
    // The window's next pass, then what the screen shows against the views
    // drawn by hand: the bar's first `barWidth` pixels, and the pair in its
    // colour.
    ::testing::AssertionResult shows(const std::string& name, int barWidth, uint32_t pair)
    {
        CViewsPicture expected{200, 100, std::vector<uint8_t>(200 * 100 * 4, 0)};
        expected.fill(0, 0, 200, 100, Back);
        drawBarView(expected, 10, 10, 180, 20, Track, barWidth);
        expected.fill(10, 50, 50, 70, pair);
        return rendersAs(*window(), name, expected);
    }
    CUIParam* param(const char* path) const { return dynamic_cast<CUIParam*>(ui->findObjectInternal(CString(path))); }
};

// The bar follows its digit only when the echo of a write has come: the
// digit's automation value k/9 covers 180 k/9 = 20 k pixels.
TEST_F(CParamUIWindowTest, ADirectViewShowsAWriteAfterTheEchosTick)
{
    EXPECT_TRUE(shows("bar-inactive", 0, CSlotView::DisabledColour));
    tick();
    EXPECT_TRUE(shows("bar-active", 0, CSlotView::DisabledColour));

    CUIParam* bar = param(".main.bar.ui-param");
    bar->setAutomationValue(0, CSubDouble(3.0 / 9.0));
    EXPECT_TRUE(shows("bar-written", 0, CSlotView::DisabledColour));
    tick();
    EXPECT_TRUE(shows("bar-echoed", 60, CSlotView::DisabledColour));
}

// The pair is disabled until both slots hold active UI parameters, and
// again at the first activity check after one bridge went inactive; its
// handleUIParam hears nothing while it is disabled.
TEST_F(CParamUIWindowTest, ATwoSlotViewIsDisabledWhileASlotIsUnboundOrInactive)
{
    EXPECT_TRUE(shows("pair-unbound", 0, CSlotView::DisabledColour));
    auto* pair = dynamic_cast<CSlotView*>(view("pair"));
    makeChild<CUIParam>(pair, "ui:ui-param", "b", bridgeParam("ui.sdelay-bridge"));
    EXPECT_TRUE(shows("pair-inactive", 0, CSlotView::DisabledColour));
    EXPECT_EQ(handlerLog(), Lines{});

    tick();
    EXPECT_TRUE(shows("pair-active", 0, Green));
    EXPECT_NE(handlerLog(), Lines{});
    handlerLog().clear();

    // Listening anew makes the bridge inactive at once, without an event:
    // the view learns it at its next check.
    CObject* sdelay = ui->findObjectInternal(CString(".sdelay-bridge"));
    ASSERT_EQ(errorMessage(sdelay->setAttribute(CString("param"), CString("plugin.modMain.modQuellan.sdelay"), true)),
              "");
    EXPECT_TRUE(shows("pair-still-shown-active", 0, Green));
    EXPECT_EQ(param(".main.pair.b")->getRealValue(0), CSubDouble());
    EXPECT_TRUE(shows("pair-inactive-again", 0, CSlotView::DisabledColour));
    EXPECT_EQ(handlerLog(), Lines{});
}

} // namespace
} // namespace tul::test
