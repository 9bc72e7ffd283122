/*
 * Follows windows from loading to release: creation in a window of their own or inside a host's,
 * pop-ups, helpers, closing, and the ways in which creation and init can fail. The platform side
 * is made when the content is ready and the root view has a size, and a close takes it down at
 * once, while the objects go at the next pump. Tests therefore pump before they look for objects
 * that should be gone. Values, host windows and planned failures must be set up before the load or
 * event they are to affect. Counts of platform resources taken before and after show that nothing
 * is left behind.
 */
#include "../WindowTestSupport.h"

#include <algorithm>
#include <thread>

using namespace tul;
using namespace tul::test;

namespace {

using CWindowLifecycleTest = CWindowTreeTest;

// What init reads of a window object or a root view made by hand, so that
// nothing is missing.
void setWindowAttributes(CObject* object)
{
    // A fatal failure in this helper returns from the helper only; the calling test goes on.
    for (const char* name : {"is-plugin-vst", "is-main-window", "is-helper-window", "is-popup-window"})
        ASSERT_EQ(object->setAttribute(CString(name), CString("false"), false), 0u);
    for (const char* name : {"constrain-y", "window-x", "window-y"})
        ASSERT_EQ(object->setAttribute(CString(name), CString("0"), false), 0u);
    // The root view and its window are given the same name here, as both pass through this helper.
    ASSERT_EQ(object->setAttribute(CString("unique-name"), CString("manual"), false), 0u);
}

WindowRef pointerRef(CObject* object, const char* name)
{
    const CAttribute* attribute = object->findAttribute(CString(name));
    // The attribute holds the control reference as a pointer, so it is turned back into a number
    // for comparison. A missing attribute and a null pointer both give 0, which the tests read as
    // "no control".
    return attribute ? uint64_t(reinterpret_cast<uintptr_t>(attribute->getPointer(nullptr))) : 0;
}

TEST_F(CWindowLifecycleTest, IdsAreNeverReusedAndAReleaseRemovesOnlyItsOwn)
{
    ASSERT_EQ(loadMain(), "");
    ASSERT_EQ(loadPopup(), "");
    CWindow* main = mainWindow();
    CWindow* popup = popupWindow();
    const int mainId = main->getUniqueWindowId();
    const int popupId = popup->getUniqueWindowId();
    // Ids are handed out by counting up, and the pop-up is the next window made after the main
    // one.
    EXPECT_EQ(popupId, mainId + 1);
    EXPECT_TRUE(CWindow::isLiveWindow(mainId));
    EXPECT_TRUE(CWindow::isLiveWindow(popupId));

    // The id must stop being live with the object itself, without a pump, so that late work
    // carrying the id can tell that its window is gone.
    view("a.b.popup")->release();
    EXPECT_FALSE(CWindow::isLiveWindow(popupId));
    EXPECT_TRUE(CWindow::isLiveWindow(mainId));
    ASSERT_EQ(loadPopup(), "");
    // With the main window at n, the first pop-up had n + 1 and this one gets n + 2, although n +
    // 1 is free.
    EXPECT_EQ(popupWindow()->getUniqueWindowId(), popupId + 1) << "the released id is not given again";
}

TEST_F(CWindowLifecycleTest, MainWindowWithoutHostGetsAnOwnShownWindowAndStillSetsOpControl)
{
    ASSERT_EQ(loadMain(), "");
    CWindow* window = mainWindow();
    ASSERT_TRUE(window->isCreated());
    EXPECT_FALSE(window->isEmbedded());
    EXPECT_EQ(window->getHostWindow(), 0u);
    CWindowSystem& system = CWindowSystem::get();
    const WindowRef own = window->getPlatformWindow();
    uint32_t windowClass = 0;
    ASSERT_EQ(system.getWindowClass(own, windowClass), 0);
    EXPECT_EQ(windowClass, WindowCodes::UtilityWindowClass);
    // No group of its own; the helper window further down is the kind that gets one.
    EXPECT_EQ(window->getWindowGroup(), 0u);
    EXPECT_TRUE(system.isWindowVisible(own));
    // The root object publishes the content control under this name, with or without a host.
    EXPECT_EQ(pointerRef(root, "OpControl"), window->getContentControl());
    EXPECT_EQ(system.getControlWindow(window->getContentControl()), own);
    // At "window-x", "window-y" = 100, 80, with the root view's size.
    CWindowRect content;
    ASSERT_EQ(system.getWindowBounds(own, WindowCodes::ContentRegion, content), 0);
    // The edges are 100 + 440 = 540 and 80 + 340 = 420.
    EXPECT_EQ(content, (CWindowRect{100, 80, 540, 420}));
    EXPECT_EQ(shared()->getMainAppWindow(), window);
    EXPECT_EQ(view("a")->getBaseWindow(), 0u) << "no host window";
    EXPECT_EQ(window->getRenderPassNumber(), 1) << "one pass at content-ready";
}

TEST_F(CWindowLifecycleTest, EmbeddedMainWindowUsesTheHostsWindowAndNeverDisposesIt)
{
    useHostWindow(true);
    // Counted after the host window is made but before the main window loads, so that a return to
    // this number means the handlers added by the window are gone again.
    const int hostHandlers = CWindowSystem::get().getHandlerCount();
    ASSERT_EQ(loadMain(), "");
    CWindow* window = mainWindow();
    ASSERT_TRUE(window->isCreated());
    EXPECT_TRUE(window->isEmbedded());
    EXPECT_EQ(window->getPlatformWindow(), hostWindow);
    EXPECT_EQ(window->getParentControl(), hostControl);
    EXPECT_EQ(CWindowSystem::get().getControlParent(window->getContentControl()), hostControl);
    // The position is taken from the host and not from "window-x" and "window-y", which would give
    // 100 and 80.
    EXPECT_EQ(window->getWindowX(), 50.0) << "the host's content origin";
    EXPECT_EQ(window->getWindowY(), 60.0);
    // The host's window is not ours, yet the window must hear when it is activated, so its handler
    // sits there and has to be removed on closing.
    EXPECT_TRUE(CWindowSystem::get().handlerAcceptsType(window->getWindowEventHandler(),
                                                        {WindowCodes::ClassWindow, WindowCodes::WindowActivated}));
    EXPECT_EQ(view("a.b")->getBaseWindow(), hostWindow);
    EXPECT_EQ(pointerRef(root, "OpControl"), window->getContentControl());

    // Takes down the control and handler at once, while the root view is still there until the
    // pump below.
    ASSERT_EQ(window->runEvent(CString("close-window")), 0u);
    EXPECT_FALSE(window->isCreated());
    EXPECT_TRUE(CWindowSystem::get().isWindow(hostWindow)) << "the host's window stays";
    EXPECT_EQ(CWindowSystem::get().getHandlerCount(), hostHandlers) << "the handler on the host's window is gone";
    pump();
    EXPECT_EQ(ui->findObjectInternal(CString(".main")), nullptr) << "the root view goes at the pump";
}

TEST_F(CWindowLifecycleTest, WithoutCompositingTheDrawEventsAreAdded)
{
    useHostWindow(false);
    ASSERT_EQ(loadMain(), "");
    CWindow* window = mainWindow();
    ASSERT_TRUE(window->isCreated());
    EXPECT_FALSE(window->isCompositing());
    const EventHandlerRef handler = window->getWindowEventHandler();
    // Without compositing the window has to take part in drawing through these events, so its
    // handler must accept the whole list.
    for (const CEventType& type : CWindow::WinDrawEvents)
        EXPECT_TRUE(CWindowSystem::get().handlerAcceptsType(handler, type)) << type.eventKind;
}

// The pointer leaving the content control: with compositing its tracking
// area reports the exit, which the window takes as "mouse-exit" (so nothing
// reaches the host window's end of chain); without, nothing reports it.
TEST_F(CWindowLifecycleTest, OnlyACompositingWindowGetsATrackingArea)
{
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing);
        useHostWindow(compositing);
        ASSERT_EQ(loadMain(), "");
        CWindowSystem& system = CWindowSystem::get();
        // The content lies at (50, 60), 440 × 340.
        system.injectMouseMove(100, 100);
        pump();
        // The move into the content may itself have sent events to the host. They are dropped
        // here, so that what is counted below comes from the move out.
        static_cast<void>(system.takeHostEvents(hostWindow));
        // Outside the content, which ends at 50 + 440 = 490 and 60 + 340 = 400.
        system.injectMouseMove(700, 500);
        pump();
        const std::vector<CEventType> events = system.takeHostEvents(hostWindow);
        const CEventType exit{WindowCodes::ClassControl, WindowCodes::ControlTrackingAreaExited};
        // Zero in both rounds for different reasons: with compositing the exit is reported but
        // taken by the window, without it there is no report.
        EXPECT_EQ(std::count(events.begin(), events.end(), exit), 0);
        // The tree goes before the host window, since the embedded window still has its control
        // and handler there; the next round then makes a host of the other kind.
        view("")->release();
        pump();
        disposeHostWindow();
    }
}

