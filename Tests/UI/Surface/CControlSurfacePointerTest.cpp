// Hit testing, hover, selection, the point pop-up and the exported
// read-outs of the control surface, on laid-out surfaces.
//
// "graph" (ControlSurfaces.xml) lies at (20, 20) of the window, 200 × 120
// without margins, so a point (x, y) is drawn at (199 x, 120 (1 − y)) of
// the view. Draw points: "lines" first ((0.1, 0.1), (0.9, 0.9)), then
// "bands" in x order ((0.2, 0.3), (0.5, 0.8), (0.8, 0.4)). Segments: the
// one of "lines" (window (40, 128) to (200, 32)), then the two of "bands".

#include "ControlSurfaceTestSupport.h"

namespace tul::test {
namespace {

using Index = CControlSurfaceStructs::CCSPointIndex;

class CControlSurfacePointerTest : public CControlSurfaceTest {
protected:
    void SetUp() override
    {
        CControlSurfaceTest::SetUp();
        graph = dynamic_cast<CControlSurface*>(view("panel.graph"));
        ASSERT_NE(graph, nullptr);
        layOut();
    }
    // Moves the pointer to a point of the surface (view pixels).
    static void hover(const CControlSurface* surface, double x, double y) { moveTo(onScreen(surface, x, y)); }
    static CPoint onScreen(const CView* target, double x, double y)
    {
        const CRectangle& total = target->getArea()->getTotalArea();
        return {100 + total.x + x, 80 + total.y + y};
    }
    static void moveTo(const CPoint& point)
    {
        CWindowSystem::get().injectMouseMove(point.x, point.y);
        pump();
    }

