// The control surface in slider mode, driven by injected pointer input on
// the virtual clock: drags, fine drags, linked drags, the hold of incoming
// values around a gesture, double clicks, the wheel and the update rate.
//
// "sliders" lies at (20, 20) of the window, 200 × 60 without margins; its
// groups hold one horizontal slider each, fixed in y, over x parameters
// whose real values run 0 to 10 (automation = real / 10). A knob at x lies
// at 199 x of the view.

#include "ControlSurfaceTestSupport.h"
#include "../../Core/TextTestSupport.h"

namespace tul::test {
namespace {

using Index = CControlSurfaceStructs::CCSPointIndex;

// The global settings of ControlSurfaces.xml: mouse-wheel and shift-key
// precision 0.5.
const double WheelFactor = 0.2 * std::pow(0.025, 0.5);
const double ShiftFactor = 1.0 / (1.5 * std::pow(20.0 / 3.0, 0.5));

class CControlSurfaceSliderGestureTest : public CControlSurfaceInputTest {
protected:
    // One slider per bridge name, each at automation 0.5; the second group,
    // when there is one, is linked to the first. Bridges named for undo
    // make the gesture's undo record.
    void makeSliders(const std::vector<const char*>& names, const std::map<std::string, const char*>& overrides = {},
                     bool namedForUndo = false)
    {
        std::map<std::string, const char*> attrs = {{"is-slider-mode", "true"}, {"height", "60"}};
        attrs.insert(overrides.begin(), overrides.end());
        surface = makeSurface("sliders", attrs);
        for (size_t i = 0; i < names.size(); ++i) {
            CScriptedBridge* bridge = namedForUndo ? makeBridge<CUndoNamedBridge>(names[i], UndoNamedBridgeTag)
                                                   : makeBridge(names[i]);
            bridge->values[0] = 5.0;
            bridge->elementCount = 1;
            bridges.push_back(bridge);
            const std::string name = joined("g", i);
            CControlSurfaceGroup* group = makeGroup(
                surface, name.c_str(),
                {{"name", name.c_str()}, {"point-count", "1"}, {"is-balanced", "true"}, {"is-fixed-y", "true"},
                 {"linked-group", i == 1 ? "g0" : ""}});
            bind(group, "ui-param-x", names[i]);
        }
        layOut();
        ASSERT_EQ(surface->getDrawPointCount(), int(names.size()));
    }
    // The knob of group g, view pixels.
    CPoint knob(int g) const
    {
        for (int i = 0; i < surface->getDrawPointCount(); ++i)
            if (surface->getDrawPoint(i).index.group == g)
                return surface->getDrawPoint(i).pos;
        ADD_FAILURE() << "no knob " << g;
        return {};
    }
    double width() const { return surface->getActualArea().width; }
    double pointX(int g) const { return surface->getGroup(g).points[0].x; }
    // The automation value of the last write of a bridge.
    static double lastWritten(const CScriptedBridge* bridge)
    {
        const Lines found = writes(bridge);
        if (found.empty())
            return -1;
        return std::stod(found.back().substr(found.back().rfind(' ') + 1));
    }
    void clearCalls()
    {
        for (CScriptedBridge* bridge : bridges)
            bridge->calls.clear();
    }

