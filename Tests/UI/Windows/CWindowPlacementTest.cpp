/*
 * Checks where a window's content lands on the platform and which coordinates the window itself
 * reports. The main fixture loads the main window first; a test then sets the pop-up's values,
 * loads it under a.b and compares the platform's bounds with the window's own x and y. The two can
 * differ for a while, because a change of size may stay pending until the bounds are applied.
 * Later tests move a window back onto its screen and read a position back from the platform. The
 * embedded case uses the plain fixture, since its host window has to be there before the main
 * window loads.
 */
#include "../WindowTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

// The main window at (100, 80), 440 × 340; pop-ups of 120 × 80 opened by
// a.b, which lies at (30, 30, 100 × 100) in it.
class CWindowPlacementTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        // The pop-ups hang below a.b in the main window's tree, so that tree must be loaded before
        // a test body runs. A fatal failure here makes googletest skip the body, so the tests need
        // not check the main window again.
        CWindowTreeTest::SetUp();
        ASSERT_EQ(loadMain(), "");
    }
    CWindowRect content(const CWindow* window) const
    {
        // Asks the platform, not the window object, so a position that was computed but not
        // applied shows up as a difference. EXPECT is used because ASSERT needs a function
        // returning void.
        CWindowRect bounds;
        EXPECT_EQ(CWindowSystem::get().getWindowBounds(window->getPlatformWindow(), WindowCodes::ContentRegion, bounds),
                  0);
        return bounds;
    }
};

TEST_F(CWindowPlacementTest, AlignmentModesPlaceThePopupFromItsBasePointAndOpener)
{
    // B = (300, 200), "window-x" and "window-y"; O = (30, 30, 100, 100);
    // R = 440 × 340; A = 120 × 80. The pointer is at (400, 500).
    struct Case {
        const char* mode;
        // Without an opener "center" and "left" stay at the base point (300, 200), while "cursor"
        // gives the same x and y either way.
        bool withOpener;
        const char* constrainY;
        // The position the window itself reports. The platform's top differs from y in one row:
        // "cursor" with 500 reports 503 while the content lies at 420.
        double x, y;
    };
    const Case cases[] = {
        {"bottom", true, "-1", 300, 200},
        {"bottom", true, "500", 300, 420},                 // 500 − 80
        {"bottom-center", true, "-1", 430, 200},           // 300 + 220 − 60 − 30
        {"bottom-local-center", true, "500", 290, 420},    // 300 + 50 − 60
        // The root view's first size report comes before the window is
        // created and puts y at 500 − 80 = 420, which the first alignment
        // takes as its base point: 420 − 30 − 100 + 170 − 40.
        {"center", true, "500", 430, 420},
        {"center-overlay", true, "-1", 290, 210},          // 200 + 50 − 40
        {"left", true, "-1", 150, 70},                     // 300 − 30 − 120; 200 − 30 − 100
        {"right", true, "-1", 710, 70},                    // 300 + 440 − 30
        {"cursor", true, "500", 405, 503},
        {"center", false, "-1", 300, 200},
        {"left", false, "-1", 300, 200},
        {"cursor", false, "-1", 405, 503},
    };
    // The "cursor" rows are derived from these two: 400 + 5 = 405 and 500 + 3 = 503.
    shared()->getHIDInfo().x = 400;
    shared()->getHIDInfo().y = 500;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.mode) + (test.withOpener ? " with opener" : " alone") + " " + test.constrainY);
        setValue("popup-alignment", test.mode);
        setValue("popup-opener", test.withOpener ? "ui.main.a.b" : "");
        setValue("popup-constrain-y", test.constrainY);
        // The values above must be set before this call, as the pop-up is placed while it loads.
        ASSERT_EQ(loadPopup(), "");
        CWindow* popup = popupWindow();
        // Under a constrain-y, every change of the bounds puts the bottom
        // there: y = 500 − 80.
        const int top = std::string(test.constrainY) == "500" ? 420 : int(test.y);
        EXPECT_EQ(content(popup), (CWindowRect{int(test.x), top, int(test.x) + 120, top + 80}));
        // The fallback -1 matches no expected x, so a missing attribute fails the check.
        EXPECT_EQ(popup->getIntAttribute(CString("x"), -1), int(test.x));
        // Aligning again starts from the same base point.
        ASSERT_EQ(popup->updateWindowAlignment(), 0u);
        EXPECT_EQ(popup->getWindowX(), test.x);
        EXPECT_EQ(popup->getWindowY(), test.y);
        // The base point must not follow the window. If "right" started again from its own result,
        // x would go from 710 to 710 + 440 − 30 = 1120 on the second alignment.
        EXPECT_EQ(popup->getBasePointX(), 300.0);
        // Takes the window with its root view, so that the next round can load a new pop-up under
        // the same name.
        view("a.b.popup")->release();
        pump();
    }
}

