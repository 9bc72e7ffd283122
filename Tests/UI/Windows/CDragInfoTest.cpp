#include "../WindowTestSupport.h"

#include "Core/CGlobalSettings.h"
#include "UI/Windows/CDragInfo.h"

using namespace tul;
using namespace tul::test;

namespace {

// Drags of the window fixture's view b; the pointer's event position is
// moved by hand, as the window's pointer handlers move it.
class CDragInfoTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        ASSERT_EQ(loadMain(), "");
        b = view("a.b");
        settings = dynamic_cast<CGlobalSettings*>(ui->findObjectInternal(CString(".global-settings")));
        ASSERT_NE(settings, nullptr);
        pointTo(100, 100);
    }
    void pointTo(double x, double y)
    {
        CHIDInfo& pointer = shared()->getHIDInfo();
        pointer.x = pointer.eventX = x;
        pointer.y = pointer.eventY = y;
    }
    // Moves the pointer by (dx, dy) and updates the drag.
    void moveBy(CDragInfo& drag, double dx, double dy, bool fine = false)
    {
        const CHIDInfo& pointer = shared()->getHIDInfo();
        pointTo(pointer.eventX + dx, pointer.eventY + dy);
        drag.update(fine);
    }
    void setSetting(const char* name, const char* value)
    {
        ASSERT_EQ(errorMessage(settings->setAttribute(CString(name), CString(value), true)), "");
    }

    CView* b = nullptr;
    CGlobalSettings* settings = nullptr;
};

TEST_F(CDragInfoTest, FineModeScalesTheMoveByTheShiftFactor)
{
    // (2/3) × 0.15^p: 0.2582 for p 0.5, 2/3 for 0, 0.1 for 1.
    const std::pair<const char*, double> rows[] = {{"0.5", 2.582}, {"0", 6.667}, {"1", 1.0}};
    for (const auto& [precision, delta] : rows) {
        SCOPED_TRACE(precision);
        setSetting("shift-key-precision", precision);
        CDragInfo drag;
        ASSERT_EQ(errorMessage(drag.start(b, nullptr, false, false, false)), "");
        moveBy(drag, 10, 0, true);
        EXPECT_NEAR(drag.dx, delta, 0.0005);
        EXPECT_NEAR(drag.valueX, delta, 0.0005);
        moveBy(drag, 0, 10, false);
        EXPECT_DOUBLE_EQ(drag.dy, 10.0) << "coarse again";
    }
}

TEST_F(CDragInfoTest, LimitsBoundThePositionEachInItsWay)
{
    CDragInfo drag;
    ASSERT_EQ(errorMessage(drag.start(b, nullptr, false, false, false)), "");
    moveBy(drag, 90, 0);
    // Delta limits 0…100 on x: the position stops at the limit and moves
    // back only once the raw position is inside again.
    drag.setMinMax(0, 100);
    struct CStep {
        double move, dx, value;
    };
    for (const CStep& step : {CStep{15, 10, 100}, CStep{-3, 0, 100}, CStep{-5, -5, 95}}) {
        SCOPED_TRACE(step.move);
        moveBy(drag, step.move, 7);
        EXPECT_DOUBLE_EQ(drag.dx, step.dx);
        EXPECT_DOUBLE_EQ(drag.valueX, step.value);
        EXPECT_DOUBLE_EQ(drag.dy, 7.0) << "the other axis has no limits";
    }

    // Clamping limits from rectangles: −80…150 and −30…80; the deltas stay
    // the pointer's.
    ASSERT_EQ(errorMessage(drag.start(b, nullptr, false, false, false)), "");
    drag.setMinMaxFromRect({0, 0, 200, 100}, {50, 20, 30, 10});
    EXPECT_EQ((std::vector<double>{drag.minX, drag.maxX, drag.minY, drag.maxY}), (std::vector<double>{-80, 150, -30, 80}));
    moveBy(drag, 200, -50);
    EXPECT_DOUBLE_EQ(drag.dx, 200.0);
    EXPECT_DOUBLE_EQ(drag.valueX, 150.0);
    EXPECT_DOUBLE_EQ(drag.valueY, -30.0);

    // The automatic limit: the maximum at a positive position, else the
    // minimum; on the main axis (y for a vertical drag).
    struct CAuto {
        double position;
        bool hasMin, hasMax;
    };
    for (const CAuto& row : {CAuto{1.5, false, true}, CAuto{0, true, false}, CAuto{-0.2, true, false}}) {
        SCOPED_TRACE(row.position);
        ASSERT_EQ(errorMessage(drag.start(b, nullptr, true, false, false)), "");
        drag.valueY = row.position;
        drag.setMinMaxAuto();
        EXPECT_EQ(drag.hasMinY, row.hasMin);
        EXPECT_EQ(drag.hasMaxY, row.hasMax);
        EXPECT_FALSE(drag.hasMinX || drag.hasMaxX);
        EXPECT_DOUBLE_EQ(row.hasMax ? drag.maxY : drag.minY, row.position);
        moveBy(drag, 0, row.hasMax ? 5 : -5);
        EXPECT_DOUBLE_EQ(drag.valueY, row.position) << "no further that way";
    }

    // Locks: the axis's delta is 0.
    ASSERT_EQ(errorMessage(drag.start(b, nullptr, false, false, false)), "");
    drag.isLockedX = true;
    moveBy(drag, 12, 3);
    EXPECT_DOUBLE_EQ(drag.dx, 0.0);
    EXPECT_DOUBLE_EQ(drag.valueX, 0.0);
    EXPECT_DOUBLE_EQ(drag.valueY, 3.0);
}

