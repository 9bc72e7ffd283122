// The slider mode of the control surface: one bar per point of an editable
// group, "slider-count-changed" when their number changes, and as many bars
// as there are points, beyond 30 too.

#include "ControlSurfaceTestSupport.h"

namespace tul::test {
namespace {

using Index = CControlSurfaceStructs::CCSPointIndex;

class CControlSurfaceSliderTest : public CControlSurfaceTest {
protected:
    void SetUp() override
    {
        CControlSurfaceTest::SetUp();
        registerEditorTestClasses();
        CRecordingListener::received().clear();
    }
    CControlSurface* makeSliders(const char* name, const char* width = "200")
    {
        CControlSurface* surface =
            makeSurface(name, {{"is-slider-mode", "true"}, {"is-use-margins", "true"}, {"width", width}});
        auto* listener = makeChild<CRecordingListener>(ui, RecordingListenerTag, "count-listener");
        listener->listenObject(surface->getFullName(), CString("slider-count-changed"), CString("on-event"));
        return surface;
    }
    // Lays out again after a change that the surface does not queue itself.
    void relayOut(CControlSurface* surface)
    {
        surface->getArea()->addToUpdateList();
        layOut();
    }
    static size_t countEvents() { return CRecordingListener::received().size(); }
};

// Each step names the bars it leaves and the events sent so far.
TEST_F(CControlSurfaceSliderTest, TheCountEventFollowsTheNumberOfBars)
{
    CControlSurface* surface = makeSliders("sliders");
    layOut();
    EXPECT_EQ(surface->getSliderBarCount(), 0);
    EXPECT_EQ(countEvents(), 0u) << "no bars before and after";

    CControlSurfaceGroup* group = makeGroup(surface, "bars", {{"point-count", "1"}, {"is-balanced", "true"}});
    layOut();
    EXPECT_EQ(surface->getSliderBarCount(), 1);
    EXPECT_EQ(countEvents(), 1u);

    relayOut(surface);
    EXPECT_EQ(countEvents(), 1u) << "a rebuild with the same bars";

    makeGroup(surface, "knobs", {{"point-count", "1"}, {"is-balanced", "true"}, {"is-editable", "false"}});
    relayOut(surface);
    EXPECT_EQ(surface->getDrawPointCount(), 2) << "a knob of its own";
    EXPECT_EQ(surface->getSliderBarCount(), 1) << "but no bar";
    EXPECT_EQ(countEvents(), 1u);

    const struct {
        const char* points;
        int bars;
        size_t events;
    } steps[] = {{"3", 3, 2}, {"3", 3, 2}, {"1", 1, 3}};
    for (const auto& step : steps) {
        ASSERT_EQ(group->setAttribute(CString("point-count"), CString(step.points), true), 0u);
        ASSERT_EQ(errorMessage(group->rebuildPoints()), "");
        relayOut(surface);
        EXPECT_EQ(surface->getSliderBarCount(), step.bars) << step.points;
        EXPECT_EQ(surface->getHairlineViewCount(), step.bars) << step.points;
        EXPECT_EQ(countEvents(), step.events) << step.points;
    }
}

// 31 vertical bars side by side in a 540-pixel surface (about 17 pixels
// apart): the 31st has a bar, a clip region and a hairline view of its own,
// is laid out and drawn with the others, and answers the pointer: its knob
// at its centre, its bar at its right edge, beyond the 30th bar's reach.
TEST_F(CControlSurfaceSliderTest, AThirtyFirstPointGetsItsBar)
{
    CControlSurface* surface = makeSliders("many", "540");
    // A vertical group takes the balanced x only as a fixed coordinate.
    makeGroup(surface, "bars", {{"point-count", "31"}, {"is-balanced", "true"}, {"is-vertical", "true"},
                                {"is-fixed-x", "true"}, {"is-fixed-y", "true"}});
    layOut();
    ASSERT_EQ(surface->getSliderBarCount(), 31);
    EXPECT_EQ(countEvents(), 1u);
    EXPECT_EQ(surface->getHairlineViewCount(), 31);
    const auto& last = surface->getSliderBar(30);
    const auto& before = surface->getSliderBar(29);
    EXPECT_EQ(last.index, (Index{0, 30}));
    EXPECT_NE(last.image.clipRegion, 0);
    EXPECT_NE(last.image.clipRegion, before.image.clipRegion);
    EXPECT_EQ(last.image.imageBase, 100) << "a vertical bar";
    EXPECT_GT(last.pixel.x, before.pixel.x);

    const double x = last.hitRect.x + last.hitRect.width - 0.5;
    const double y = last.hitRect.y + last.hitRect.height / 2;
    ASSERT_GE(x, before.hitRect.x + before.hitRect.width) << "outside the 30th bar";
    surface->hoverAt(x, y);
    EXPECT_EQ(surface->getHoverSliderBar(), (Index{0, 30}));
    ASSERT_EQ(surface->getDrawPointCount(), 31);
    const CPoint knob = surface->getDrawPoint(30).pos;
    surface->hoverAt(knob.x, knob.y);
    EXPECT_EQ(surface->getHoverPoint(), (Index{0, 30}));
}

} // namespace
} // namespace tul::test
