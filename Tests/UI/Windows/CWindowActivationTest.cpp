/*
 * These tests send platform window events and object events to a main window and its pop-up, and
 * check when the pop-up closes, who is told of it and what stays recorded in the shared state.
 * Events injected through the window system take effect at a pump, while runEvent acts at once. A
 * deactivated pop-up is merely marked at first, and a later timer tick closes it. Closing ends the
 * platform window and the pop-up record first; the object leaves the view tree at a later pump.
 */
#include "../WindowTestSupport.h"

#include "UI/Windows/CWindowProc.h"

using namespace tul;
using namespace tul::test;

namespace {

using Log = std::vector<std::string>;

// The main window and a pop-up opened by a.b; the pop-up holds the user
// focus, as it took it at creation.
class CWindowActivationTest : public CWindowTreeTest {
protected:
    // The opener must be set before the pop-up is loaded. The pump then settles the events of both
    // creations, and emptying the log lets each test compare just what it causes itself.
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        ASSERT_EQ(loadMain(), "");
        setValue("popup-opener", "ui.main.a.b");
        ASSERT_EQ(loadPopup(), "");
        pump();
        main = mainWindow();
        popup = popupWindow();
        takeLog();
    }
    // A platform event through the window system, delivered at the pump.
    void inject(CWindow* window, uint32_t kind)
    {
        ASSERT_EQ(CWindowSystem::get().injectWindowEvent(window->getPlatformWindow(), kind), 0);
        pump();
    }
    bool deactivated() const { return popup->getBoolAttribute(CString("popup-deactivated"), false); }
    // One tick of the deactivate timer (30 per second) and the pump after.
    void tick()
    {
        // The small excess over 1/30 s keeps rounding from leaving the clock just short of the
        // timer's next tick.
        advance(1.0 / 30 + 1e-6);
        pump();
    }
    // Looks the pop-up up afresh instead of using the stored pointer, which may outlive its
    // window.
    bool popupOpen() const { return popupWindow() != nullptr; }

    CWindow* main = nullptr;
    // Set once in SetUp and not cleared on close: it can be read between the close and the pump
    // that removes the object, but not after popupOpen() turns false.
    CWindow* popup = nullptr;
};

TEST_F(CWindowActivationTest, ADeactivatedPopupClosesAtTheNextTickUnlessActivatedAgain)
{
    inject(popup, WindowCodes::WindowDeactivated);
    EXPECT_TRUE(deactivated());
    inject(popup, WindowCodes::WindowActivated);
    EXPECT_FALSE(deactivated());
    tick();
    ASSERT_TRUE(popupOpen());

    inject(popup, WindowCodes::WindowDeactivated);
    // Activating the main window does not keep it.
    inject(main, WindowCodes::WindowActivated);
    EXPECT_TRUE(deactivated());
    tick();
    EXPECT_FALSE(popupOpen());
    // The log is not emptied between the two rounds, so this single entry also shows that the
    // cancelled deactivation told the opener nothing.
    EXPECT_EQ(takeLog(), Log{"popup-closed a.b"});
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
}

TEST_F(CWindowActivationTest, ActivatingAWindowOpenedInsideThePopupKeepsIt)
{
    // Set before the load below, so that the same XML yields an ordinary window inside the
    // pop-up's item.
    setValue("popup-is-popup", "false");
    setValue("popup-name", "inner");
    ASSERT_EQ(errorMessage(view("a.b.popup.item")->loadXMLData(CString("WindowPopup.xml"), false)), "");
    auto* inner = dynamic_cast<CWindow*>(ui->findObjectInternal(CString(".main.a.b.popup.item.popup.window")));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(shared()->getPopupWindow(), popup) << "a window that is no pop-up replaces none";
    inject(popup, WindowCodes::WindowDeactivated);
    // Unlike activating the main window, activating a window nested in the pop-up clears the mark,
    // so the tick finds nothing to close.
    inject(inner, WindowCodes::WindowActivated);
    EXPECT_FALSE(deactivated());
    tick();
    EXPECT_TRUE(popupOpen());
}

// The pop-up gets no event of its own here; the main window's deactivation sets the mark on it.
TEST_F(CWindowActivationTest, TheMainWindowDeactivatedMarksTheOpenPopup)
{
    inject(main, WindowCodes::WindowDeactivated);
    EXPECT_TRUE(deactivated());
}