TEST_F(CDragInfoTest, ALinkedRecordCopiesItsMastersDeltasUnderItsOwnLimits)
{
    CDragInfo master, linked;
    ASSERT_EQ(errorMessage(master.start(b, nullptr, false, false, false)), "");
    moveBy(master, 4, 0);
    ASSERT_EQ(errorMessage(linked.start(b, &master, false, false, false)), "");
    EXPECT_DOUBLE_EQ(linked.startX, master.startX);
    linked.setMinMax(0, 10);
    for (int i = 0; i < 3; ++i) {
        moveBy(master, 4, 1);
        linked.update(false);
    }
    EXPECT_DOUBLE_EQ(master.valueX, 16.0);
    EXPECT_DOUBLE_EQ(linked.valueX, 10.0) << "4 + 4 + (limited) 2";
    EXPECT_DOUBLE_EQ(linked.dx, 2.0) << "as far as it really moved";
    EXPECT_DOUBLE_EQ(linked.lastX, master.lastX);
    linked.stop();
    EXPECT_EQ(linked.linked, nullptr);
    EXPECT_EQ(shared()->getHIDInfo().updateHandlers.getCount(), 1) << "the master only";
}

TEST_F(CDragInfoTest, TheCursorHidesAtTheFirstUpdateAndEndlessDragsHoldItAtTheStart)
{
    CWindowSystem& system = CWindowSystem::get();
    for (const char* tablet : {"false", "true"}) {
        SCOPED_TRACE(tablet);
        const bool tabletMode = std::string(tablet) == "true";
        setSetting("tablet-mode", tablet);
        system.warpCursor(100, 100);
        pointTo(100, 100);
        {
            CDragInfo drag;
            ASSERT_EQ(errorMessage(drag.start(b, nullptr, false, true, true)), "");
            EXPECT_TRUE(system.isCursorVisible()) << "not at start";
            windowEventLog().clear();
            moveBy(drag, 30, 40);
            EXPECT_FALSE(system.isCursorVisible());
            EXPECT_DOUBLE_EQ(drag.getCursorDistance(), 50.0);
            // Held at the start: the cursor warps back with no pointer
            // event, and the next delta starts there.
            system.warpCursor(130, 140);
            drag.holdCursor();
            double x = 0, y = 0;
            system.getGlobalMouse(x, y);
            EXPECT_EQ(std::make_pair(x, y), tabletMode ? std::make_pair(130.0, 140.0) : std::make_pair(100.0, 100.0));
            if (!tabletMode) {
                EXPECT_DOUBLE_EQ(drag.lastX, 100.0);
            }
            EXPECT_EQ(windowEventLog(), std::vector<std::string>{});
            pointTo(tabletMode ? 135 : 105, 100);
            drag.update(false);
            EXPECT_DOUBLE_EQ(drag.dx, 5.0);
            // Away from the start, then stopped by the destructor: the cursor
            // goes back (not in tablet mode) and shows again.
            system.warpCursor(300, 300);
        }
        EXPECT_TRUE(system.isCursorVisible());
        double x = 0, y = 0;
        system.getGlobalMouse(x, y);
        EXPECT_EQ(std::make_pair(x, y), tabletMode ? std::make_pair(300.0, 300.0) : std::make_pair(100.0, 100.0));
        EXPECT_EQ(shared()->getHIDInfo().updateHandlers.getCount(), 0);
    }
}

TEST_F(CDragInfoTest, CenterMakesTheCentreOfARectangleTheStartPoint)
{
    CDragInfo drag;
    ASSERT_EQ(errorMessage(drag.start(b, nullptr, false, false, false)), "");
    // b's total area starts at (30, 30) of the window at (100, 80).
    drag.center({10, 20, 40, 60});
    EXPECT_DOUBLE_EQ(drag.startX, 100 + 30 + 30);
    EXPECT_DOUBLE_EQ(drag.startY, 80 + 30 + 50);
    EXPECT_DOUBLE_EQ(drag.lastX, 100.0) << "the pointer-move handlers run before the start point moves";
    // An idle record does nothing.
    CDragInfo idle;
    idle.update(false);
    idle.holdCursor();
    idle.stop();
    EXPECT_FALSE(idle.isActive);
    EXPECT_DOUBLE_EQ(idle.getCursorDistance(), 0.0);
}

} // namespace