    CControlSurface* surface = nullptr;
    std::vector<CScriptedBridge*> bridges;
};

// A drag of a quarter of the graph's width to the left takes the slider
// from 0.5 to 0.25, written as one automation value at the release.
TEST_F(CControlSurfaceSliderGestureTest, ADragMovesTheSliderByItsShareOfTheGraph)
{
    makeSliders({"x-bridge"});
    const CPoint at = knob(0);
    press(surface, at.x, at.y);
    EXPECT_TRUE(surface->getIsPressed());
    moveTo(surface, at.x - width() / 4, at.y);
    EXPECT_NEAR(pointX(0), 0.25, 1e-12);
    release(surface, at.x - width() / 4, at.y);
    EXPECT_NEAR(lastWritten(bridges[0]), 0.25, 1e-12);
    EXPECT_FALSE(surface->getIsPressed());
    EXPECT_TRUE(surface->getSelectedPoints().getCount() == 0) << "no selection outlives a slider gesture";
}

// A one-second drag with a move every millisecond: the values leave at the
// ticks of the 15-per-second update timer and once at the release.
TEST_F(CControlSurfaceSliderGestureTest, ValuesLeaveOnlyAtTheTicksAndTheRelease)
{
    makeSliders({"x-bridge"});
    const CPoint at = knob(0);
    press(surface, at.x, at.y);
    clearCalls();
    for (int ms = 1; ms <= 1000; ++ms) {
        advance(0.001);
        moveTo(surface, at.x - 0.05 * ms, at.y);
    }
    const size_t duringDrag = writes(bridges[0]).size();
    EXPECT_GE(duringDrag, 14u);
    EXPECT_LE(duringDrag, 15u);
    release(surface, at.x - 50, at.y);
    EXPECT_LE(writes(bridges[0]).size(), 16u);
    EXPECT_NEAR(lastWritten(bridges[0]), 0.5 - 50 / width(), 1e-12);
    advance(1.0);
    EXPECT_LE(writes(bridges[0]).size(), 16u) << "no tick is heard after the release";
}

// A drag ends wherever the button comes up. An intercepting surface hears
// every move, also out of its strip sideways and up (20 + 20 pixels to the
// left), and the release outside it; one that does not hears the moves over
// itself only (20 pixels), and the release over the panel as "mouse-cancel",
// which ends the gesture as the release would. Either way the last value is
// written with the gesture's undo record, and nothing after it, even when
// the pointer then moves over the slider for a second.
TEST_F(CControlSurfaceSliderGestureTest, ADragEndsWhereverTheButtonComesUp)
{
    for (const bool intercepting : {true, false}) {
        SCOPED_TRACE(intercepting ? "intercepting" : "cancelled");
        if (surface)
            panel->removeNamedChild(surface);
        bridges.clear();
        makeSliders({intercepting ? "intercepting-bridge" : "cancelled-bridge"},
                    {{"is-intercepting", intercepting ? "true" : "false"}}, true);
        static_cast<void>(submittedUndoNames());
        const CPoint at = knob(0);
        press(surface, at.x, at.y);
        moveTo(surface, at.x - 20, at.y);
        advance(0.07);
        const CPoint outside{at.x - 40, -5}; // over the panel, above the surface
        moveTo(surface, outside.x, outside.y);
        advance(0.07);
        release(surface, outside.x, outside.y);
        EXPECT_FALSE(surface->getIsPressed());
        const double dragged = intercepting ? 40 : 20;
        EXPECT_NEAR(lastWritten(bridges[0]), 0.5 - dragged / width(), 1e-12);
        // A record of one changed parameter takes its name ("p").
        EXPECT_EQ(submittedUndoNames(), Lines{"p change"});
        const size_t written = writes(bridges[0]).size();
        moveTo(surface, at.x - 60, at.y);
        advance(1.0);
        moveTo(surface, at.x - 80, at.y);
        advance(1.0);
        EXPECT_EQ(writes(bridges[0]).size(), written) << "nothing after the release";
        EXPECT_EQ(submittedUndoNames(), Lines{});
    }
}

// Shift, or the right button during a left drag, scales the further
// movement by the shift-key precision.
TEST_F(CControlSurfaceSliderGestureTest, ShiftAndTheRightButtonMakeAFineDrag)
{
    makeSliders({"x-bridge"});
    for (const bool useShift : {true, false}) {
        const CPoint at = knob(0);
        const double before = pointX(0);
        press(surface, at.x, at.y);
        moveTo(surface, at.x + 10, at.y);
        if (useShift) {
            modifiers(WindowCodes::ShiftKey);
        } else {
            const CPoint right = onScreen(surface, at.x + 10, at.y);
            CWindowSystem::get().injectMouseDown(right.x, right.y, 2, 1);
            pump();
        }
        moveTo(surface, at.x + 50, at.y);
        EXPECT_NEAR(pointX(0), before + (10 + 40 * ShiftFactor) / width(), 1e-12) << useShift;
        modifiers(0);
        if (!useShift)
            release(surface, at.x + 50, at.y, 2);
        release(surface, at.x + 50, at.y);
        layOut();
    }
}

// Command moves the linked slider along in steps: the same way on y, the
// opposite way on x.
TEST_F(CControlSurfaceSliderGestureTest, ACommandDragMovesTheLinkedSliderTheOtherWay)
{
    makeSliders({"a-bridge", "b-bridge"});
    const CPoint at = knob(1);
    modifiers(WindowCodes::CmdKey);
    press(surface, at.x, at.y);
    moveTo(surface, at.x + 20, at.y);
    release(surface, at.x + 20, at.y);
    EXPECT_NEAR(lastWritten(bridges[1]), 0.5 + 20 / width(), 1e-12);
    EXPECT_NEAR(lastWritten(bridges[0]), 0.5 - 20 / width(), 1e-12);
    EXPECT_EQ(pointX(0), 0.5) << "the linked point follows its parameter, not the drag";
}

// Values that come back during a gesture wait until 0.2 s after the
// release; a release while a hold is pending ends it at once.
TEST_F(CControlSurfaceSliderGestureTest, IncomingValuesWaitUntilTheHoldEnds)
{
    makeSliders({"x-bridge"});
    const CPoint at = knob(0);
    const auto comesBack = [this](double real) {
        bridges[0]->values[0] = real;
        bridges[0]->announce(0, 0, 1);
    };
    press(surface, at.x, at.y);
    release(surface, at.x, at.y);
    ASSERT_NE(surface->getUnholdTimer(), nullptr);
    comesBack(8.0);
    EXPECT_EQ(pointX(0), 0.5) << "held";
    advance(0.19);
    EXPECT_EQ(pointX(0), 0.5) << "still held";
    advance(0.02);
    EXPECT_NEAR(pointX(0), 0.8, 1e-12);
    EXPECT_EQ(surface->getUnholdTimer(), nullptr) << "the timer ticks once";

    press(surface, at.x, at.y);
    release(surface, at.x, at.y);
    comesBack(2.0);
    press(surface, at.x, at.y);
    EXPECT_NEAR(pointX(0), 0.8, 1e-12) << "held through the next press";
    release(surface, at.x, at.y);
    EXPECT_NEAR(pointX(0), 0.2, 1e-12) << "delivered at the second release";
    EXPECT_NE(surface->getUnholdTimer(), nullptr) << "a new timer";
}

// A double click resets the slider under the pointer, with Command its
// linked slider too, and starts no drag.
TEST_F(CControlSurfaceSliderGestureTest, ADoubleClickResetsTheSlider)
{
    makeSliders({"a-bridge", "b-bridge"});
    for (const bool command : {false, true}) {
        clearCalls();
        const CPoint at = knob(1);
        modifiers(command ? WindowCodes::CmdKey : 0);
        press(surface, at.x, at.y);
        release(surface, at.x, at.y);
        press(surface, at.x, at.y, 1, 2);
        EXPECT_FALSE(surface->getIsPressed());
        release(surface, at.x, at.y);
        const auto resets = [](const CScriptedBridge* bridge) {
            return int(std::count_if(bridge->calls.begin(), bridge->calls.end(),
                                     [](const std::string& line) { return line.rfind("reset 0 0 ", 0) == 0; }));
        };
        EXPECT_EQ(resets(bridges[1]), 1) << command;
        EXPECT_EQ(resets(bridges[0]), command ? 1 : 0) << command;
    }
}

// One wheel step over a slider moves it by the wheel factor, with Shift by
// that times the shift factor; never past 1, and not while pressed.
TEST_F(CControlSurfaceSliderGestureTest, TheWheelStepsTheHoveredSlider)
{
    makeSliders({"x-bridge"});
    const CPoint at = knob(0);
    moveTo(surface, at.x, at.y);
    ASSERT_EQ(surface->getHoverSliderBar(), (Index{0, 0}));
    wheel(surface, at.x, at.y, 1);
    EXPECT_NEAR(lastWritten(bridges[0]), 0.5 + WheelFactor, 1e-6); // logged with six digits
    modifiers(WindowCodes::ShiftKey);
    wheel(surface, at.x, at.y, -1);
    EXPECT_NEAR(lastWritten(bridges[0]), 0.5 + WheelFactor - WheelFactor * ShiftFactor, 1e-6);
    modifiers(0);

    surface->getGroup(0).points[0].x = 0.99;
    wheel(surface, at.x, at.y, 1);
    EXPECT_EQ(lastWritten(bridges[0]), 1.0);

    press(surface, at.x, at.y);
    bridges[0]->calls.clear();
    wheel(surface, at.x, at.y, 1);
    EXPECT_EQ(writes(bridges[0]), Lines{}) << "pressed";
    release(surface, at.x, at.y);
}

// "update-fps": 15 makes the timer, 30 retunes the same one, 0 releases it.
TEST_F(CControlSurfaceSliderGestureTest, TheUpdateRateTunesOneTimer)
{
    makeSliders({"x-bridge"});
    CTimer* timer = surface->getUpdateTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(attr(timer, "fps"), "15");
    ASSERT_EQ(errorMessage(surface->setAttribute(CString("update-fps"), 30, true)), "");
    EXPECT_EQ(surface->getUpdateTimer(), timer);
    EXPECT_EQ(attr(timer, "fps"), "30");
    ASSERT_EQ(errorMessage(surface->setAttribute(CString("update-fps"), 0, true)), "");
    EXPECT_EQ(surface->getUpdateTimer(), nullptr);
    pump();
    EXPECT_EQ(surface->findObjectInternal(CString(".update-timer")), nullptr) << "released";
    ASSERT_EQ(errorMessage(surface->setAttribute(CString("update-fps"), 15, true)), "");
    ASSERT_NE(surface->getUpdateTimer(), nullptr);
    EXPECT_EQ(attr(surface->getUpdateTimer(), "fps"), "15");
}

} // namespace
} // namespace tul::test