TEST_F(CWindowActivationTest, ThePopupLosingTheKeyboardFocusCloses)
{
    // The pop-up must hold the focus first, or moving it to the main window would be no loss.
    ASSERT_TRUE(popup->hasKeyboardFocus());
    ASSERT_EQ(CWindowSystem::get().setUserFocusWindow(main->getPlatformWindow()), 0);
    pump();
    // No clock advance is needed, unlike after a deactivation. The first pump closes the window
    // but leaves the object readable; the second takes it out of the tree.
    EXPECT_FALSE(popup->isCreated());
    pump();
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(takeLog(), Log{"popup-closed a.b"});
    EXPECT_TRUE(main->hasKeyboardFocus());
}

TEST_F(CWindowActivationTest, CloseWindowTellsTheOpenerOnlyForTheRecordedPopup)
{
    ASSERT_EQ(main->runEvent(CString("popup-close")), 0u);
    EXPECT_EQ(takeLog(), Log{"popup-closed a.b"});
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    EXPECT_FALSE(popup->isCreated());
    // No pump has run since the close, so the object still exists and accepts a second close
    // without an error.
    ASSERT_EQ(popup->runEvent(CString("close-window")), 0u);
    EXPECT_EQ(takeLog(), Log{}) << "the pop-up state ended once";
    // With no pop-up recorded, the event succeeds and does nothing.
    ASSERT_EQ(main->runEvent(CString("popup-close")), 0u);
    pump();
    EXPECT_FALSE(popupOpen());
    ASSERT_EQ(main->runEvent(CString("close-window")), 0u);
    EXPECT_EQ(takeLog(), Log{});
}

// A second pop-up replaces the first; closing the first leaves the second's
// state alone.
TEST_F(CWindowActivationTest, ClosingAReplacedPopupLeavesItsSuccessor)
{
    setValue("popup-opener", "ui.main.a.c");
    ASSERT_EQ(errorMessage(view("a.c")->loadXMLData(CString("WindowPopup.xml"), false)), "");
    CWindow* second = popupWindow("a.c");
    ASSERT_EQ(shared()->getPopupWindow(), second);
    ASSERT_EQ(popup->runEvent(CString("close-window")), 0u);
    // The log covers the replacement as well as this close: neither tells an opener.
    EXPECT_EQ(takeLog(), Log{});
    EXPECT_EQ(shared()->getPopupWindow(), second);
    EXPECT_EQ(shared()->getPopupOpener(), view("a.c"));
}

TEST_F(CWindowActivationTest, AnOpenerFailingPopupClosedIsLoggedAndThePopupStillCloses)
{
    // Makes the opener refuse "popup-closed"; the close-window call below still returns 0, and the
    // refusal shows up just in the log.
    ASSERT_EQ(view("a.b")->setAttribute(CString("fail-event"), CString("popup-closed"), false), 0u);
    CLogCapture log;
    ASSERT_EQ(popup->runEvent(CString("close-window")), 0u);
    EXPECT_TRUE(logged(log, "Refused."));
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    EXPECT_FALSE(popup->isCreated());
    // Its deactivate timer no longer finds anything to do.
    tick();
    EXPECT_FALSE(popupOpen());
}

TEST_F(CWindowActivationTest, BlockingSetsTheFlagAndOnlyANamedBlockerChangesModality)
{
    uint32_t modality = 99;
    WindowRef parent = 0;
    ASSERT_EQ(main->runEvent(CString("block-window")), 0u);
    EXPECT_TRUE(main->isBlocked());
    ASSERT_EQ(CWindowSystem::get().getWindowModality(popup->getPlatformWindow(), modality, parent), 0);
    EXPECT_EQ(modality, WindowCodes::ModalityNone);

    CObject::CAttributeMap params;
    // The blocker is named by its full name. It is the blocker that becomes modal, with the
    // blocked window as its parent.
    params.insertNode(CString("blocked-by"))->value.setString(popup->getFullName());
    ASSERT_EQ(main->runEvent(CString("block-window"), params), 0u);
    ASSERT_EQ(CWindowSystem::get().getWindowModality(popup->getPlatformWindow(), modality, parent), 0);
    EXPECT_EQ(modality, WindowCodes::ModalityWindowModal);
    EXPECT_EQ(parent, main->getPlatformWindow());

    ASSERT_EQ(main->runEvent(CString("unblock-window")), 0u);
    EXPECT_FALSE(main->isBlocked());
    ASSERT_EQ(CWindowSystem::get().getWindowModality(popup->getPlatformWindow(), modality, parent), 0);
    EXPECT_EQ(modality, WindowCodes::ModalityWindowModal) << "the modality stays";
}