TEST_F(CWindowLifecycleTest, ARootViewUnderOnePixelCreatesNothingUntilALaterContentReady)
{
    // Loading succeeds at this width; the window object exists but has nothing on the platform,
    // and no control is published.
    setValue("main-width", "0");
    const CWindowCounts before = CWindowCounts::take();
    ASSERT_EQ(loadMain(), "");
    CWindow* window = mainWindow();
    EXPECT_FALSE(window->isCreated());
    EXPECT_EQ(CWindowCounts::take(), before);
    EXPECT_EQ(pointerRef(root, "OpControl"), 0u);

    ASSERT_EQ(view("")->setAttribute(CString("width"), CString("300"), true), 0u);
    // The root view must have its new width before the event, because content-ready looks at the
    // size to decide whether to create.
    ASSERT_EQ(view("")->getArea()->updateDelayedOperations(), 0u);
    ASSERT_EQ(window->runEvent(CString("content-ready")), 0u);
    ASSERT_TRUE(window->isCreated());
    const CWindowCounts created = CWindowCounts::take();
    // Exactly one window for the first event at a usable size; the counts are kept to show that
    // the second event adds nothing.
    EXPECT_EQ(created.windows, before.windows + 1);

    // A second one creates nothing and follows the size.
    ASSERT_EQ(view("")->setAttribute(CString("width"), CString("400"), true), 0u);
    ASSERT_EQ(view("")->getArea()->updateDelayedOperations(), 0u);
    ASSERT_EQ(window->runEvent(CString("content-ready")), 0u);
    EXPECT_EQ(CWindowCounts::take(), created);
    // The sector map follows the view: at 300 it has 2 + 1 = 3 columns, at 400 it has 3 + 1 = 4.
    EXPECT_EQ(window->getSectorMap()->getColumns(), (400 >> 7) + 1);
}

