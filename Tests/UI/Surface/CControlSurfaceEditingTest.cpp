// Point editing of the control surface through test UI parameters: what
// insertion, deletion, the filter-mode toggle and the simple-XY sort write,
// and the undo records they make.
//
// The bridges' defaults are 0.05 (automation) and 0.5 (real).

#include "ControlSurfaceTestSupport.h"

namespace tul::test {
namespace {

using Index = CControlSurfaceStructs::CCSPointIndex;

class CControlSurfaceEditingTest : public CControlSurfaceBandTest {
protected:
    // A group of `count` bands over the named slots.
    void makeBands(int count, const std::vector<const char*>& slots,
                   const std::map<std::string, const char*>& surfaceOverrides = {})
    {
        CControlSurfaceBandTest::makeBands(slots, {}, surfaceOverrides, {}, [this, count] {
            if (bridges.count("ui-param-count"))
                bridges["ui-param-count"]->values[0] = count;
        });
    }
    Lines calls(const char* slot) { return bridges[slot]->calls; }
};

const std::vector<const char*> AllSlots = {"ui-param-count", "ui-param-x", "ui-param-y", "ui-param-bw",
                                           "ui-param-dyn"};

// At count 3 the new band is element 3: 4 to the count, the position to x
// and y, the defaults to the others, which are then reset; one "Band add".
// A temporary band records nothing and takes tempPointBw (0.5) as its
// bandwidth.
TEST_F(CControlSurfaceEditingTest, InsertionWritesTheNewBandsElement)
{
    makeBands(3, AllSlots);
    const CPoint spot = pixel(0.25, 0.75);
    Index inserted;
    ASSERT_EQ(errorMessage(surface->insertPointAt(-1, spot.x, spot.y, inserted, false, -1)), "");
    EXPECT_EQ(inserted, (Index{0, 3}));
    EXPECT_EQ(calls("ui-param-count"), Lines{"real 0 0 4"});
    EXPECT_EQ(writes(bridges["ui-param-x"]), Lines{"automation 0 3 0.25"});
    EXPECT_EQ(writes(bridges["ui-param-y"]), Lines{"automation 0 3 0.75"});
    for (const char* slot : {"ui-param-bw", "ui-param-dyn"}) {
        const Lines lines = calls(slot);
        ASSERT_EQ(lines.size(), 2u) << slot;
        EXPECT_EQ(lines[0], "automation 0 3 0.05") << slot;
        EXPECT_EQ(lines[1].rfind("reset 0 3 ", 0), 0u) << slot;
        EXPECT_NE(lines[1].find(" first"), std::string::npos) << slot;
        EXPECT_EQ(lines[1].find(" undo"), std::string::npos) << slot;
    }
    EXPECT_EQ(submittedUndoNames(), Lines{"Band add"});

    clearCalls();
    ASSERT_EQ(errorMessage(surface->insertPointAt(0, spot.x, spot.y, inserted, true, -1)), "");
    EXPECT_EQ(calls("ui-param-bw"), Lines{"real 0 3 0.5"});
    ASSERT_EQ(calls("ui-param-dyn").size(), 2u);
    EXPECT_EQ(calls("ui-param-dyn")[1].rfind("reset 0 3 ", 0), 0u) << "still reset";
    EXPECT_EQ(submittedUndoNames(), Lines{});

    Index none{7, 7};
    ASSERT_EQ(errorMessage(surface->setAttribute(CString("editable-group"), CString(""), true)), "");
    ASSERT_EQ(errorMessage(surface->insertPointAt(-1, spot.x, spot.y, none, false, -1)), "");
    EXPECT_EQ(none, Index{}) << "no editable group";
}

// Deleting band 1 of four: band 3 takes its place in every per-point
// parameter and the count becomes 3; one "Band remove".
TEST_F(CControlSurfaceEditingTest, DeletionMovesTheLastBandIntoThePlace)
{
    makeBands(4, AllSlots);
    for (const char* slot : {"ui-param-x", "ui-param-y", "ui-param-bw", "ui-param-dyn"})
        bridges[slot]->values[3] = 7.0;
    ASSERT_EQ(errorMessage(surface->deletePoint({0, 1}, false, -1)), "");
    EXPECT_EQ(calls("ui-param-count"), Lines{"real 0 0 3"});
    for (const char* slot : {"ui-param-x", "ui-param-y", "ui-param-bw", "ui-param-dyn"})
        EXPECT_EQ(calls(slot), Lines{"automation 0 1 0.7"}) << slot;
    EXPECT_EQ(submittedUndoNames(), Lines{"Band remove"});
}

// Auto types {3: 0..100, 5: 101..20000}: a band whose x shows 100.4 Hz is of
// type 3, one at 100.6 Hz (101 rounded) of type 5; none without entries.
TEST_F(CControlSurfaceEditingTest, TheAutomaticTypeFollowsTheRoundedDisplayValue)
{
    makeBands(2, {"ui-param-count", "ui-param-x"}, {{"add-band-auto-types", "0,100,3,101,20000,5"}});
    const struct {
        const char* display;
        double type;
    } cases[] = {{"100.4", 3}, {"100.6", 5}, {"20000.4", 5}, {"20001", 0}, {"-1", 0}};
    for (const auto& c : cases) {
        bridges["ui-param-x"]->display = c.display;
        EXPECT_EQ(surface->getFilterAutoType(0, 0.5), c.type) << c.display;
    }
    EXPECT_EQ(surface->getFilterAutoType(3, 0.5), 0.0) << "no such group";
}

// A band of mode 4: enabling only changes nothing; a toggle switches it off
// remembering 4, the next brings 4 back; a band that never had a mode gets
// the automatic type.
TEST_F(CControlSurfaceEditingTest, TheToggleCycleOfABand)
{
    makeBands(2, {"ui-param-count", "ui-param-x", "ui-param-filter-mode", "ui-param-prev-filter-mode"},
              {{"add-band-auto-types", "0,100,3"}});
    CScriptedBridge* mode = bridges["ui-param-filter-mode"];
    CScriptedBridge* previous = bridges["ui-param-prev-filter-mode"];
    mode->values[0] = 4;
    surface->togglePointFilterMode({0, 0}, true);
    EXPECT_EQ(mode->calls, Lines{});
    EXPECT_EQ(previous->calls, Lines{});

    surface->togglePointFilterMode({0, 0}, false);
    EXPECT_EQ(previous->calls, Lines{"real 0 0 4"});
    EXPECT_EQ(mode->calls, Lines{"real 0 0 0"});
    EXPECT_EQ(submittedUndoNames(), Lines{"Filter type change"});

    clearCalls();
    mode->values[0] = 0; // the values come back
    previous->values[0] = 4;
    surface->togglePointFilterMode({0, 0}, false);
    EXPECT_EQ(mode->calls, Lines{"real 0 0 4"});
    EXPECT_EQ(previous->calls, Lines{});

    clearCalls();
    previous->values[0] = 0;
    bridges["ui-param-x"]->display = "50";
    surface->togglePointFilterMode({0, 0}, false);
    EXPECT_EQ(mode->calls, Lines{"real 0 0 3"});
}

// The mend: the inserted point raises the count before the send, so the
// bands after it move up one element and the last one stays.
TEST_F(CControlSurfaceEditingTest, AnInsertionOnASegmentKeepsEveryBand)
{
    makeBands(3, {"ui-param-count", "ui-param-x", "ui-param-y"});
    for (int i = 0; i < 3; ++i) {
        bridges["ui-param-x"]->values[size_t(i)] = 2.0 + 3.0 * i; // 0.2, 0.5, 0.8
        bridges["ui-param-y"]->values[size_t(i)] = 5.0;
    }
    surface->updateGroupPointsFromParams(0);
    clearCalls();
    CControlSurfaceStructs::CCSSegmentStruct segment;
    segment.start = {0, 0};
    segment.end = {0, 1};
    ASSERT_EQ(errorMessage(surface->insertPointOnSegment(&segment, pixel(0.35, 0.5))), "");
    EXPECT_EQ(surface->getGroup(0).pointCount, 4);
    EXPECT_EQ(calls("ui-param-count"), Lines{"real 0 0 4"});
    EXPECT_EQ(writes(bridges["ui-param-x"]), Lines{"automations 0 0 4 - 0.2 0.35 0.5 0.8"});
    EXPECT_EQ(writes(bridges["ui-param-y"]), Lines{"automations 0 0 4 - 0.5 0.5 0.5 0.5"});
}

// Simple-XY mode with points at x 0.2 and 0.8: x 0.1, 0.2004 and 0.9 are
// refused, 0.5 appends a third element; the end points are never deleted.
class CControlSurfaceSimpleXYTest : public CControlSurfaceEditingTest {
protected:
    void makePairs(const std::vector<double>& xs)
    {
        pairs = makeBridge<CPairBridge>("xy-bridge", PairBridgeTag);
        pairs->elementCount = int(xs.size());
        for (size_t i = 0; i < xs.size(); ++i) {
            pairs->xs[i] = xs[i];
            pairs->ys[i] = 0.5;
        }
        surface = makeSurface("pairs", {{"editable-group", "g"}, {"is-simple-xy-param-mode", "true"}});
        group = makeGroup(surface, "g", {{"name", "g"}});
        bind(group, "ui-param-xy", "xy-bridge");
        ASSERT_EQ(errorMessage(surface->setAttribute(CString("editable-group"), CString("g"), true)), "");
        layOut();
        pairs->calls.clear();
    }

