// The control surface's model: point storage, construction and its traps,
// the group objects' points and bindings, the intake of parameter values
// through range objects, and the writes of pending points.

#include "ControlSurfaceTestSupport.h"
#include "../../Core/TextTestSupport.h"

namespace tul::test {
namespace {

using Index = CControlSurfaceStructs::CCSPointIndex;

// Asking for index 5 of a two-entry array grows it to 6 entries, index plus one. The new slots 2
// to 5 start as copies of the template, while slots 0 and 1 keep what they held.
TEST(CControlSurfaceStructs, GetPointGrowsWithCopiesOfTheTemplate)
{
    CControlSurfaceStructs::CCSGroupStruct group;
    // Larger than the 6 entries expected below, so growth has to stop at the requested index and
    // not fill up to the group's point count.
    group.pointCount = 8;
    group.points.setItemCount(2);
    group.pointTemplate.color = 4;
    group.pointTemplate.kind = 3;
    group.pointTemplate.y = 0.5;
    // The assignment goes through the returned reference after the growth, so it must land in the
    // stored entry and not in a copy.
    group.getPoint(5).x = 0.25;
    ASSERT_EQ(group.points.getCount(), 6);
    for (int i = 2; i <= 5; ++i) {
        EXPECT_EQ(group.points[i].color, 4) << i;
        EXPECT_EQ(group.points[i].kind, 3) << i;
        EXPECT_EQ(group.points[i].y, 0.5) << i;
    }
    EXPECT_EQ(group.points[5].x, 0.25);
    EXPECT_EQ(group.points[1].color, 0) << "stored entries stay";
}

// A default-constructed index stands for "no point", both for the active and for the hovered one,
// and -1 stands for "no group".
TEST_F(CControlSurfaceTest, ANewSurfaceHasNoGroupsNoPointsAndThePointerOutside)
{
    CControlSurface* surface = makeSurface("fresh");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getGroupCount(), 0);
    EXPECT_EQ(surface->getActivePoint(), Index{});
    EXPECT_EQ(surface->getHoverPoint(), Index{});
    EXPECT_EQ(surface->getEditableGroup(), -1);
    EXPECT_TRUE(surface->getIsMouseOutside());
    ASSERT_NE(surface->getAutoScrollTimer(), nullptr);
    EXPECT_EQ(attr(surface->getAutoScrollTimer(), "fps"), "60");
    EXPECT_EQ(attr(surface, "curpos-alignment"), "bottom");
    EXPECT_EQ(attr(surface, "curpos-band-sel"), "-1");
}

// "graph": "bands" holds three points, "lines" two.
TEST_F(CControlSurfaceTest, GetPointStructAnswersValidIndexesOnly)
{
    auto* surface = dynamic_cast<CControlSurface*>(view("panel.graph"));
    ASSERT_NE(surface, nullptr);
    // The cases sit on both sides of each limit: {0, 2} is the last of three points and {0, 3} one
    // past it, {2, 0} is one past the last group, and a negative part on either side finds
    // nothing. A miss yields null here, whereas the group's own getPoint grows the array.
    const struct {
        Index index;
        bool found;
    } cases[] = {{{0, 0}, true}, {{0, 2}, true}, {{0, 3}, false}, {{-1, 0}, false},
                 {{1, 1}, true}, {{2, 0}, false}, {{0, -1}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(surface->getPointStruct(c.index) != nullptr, c.found) << c.index.group << " " << c.index.point;
    EXPECT_EQ(surface->getPointStruct({0, 1})->kind, 3) << "the anchor";
}

// The text gives each triple as from, to, type, while the expected entries list the type first:
// "0,5,2" becomes {2, 0, 5}. An incomplete triple at the end is dropped, so "1,2" gives nothing
// and the 4 in "1,2,3,4" is ignored.
TEST_F(CControlSurfaceTest, AddBandAutoTypesTakesCompleteTriples)
{
    using Entries = std::vector<std::array<int, 3>>; // type, from, to
    // The fourth case mixes notations: 0x10 is read as hexadecimal 16, 20 as decimal, and the
    // blanks around the parts don't count.
    const struct {
        const char* text;
        Entries expected;
    } cases[] = {
        {"0,5,2,6,9,1", {{2, 0, 5}, {1, 6, 9}}},
        {"1,2", {}},
        {"1,2,3,4", {{3, 1, 2}}},
        {" 0x10 , 20 , 7 ", {{7, 16, 20}}},
        {"a,,5,x", {{0, 0, 5}}}, // the empty part is skipped, "a" counts as 0
        {"", {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own name because the surfaces of earlier cases are not removed from
        // the panel.
        const std::string name = "auto" + std::to_string(n++);
        CControlSurface* surface = makeSurface(name.c_str(), {{"add-band-auto-types", c.text}});
        ASSERT_NE(surface, nullptr);
        Entries got;
        for (int i = 0; i < surface->getAutoTypes().getCount(); ++i) {
            const auto& entry = surface->getAutoTypes()[i];
            got.push_back({entry.type, entry.from, entry.to});
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// Without "temp-point-filter-mode" the mode reads 0, and then the list of
// temporary-point audio groups is required.
TEST_F(CControlSurfaceTest, AnAbsentTempPointFilterModeDemandsTheAudioGroupList)
{
    // The null value takes the attribute out of the usual set, which differs from giving it an
    // empty text.
    const CObject::CAttributeMap attrs = attributeMap(surfaceAttributes({{"temp-point-filter-mode", nullptr}}));
    CControlSurface* made = nullptr;
    // Created directly on the panel so that the message of the failure can be examined; it must
    // name the missing list.
    const std::string message =
        errorMessage(panel->createChild(made, CString(CControlSurface::Tag), CString("trap"), false, &attrs, nullptr));
    EXPECT_NE(message.find("temp-point-audio-groups"), std::string::npos) << message;
    // A mode of -1 is not 0, so the same surface without the list is created.
    EXPECT_NE(makeSurface("free", {{"temp-point-filter-mode", "-1"}}), nullptr);
}

// The search takes the first group with the name, even when the asking group bears it too: "g1" is
// itself called "twin" but links to index 0, not to its own index 1. An unknown name gives -1, and
// a later change of the attribute resolves the name again.
TEST_F(CControlSurfaceTest, GroupsLinkByTheFirstGroupOfTheName)
{
    CControlSurface* surface = makeSurface("linked");
    makeGroup(surface, "g0", {{"name", "twin"}});
    makeGroup(surface, "g1", {{"name", "twin"}, {"linked-group", "twin"}});
    CControlSurfaceGroup* third = makeGroup(surface, "g2", {{"name", "other"}, {"linked-group", "nobody"}});
    EXPECT_EQ(surface->getGroupCount(), 3);
    EXPECT_EQ(surface->getGroup(1).linkedGroup, 0);
    EXPECT_EQ(surface->getGroup(2).linkedGroup, -1);
    // Nothing forbids a group from linking to itself: "other" is the third group's own name, so
    // the link becomes its own index 2.
    ASSERT_EQ(third->setAttribute(CString("linked-group"), CString("other"), true), 0u);
    EXPECT_EQ(surface->getGroup(2).linkedGroup, 2);
}

TEST_F(CControlSurfaceTest, APointCountNeedsItsParameterOutsideTheSimpleXYMode)
{
    CControlSurface* surface = makeSurface("counted");
    makeGroup(surface, "g", {{"name", "g"}, {"point-count", "2"}});
    // A value that neither outcome produces, so outputs left untouched by an error can be told
    // from outputs set to 0.
    int count = -5;
    int maximum = -5;
    // The described "point-count" of 2 is no substitute for a bound count parameter: the call
    // fails and must not write its outputs.
    EXPECT_NE(errorMessage(surface->getPointCount(0, count, maximum, -1)).find("UIParamCount not defined."),
              std::string::npos);
    EXPECT_EQ(count, -5);
    // A group index that does not exist is no error: the call succeeds and reports zero points and
    // a zero maximum.
    EXPECT_EQ(surface->getPointCount(7, count, maximum, -1), 0u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(maximum, 0);
}

// Points of a group: "point-count" spreads them across the direction of
// travel when balanced; "ui:cs-point" children give their own. The handler
// of "is-balanced" rebuilds before "is-vertical" is read, and a rebuild
// keeps free coordinates: the vertical group takes its x from the rebuild
// only as a fixed coordinate.
TEST_F(CControlSurfaceTest, RebuildPointsBuildsTheDescribedPoints)
{
    using Points = std::vector<std::pair<double, double>>;
    // Balanced points lie at i / (n - 1) along the spread axis, so three of them get 0, 0.5 and 1,
    // while a single one takes the middle, 0.5. The spread runs along y, or along x when the group
    // is vertical. Unbalanced points stay at 0, and a negative count gives none.
    const struct {
        std::map<std::string, const char*> attrs;
        Points expected;
    } cases[] = {
        {{{"point-count", "1"}, {"is-balanced", "true"}}, {{0, 0.5}}},
        {{{"point-count", "3"}, {"is-balanced", "true"}}, {{0, 0}, {0, 0.5}, {0, 1}}},
        {{{"point-count", "3"}, {"is-balanced", "true"}, {"is-vertical", "true"}, {"is-fixed-x", "true"}, {"is-fixed-y", "true"}},
         {{0, 0}, {0.5, 0}, {1, 0}}},
        {{{"point-count", "2"}, {"is-balanced", "false"}}, {{0, 0}, {0, 0}}},
        {{{"point-count", "-1"}}, {}},
    };
    CControlSurface* surface = makeSurface("built");
    int n = 0;
    for (const auto& c : cases) {
        // The counter is also the group's index on the surface, as each case adds one group; it
        // may move on only after the group has been fetched.
        const std::string name = joined("g", n);
        makeGroup(surface, name.c_str(), c.attrs);
        const auto& group = surface->getGroup(n++);
        Points got;
        // The point count is the limit, not the array's size, since the array may hold more
        // entries than the group has points.
        for (int i = 0; i < group.pointCount; ++i)
            got.emplace_back(group.points[i].x, group.points[i].y);
        EXPECT_EQ(got, c.expected) << name;
    }
}

// Only "ui:cs-point" children become points. The "core:object" between them takes no index and
// leaves no gap in the spread, so the two points lie at 0 and 1.
TEST_F(CControlSurfaceTest, PointChildrenOfOtherTagsAndTheGroupColour)
{
    CControlSurface* surface = makeSurface("children");
    CControlSurfaceGroup* group = makeGroup(surface, "g", {{"color", "2"}, {"is-balanced", "true"},
                                                           {"is-vertical", "true"}});
    makeChild(group, "ui:cs-point", "a", {{"color", "-1"}});
    makeChild(group, "core:object", "between");
    makeChild(group, "ui:cs-point", "b", {{"kind", "anchor"}});
    // Run after the last child is added, so that the record is built from all three children.
    ASSERT_EQ(errorMessage(group->rebuildPoints()), "");
    const auto& record = surface->getGroup(0);
    ASSERT_EQ(record.pointCount, 2);
    EXPECT_EQ(record.points[0].x, 0.0);
    EXPECT_EQ(record.points[1].x, 1.0);
    EXPECT_EQ(record.points[0].color, 2) << "-1 is the group's colour";
    EXPECT_EQ(record.points[1].color, 0) << "absent is 0";
    EXPECT_EQ(record.points[1].kind, 3);

    ASSERT_EQ(group->setAttribute(CString("kind"), CString("anchor"), true), 0u);
    EXPECT_EQ(group->getTemplatePoint().kind, 3);
    // An unknown word is not reported as an error: the call still returns 0 and the earlier kind
    // remains.
    ASSERT_EQ(group->setAttribute(CString("kind"), CString("Point"), true), 0u);
    EXPECT_EQ(group->getTemplatePoint().kind, 3) << "no other word changes the kind";
}

// The count parameter's real value 2.6 becomes "point-count" and three
// points; a name that matches no slot registers and is never used.
TEST_F(CControlSurfaceTest, TheCountParameterRebuildsThePoints)
{
    // The attribute keeps the parameter's 2.6 unrounded, and only the number of points is rounded,
    // to 3. The maximum of 10 comes with the bound parameter; without one, getPointCount fails for
    // such a group.
    auto* counts = makeBridge("count-bridge");
    counts->values[0] = 2.6;
    CControlSurface* surface = makeSurface("counting");
    CControlSurfaceGroup* group = makeGroup(surface, "g", {{"is-balanced", "true"}});
    bind(group, "ui-param-unknown", "count-bridge");
    bind(group, "ui-param-count", "count-bridge");
    EXPECT_EQ(group->getDoubleAttribute(CString("point-count"), 0.0), 2.6);
    EXPECT_EQ(surface->getGroup(0).pointCount, 3);
    int count = 0;
    int maximum = 0;
    ASSERT_EQ(surface->getPointCount(0, count, maximum, -1), 0u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(maximum, 10);
}

// A sorted group draws along its main axis; equal coordinates keep their
// order.
TEST_F(CControlSurfaceTest, ASortedGroupDrawsInOrderOfX)
{
    // Sorting fills a separate list of indexes and leaves the points in their places. Point 1 with
    // 0.2 comes first, then 0 and 2, both at 0.5; a sort that did not keep ties in order could
    // give 1, 2, 0.
    CControlSurface* surface = makeSurface("sorted");
    CControlSurfaceGroup* group = makeGroup(surface, "g", {{"is-sorted", "true"}});
    for (const char* x : {"0.5", "0.2", "0.5"})
        makeChild(group, "ui:cs-point", "p", {{"x", x}, {"y", "0"}});
    ASSERT_EQ(errorMessage(group->rebuildPoints()), "");
    const auto& order = surface->getGroup(0).drawOrder;
    ASSERT_EQ(order.getCount(), 3);
    EXPECT_EQ((std::vector<int>{order[0], order[1], order[2]}), (std::vector<int>{1, 0, 2}));
}

// x axis: a parameter of 20 to 20000 Hz under a logarithmic range of 100 to
// 10000: automation 0.5 is 632.46 Hz, (ln 632.46 − ln 100) / ln 100 =
// 0.4005149978319903.
class CControlSurfaceRangeTest : public CControlSurfaceTest {
protected:
    // The base fixture comes first, and the range object is made before the group that names its
    // path. The parameter is bound last, as it needs both the group and the bridge.
    void SetUp() override
    {
        CControlSurfaceTest::SetUp();
        frequency = makeBridge<CGeometricBridge>("freq-bridge", GeometricBridgeTag);
        range = makeChild<CMinMax>(ui, CMinMax::Tag, "log-range",
                                   {{"is-log", "true"}, {"scale-power", "1"}, {"min", "100"}, {"max", "10000"}});
        surface = makeSurface("ranged");
        group = makeGroup(surface, "g", {{"point-count", "1"}, {"min-max-x", "ui.log-range"}});
        xParam = bind(group, "ui-param-x", "freq-bridge");
    }
    // A new range object as the group's x range.
    void setRange(const char* min, const char* max, const char* power)
    {
        // A fresh number for each range keeps the path unique, so it leads to the new object and
        // not to one from an earlier call.
        const std::string name = "range" + std::to_string(++ranges);
        range = makeChild<CMinMax>(ui, CMinMax::Tag, name.c_str(),
                                   {{"is-log", "true"}, {"scale-power", power}, {"min", min}, {"max", max}});
        const std::string path = "ui." + name;
        ASSERT_EQ(errorMessage(group->setAttribute(CString("min-max-x"), CString(path.c_str()), true)), "");
    }

    // The parameter's end of the mapping; tests change its value and its lower bound directly.
    CGeometricBridge* frequency = nullptr;
    // The range object made last, which is the one the group uses.
    CMinMax* range = nullptr;
    CControlSurface* surface = nullptr;
    CControlSurfaceGroup* group = nullptr;
    // Kept because updateParamState wants the parameter whose value is to be taken in.
    CUIParam* xParam = nullptr;
    int ranges = 0;
};

TEST_F(CControlSurfaceRangeTest, TheLogarithmicXAxisMapsBothWays)
{
    EXPECT_NEAR(surface->applyMinMax(false, 0, 0.5, false), 0.4005149978319903, 1e-15);
    // The way back: 0.4005 of the range is 100 * 100^0.4005 = 632.46 Hz, and ln(632.46 / 20) / ln
    // 1000 gives 0.5 again.
    EXPECT_NEAR(surface->applyMinMax(false, 0, 0.4005149978319903, true), 0.5, 1e-15);
    setRange("100", "10000", "0");
    EXPECT_NEAR(surface->applyMinMax(false, 0, 0.5, false), 0.4005149978319903, 1e-15)
        << "a scale power of 0 counts as 1";
}

// Bounds that cannot be mapped leave the value as it is, never NaN.
TEST_F(CControlSurfaceRangeTest, UnmappableBoundsGiveTheValueUnchanged)
{
    // Equal bounds would mean dividing by ln 1 = 0, and bounds of 0 or -5 have no logarithm. In
    // the last case the range is fine, but the parameter's own lower bound is 0.
    const struct {
        const char* min;
        const char* max;
        double low;
    } cases[] = {{"100", "100", 20}, {"0", "10000", 20}, {"-5", "10000", 20}, {"100", "10000", 0}};
    for (const auto& c : cases) {
        setRange(c.min, c.max, "1");
        frequency->low = c.low;
        for (const bool toParam : {false, true}) {
            const double mapped = surface->applyMinMax(false, 0, 0.3, toParam);
            // The exact comparison also catches NaN, which equals nothing.
            EXPECT_EQ(mapped, 0.3) << c.min << " " << c.max << " " << c.low << " " << toParam;
        }
    }
}

// The parameter's bound under a range of 10 to 40000 lies at
// ln 2000 / ln 4000 = 0.91643: a point beyond it stays while the parameter
// reports its bound, a point below it moves there.
TEST_F(CControlSurfaceRangeTest, APointBeyondTheParametersReachStays)
{
    setRange("10", "40000", "1");
    frequency->values[0] = 10.0; // automation 1
    auto& point = surface->getGroup(0).getPoint(0);
    // 0.95 stands for about 26400 Hz, above the 20000 Hz the parameter can reach. Its report of
    // 20000 Hz is the nearest it can give, so it must not pull the point back to 0.916.
    point.x = 0.95;
    ASSERT_EQ(errorMessage(surface->updateParamState(0, xParam, 0, 1)), "");
    EXPECT_EQ(point.x, 0.95);
    // 0.5 is about 632 Hz, well within reach, so here the report of 20000 Hz is a real change and
    // the point follows it.
    point.x = 0.5;
    ASSERT_EQ(errorMessage(surface->updateParamState(0, xParam, 0, 1)), "");
    EXPECT_NEAR(point.x, std::log(2000.0) / std::log(4000.0), 1e-12);
}

// Group of 2 points growing to 4 and back: the active point {0, 3} is
// lost, requested as none, and requested again once the group is back.
TEST_F(CControlSurfaceTest, TheActivePointReturnsWhenTheGroupGrowsAgain)
{
    auto* counts = makeBridge("count-bridge");
    auto* xs = makeBridge("x-bridge");
    auto* selection = makeBridge("sel-bridge");
    // Set before the binding, so the group starts out with four points.
    counts->values[0] = 4;
    for (int i = 0; i < 4; ++i)
        xs->values[size_t(i)] = 2.0 * i; // automation 0, 0.2, 0.4, 0.6
    CControlSurface* surface = makeSurface("growing", {{"editable-group", "g"}});
    CControlSurfaceGroup* group = makeGroup(surface, "g", {{"name", "g"}});
    bind(group, "ui-param-count", "count-bridge");
    bind(group, "ui-param-x", "x-bridge");
    bind(group, "ui-param-sel", "sel-bridge");
    ASSERT_EQ(surface->getGroup(0).pointCount, 4);
    EXPECT_NEAR(surface->getGroup(0).points[3].x, 0.6, 1e-12);

    // The selection parameter counts from 1 and uses 0 for none, so 4 means point 3;
    // "curpos-band-sel" counts from 0 and shows 3.
    selection->values[0] = 4;
    selection->announce(0, 0, 1);
    EXPECT_EQ(surface->getActivePoint(), (Index{0, 3}));
    EXPECT_EQ(attr(surface, "curpos-band-sel"), "3");

    selection->calls.clear();
    // Shrinking to two points removes the active one. The surface remembers {0, 3} as the
    // requested point and writes 0 to the parameter.
    counts->values[0] = 2;
    counts->announce(0, 0, 1);
    EXPECT_EQ(surface->getGroup(0).pointCount, 2);
    // The array may stay longer than the group; entries past the point count are not points.
    EXPECT_GE(surface->getGroup(0).points.getCount(), 2);
    EXPECT_EQ(surface->getRequestedActivePoint(), (Index{0, 3}));
    EXPECT_EQ(selection->calls, Lines{"real 0 0 0"}) << "no point requested";
    // The test plays the parameter's answer by hand. This echo clears the active point but must
    // not erase the remembered request, which the growth below relies on.
    selection->values[0] = 0; // the request comes back
    selection->announce(0, 0, 1);
    EXPECT_EQ(surface->getActivePoint(), Index{});

    selection->calls.clear();
    counts->values[0] = 4;
    counts->announce(0, 0, 1);
    EXPECT_EQ(surface->getGroup(0).pointCount, 4);
    EXPECT_NEAR(surface->getGroup(0).points[2].x, 0.4, 1e-12) << "the new points take their values";
    // Point 3 is written as 3 + 1 = 4.
    EXPECT_EQ(selection->calls, Lines{"real 0 0 4"}) << "{0, 3} requested again";
}

// An editable group whose x parameter moves to audio group 1 keeps the
// selection of group 0 and shows that of group 1 (empty); back, the first
// returns.
TEST_F(CControlSurfaceTest, EachAudioGroupKeepsItsSelection)
{
    makeBridge("x-bridge");
    makeChild(ui, "ui:param-group-selector", "chooser",
              {{"group-index", "0"}, {"active-groups-list", ""}, {"interface-client", "ui.interface-client"}});
    CControlSurface* surface = makeSurface("grouped", {{"editable-group", "g"}});
    CControlSurfaceGroup* group = makeGroup(surface, "g", {{"name", "g"}, {"point-count", "3"}});
    // The parameter takes its audio group from the chooser, so changing the chooser's
    // "group-index" is what moves the surface to another group.
    makeChild<CUIParam>(group, "ui:ui-param", "ui-param-x", bridgeParam("ui.x-bridge", "0", "ui.chooser"));
    CObject* chooser = ui->findObjectInternal(CString(".chooser"));
    layOut();
    surface->selectPoint({0, 1});
    ASSERT_EQ(surface->getSelectedPoints().getCount(), 1);

    // The switch puts the selection of group 0 aside instead of clearing it; group 1 has none of
    // its own yet.
    ASSERT_EQ(errorMessage(chooser->setAttribute(CString("group-index"), 1, true)), "");
    EXPECT_EQ(surface->getCurrentAudioGroup(), 1);
    EXPECT_EQ(surface->getSelectedPoints().getCount(), 0);
    ASSERT_EQ(errorMessage(chooser->setAttribute(CString("group-index"), 0, true)), "");
    EXPECT_EQ(surface->getCurrentAudioGroup(), 0);
    ASSERT_EQ(surface->getSelectedPoints().getCount(), 1);
    EXPECT_EQ(surface->getSelectedPoints()[0], (Index{0, 1}));
}

// Points 2, 3 and 5 of one parameter leave as two writes, 2..3 and 5.
TEST_F(CControlSurfaceTest, PendingPointsLeaveInRunsOfConsecutiveElements)
{
    auto* xs = makeBridge<CPairBridge>("x-bridge", PairBridgeTag);
    // Makes the bridge record plain automation writes instead of x-y pairs.
    xs->pairWrites = false;
    CControlSurface* surface = makeSurface("sending");
    makeGroup(surface, "g", {{"point-count", "6"}});
    CControlSurfaceGroup* group = dynamic_cast<CControlSurfaceGroup*>(surface->findObjectInternal(CString(".g")));
    bind(group, "ui-param-x", "x-bridge");
    // Sends whatever making and binding the group may have queued, so that the next call meets an
    // empty queue. With nothing queued, not even an undo record is made.
    EXPECT_EQ(errorMessage(surface->sendGroupUpdates()), "");
    xs->calls.clear();
    EXPECT_EQ(errorMessage(surface->sendGroupUpdates()), "");
    EXPECT_EQ(xs->calls, Lines{}) << "nothing queued";
    // Queued out of order on purpose: the runs must come out ascending, with 2 and 3 joined
    // although 5 came first. The coordinate is set before the point is queued.
    for (int point : {5, 2, 3}) {
        surface->getGroup(0).getPoint(point).x = 0.1 * point;
        surface->updateGroupPoint({0, point});
    }
    EXPECT_EQ(errorMessage(surface->sendGroupUpdates()), "");
    // One undo record covers both runs. Each write names the group, the first element and the
    // number of elements: "0 2 2" is elements 2 and 3, "0 5 1" is element 5 alone.
    const Lines expected = {"undo record", "automations 0 2 2 - 0.2 0.3", "automations 0 5 1 - 0.5"};
    EXPECT_EQ(xs->calls, expected);
    EXPECT_TRUE(surface->getPendingPoints().isEmpty());
}

// A relative move of an x-y point is clamped per axis: (0.95, 0.02) moved
// by (+0.1, −0.05) leaves as (1, 0); a move with neither flag is dropped.
TEST_F(CControlSurfaceTest, PendingMovesAreClampedToTheUnitSquare)
{
    auto* pairs = makeBridge<CPairBridge>("xy-bridge", PairBridgeTag);
    pairs->xs[0] = 0.95;
    pairs->ys[0] = 0.02;
    CControlSurface* surface = makeSurface("moving");
    CControlSurfaceGroup* group = makeGroup(surface, "g", {{"point-count", "2"}});
    bind(group, "ui-param-xy", "xy-bridge");
    // Drops the calls made while binding, so only the moves' writes are compared.
    pairs->calls.clear();
    auto& moves = surface->getPendingMoves();
    // 0.95 + 0.1 = 1.05 is cut to 1, and 0.02 - 0.05 = -0.03 is raised to 0.
    moves.add({0.1, -0.05, true, false, {0, 0}});
    moves.add({0.5, 0.5, false, false, {0, 1}});
    EXPECT_EQ(errorMessage(surface->sendGroupUpdates()), "");
    EXPECT_EQ(pairs->calls, (Lines{"undo record", "pairs 0 0 1 1,0"}));
    // The dropped move leaves the queue as well, so it cannot come up again at the next sending.
    EXPECT_EQ(surface->getPendingMoves().getCount(), 0);
}

} // namespace
} // namespace tul::test