    CControlSurface* graph = nullptr;
};

TEST_F(CControlSurfacePointerTest, TheLayoutOfTheGraph)
{
    ASSERT_EQ(graph->getDrawPointCount(), 5);
    const Index order[] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}, {0, 2}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(graph->getDrawPoint(i).index, order[i]) << i;
    EXPECT_NEAR(graph->getDrawPoint(0).pos.x, 19.9, 1e-9);
    EXPECT_NEAR(graph->getDrawPoint(0).pos.y, 108.0, 1e-9);
    ASSERT_EQ(graph->getSegmentCount(), 3);
    EXPECT_EQ(graph->getSegment(0).start, (Index{1, 0}));
    EXPECT_NEAR(graph->getSegment(0).linePoints[0].x, 40.0, 1e-9);
    EXPECT_NEAR(graph->getSegment(0).linePoints[1].y, 32.0, 1e-9);
    EXPECT_EQ(graph->getDrawPoint(3).imageIndex / 10, 3) << "the anchor's images";
}

TEST_F(CControlSurfacePointerTest, OnlyEditablePointsAnswerAnEditableSearch)
{
    const CPoint at = graph->getDrawPoint(0).pos; // of "lines", not editable
    EXPECT_EQ(graph->getNearestDrawPoint(at.x, at.y, false), 0);
    EXPECT_EQ(graph->getNearestDrawPoint(at.x, at.y, true), -1);
    const CPoint band = graph->getDrawPoint(2).pos;
    EXPECT_EQ(graph->getNearestDrawPoint(band.x + 2, band.y, true), 2);
    EXPECT_EQ(graph->getEditablePointAt(band.x + 2, band.y), (Index{0, 0}));
    EXPECT_EQ(graph->getEditablePointAt(at.x, at.y), Index{});
}

TEST_F(CControlSurfacePointerTest, ATieGoesToTheLowerDrawPoint)
{
    CControlSurface* twins = makeSurface("twins");
    CControlSurfaceGroup* group = makeGroup(twins, "g");
    for (const char* name : {"a", "b"})
        makeChild(group, "ui:cs-point", name, {{"x", "0.5"}, {"y", "0.5"}});
    ASSERT_EQ(errorMessage(group->rebuildPoints()), "");
    layOut();
    ASSERT_EQ(twins->getDrawPointCount(), 2);
    const CPoint at = twins->getDrawPoint(1).pos;
    EXPECT_EQ(twins->getNearestDrawPoint(at.x + 1, at.y + 1, false), 0);
}

// A segment from (0, 0) to (100, 0): hit within 4 pixels of its line, never
// within 12 of an end, never when it has no length.
TEST(CControlSurfaceSegments, DistanceOfAPointToASegment)
{
    const struct {
        CPoint p;
        CPoint a;
        CPoint b;
        double expected;
    } cases[] = {
        {{50, 3}, {0, 0}, {100, 0}, 3.0},
        {{50, -5}, {0, 0}, {100, 0}, 5.0},
        {{11, 2}, {0, 0}, {100, 0}, 1e10},   // 11.2 from the start
        {{95, 1}, {0, 0}, {100, 0}, 1e10},   // 5.1 from the end
        {{-10, 0}, {0, 0}, {100, 0}, 1e10},  // 10 before the start
        {{-30, 0}, {0, 0}, {100, 0}, 30.0},  // before the start: the distance to it
        {{130, 40}, {0, 0}, {100, 0}, 50.0}, // beyond the end
        {{70, 50}, {50, 50}, {50, 50}, 20.0},
    };
    for (const auto& c : cases) {
        CPoint projection{-1, -1};
        EXPECT_DOUBLE_EQ(CControlSurfaceBase::getDistancePointToSegment(c.p, c.a, c.b, &projection), c.expected)
            << c.p.x << " " << c.p.y;
    }
    CPoint projection;
    CControlSurfaceBase::getDistancePointToSegment({50, 3}, {0, 0}, {100, 0}, &projection);
    EXPECT_DOUBLE_EQ(projection.x, 50.0);
    EXPECT_DOUBLE_EQ(projection.y, 0.0);
}

// 3 pixels across the middle of the "lines" segment (window (120, 80),
// view (100, 60); the segment runs along (160, −96), across it (0.51,
// 0.857)).
TEST_F(CControlSurfacePointerTest, SegmentsAreFoundNearTheirLine)
{
    const double nx = 96 / std::hypot(96.0, 160.0);
    const double ny = 160 / std::hypot(96.0, 160.0);
    EXPECT_EQ(graph->getNearestSegment(100 + 3 * nx, 60 + 3 * ny, false), 0);
    EXPECT_EQ(graph->getNearestSegment(100 + 5 * nx, 60 + 5 * ny, false), -1);
    EXPECT_EQ(graph->getNearestSegment(100 + 3 * nx, 60 + 3 * ny, true), -1) << "not editable";
    CPoint projection;
    EXPECT_EQ(graph->getEditableSegmentAt(100 + 3 * nx, 60 + 3 * ny, projection), nullptr);
    // Half way along the first segment of "bands": window (90, 74).
    const auto* found = graph->getEditableSegmentAt(70, 54 + 2, projection);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->start, (Index{0, 0}));
}

// Left to right the draw points are "lines" 0, "bands" 0, 1, 2, "lines" 1.
TEST_F(CControlSurfacePointerTest, SelectNextActivePointWrapsAround)
{
    ASSERT_EQ(errorMessage(graph->selectNextActivePoint(1)), "");
    ASSERT_EQ(graph->getSelectedPoints().getCount(), 1);
    EXPECT_EQ(graph->getSelectedPoints()[0], (Index{0, 0})) << "without an active point";
    const struct {
        Index active;
        int direction;
        Index expected;
    } cases[] = {{{1, 1}, 1, {1, 0}}, {{1, 0}, -1, {1, 1}}, {{0, 0}, 1, {0, 1}}, {{0, 2}, -1, {0, 1}}};
    for (const auto& c : cases) {
        ASSERT_EQ(errorMessage(graph->updateActivePoint(c.active)), "");
        ASSERT_EQ(errorMessage(graph->selectNextActivePoint(c.direction)), "");
        ASSERT_EQ(graph->getSelectedPoints().getCount(), 1);
        EXPECT_EQ(graph->getSelectedPoints()[0], c.expected) << c.active.group << c.active.point << c.direction;
    }
}