TEST_F(CWindowPlacementTest, AnUnknownAlignmentFailsTheCreation)
{
    setValue("popup-alignment", "middle");
    // Loads through a.b directly because the single lines of the error are needed: the message
    // comes first, the location second.
    const std::vector<std::string> lines =
        takeErrorLines(view("a.b")->loadXMLData(CString("WindowPopup.xml"), false));
    // Fatal, since the two lines are indexed below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid window alignment 'middle'");
    // The placement code raises it; the location still names the window.
    EXPECT_EQ(lines[1].rfind("UI/CWindow( ", 0), 0u) << lines[1];
}

TEST_F(CWindowPlacementTest, AutoAlignmentRealignsOnEverySizeChange)
{
    struct Case {
        const char* automatic;
        double y;
    };
    // Height 100 under constrain-y 500: 400, unless "center" places it again
    // from the base point 420 (500 − 80, set by the root view's size report
    // before the window's first alignment): 420 − 30 − 100 + 170 − 50 = 410.
    for (const Case& test : {Case{"false", 400}, Case{"true", 410}}) {
        SCOPED_TRACE(test.automatic);
        setValue("popup-alignment", "center");
        setValue("popup-opener", "ui.main.a.b");
        setValue("popup-constrain-y", "500");
        setValue("popup-auto", test.automatic);
        ASSERT_EQ(loadPopup(), "");
        CWindow* popup = popupWindow();
        ASSERT_EQ(view("a.b.popup")->setAttribute(CString("height"), CString("100"), true), 0u);
        // Runs the layout work the new attribute has left waiting, so that the area has its height
        // of 100 before the window is told to follow it.
        ASSERT_EQ(view("a.b.popup")->getArea()->updateDelayedOperations(), 0u);
        ASSERT_EQ(popup->runEvent(CString("update-window-bounds")), 0u);
        // The window's own y is already final here, although the platform's window has not moved
        // yet.
        EXPECT_EQ(popup->getWindowY(), test.y);
        EXPECT_TRUE(popup->isBoundsUpdatePending()) << "the render pass applies it";
        // Does by hand what the render pass would do: it hands the pending bounds to the platform
        // and clears the flag. With "true" the content then runs from 410 to 510, so the alignment
        // has the last word over the constrain-y of 500.
        ASSERT_EQ(popup->updateWindowBoundsReal(), 0u);
        EXPECT_FALSE(popup->isBoundsUpdatePending());
        EXPECT_EQ(content(popup).top, int(test.y));
        EXPECT_EQ(content(popup).getHeight(), 100);
        view("a.b.popup")->release();
        pump();
    }
}

TEST_F(CWindowPlacementTest, IsWinsizeAppliesTheNewBoundsAtOnce)
{
    ASSERT_EQ(loadPopup(), "");
    CWindow* popup = popupWindow();
    ASSERT_EQ(view("a.b.popup")->setAttribute(CString("width"), CString("150"), true), 0u);
    ASSERT_EQ(view("a.b.popup")->getArea()->updateDelayedOperations(), 0u);
    CObject::CAttributeMap params;
    // With this parameter the event itself applies the bounds, so no call of
    // updateWindowBoundsReal follows and nothing may be left pending.
    params.insertNode(CString("is-winsize"))->value.setString(CString("true"));
    ASSERT_EQ(popup->runEvent(CString("update-window-bounds"), params), 0u);
    EXPECT_FALSE(popup->isBoundsUpdatePending());
    // The origin stays and the right edge moves: 300 + 150 = 450, with the bottom still at 200 +
    // 80 = 280.
    EXPECT_EQ(content(popup), (CWindowRect{300, 200, 450, 280}));
    CWindowRect control;
    // The content control has bounds of its own on the platform and must be resized along with the
    // window.
    ASSERT_EQ(CWindowSystem::get().getControlBounds(popup->getContentControl(), control), 0);
    EXPECT_EQ(control.getWidth(), 150);
}