    CPairBridge* pairs = nullptr;
};

TEST_F(CControlSurfaceSimpleXYTest, InsertionStaysBetweenTheEndPoints)
{
    makePairs({0.2, 0.8});
    ASSERT_EQ(surface->getGroup(0).pointCount, 2);
    for (const double x : {0.1, 0.2004, 0.9}) {
        const CPoint spot = pixel(x, 0.5);
        Index inserted{5, 5};
        ASSERT_EQ(errorMessage(surface->insertPointAt(-1, spot.x, spot.y, inserted, false, -1)), "");
        EXPECT_EQ(inserted, Index{}) << x;
        EXPECT_EQ(writes(pairs), Lines{}) << x;
    }
    const CPoint spot = pixel(0.5, 0.5);
    Index inserted;
    ASSERT_EQ(errorMessage(surface->insertPointAt(-1, spot.x, spot.y, inserted, false, -1)), "");
    EXPECT_EQ(inserted, (Index{0, 2}));
    EXPECT_EQ(writes(pairs), Lines{"automation 0 2 0.5"});

    pairs->calls.clear();
    for (const int end : {0, 1})
        ASSERT_EQ(errorMessage(surface->deletePoint({0, end}, false, -1)), "");
    EXPECT_EQ(pairs->calls, Lines{}) << "the ends stay";
}

// 0.30, 0.10, 0.20 are written back in order, and the selection that held
// element 0 holds element 2; elements in order are not written.
TEST_F(CControlSurfaceSimpleXYTest, TheSortRemapsTheSelection)
{
    makePairs({0.3, 0.1, 0.2});
    surface->selectPoint({0, 0});
    ASSERT_EQ(errorMessage(surface->sortSimpleXYPoints(0, true, -1)), "");
    EXPECT_EQ(pairs->calls, (Lines{"pairs 0 0 3 0.1,0.5 0.2,0.5 0.3,0.5"}));
    ASSERT_EQ(surface->getSelectedPoints().getCount(), 1);
    EXPECT_EQ(surface->getSelectedPoints()[0], (Index{0, 2}));

    pairs->calls.clear();
    pairs->xs = {0.50003, 0.50001, 0.7}; // keys 5000 and 5001: index order kept
    pairs->xs.resize(16);
    ASSERT_EQ(errorMessage(surface->sortSimpleXYPoints(0, true, -1)), "");
    EXPECT_EQ(pairs->calls, Lines{});
}

// Deleting element 1 of three writes the other two as the whole list.
TEST_F(CControlSurfaceSimpleXYTest, DeletionRewritesTheList)
{
    makePairs({0.1, 0.4, 0.9});
    ASSERT_EQ(errorMessage(surface->deletePoint({0, 1}, false, -1)), "");
    Lines written;
    for (const std::string& line : pairs->calls)
        if (line.rfind("pairs", 0) == 0)
            written.push_back(line);
    EXPECT_EQ(written, Lines{"pairs 0 0 2 0.1,0.5 0.9,0.5"});
}

} // namespace
} // namespace tul::test
