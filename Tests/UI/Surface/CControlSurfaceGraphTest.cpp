// The control surface in graph mode: point drags and their limits, a press
// that can start no selection area, the bandwidth and free-hand gestures,
// the idle auto-scroll tick and the event handlers that no product command
// sends, driven by injected input on the virtual clock or by the events
// themselves.
//
// The group binds a count and x and y parameters, each naming itself.

#include "ControlSurfaceTestSupport.h"

#include "UI/Layout/CViewArea.h"

namespace tul::test {
namespace {

using Index = CControlSurfaceStructs::CCSPointIndex;

class CControlSurfaceGraphTest : public CControlSurfaceBandTest {
protected:
    // Points at the given (x, y); more slots on scripted bridges.
    void makeGraph(const std::vector<std::pair<double, double>>& points,
                   const std::map<std::string, const char*>& surfaceOverrides = {},
                   const std::map<std::string, const char*>& groupOverrides = {},
                   const std::vector<const char*>& moreSlots = {})
    {
        makeBands({"ui-param-count", "ui-param-x", "ui-param-y"}, moreSlots, surfaceOverrides, groupOverrides,
                  [this, &points] {
                      bridges["ui-param-count"]->values[0] = double(points.size());
                      for (size_t i = 0; i < points.size(); ++i) {
                          bridges["ui-param-x"]->values[i] = 10 * points[i].first;
                          bridges["ui-param-y"]->values[i] = 10 * points[i].second;
                      }
                  });
    }
    // Moves in steps of `step` pixels along x from `from`, a tick of the
    // update timer after each.
    void dragAlongX(const CPoint& from, double distance, double step)
    {
        const int steps = int(std::lround(std::fabs(distance) / step));
        for (int i = 1; i <= steps; ++i) {
            moveTo(surface, from.x + (distance < 0 ? -step : step) * i, from.y);
            advance(0.07);
        }
    }
};

// Two selected points dragged 0.4 of the width to the left stop as a block
// when the left one reaches the edge (0.2 to 0, 0.5 to 0.3); one record.
TEST_F(CControlSurfaceGraphTest, SelectedPointsStopAsABlockAtAnEdge)
{
    makeGraph({{0.2, 0.5}, {0.5, 0.5}});
    ASSERT_EQ(errorMessage(surface->selectPointAt(at(0).x, at(0).y, false, true)), "");
    ASSERT_EQ(errorMessage(surface->selectPointAt(at(1).x, at(1).y, true, true)), "");
    ASSERT_EQ(surface->getSelectedPoints().getCount(), 2);
    const CPoint from = at(1);
    press(surface, from.x, from.y);
    dragAlongX(from, -0.4 * width(), 4);
    EXPECT_NEAR(point(0).x, 0.0, 1e-12);
    EXPECT_NEAR(point(1).x, 0.3, 1e-12);
    EXPECT_EQ(point(1).y, 0.5);
    release(surface, from.x - 0.4 * width(), from.y);
    EXPECT_EQ(submittedUndoNames(), Lines{"Filter group position change"});
    EXPECT_EQ(surface->getSelectedPoints().getCount(), 2) << "the selection stays in graph mode";
}

// With "min-distance" 0.1 a point dragged onto its left neighbour stops 0.1
// to its right; the record of one point is "Filter position change".
TEST_F(CControlSurfaceGraphTest, NeighboursKeepTheMinimumDistance)
{
    makeGraph({{0.2, 0.5}, {0.5, 0.5}}, {}, {{"min-distance", "0.1"}});
    surface->selectPoint({0, 1});
    const CPoint from = at(1);
    press(surface, from.x, from.y);
    dragAlongX(from, -0.35 * width(), 5);
    EXPECT_NEAR(point(1).x, 0.3, 1e-12);
    release(surface, from.x - 0.35 * width(), from.y);
    EXPECT_EQ(submittedUndoNames(), Lines{"Filter position change"});
}

// The mend: a Shift press on empty space that could only start a selection
// area, while areas are off, starts no drag, and the moves until the
// release leave the selected point where it is, even where an earlier drag
// left its start positions.
TEST_F(CControlSurfaceGraphTest, APressWithoutAnAreaMovesNothing)
{
    makeGraph({{0.2, 0.5}, {0.5, 0.5}}, {{"is-selection-area-enabled", "false"}});
    surface->selectPoint({0, 0});
    const CPoint from = at(0);
    press(surface, from.x, from.y);
    dragAlongX(from, 20, 5);
    release(surface, from.x + 20, from.y);
    ASSERT_NEAR(point(0).x, 0.2 + 20 / width(), 1e-12);
    ASSERT_EQ(surface->getSelectedPoints().getCount(), 1);

    surface->getGroup(0).points[0].x = 0.6; // moved since, as by its parameter
    clearCalls();
    modifiers(WindowCodes::ShiftKey);
    press(surface, 100, 5);
    modifiers(0);
    EXPECT_TRUE(surface->getIsPressed());
    dragAlongX({100, 5}, 30, 5);
    EXPECT_EQ(point(0).x, 0.6);
    release(surface, 130, 5);
    EXPECT_EQ(point(0).x, 0.6);
    EXPECT_EQ(writes(bridges["ui-param-x"]), Lines{});
}

// Both buttons: half the graph's width adds 0.5 to the bandwidth (0.3 to
// 0.8); past 1 the drag's position becomes its limit, so 10 pixels back
// lower it at once.
TEST_F(CControlSurfaceGraphTest, TheBandwidthFollowsTheHorizontalMovement)
{
    makeGraph({{0.1, 0.5}}, {}, {}, {"ui-param-bw"});
    bridges["ui-param-bw"]->values[0] = 3;
    surface->updateGroupPointsFromParams(0);
    surface->selectPoint({0, 0});
    const CPoint from = at(0);
    press(surface, from.x, from.y);
    const CPoint screen = onScreen(surface, from.x, from.y);
    CWindowSystem::get().injectMouseDown(screen.x, screen.y, 2, 1);
    moveTo(surface, from.x, from.y); // the gesture starts here
    ASSERT_TRUE(surface->getIsBandwidthMode());
    const double step = 5;
    double moved = 0;
    while (moved < width() / 2) {
        moved += step;
        moveTo(surface, from.x + moved, from.y);
    }
    EXPECT_NEAR(point(0).bw, 0.8, 1e-12);
    double overshoot = 0;
    while (moved < 0.75 * width()) {
        moved += step;
        moveTo(surface, from.x + moved, from.y);
        if (overshoot == 0 && 0.3 + moved / width() > 1.0001)
            overshoot = moved;
    }
    EXPECT_EQ(point(0).bw, 1.0);
    moveTo(surface, from.x + moved - 10, from.y);
    EXPECT_NEAR(point(0).bw, 0.3 + (overshoot - 10) / width(), 1e-12);
    EXPECT_EQ(point(0).x, 0.1) << "the point itself stays";
    CWindowSystem::get().injectMouseUp(screen.x, screen.y, 2);
    release(surface, from.x, from.y);
    EXPECT_FALSE(surface->getIsBandwidthMode());
}

// The mend: a bandwidth drag that cannot start (no global settings to be
// found) leaves the mode off.
TEST_F(CControlSurfaceGraphTest, AFailedBandwidthStartLeavesTheModeOff)
{
    makeGraph({{0.1, 0.5}});
    surface->selectPoint({0, 0});
    ui->removeNamedChild(ui->findObjectInternal(CString(".global-settings")));
    const std::string message = errorMessage(surface->handleBandwidthMode(10, 10, false));
    EXPECT_NE(message.find("global-settings"), std::string::npos) << message;
    EXPECT_FALSE(surface->getIsBandwidthMode());
}

// A right drag across three vertical sliders spread along x: each takes the
// height at which the stroke crossed its column, linear between the press
// and the one move; the one nearest the end takes the end's height. The
// right release sends them and records "Filter position change".
TEST_F(CControlSurfaceGraphTest, AFreeHandStrokeSetsEachSliderItCrosses)
{
    makeGraph({{0.2, 0.5}, {0.5, 0.5}, {0.8, 0.5}}, {{"is-freehand-mode-allowed", "true"}},
              {{"is-vertical", "true"}});
    const CPoint start{at(0).x - 15, 30};
    const CPoint end{at(2).x + 15, 90};
    press(surface, start.x, start.y, 2);
    moveTo(surface, end.x, end.y);
    const CRectangle& graph = surface->getActualArea();
    const auto heightAt = [&](double column) {
        const double t = column < end.x - 1e-9 ? (column - start.x) / (end.x - start.x) : 1.0;
        return 1.0 + (graph.y - start.y - t * (end.y - start.y)) / graph.height;
    };
    for (int p = 0; p < 3; ++p)
        EXPECT_NEAR(point(p).y, heightAt(p == 2 ? end.x : at(p).x), 1e-6) << p; // pointer positions are floats
    EXPECT_EQ(writes(bridges["ui-param-y"]), Lines{}) << "sent at the release";
    release(surface, end.x, end.y, 2);
    ASSERT_EQ(writes(bridges["ui-param-y"]).size(), 1u);
    EXPECT_EQ(submittedUndoNames(), Lines{"Filter position change"});
}

// Without scrolling under way or a pending area, the tick lays nothing out,
// redraws nothing and writes nothing.
TEST_F(CControlSurfaceGraphTest, AnIdleAutoScrollTickDoesNothing)
{
    makeGraph({{0.2, 0.5}});
    pump();
    ASSERT_FALSE(surface->getArea()->getIsUpdatePending());
    EXPECT_EQ(errorMessage(surface->onAutoScrollTimer()), "");
    EXPECT_FALSE(surface->getArea()->getIsUpdatePending());
    advance(0.5);
    for (const auto& [slot, bridge] : bridges)
        EXPECT_EQ(bridge->calls, Lines{}) << slot;
}

// A base view whose content is 1000 pixels wide, 0.3 of it visible: a point at 0.5
// brings the target to 0.22 (20 pixels before the visible end), then one at
// 0.1 measured from that target to 0.08; from offset 0 a point at 0.01 asks
// for 0 and one at 0.99 for 0.7, not 0.71; a point 50 pixels into a
// visible part of 200 ... 500 leaves the target alone. Toward a target of 0.4 the
// offsets run 0.06, 0.111 (15 percent of the remaining way a tick).
TEST_F(CControlSurfaceGraphTest, ScrollingBringsPointsInsideTheVisiblePart)
{
    CView* base = makeChild<CView>(panel, "ui:view", "base",
                                   {{"placement", "overlay"}, {"width", "300"}, {"height", "50"},
                                    {"is-scrollable", "true"}});
    ASSERT_NE(base, nullptr);
    base->getArea()->setVirtualRatioX(0.3);
    makeGraph({{0.2, 0.5}}, {{"scroller-base-view-x", "ui.main.panel.base"}});
    ASSERT_NEAR(base->getArea()->getValue(CViewArea::VarRatioX), 0.3, 1e-6);
    ASSERT_NEAR(base->getArea()->getTotalArea().width, 1000, 1e-3) << "the content";

    surface->scrollToPoint(0.5, 0.5, true);
    EXPECT_NEAR(surface->getScrollStart().x, 0.22, 1e-6);
    surface->scrollToPoint(0.1, 0.5, false);
    EXPECT_NEAR(surface->getScrollStart().x, 0.08, 1e-6);
    surface->scrollToPoint(0.01, 0.5, true);
    EXPECT_NEAR(surface->getScrollStart().x, 0.0, 1e-6);
    surface->scrollToPoint(0.99, 0.5, true);
    EXPECT_NEAR(surface->getScrollStart().x, 0.7, 1e-6);
    surface->scrollToPoint(0.48, 0.5, true); // visible 200 ... 500
    ASSERT_NEAR(surface->getScrollStart().x, 0.2, 1e-6);
    surface->scrollToPoint(0.25, 0.5, false);
    EXPECT_NEAR(surface->getScrollStart().x, 0.2, 1e-6) << "250 lies inside the margins";

    surface->scrollToPoint(0.68, 0.5, true);
    ASSERT_NEAR(surface->getScrollStart().x, 0.4, 1e-6);
    for (const double expected : {0.06, 0.111}) {
        ASSERT_EQ(errorMessage(surface->scrollToPointAdvance()), "");
        layOut();
        EXPECT_NEAR(base->getDoubleAttribute(CString("offset-x"), -1), expected, 1e-6);
    }
}

// Only a surface that the loader has finished starts a scroll; with no base
// view to move, the next auto-scroll tick ends it.
TEST_F(CControlSurfaceGraphTest, OnlyALoadedSurfaceStartsAScroll)
{
    makeGraph({{0.2, 0.5}});
    surface->scrollToPointStart();
    EXPECT_FALSE(surface->getIsScrollingToPoint()) << "made in code, never finished by the loader";
    auto* loaded = dynamic_cast<CControlSurface*>(view("panel.graph"));
    ASSERT_NE(loaded, nullptr);
    loaded->scrollToPointStart();
    EXPECT_TRUE(loaded->getIsScrollingToPoint());
    advance(0.05);
    EXPECT_FALSE(loaded->getIsScrollingToPoint());
}

// Handlers ------------------------------------------------------------------------

// "copy-group" "2" copies the first bound parameter (the count) to group
// index 1; "abc" names -1.
TEST_F(CControlSurfaceGraphTest, CopyGroupCopiesTheFirstBoundParameter)
{
    makeGraph({{0.2, 0.5}});
    const struct {
        const char* text;
        const char* start;
    } cases[] = {{"2", "start 1 -1"}, {"abc", "start -1 -1"}};
    for (const auto& c : cases) {
        clearCalls();
        CObject::CAttributeMap params;
        params.insertNode(CString("text"))->value.setString(CString(c.text));
        ASSERT_EQ(errorMessage(surface->runEvent(CString("copy-group"), params)), "");
        ASSERT_FALSE(bridges["ui-param-count"]->calls.empty()) << c.text;
        EXPECT_EQ(bridges["ui-param-count"]->calls[0], c.start) << c.text;
        EXPECT_EQ(bridges["ui-param-x"]->calls, Lines{}) << c.text;
    }
}

// "reset" resets every element of each bound parameter, with undo, and
// leaves a group whose parameters are inactive alone.
TEST_F(CControlSurfaceGraphTest, ResetSkipsInactiveGroups)
{
    makeGraph({{0.2, 0.5}});
    auto* idle = makeBridge("idle-bridge");
    idle->active = false;
    CControlSurfaceGroup* second = makeGroup(surface, "h", {{"name", "h"}});
    bind(second, "ui-param-x", "idle-bridge");
    ASSERT_TRUE(surface->getGroup(1).isInactive);
    ASSERT_EQ(errorMessage(surface->runEvent(CString("reset"))), "");
    for (const char* slot : {"ui-param-count", "ui-param-x", "ui-param-y"})
        EXPECT_EQ(bridges[slot]->calls, Lines{"reset 0 -1 -1 undo"}) << slot;
    EXPECT_EQ(idle->calls, Lines{});
}

// "min-max-update" naming the group's x range takes the x values anew,
// naming its y range the y values; its alternative y range does nothing.
TEST_F(CControlSurfaceGraphTest, ARangeUpdateRefreshesItsAxis)
{
    for (const char* name : {"rx", "ry", "ralt"})
        makeChild<CMinMax>(ui, CMinMax::Tag, name, {{"is-log", "false"}, {"scale-power", "1"}, {"min", "0"},
                                                     {"max", "10"}});
    makeGraph({{0.2, 0.5}}, {}, {{"min-max-x", "ui.rx"}, {"min-max-y", "ui.ry"}, {"min-max-y-alt", "ui.ralt"}});
    bridges["ui-param-x"]->values[0] = 3;
    bridges["ui-param-y"]->values[0] = 7;
    const auto update = [this](const char* range) {
        CObject::CAttributeMap params;
        params.insertNode(CString("min-max"))->value.setString(CString(range));
        EXPECT_EQ(errorMessage(surface->runEvent(CString("min-max-update"), params)), "");
    };
    update("ui.ralt");
    EXPECT_NEAR(point(0).x, 0.2, 1e-12);
    EXPECT_NEAR(point(0).y, 0.5, 1e-12);
    update("ui.rx");
    EXPECT_NEAR(point(0).x, 0.3, 1e-12);
    EXPECT_NEAR(point(0).y, 0.5, 1e-12);
    update("ui.ry");
    EXPECT_NEAR(point(0).y, 0.7, 1e-12);
    update("ui.nothing");
}

// The filter-type pop-up: a value sets the mode of every selected point, one
// record each; the second entry before the values deletes the point; with
// nothing selected the result is ignored (the mend: no point is inserted).
TEST_F(CControlSurfaceGraphTest, PopupResultsSetModesOrDelete)
{
    makeChild(ui, "ui:value-list-manual", "modes",
              {{"add-empty-value", "false"}, {"is-add-manual-items", "false"}, {"max-capacity", "0"},
               {"separator-char", ""}});
    makeGraph({{0.2, 0.5}, {0.5, 0.5}}, {}, {{"filter-mode-value-list", "ui.modes"}}, {"ui-param-filter-mode"});
    bridges["ui-param-filter-mode"]->calls.clear();
    const auto result = [this](int index) {
        CObject::CAttributeMap params;
        params.insertNode(CString("index"))->value.setInt(index);
        EXPECT_EQ(errorMessage(surface->runEvent(CString("popup-result"), params)), "");
    };
    ASSERT_EQ(errorMessage(surface->selectPointAt(at(0).x, at(0).y, false, true)), "");
    ASSERT_EQ(errorMessage(surface->selectPointAt(at(1).x, at(1).y, true, true)), "");
    result(3);
    EXPECT_EQ(bridges["ui-param-filter-mode"]->calls, (Lines{"real 0 0 3", "real 0 1 3"}));

    surface->selectPoint({0, 1});
    result(-2);
    EXPECT_EQ(bridges["ui-param-count"]->calls, Lines{"real 0 0 1"}) << "deleted";

    clearCalls();
    ASSERT_EQ(surface->getSelectedPoints().getCount(), 0);
    result(0);
    for (const auto& [slot, bridge] : bridges)
        EXPECT_EQ(bridge->calls, Lines{}) << slot;
}

} // namespace
} // namespace tul::test