TEST_F(CWindowActivationTest, ACloseRequestIsRefusedWhileAViewIsCaptured)
{
    // A pressed view counts as a capture even though it lies in the main window and the request
    // goes to the pop-up.
    shared()->setPressedView(view("a.b"));
    inject(popup, WindowCodes::WindowClose);
    EXPECT_TRUE(CWindowSystem::get().isWindow(popup->getPlatformWindow()));
    // Otherwise the window closes itself, its opener told.
    const WindowRef platformWindow = popup->getPlatformWindow();
    shared()->setPressedView(nullptr);
    inject(popup, WindowCodes::WindowClose);
    // Asked with the handle saved before the close, since the window object has given up its
    // platform window by now.
    EXPECT_FALSE(CWindowSystem::get().isWindow(platformWindow));
    EXPECT_FALSE(popup->isCreated());
    EXPECT_EQ(takeLog(), Log{"popup-closed a.b"});
    pump();
    EXPECT_FALSE(popupOpen());
}

TEST_F(CWindowActivationTest, ACloseRequestOnTheHostsWindowIsTheHosts)
{
    // Both windows from SetUp must be gone before the main window can be loaded again, this time
    // into the host's window.
    ASSERT_EQ(popup->runEvent(CString("close-window")), 0u);
    ASSERT_EQ(main->runEvent(CString("close-window")), 0u);
    pump();
    useHostWindow(true);
    ASSERT_EQ(loadMain(), "");
    ASSERT_TRUE(mainWindow()->isEmbedded());
    ASSERT_EQ(CWindowSystem::get().injectWindowEvent(hostWindow, WindowCodes::WindowClose), 0);
    pump();
    EXPECT_FALSE(CWindowSystem::get().isWindow(hostWindow)) << "the host's standard handling closed it";
    // The handle names a destroyed window, so it is reset to keep later code from using it.
    hostWindow = 0;
}

TEST_F(CWindowActivationTest, FocusLostKeepsTheFocusedViewWithinTheHoldTime)
{
    ASSERT_EQ(popup->runEvent(CString("close-window")), 0u);
    pump();
    ASSERT_EQ(shared()->setFocusedView(main, view("a.b"), false), 0u);
    // The hold time is an absolute moment. The test moves it from 0.2 s ahead to 0.1 s past
    // instead of advancing the clock.
    main->setFocusHoldTime(CViewBaseState::Time + 0.2);
    ASSERT_EQ(main->runEvent(CString("focus-lost")), 0u);
    EXPECT_EQ(shared()->getFocusedView(), view("a.b"));
    main->setFocusHoldTime(CViewBaseState::Time - 0.1);
    ASSERT_EQ(main->runEvent(CString("focus-lost")), 0u);
    EXPECT_EQ(shared()->getFocusedView(), nullptr);
}

TEST_F(CWindowActivationTest, TheProcedureLeavesEventsOfOtherClassesAndNoUserData)
{
    CPlatformEvent other(WindowCodes::ClassKeyboard, WindowCodes::RawKeyUp);
    EXPECT_EQ(UIWindow_MainWndProc(nullptr, other, nullptr), WindowCodes::EventNotHandledErr);
    CPlatformEvent activated(WindowCodes::ClassWindow, WindowCodes::WindowActivated);
    // The window object travels as user data; without it the same event that succeeds below is
    // left unhandled.
    EXPECT_EQ(UIWindow_MainWndProc(nullptr, activated, nullptr), WindowCodes::EventNotHandledErr);
    EXPECT_EQ(UIWindow_MainWndProc(nullptr, activated, popup), WindowCodes::NoErr);
}

using CCloseAppTest = CWindowTreeTest;

// This fixture loads no window in its SetUp, so the host window can be chosen before the main
// window is created.
TEST_F(CCloseAppTest, CloseAppLeavesAnEmbeddedMainWindowToTheHost)
{
    useHostWindow(true);
    ASSERT_EQ(loadMain(), "");
    ASSERT_EQ(mainWindow()->runEvent(CString("close-app")), 0u);
    // Gives a deferred close the chance to happen, so that the checks below would notice it.
    pump();
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_TRUE(mainWindow()->isCreated());
}

} // namespace
