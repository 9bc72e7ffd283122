#include "Core/CLocalSettings.h"
#include "../WindowTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

using Log = std::vector<std::string>;

// The main window of the window fixture at (100, 80), with the pop-up
// templates of "ViewPopups.xml" filed in "ui".
class CViewWindowTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ViewPopups.xml"), true)), "");
        ASSERT_EQ(loadMain(), "");
        takeLog();
    }
    void TearDown() override
    {
        LocalSettings.uiScale = 1.0;
        CWindowTreeTest::TearDown();
    }

    // A plain view of the main window at (x, y) with that size.
    CView* addView(const char* name, int x, int y, int width, int height)
    {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("placement"))->value.setString(CString("overlay"));
        attrs.insertNode(CString("outer-border"))
            ->value.setString(CString(("L" + std::to_string(x) + " T" + std::to_string(y)).c_str()));
        attrs.insertNode(CString("width"))->value.setInt(width);
        attrs.insertNode(CString("height"))->value.setInt(height);
        CView* made = nullptr;
        EXPECT_EQ(errorMessage(view("")->createChild(made, CString("ui:view"), CString(name), false, &attrs, nullptr)),
                  "");
        EXPECT_EQ(errorMessage(view("")->getArea()->updateDelayedOperations()), "");
        return made;
    }
    // Moves the main window's content to (x, y) on the screen.
    void moveMainWindow(int x, int y)
    {
        const WindowRef window = mainWindow()->getPlatformWindow();
        ASSERT_EQ(CWindowSystem::get().setWindowBounds(window, WindowCodes::ContentRegion, {x, y, x + 440, y + 340}),
                  0);
        ASSERT_EQ(errorMessage(mainWindow()->runEvent(CString("update-window-origin"))), "");
    }
    static CObject::CAttributeMap toggleParams(std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        CObject::CAttributeMap params;
        for (const auto& [key, value] : texts)
            params.insertNode(CString(key))->value.setString(CString(value));
        return params;
    }
    CObject* popupOf(CView* opener, int number) const
    {
        return opener->findObjectInternal(CString((".popup-" + std::to_string(number)).c_str()));
    }
};

TEST_F(CViewWindowTest, AViewShownUnderTheRestingPointerBecomesTheHoverView)
{
    CView* c = view("a.c");
    ASSERT_EQ(c->setAttribute(CString("is-hidden"), 1, true), 0u);
    // c lies at (170, 30) of the window at (100, 80): (280, 120) is over it.
    CHIDInfo& pointer = shared()->getHIDInfo();
    pointer.x = 280;
    pointer.y = 120;
    takeLog();
    ASSERT_EQ(errorMessage(c->setAttribute(CString("is-hidden"), 0, true)), "");
    EXPECT_EQ(shared()->getHoverView(), c);
    EXPECT_EQ(takeLog(), (Log{"mouse-enter a.c", "mouse-enter a", "mouse-top-exit a"}));
    // Shown elsewhere: the hover stays.
    CView* b = view("a.b");
    ASSERT_EQ(b->setAttribute(CString("is-hidden"), 1, true), 0u);
    ASSERT_EQ(errorMessage(b->setAttribute(CString("is-hidden"), 0, true)), "");
    EXPECT_EQ(shared()->getHoverView(), c);
}

TEST_F(CViewWindowTest, ARootAreaUpdateBringsTheWindowBoundsUpToDate)
{
    ASSERT_EQ(mainWindow()->getSectorMap()->getColumns(), 4) << "(440 >> 7) + 1";
    ASSERT_EQ(view("")->setAttribute(CString("width"), 600, true), 0u);
    ASSERT_EQ(errorMessage(view("")->getArea()->updateDelayedOperations()), "");
    EXPECT_EQ(mainWindow()->getSectorMap()->getColumns(), 5) << "(600 >> 7) + 1";
}