TEST_F(CWindowLifecycleTest, APopupTakesTheUserFocusAndClearsTheFocusedViewThenGivesTheFocusBack)
{
    ASSERT_EQ(loadMain(), "");
    CWindow* main = mainWindow();
    // Gives the main window the focus explicitly, so that the pop-up has a previous window to
    // remember and give it back to.
    ASSERT_EQ(CWindowSystem::get().setUserFocusWindow(main->getPlatformWindow()), 0);
    ASSERT_EQ(shared()->setFocusedView(main, view("a.b"), false), 0u);
    ASSERT_EQ(shared()->getFocusedView(), view("a.b"));
    // Empties the log, so that the entries below come from the pop-up alone.
    takeLog();

    setValue("popup-opener", "ui.main.a.b");
    ASSERT_EQ(loadPopup(), "");
    CWindow* popup = popupWindow();
    ASSERT_TRUE(popup->isCreated());
    EXPECT_EQ(shared()->getFocusedView(), nullptr);
    // The view loses its focus through the regular path and is told so once, before the pop-up
    // takes over.
    EXPECT_EQ(takeLog(), std::vector<std::string>{"blur a.b"});
    EXPECT_EQ(CWindowSystem::get().getUserFocusWindow(), popup->getPlatformWindow());
    EXPECT_EQ(popup->getPreviousFocusWindow(), main->getPlatformWindow());
    EXPECT_EQ(shared()->getPopupWindow(), popup);
    // Found through the tree, as the pop-up lies below a view of the main window.
    EXPECT_EQ(popup->getParentWindow(), main);
    EXPECT_EQ(main->getParentWindow(), nullptr);

    ASSERT_EQ(popup->runEvent(CString("close-window")), 0u);
    // Focus and the opener's notice come with the close itself. The pop-up object is still there
    // until the pump.
    EXPECT_EQ(CWindowSystem::get().getUserFocusWindow(), main->getPlatformWindow());
    EXPECT_EQ(takeLog(), std::vector<std::string>{"popup-closed a.b"});
    pump();
    EXPECT_EQ(popupWindow(), nullptr);
}