TEST_F(CWindowPlacementTest, ConstrainingMovesAnOwnWindowOntoItsScreen)
{
    ASSERT_EQ(loadPopup(), "");
    CWindow* popup = popupWindow();
    // "x" moves the window at once.
    ASSERT_EQ(popup->setAttribute(CString("x"), 1900, true), 0u);
    EXPECT_EQ(content(popup).left, 1900);
    ASSERT_EQ(popup->runEvent(CString("constrain-window")), 0u);
    EXPECT_EQ(content(popup).left, 1800) << "1920 − 120";
    EXPECT_EQ(popup->getWindowX(), 1800.0);
    ASSERT_EQ(popup->setAttribute(CString("y"), -50, true), 0u);
    // The direct call, where the x case above went through the event; the top edge comes back from
    // −50 to 0.
    ASSERT_EQ(popup->constrainWindowToScreen(true), 0u);
    EXPECT_EQ(content(popup).top, 0);
}

TEST_F(CWindowPlacementTest, TheOriginIsReadBackFromThePlatform)
{
    CWindow* main = mainWindow();
    // Moves the window without CWindow taking part, so its stored origin is out of date until the
    // event below. The size stays 440 × 340: 590 − 150 and 430 − 90.
    ASSERT_EQ(CWindowSystem::get().setWindowBounds(main->getPlatformWindow(), WindowCodes::ContentRegion,
                                                   {150, 90, 590, 430}),
              0);
    ASSERT_EQ(main->runEvent(CString("update-window-origin")), 0u);
    EXPECT_EQ(main->getWindowX(), 150.0);
    EXPECT_EQ(main->getContentOriginY(), 90.0);
    // The origin is also kept in attributes, which must agree with the getters; the checks
    // alternate between x and y to cover both axes.
    EXPECT_EQ(main->getDoubleAttribute(CString("actual-x"), 0.0), 150.0);
    EXPECT_EQ(main->getIntAttribute(CString("y"), 0), 90);
}

using CEmbeddedPlacementTest = CWindowTreeTest;

TEST_F(CEmbeddedPlacementTest, AnEmbeddedWindowOnlyResizesItsSectorMap)
{
    // Must come before loadMain, because the window is embedded while it loads. The host's content
    // is 800 × 600, larger than the main view.
    useHostWindow(true, {50, 60, 850, 660});
    ASSERT_EQ(loadMain(), "");
    CWindow* main = mainWindow();
    ASSERT_EQ(view("")->setAttribute(CString("width"), CString("600"), true), 0u);
    ASSERT_EQ(view("")->getArea()->updateDelayedOperations(), 0u);
    CObject::CAttributeMap params;
    // For a window of its own, bounds not applied at once would be left pending; an embedded one
    // has no window to move, so the flag must stay clear below.
    params.insertNode(CString("is-winsize"))->value.setBool(false);
    ASSERT_EQ(main->runEvent(CString("update-window-bounds"), params), 0u);
    // Sectors are 128 pixels wide: 600 >> 7 is 4, plus one makes 5 columns, where the loaded width
    // of 440 gives 3 + 1 = 4.
    EXPECT_EQ(main->getSectorMap()->getColumns(), (600 >> 7) + 1);
    EXPECT_FALSE(main->isBoundsUpdatePending());
    ASSERT_EQ(main->runEvent(CString("constrain-window")), 0u);
    CWindowRect host;
    ASSERT_EQ(CWindowSystem::get().getWindowBounds(hostWindow, WindowCodes::ContentRegion, host), 0);
    EXPECT_EQ(host, (CWindowRect{50, 60, 850, 660})) << "the host's window is the host's";
    CWindowRect control;
    ASSERT_EQ(CWindowSystem::get().getControlBounds(main->getContentControl(), control), 0);
    EXPECT_EQ(control.getWidth(), 440) << "the control keeps its size too";
}

} // namespace