TEST_F(CViewWindowTest, TogglesNumberPopupsCloseThemAndOpenTheNext)
{
    CView* b = view("a.b");
    CObject::CAttributeMap params = toggleParams({{"popup-tag", "test:popup"}});
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    CObject* first = popupOf(b, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(toStdString(first->getStringAttribute(CString("opener"))), "ui.main.a.b");
    EXPECT_EQ(shared()->getPopupWindow(), first->findObjectInternal(CString(".window")));
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    pump();
    EXPECT_EQ(popupOf(b, 1), nullptr) << "closed and released";
    EXPECT_EQ(popupOf(b, 2), nullptr) << "the toggle only closed";
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    EXPECT_NE(popupOf(b, 2), nullptr);

    params = toggleParams({{"popup-tag", "test:popup"}, {"is-popup-toggle-always-create", "true"}});
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    pump();
    EXPECT_EQ(popupOf(b, 2), nullptr);
    EXPECT_NE(popupOf(b, 3), nullptr) << "closed and created in one toggle";

    // An empty tag still closes the open pop-up first.
    params = toggleParams({{"popup-tag", ""}, {"is-popup-toggle-always-create", "true"}});
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    pump();
    EXPECT_EQ(popupOf(b, 3), nullptr);
    EXPECT_EQ(popupOf(b, 4), nullptr);
    params = toggleParams({{"popup-tag", "test:missing"}});
    EXPECT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)),
              "Run-time template 'test:missing' does not exist.");
}

// (10, 300, 100 x 20) in a root 340 high, the window at (500, 200), shift-y
// 4: below the view at 500 + 10 and 200 + 300 + 20 + 4, and since its centre
// 310 lies below 170, a bottom edge at 200 + 300 - 2 x 4.
TEST_F(CViewWindowTest, PopupsArePlacedBelowTheViewOrAtTheWindowWithScaledShifts)
{
    CView* low = addView("low", 10, 300, 100, 20);
    CView* high = addView("high", 10, 100, 120, 20);
    moveMainWindow(500, 200);
    CObject::CAttributeMap params =
        toggleParams({{"popup-tag", "test:popup"}, {"shift-y", "4"}, {"window-alignment", "bottom"}});
    ASSERT_EQ(errorMessage(low->runEvent(CString("popup-toggle"), params)), "");
    const CObject* below = popupOf(low, 1);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->getDoubleAttribute(CString("window-x"), 0), 510.0);
    EXPECT_EQ(below->getDoubleAttribute(CString("window-y"), 0), 524.0);
    EXPECT_EQ(below->getDoubleAttribute(CString("constrain-y"), 0), 492.0);
    EXPECT_EQ(toStdString(below->getStringAttribute(CString("popup-width"))), "compact");
    EXPECT_EQ(below->findAttribute(CString("shift-y")), nullptr) << "the toggle's own parameters stay behind";
    EXPECT_NE(below->findAttribute(CString("window-alignment")), nullptr) << "the others reach the pop-up";

    ASSERT_EQ(errorMessage(high->runEvent(CString("popup-toggle"), params)), "");
    EXPECT_EQ(popupOf(high, 2)->findAttribute(CString("constrain-y")), nullptr) << "in the upper half";

    // Manual coordinates at a scale of 1.25: 40 and 30 become 50 and 37.5;
    // the same width is (120 + 4 x 1.25) / 1.25 = 100.
    LocalSettings.uiScale = 1.25;
    params = toggleParams({{"popup-tag", "test:popup"}, {"is-popup-toggle-always-create", "true"},
                           {"is-manual-coords", "true"}, {"shift-x", "40"},
                           {"shift-y", "30"}, {"is-same-width", "true"}, {"width-modif", "4"}});
    ASSERT_EQ(errorMessage(high->runEvent(CString("popup-toggle"), params)), "");
    pump();
    const CObject* manual = popupOf(high, 3);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->getDoubleAttribute(CString("window-x"), 0), 550.0);
    EXPECT_EQ(manual->getDoubleAttribute(CString("window-y"), 0), 237.5);
    EXPECT_EQ(manual->getDoubleAttribute(CString("popup-width"), 0), 100.0);
}

TEST_F(CViewWindowTest, AResultRunsItsCommandsIsForwardedOnceAndClosesThePopup)
{
    CView* b = view("a.b");
    CObject::CAttributeMap params = toggleParams({{"popup-tag", "test:popup"}});
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    ASSERT_NE(shared()->getPopupWindow(), nullptr);
    const size_t before = startupLog().lines.size();
    CObject::CAttributeMap result = toggleParams({{"index", "3"}});
    // No target: the view forwards to itself, which stops with the line.
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-result"), result)), "");
    const auto& lines = startupLog().lines;
    EXPECT_EQ(std::count(lines.begin() + std::ptrdiff_t(before), lines.end(),
                         "Infinite loop caused by popup-result-target // ui.main.a.b"),
              1);
    EXPECT_EQ(takeLog(), Log{"popup-closed a.b"}) << "the window closed the pop-up";
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    EXPECT_EQ(b->runEvent(CString("popup-closed")), 0u);
}