TEST_F(CWindowLifecycleTest, AHelperWindowsGroupLiesInFrontOfTheUtilityWindowsAndItsEndLeavesTheHook)
{
    ASSERT_EQ(loadMain(), "");
    CWindow* main = mainWindow();
    // A helper is no pop-up: both values are set, so that the window takes the helper's path with
    // a group of its own.
    setValue("popup-is-popup", "false");
    setValue("popup-helper", "true");
    ASSERT_EQ(loadPopup(), "");
    CWindow* helper = popupWindow();
    ASSERT_TRUE(helper->isCreated());
    CWindowSystem& system = CWindowSystem::get();
    ASSERT_NE(helper->getWindowGroup(), 0u);
    EXPECT_EQ(system.getWindowGroup(helper->getPlatformWindow()), helper->getWindowGroup());
    EXPECT_EQ(shared()->getRealFocusedWindow(), helper);
    // A utility window brought to the front still lies behind the helper.
    ASSERT_EQ(system.bringToFront(main->getPlatformWindow()), 0);
    // Orders the group of the utility class, in which the main window lies, against the helper's
    // group.
    ASSERT_EQ(system.sendWindowGroupBehind(system.getWindowGroupOfClass(WindowCodes::UtilityWindowClass),
                                           helper->getWindowGroup()),
              0);
    EXPECT_EQ(system.getWindowsInZOrder().front(), helper->getPlatformWindow());

    // The main window's focused view keeps its hook when the helper goes.
    ASSERT_EQ(shared()->setFocusedView(main, view("a.b"), false), 0u);
    ASSERT_TRUE(KeyboardHook->getIsHookActive());
    ASSERT_EQ(helper->runEvent(CString("close-window")), 0u);
    EXPECT_TRUE(KeyboardHook->getIsHookActive());
    EXPECT_EQ(KeyboardHook->getHookedWindow(), main->getPlatformWindow());
    // The group was made for this window and goes with it, so the stored reference has to be reset
    // too.
    EXPECT_EQ(helper->getWindowGroup(), 0u);
}

TEST_F(CWindowLifecycleTest, CloseWindowAndAPumpReleaseEverything)
{
    ASSERT_EQ(loadMain(), "");
    setValue("popup-opener", "ui.main.a.b");
    ASSERT_EQ(loadPopup(), "");
    // The pop-up lies inside the main window's tree, so it is closed first; the single pump below
    // then releases both.
    ASSERT_EQ(popupWindow()->runEvent(CString("close-window")), 0u);
    ASSERT_EQ(mainWindow()->runEvent(CString("close-window")), 0u);
    pump();
    const CWindowCounts counts = CWindowCounts::take();
    // Only the bridge's hidden window is left of this tree.
    EXPECT_EQ(counts.windows, baseline.windows + 1);
    EXPECT_EQ(counts.controls, baseline.controls);
    EXPECT_EQ(counts.groups, baseline.groups);
    EXPECT_EQ(ui->findObjectInternal(CString(".main")), nullptr);
    // A window that was initialised takes itself out of the registry, without a call from the
    // test.
    EXPECT_EQ(shared()->getRegisteredCount(), 0);
}

// Each step of createWindow that can fail, with its message; nothing it made
// stays and the window is not created.
TEST_F(CWindowLifecycleTest, AFailingCreationStepReportsItsStatusAndLeavesNothing)
{
    using Op = CWindowSystem::EOperation;
    struct Case {
        Op operation;
        // How many calls of the operation succeed before the failing one. The control's handler is
        // installed first and the window's second, so 0 and 1 tell the two InstallEventHandler
        // rows apart.
        int skip;
        // The group operations are reached by a helper window, so those three rows need one.
        bool helper;
        const char* message;
    };
    const Case cases[] = {
        {Op::CreateWindow, 0, false, "Unable to create new window (error -108)."},
        {Op::CreateWindowGroup, 0, true, "Unable to create window group (error -108)."},
        {Op::SendWindowGroupBehind, 0, true, "Unable to send window group behind (error -108)."},
        {Op::SetWindowGroup, 0, true, "Unable to set window group (error -108)."},
        {Op::CreateUserPaneControl, 0, false, "Unable to create control (error -108)."},
        {Op::InstallEventHandler, 0, false, "Unable to install control event handler (error -108)."},
        {Op::InstallEventHandler, 1, false, "Unable to install window event handler (error -108)."},
    };
    ASSERT_EQ(loadMain(), "");
    setValue("popup-is-popup", "false");
    // Loaded at width 0, the window waits for a "content-ready" at full size.
    setValue("popup-width", "0");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        setValue("popup-helper", test.helper ? "true" : "false");
        ASSERT_EQ(loadPopup(), "");
        CWindow* window = popupWindow();
        ASSERT_FALSE(window->isCreated());
        ASSERT_EQ(view("a.b.popup")->setAttribute(CString("width"), CString("120"), true), 0u);
        ASSERT_EQ(view("a.b.popup")->getArea()->updateDelayedOperations(), 0u);
        // Taken after the load and right before the event, so that equality below speaks of the
        // creation alone.
        const CWindowCounts before = CWindowCounts::take();
        // Armed as late as possible: an earlier call of the same operation would use up the
        // failure.
        CWindowSystem::get().failNext(test.operation, WindowCodes::MemFullErr, test.skip);
        EXPECT_EQ(errorMessage(window->runEvent(CString("content-ready"))), test.message);
        EXPECT_FALSE(window->isCreated());
        // The references must be zero as well as the resources released, or a later close would
        // work on things that no longer exist.
        EXPECT_EQ(window->getPlatformWindow(), 0u);
        EXPECT_EQ(window->getContentControl(), 0u);
        EXPECT_EQ(window->getWindowGroup(), 0u);
        EXPECT_EQ(CWindowCounts::take(), before);
        view("a.b.popup")->release();
        pump();
    }
}