TEST_F(CControlSurfacePointerTest, ClickingNextToASegmentSelectsBothEnds)
{
    const double nx = 96 / std::hypot(96.0, 160.0);
    const double ny = 160 / std::hypot(96.0, 160.0);
    ASSERT_EQ(errorMessage(graph->selectPointAt(100 + 3 * nx, 60 + 3 * ny, false, false)), "");
    EXPECT_EQ(graph->getSelectedSegment(), 0);
    ASSERT_EQ(graph->getSelectedPoints().getCount(), 2);
    EXPECT_EQ(graph->getSelectedPoints()[0], (Index{1, 0}));
    EXPECT_EQ(graph->getSelectedPoints()[1], (Index{1, 1}));
    EXPECT_EQ(graph->getActivePoint(), Index{});
}

// The filter-type pop-up of a point: at the point's window position, with
// the mode of the point (2) as the selected entry.
TEST_F(CControlSurfacePointerTest, ThePopupOfAPointNamesItsListAndMode)
{
    auto* modes = makeBridge("mode-bridge");
    modes->values = {0, 2, 0, 0};
    makeChild(ui, "ui:value-list-manual", "modes",
              {{"add-empty-value", "false"}, {"is-add-manual-items", "false"}, {"max-capacity", "0"},
               {"separator-char", ""}});
    auto* surface = makeSurface("popups", {}, PopupSurfaceTag);
    CControlSurfaceGroup* group = makeGroup(surface, "g", {{"filter-mode-value-list", "ui.modes"}});
    makeChild(group, "ui:cs-point", "a", {{"x", "0.25"}, {"y", "0.5"}});
    makeChild(group, "ui:cs-point", "b", {{"x", "0.75"}, {"y", "0.5"}});
    ASSERT_EQ(errorMessage(group->rebuildPoints()), "");
    // After the points: the parameter's first values fill stored points
    // from the template, whose free coordinates a rebuild would keep.
    bind(group, "ui-param-filter-mode", "mode-bridge");
    layOut();
    auto* recorder = dynamic_cast<CPopupRecordingSurface*>(surface);
    const CPoint at = surface->getDrawPoint(1).pos;
    ASSERT_EQ(errorMessage(surface->showPopupForPointAt(at.x, at.y)), "");
    ASSERT_EQ(recorder->popups.size(), 1u);
    const CRectangle& total = surface->getArea()->getTotalArea();
    std::map<std::string, std::string> expected = {
        {"popup-tag", "ui:window-app-popup-list"}, {"is-manual-coords", "1"},
        {"is-popup-toggle-always-create", "1"},     {"popup-inner-border", "LR6"},
        {"popup-text-source", "ui.modes"},          {"selected-item", "2"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(recorder->popups[0][name], value) << name;
    EXPECT_DOUBLE_EQ(std::stod(recorder->popups[0]["shift-x"]), at.x + total.x);
    EXPECT_DOUBLE_EQ(std::stod(recorder->popups[0]["shift-y"]), at.y + total.y);
    ASSERT_EQ(surface->getSelectedPoints().getCount(), 1);
    EXPECT_EQ(surface->getSelectedPoints()[0], (Index{0, 1}));

    ASSERT_EQ(surface->setAttribute(CString("is-slider-mode"), CString("true"), true), 0u);
    EXPECT_EQ(errorMessage(surface->showPopupForPointAt(at.x, at.y)), "");
    EXPECT_EQ(recorder->popups.size(), 1u) << "none in slider mode";
}

// The x read-out through a linear range of 0 to 1000 Hz: x 0.44 is 440 Hz,
// A4 exactly; 100 Hz is 35 cents above G2 (n = −27.65); 1000 Hz is 21
// cents above B5 (n = 14.21).
class CControlSurfaceReadoutTest : public CControlSurfacePointerTest {
protected:
    void makeReadout(const char* minMax)
    {
        makeChild<CMinMax>(ui, CMinMax::Tag, "hz", {{"is-log", "false"}, {"scale-power", "1"}, {"min", "0"},
                                                    {"max", "1000"}});
        surface = makeSurface("readout", {{"is-export-x", "true"}, {"is-export-y", "true"}});
        group = makeGroup(surface, "g", {{"min-max-x", minMax}});
        makeChild(group, "ui:cs-point", "p", {{"x", "0.5"}, {"y", "0.5"}});
        ASSERT_EQ(errorMessage(group->rebuildPoints()), "");
    }
    // Puts the point at (x, y), lays out and hovers it.
    void pointAt(double x, double y)
    {
        auto& point = surface->getGroup(0).getPoint(0);
        point.x = x;
        point.y = y;
        surface->getArea()->addToUpdateList();
        layOut();
        const CPoint at = surface->getDrawPoint(0).pos;
        hover(surface, at.x, at.y);
        ASSERT_EQ(surface->getHoverPoint(), (Index{0, 0}));
    }

    CControlSurface* surface = nullptr;
    CControlSurfaceGroup* group = nullptr;
};

TEST_F(CControlSurfaceReadoutTest, TheXReadOutNamesTheNote)
{
    makeReadout("ui.hz");
    const struct {
        double x;
        const char* note;
        const char* cents;
    } cases[] = {{0.44, "A4", "0"}, {0.1, "G2", "35"}, {1.0, "B5", "21"}, {0.43, "A4", "-40"}};
    for (const auto& c : cases) {
        pointAt(c.x, 0.5);
        EXPECT_EQ(attr(surface, "curpos-note"), c.note) << c.x;
        EXPECT_EQ(attr(surface, "curpos-detone"), c.cents) << c.x;
        EXPECT_FALSE(attr(surface, "curpos-x").empty());
        EXPECT_EQ(attr(surface, "curpos-hide-labels"), "0");
    }
    const std::string shown = attr(surface, "curpos-x");
    hover(surface, 400, 400); // outside the surface, inside the window
    EXPECT_EQ(attr(surface, "curpos-hide-labels"), "1");
    EXPECT_EQ(attr(surface, "curpos-hide-spectrum"), "1");
    EXPECT_EQ(attr(surface, "curpos-x"), shown) << "kept while outside";
    EXPECT_EQ(surface->getHoverPoint(), Index{});
}

TEST_F(CControlSurfaceReadoutTest, WithoutAFrequencyTheNoteIsEmpty)
{
    makeReadout("");
    pointAt(0.44, 0.5);
    EXPECT_EQ(attr(surface, "curpos-x"), "");
    EXPECT_EQ(attr(surface, "curpos-note"), "");
    EXPECT_EQ(attr(surface, "curpos-detone"), "");
}

// The surface is 120 high: y 1/6 lies 20 pixels above the bottom (switch to
// "top"), 1/3 40 above it (stay), 5/6 20 below the top (back to "bottom").
TEST_F(CControlSurfaceReadoutTest, TheAlignmentSwitchesNearTheEdgeItFaces)
{
    makeReadout("ui.hz");
    const struct {
        double y;
        const char* alignment;
    } steps[] = {{0.5, "bottom"}, {1.0 / 6, "top"}, {1.0 / 3, "top"}, {0.5, "top"}, {5.0 / 6, "bottom"}};
    for (const auto& step : steps) {
        pointAt(0.5, step.y);
        EXPECT_EQ(attr(surface, "curpos-alignment"), step.alignment) << step.y;
    }
}

} // namespace
} // namespace tul::test