// The pointer relative to the view: from its clip or total rectangle, over
// it within 0.01 pixel.
TEST_F(CViewWindowTest, CursorCoordinatesAreRelativeToTheViewWithinAHundredth)
{
    CView* c = view("a.c"); // (170, 30, 50 x 50) in the window at (100, 80)
    CHIDInfo& pointer = shared()->getHIDInfo();
    struct Case {
        double x, y;
        bool over;
        double relativeX;
    };
    for (const Case& k : {Case{270, 110, true, 0}, Case{269.995, 120, true, -0.005}, Case{269.98, 120, false, -0.02},
                          Case{320.005, 120, true, 50.005}, Case{321, 120, false, 51}}) {
        pointer.x = k.x;
        pointer.y = k.y;
        CPoint point;
        EXPECT_EQ(c->getCursorCoords(point, false), k.over) << k.x;
        EXPECT_NEAR(point.x, k.relativeX, 1e-9) << k.x;
    }
    // c moved half out of a (200 wide from 20): its clip starts where a's
    // right edge cuts it.
    ASSERT_EQ(c->setAttribute(CString("outer-border"), CString("L180 T10"), true), 0u);
    ASSERT_EQ(errorMessage(view("")->getArea()->updateDelayedOperations()), "");
    // c's total rectangle starts at 200 of the window, its clip ends at 220.
    pointer.x = 100 + 200 + 30;
    CPoint point;
    EXPECT_FALSE(c->getCursorCoords(point, true)) << "right of the clip";
    EXPECT_EQ(point.x, 30.0);
    EXPECT_TRUE(c->getCursorCoords(point, false));
    EXPECT_EQ(point.x, 30.0);
}

// The modal pop-up's "window-create" commands block the main window once
// its window exists; its "window-destroy" commands unblock it before its
// bridges go, and the blocker leaves at the next pump.
TEST_F(CViewWindowTest, AModalPopupBlocksItsOwnerFromCreationToDestruction)
{
    CView* b = view("a.b");
    CObject::CAttributeMap params = toggleParams({{"popup-tag", "test:modal"}});
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    ASSERT_NE(popupOf(b, 1), nullptr);
    EXPECT_TRUE(mainWindow()->isBlocked());
    EXPECT_NE(view("window-blocker"), nullptr);
    // Closing destroys the pop-up's window at once and releases its root
    // view at the next pump, which releases the blocker at the one after.
    ASSERT_EQ(errorMessage(b->runEvent(CString("popup-toggle"), params)), "");
    EXPECT_TRUE(mainWindow()->isBlocked());
    pump();
    EXPECT_EQ(popupOf(b, 1), nullptr);
    EXPECT_FALSE(mainWindow()->isBlocked());
    pump();
    EXPECT_EQ(ui->findObjectInternal(CString(".main.window-blocker")), nullptr);
}

// "shown" widens c from 50 to 70 in 0.1 s; the render timer ticks 40 times
// a second on the virtual clock.
TEST_F(CViewWindowTest, StatesGlideOnTheWindowsRenderTicks)
{
    CView* c = view("a.c");
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("state-name"))->value.setString(CString("shown"));
    attrs.insertNode(CString("width"))->value.setString(CString("70"));
    attrs.insertNode(CString("duration"))->value.setString(CString("0.1"));
    CObject* state = nullptr;
    ASSERT_EQ(errorMessage(c->createChild(state, CString("ui:view-state"), CString("shown"), false, &attrs, nullptr)),
              "");
    advance(0.5);
    ASSERT_EQ(errorMessage(c->setState(CString("shown"))), "");
    EXPECT_TRUE(c->getIsSimpleTransitionsRunning());
    for (int frame = 0; frame < 3; ++frame)
        advance(1 / 40.0);
    const double midway = c->getDoubleAttribute(CString("width"), 0);
    EXPECT_GT(midway, 50.0);
    EXPECT_LT(midway, 70.0);
    for (int frame = 0; frame < 5; ++frame)
        advance(1 / 40.0);
    EXPECT_EQ(c->getDoubleAttribute(CString("width"), 0), 70.0);
    EXPECT_FALSE(c->getIsSimpleTransitionsRunning());
}

} // namespace
