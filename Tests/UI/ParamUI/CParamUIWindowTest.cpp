// Views of parameters in a headless window over a real instance on the
// loopback: what they show before and after the editor link's ticks,
// against pictures drawn by hand.

#include "ParamUITestSupport.h"

#include "../RenderTestSupport.h"

namespace tul::test {
namespace {

// Fills its area with its colour and, from its left edge, a bar over the
// share of its width that its UI parameter's automation value gives
// (element 0); direct mode.
class CParamBarView : public CFillView, public CUIParamUpdateHandler {
protected:
    void activateParam(CUIParam* param) override { showValue(param); }
    void deactivateParam(CUIParam* param) override { showValue(param); }
    unsigned long updateParamState(CUIParam* param, int, int) override
    {
        showValue(param);
        return 0;
    }

private:
    void showValue(CUIParam* param)
    {
        const double width = getDoubleAttribute(CString("width"), 0) * param->getAutomationValue(0)[0];
        setSpot({0, 0, width, getDoubleAttribute(CString("height"), 0)});
    }
};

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

inline constexpr char BarViewTag[] = "test:param-bar-view";
inline constexpr char SlotViewTag[] = "test:slot-view";

void registerParamViewClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(BarViewTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({BarViewTag, &CObject::createBound<CParamBarView>, &CView::registerHandlers},
                                       *tables),
              0u);
    ASSERT_EQ(CObject::registerCreator({SlotViewTag, &CObject::createBound<CSlotView>, &CView::registerHandlers},
                                       *tables),
              0u);
}

constexpr uint32_t Back = 0x202020;
constexpr uint32_t Track = 0x304060;
constexpr uint32_t Bar = CFillView::SpotColour;
constexpr uint32_t Green = 0x40C040;

class CParamUIWindowTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        registerRenderTestClasses();
        registerParamUITestClasses();
        registerParamViewClasses();
        handlerLog().clear();
        link = std::make_unique<CLoopbackLink>(ui, &instance.transport);
        ASSERT_EQ(errorMessage(link->client->init()), "");
        useHostWindow(true);
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ParamWindow.xml"), false)), "");
        pump();
    }
    // One tick of the editor's link timer.
    void tick()
    {
        link->connector->tick();
        pump();
    }
    CWindow* window() const { return mainWindow(); }
    // The window's next pass, then what the screen shows against the views
    // drawn by hand: the bar's first `barWidth` pixels, and the pair in its
    // colour.
    ::testing::AssertionResult shows(const std::string& name, int barWidth, uint32_t pair)
    {
        if (const unsigned long error = window()->render())
            return ::testing::AssertionFailure() << errorMessage(error);
        pump();
        CViewsPicture expected{200, 100, std::vector<uint8_t>(200 * 100 * 4, 0)};
        expected.fill(0, 0, 200, 100, Back);
        expected.fill(10, 10, 190, 30, Track);
        expected.fill(10, 10, 10 + barWidth, 30, Bar);
        expected.fill(10, 50, 50, 70, pair);
        return samePictures(name, shownPicture(*window()), expected.view());
    }
    CUIParam* param(const char* path) const { return dynamic_cast<CUIParam*>(ui->findObjectInternal(CString(path))); }

    // Outlives the tree, whose connector refers to its transport.
    CBridgeInstance instance;
    // Objects of the tree.
    std::unique_ptr<CLoopbackLink> link;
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