TEST_F(CWindowLifecycleTest, AFailureAfterOpControlClearsItAgain)
{
    // Unlike the table above, the failure strikes while the main window loads. The control already
    // exists and is published when its handler cannot be installed, so undoing the creation
    // includes taking back "OpControl".
    CWindowSystem::get().failNext(CWindowSystem::EOperation::InstallEventHandler, WindowCodes::ParamErr);
    EXPECT_EQ(loadMain(), "Unable to install control event handler (error -50).");
    EXPECT_EQ(pointerRef(root, "OpControl"), 0u) << "the host is given no control that is gone";
    EXPECT_EQ(mainWindow(), nullptr) << "the loader released the tree that failed";
}

// The checks of init, each with its message; the window id stays taken
// until the object goes.
TEST_F(CWindowLifecycleTest, InitRefusesATreeWithoutWhatTheWindowNeeds)
{
    ASSERT_EQ(loadMain(), "");
    struct Case {
        // A plain object is not accepted as a root view. The log view passes that check but brings
        // no sector map, so init gets one step further.
        const char* parentTag;
        const char* message;
    };
    const Case cases[] = {
        {"core:object", "Unable to find root view."},
        {"test:log-view", "Unable to find sector map."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.parentTag);
        CObject* parent = nullptr;
        ASSERT_EQ(view("a.c")->addChild(parent, CString(test.parentTag), CString("holder"), false), 0u);
        // Both objects get the attributes, so that init fails for the reason under test and not
        // for a missing value.
        setWindowAttributes(parent);
        CObject* window = nullptr;
        ASSERT_EQ(parent->addChild(window, CString("ui:window-renderer"), CString("w"), false), 0u);
        setWindowAttributes(window);
        // Called by hand, because the objects were added without being initialised.
        EXPECT_EQ(errorMessage(window->init()), test.message);
        parent->release();
    }
}

TEST_F(CWindowLifecycleTest, ABridgeOfAnotherThreadFailsInit)
{
    ASSERT_EQ(loadMain(), "");
    // A bridge object made on another thread becomes the holder of its
    // subtree there.
    CObject* foreign = nullptr;
    // The thread is joined at once, so the tree is not used from two threads at a time; what
    // counts is which thread made the bridge.
    std::thread([&] {
        ASSERT_EQ(view("a.c")->addChild(foreign, CString("ui:ui-event-bridge"), CString("foreign"), false), 0u);
    }).join();
    // The assertion inside the lambda ends the lambda only, so the result is checked again here
    // before it is used.
    ASSERT_NE(foreign, nullptr);
    CObject* rootView = nullptr;
    ASSERT_EQ(foreign->addChild(rootView, CString("ui:view"), CString("other"), false), 0u);
    ASSERT_EQ(rootView->setAttribute(CString("is-root-view"), CString("true"), false), 0u);
    ASSERT_EQ(rootView->setAttribute(CString("palette"), CString("Default"), false), 0u);
    setWindowAttributes(rootView);
    // A complete root view below the foreign bridge, so that the bridge is the one thing the
    // window's init can object to.
    ASSERT_EQ(rootView->init(), 0u);
    CObject* window = nullptr;
    ASSERT_EQ(rootView->addChild(window, CString("ui:window-renderer"), CString("w"), false), 0u);
    setWindowAttributes(window);
    EXPECT_EQ(errorMessage(window->init()), "Unable to locate a suitable event bridge.");
    // Releases the root view and the window along with the bridge.
    foreign->release();
}

} // namespace
