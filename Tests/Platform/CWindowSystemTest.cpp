/*
 * Drives the window system without a display: the tests inject pointer, key and window events,
 * pump the main queue, and compare what the handlers wrote to a journal. Injected events wait in
 * the queue, so handlers run only at the pump, which also draws whatever is invalid. The window
 * system is a single shared object; the fixture therefore counts its windows, controls, handlers
 * and groups before a test and expects the same counts after it. Later tests attach a display
 * back-end that writes down each call it gets.
 */
#include "../Core/TextTestSupport.h"

#include "Platform/Windows/CWindowSystem.h"

#include <gtest/gtest.h>

#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tul;
using namespace tul::WindowCodes;

// One event as a handler saw it.
struct CSeen {
    std::string who;
    CEventType type;
    // A copy, so a test can still read the parameters after the handler has returned.
    CPlatformEvent event;
};

// A handler's identity and the journal it writes to; the handler answers
// with `status`.
struct CProbe {
    std::string who;
    // The probes of a test share one journal, so its order is the order of calls across handlers.
    std::vector<CSeen>* journal;
    // EventNotHandledErr lets the event go on to older handlers and outer targets; the close and
    // wheel tests rely on it.
    int32_t status = NoErr;
};

int32_t recordingProc(EventHandlerCallRef, CPlatformEvent& event, void* userData)
{
    auto* probe = static_cast<CProbe*>(userData);
    probe->journal->push_back({probe->who, {event.getClass(), event.getKind()}, event});
    return probe->status;
}

const std::vector<CEventType> PointerTypes{{ClassMouse, MouseDown}, {ClassMouse, MouseUp}, {ClassMouse, MouseMoved},
                                           {ClassMouse, MouseDragged}, {ClassMouse, MouseWheelMoved}};
// Key-up is left out, so a test can show that a handler gets only the types it asked for.
const std::vector<CEventType> KeyTypes{{ClassKeyboard, RawKeyDown}, {ClassKeyboard, RawKeyRepeat}};

class CWindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events left from earlier are delivered before the counts are taken and before this test
        // has handlers that could record them.
        CEventQueue::getMainQueue().pump();
        baseline = counts();
        // Screens and modifiers live in the shared object and some tests change them, so each test
        // starts from the same values.
        system.setScreens({{0, 0, 1920, 1080}});
        system.setKeyModifiers(0);
    }
    void TearDown() override
    {
        // The status is ignored because a test, or the standard handler, may already have disposed
        // of the window; the call then only returns an error.
        for (WindowRef window : made)
            (void)system.disposeWindow(window);
        (void)system.setUserFocusWindow(0);
        // Delivers what is still queued while the probes and the journal exist, since handlers
        // hold pointers to them.
        pump();
        EXPECT_EQ(counts(), baseline) << "windows, controls, handlers and groups back to what they were";
    }

    std::vector<int> counts() const
    {
        // The tests index the baseline by this order: 0 windows, 1 controls, 2 handlers, 3 groups.
        return {system.getWindowCount(), system.getControlCount(), system.getHandlerCount(), system.getGroupCount()};
    }
    static int pump() { return CEventQueue::getMainQueue().pump(); }

    // A shown window without title bar whose handler records the types given.
    WindowRef makeWindow(const std::string& who, const CWindowRect& content,
                         const std::vector<CEventType>& types = PointerTypes, uint32_t attributes = 0)
    {
        WindowRef window = 0;
        EXPECT_EQ(system.createNewWindow(UtilityWindowClass, NoTitleBarAttribute | attributes, content, window), NoErr);
        // Shown before the handler is added, so the journal gets only what is delivered later. The
        // first drawing waits for a pump and is still seen.
        EXPECT_EQ(system.showWindow(window), NoErr);
        made.push_back(window);
        addHandler(window, who, types);
        return window;
    }
    // The target is a window or a control handle; both are passed as plain numbers.
    EventHandlerRef addHandler(uint64_t target, const std::string& who, const std::vector<CEventType>& types,
                               int32_t status = NoErr)
    {
        // The handler keeps the probe's address. Each probe has its own allocation, so the address
        // stays valid when the vector grows.
        probes.push_back(std::make_unique<CProbe>(CProbe{who, &journal, status}));
        EventHandlerRef handler = 0;
        EXPECT_EQ(system.installEventHandler(target, &recordingProc, types, probes.back().get(), &handler), NoErr);
        return handler;
    }
    // A compositing window "window" over (0, 0) to (200, 200) with a pane
    // "pane" at (10, 10) to (60, 60) that has the tracking area 1; the
    // pointer rests inside the pane, and the journal is empty.
    void makeWindowWithTrackedPane()
    {
        const WindowRef window = makeWindow("window", {0, 0, 200, 200}, PointerTypes, CompositingAttribute);
        ControlRef pane = 0;
        // The pane is made with 0 in place of a window and belongs to one only once addSubview
        // puts it under the content view.
        ASSERT_EQ(system.createUserPaneControl(0, {10, 10, 60, 60}, 0, pane), NoErr);
        ASSERT_EQ(system.addSubview(system.getContentView(window), pane), NoErr);
        ASSERT_EQ(system.newTrackingArea(pane, 1), NoErr);
        addHandler(pane, "pane", {{ClassControl, ControlTrackingAreaExited}});
        // The pointer must be inside the area first, because an exit is reported only for an area
        // it was in.
        system.injectMouseMove(30, 30);
        pump();
        journal.clear();
    }
    std::vector<std::string> whoSaw() const
    {
        std::vector<std::string> names;
        for (const CSeen& seen : journal)
            names.push_back(seen.who);
        return names;
    }

    CWindowSystem& system = CWindowSystem::get();
    std::vector<int> baseline;
    std::vector<WindowRef> made;
    std::vector<std::unique_ptr<CProbe>> probes;
    std::vector<CSeen> journal;
};

TEST_F(CWindowSystemTest, PressReachesTheTopmostWindowAtThePointWithItsParametersAtTheNextPump)
{
    makeWindow("back", {100, 100, 300, 300});
    makeWindow("front", {200, 200, 400, 400});
    system.setKeyModifiers(CmdKey | ShiftKey);
    // Both windows cover 200 to 300 on each axis, so the point lies in both, and the one made
    // later is on top.
    system.injectMouseDown(250, 260, PrimaryButton, 2);
    EXPECT_TRUE(journal.empty()) << "nothing runs before the pump";
    pump();
    ASSERT_EQ(whoSaw(), std::vector<std::string>{"front"});
    const CPlatformEvent& event = journal[0].event;
    EXPECT_EQ(journal[0].type, (CEventType{ClassMouse, MouseDown}));
    CEventPoint where;
    uint32_t modifiers = 0, clicks = 0;
    uint16_t button = 0;
    ASSERT_TRUE(event.get(ParamMouseLocation, where));
    EXPECT_EQ(where, (CEventPoint{250, 260}));
    ASSERT_TRUE(event.get(ParamKeyModifiers, modifiers));
    EXPECT_EQ(modifiers, CmdKey | ShiftKey);
    ASSERT_TRUE(event.get(ParamMouseButton, button));
    EXPECT_EQ(button, PrimaryButton);
    ASSERT_TRUE(event.get(ParamClickCount, clicks));
    EXPECT_EQ(clicks, 2u);
    // The button is held as 16 bits; reading it into 32 fails instead of widening the value.
    uint32_t wrongType = 0;
    EXPECT_FALSE(event.get(ParamMouseButton, wrongType)) << "a parameter is read only as its own type";
    EXPECT_EQ(system.getCurrentButtonState(), 1u);
    system.injectMouseUp(250, 260, PrimaryButton);
    // The release has not been pumped yet: the button state follows the injection, not the
    // delivery.
    EXPECT_EQ(system.getCurrentButtonState(), 0u);
}

TEST_F(CWindowSystemTest, DraggedMovesAndTheReleaseGoToTheWindowOfThePress)
{
    makeWindow("left", {0, 0, 100, 100});
    makeWindow("right", {200, 0, 300, 100});
    system.injectMouseDown(50, 50, PrimaryButton, 1);
    // The point is over "right", but the press was in "left", so "left" gets this as a drag and
    // gets the release as well.
    system.injectMouseMove(250, 50);
    system.injectMouseUp(250, 50, PrimaryButton);
    // With the button up, the window under the pointer gets moves again.
    system.injectMouseMove(260, 50);
    system.injectMouseMove(500, 500); // over no window: nobody
    pump();
    ASSERT_EQ(whoSaw(), (std::vector<std::string>{"left", "left", "left", "right"}));
    EXPECT_EQ(journal[1].type, (CEventType{ClassMouse, MouseDragged}));
    EXPECT_EQ(journal[2].type, (CEventType{ClassMouse, MouseUp}));
    EXPECT_EQ(journal[3].type, (CEventType{ClassMouse, MouseMoved}));
    double x = 0, y = 0;
    // The position follows the last move even though no window received it.
    system.getGlobalMouse(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 500);
}

TEST_F(CWindowSystemTest, WarpHideAndShowSendNoMotionAndAMoveReportsTheTrackingAreaItLeaves)
{
    ASSERT_NO_FATAL_FAILURE(makeWindowWithTrackedPane());

    // Goes from inside the pane to outside it, and still no exit is reported.
    system.warpCursor(150, 150);
    system.hideCursor();
    EXPECT_FALSE(system.isCursorVisible());
    system.showCursor();
    pump();
    EXPECT_TRUE(journal.empty());
    double x = 0, y = 0;
    system.getGlobalMouse(x, y);
    EXPECT_EQ(x, 150);

    system.injectMouseMove(30, 30); // back inside the area: no exit
    // 100 is past the pane's edge at 60. The exit reaches the pane before the window gets the move
    // that caused it.
    system.injectMouseMove(100, 100);
    pump();
    ASSERT_EQ(whoSaw(), (std::vector<std::string>{"window", "pane", "window"}));
    uint64_t id = 0;
    ASSERT_TRUE(journal[1].event.get(ParamTrackingArea, id));
    EXPECT_EQ(id, 1u);
}

TEST_F(CWindowSystemTest, RawKeysReachOnlyTheUserFocusWindowsHandlersThatAskedForThem)
{
    const WindowRef focused = makeWindow("focused", {0, 0, 100, 100}, KeyTypes);
    addHandler(focused, "pointer only", PointerTypes);
    makeWindow("other", {200, 0, 300, 100}, KeyTypes);
    system.injectRawKey(RawKeyDown, u"a", 0);
    pump();
    EXPECT_TRUE(journal.empty()) << "no user-focus window: keys go nowhere";

    // Installed before the focus is set, so the acquired event finds a handler whenever it is
    // delivered.
    addHandler(focused, "focus", {{ClassWindow, WindowFocusAcquired}, {ClassWindow, WindowFocusRelinquish}});
    ASSERT_EQ(system.setUserFocusWindow(focused), NoErr);
    system.setKeyModifiers(OptionKey);
    system.injectRawKey(RawKeyRepeat, u"\u00e9", 14);
    system.injectRawKey(RawKeyUp, u"x", 7); // nobody asked for key-up
    pump();
    // "pointer only" sits on the focused window and is still absent, because it did not ask for
    // keys; "other" has asked but lacks the focus.
    ASSERT_EQ(whoSaw(), (std::vector<std::string>{"focus", "focused"}));
    EXPECT_EQ(journal[0].type, (CEventType{ClassWindow, WindowFocusAcquired}));
    std::u16string text;
    uint32_t code = 0, modifiers = 0;
    ASSERT_TRUE(journal[1].event.get(ParamKeyUnicodes, text));
    EXPECT_EQ(text, u"\u00e9");
    ASSERT_TRUE(journal[1].event.get(ParamKeyCode, code));
    EXPECT_EQ(code, 14u);
    ASSERT_TRUE(journal[1].event.get(ParamKeyModifiers, modifiers));
    EXPECT_EQ(modifiers, OptionKey);
}

TEST_F(CWindowSystemTest, HandlersRunNewestFirstPassUnhandledEventsOnAndTheStandardHandlerClosesTheWindow)
{
    WindowRef window = 0;
    ASSERT_EQ(system.createNewWindow(PlainWindowClass, StandardHandlerAttribute, {0, 0, 10, 10}, window), NoErr);
    // The close event will dispose of this window; TearDown then tries once more and ignores the
    // error.
    made.push_back(window);
    const std::vector<CEventType> close{{ClassWindow, WindowClose}};
    addHandler(window, "older", close, EventNotHandledErr);
    addHandler(window, "newer", close, EventNotHandledErr);
    ASSERT_EQ(system.injectWindowEvent(window, WindowClose), NoErr);
    pump();
    // Both handlers decline the event, which is what lets it reach the standard handler after
    // them.
    EXPECT_EQ(whoSaw(), (std::vector<std::string>{"newer", "older"}));
    EXPECT_FALSE(system.isWindow(window)) << "the standard handler disposed of it";
    EXPECT_EQ(system.injectWindowEvent(window, WindowClose), InvalidWindowRefErr);
}

TEST_F(CWindowSystemTest, StaleHandlesAreRefusedAndNeverReused)
{
    WindowRef window = 0;
    ControlRef control = 0;
    WindowGroupRef group = 0;
    ASSERT_EQ(system.createNewWindow(UtilityWindowClass, 0, {0, 0, 10, 10}, window), NoErr);
    ASSERT_EQ(system.createUserPaneControl(window, {0, 0, 5, 5}, 0, control), NoErr);
    const EventHandlerRef handler = addHandler(control, "control", PointerTypes);
    ASSERT_EQ(system.createWindowGroup(0, group), NoErr);
    EXPECT_EQ(system.getWindowCount(), baseline[0] + 1);
    EXPECT_EQ(system.getControlCount(), baseline[1] + 1);
    EXPECT_EQ(system.getHandlerCount(), baseline[2] + 1);
    EXPECT_EQ(system.getGroupCount(), baseline[3] + 1);

    ASSERT_EQ(system.disposeWindow(window), NoErr); // its control and the control's handler go with it
    ASSERT_EQ(system.releaseWindowGroup(group), NoErr);
    EXPECT_EQ(system.showWindow(window), InvalidWindowRefErr);
    EXPECT_EQ(system.disposeWindow(window), InvalidWindowRefErr);
    EXPECT_EQ(system.disposeControl(control), UnknownControlErr);
    EXPECT_EQ(system.removeEventHandler(handler), EventHandlerNotFoundErr);
    EXPECT_EQ(system.releaseWindowGroup(group), InvalidWindowGroupErr);
    // This lookup returns no status, so 0 stands for a window that no longer exists.
    EXPECT_EQ(system.getWindowEventTarget(window), 0u);

    WindowRef next = 0;
    ASSERT_EQ(system.createNewWindow(UtilityWindowClass, 0, {0, 0, 10, 10}, next), NoErr);
    made.push_back(next);
    // The group was made last and had the highest handle so far. A window above it shows that the
    // released numbers did not come back, so a stale handle cannot name a new object.
    EXPECT_GT(next, group) << "handles come from one counter that only grows";
}

TEST_F(CWindowSystemTest, AnArmedFailureFailsOnlyTheNextCallOfItsOperation)
{
    WindowRef window = 0;
    system.failNext(CWindowSystem::EOperation::CreateWindow, MemFullErr);
    // The armed error comes back and no window is made. The call also uses the failure up, which
    // is why the same call succeeds below.
    EXPECT_EQ(system.createNewWindow(UtilityWindowClass, 0, {0, 0, 10, 10}, window), MemFullErr);
    EXPECT_EQ(system.getWindowCount(), baseline[0]);
    ASSERT_EQ(system.createNewWindow(UtilityWindowClass, 0, {0, 0, 10, 10}, window), NoErr);
    made.push_back(window);
}

TEST_F(CWindowSystemTest, EachPumpEndsByDrawingTheInvalidatedControlsOfCompositingWindowsAndUpdatingTheOthers)
{
    const WindowRef compositing = makeWindow("compositing", {0, 0, 200, 100}, {}, CompositingAttribute);
    ControlRef pane = 0;
    ASSERT_EQ(system.createUserPaneControl(0, {20, 10, 120, 60}, 0, pane), NoErr);
    ASSERT_EQ(system.addSubview(system.getContentView(compositing), pane), NoErr);
    addHandler(pane, "pane", {{ClassControl, ControlDraw}});
    makeWindow("port", {300, 0, 400, 100}, {{ClassWindow, WindowUpdate}});
    pump();
    // The compositing window was made first and lies further back, so its pane draws before the
    // other window gets its update event.
    ASSERT_EQ(whoSaw(), (std::vector<std::string>{"pane", "port"})) << "shown windows draw once, back to front";
    void* context = nullptr;
    ASSERT_TRUE(journal[0].event.get(ParamContext, context));
    // A draw event carries the window's own context, so drawing into it lands in the window's
    // picture.
    EXPECT_EQ(context, system.getWindowContext(compositing));

    journal.clear();
    pump();
    EXPECT_TRUE(journal.empty()) << "nothing invalid, nothing drawn";
    // Marks the pane alone; the other window stays valid and gets no update.
    ASSERT_EQ(system.setControlNeedsDisplay(pane), NoErr);
    pump();
    EXPECT_EQ(whoSaw(), std::vector<std::string>{"pane"});
}

// The painters of the two paths, as a window's procedure does them: a
// compositing control draws into the draw event's context; a window that
// does not composite draws into its port's context, saved, flipped to
// top-down, antialiasing off and clipped to its size.
struct CPainter {
    CWindowSystem* system;
    WindowRef window;
    const CPlatformImage* image;
};

int32_t paintView(EventHandlerCallRef, CPlatformEvent& event, void* userData)
{
    const auto* painter = static_cast<CPainter*>(userData);
    void* context = nullptr;
    if (!event.get(ParamContext, context))
        return EventNotHandledErr;
    static_cast<CGraphicsContext*>(context)->drawImage(painter->image, 3, 2);
    return NoErr;
}

int32_t paintPort(EventHandlerCallRef, CPlatformEvent&, void* userData)
{
    const auto* painter = static_cast<CPainter*>(userData);
    CGraphicsContext* context = nullptr;
    CWindowRect port;
    // Success is 0, so the chain goes on only while each call succeeds, and the bounds and the
    // context are filled in before they are used.
    if (painter->system->beginUpdate(painter->window) ||
        painter->system->getWindowPortBounds(painter->window, port) ||
        painter->system->beginPortContext(painter->window, context))
        return NoErr;
    context->saveState();
    // Together with the scale below this turns y into 12 - y for a port 12 high. The shift must
    // come first, or it would be flipped too.
    context->translate(0, port.bottom - port.top);
    context->setShouldAntialias(false);
    context->scale(1, -1);
    context->clipToRect(0, 0, port.getWidth(), port.getHeight());
    context->drawImage(painter->image, 3, 2);
    // Takes back the flip, the clip and the antialiasing setting, which would otherwise stay on
    // the context for its next use.
    context->restoreState();
    // The two ends mirror the begins in reverse: first the context, then the update.
    painter->system->endPortContext(painter->window);
    painter->system->endUpdate(painter->window);
    return NoErr;
}

TEST_F(CWindowSystemTest, BothPaintPathsGiveOnePicture)
{
    std::vector<uint8_t> pixels(16 * 8 * 4);
    // Steps of 7, cut to a byte, give neighbouring bytes different values, so a shifted pixel or
    // swapped channel shows up.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    CPlatformImage* image = CPlatformImage::create(pixels.data(), 16, 8, 16 * 4);
    // Drawn at (3, 2), the 16 by 8 image ends at column 19 and row 10, so it fits into 20 by 12
    // without being cut.
    const WindowRef compositing = makeWindow("compositing", {0, 0, 20, 12}, {}, CompositingAttribute);
    ControlRef pane = 0;
    ASSERT_EQ(system.createUserPaneControl(0, {0, 0, 20, 12}, 0, pane), NoErr);
    ASSERT_EQ(system.addSubview(system.getContentView(compositing), pane), NoErr);
    const WindowRef port = makeWindow("port", {100, 0, 120, 12}, {});
    CPainter viewPainter{&system, compositing, image}, portPainter{&system, port, image};
    // The null last argument asks for no handler handle. None is needed, because the handlers go
    // when their window is disposed of.
    ASSERT_EQ(system.installEventHandler(pane, &paintView, {{ClassControl, ControlDraw}}, &viewPainter, nullptr), NoErr);
    ASSERT_EQ(system.installEventHandler(port, &paintPort, {{ClassWindow, WindowUpdate}}, &portPainter, nullptr), NoErr);
    pump();
    const CGraphicsContext* a = system.getWindowContext(compositing);
    const CGraphicsContext* b = system.getWindowContext(port);
    ASSERT_EQ(a->getHeight(), b->getHeight());
    EXPECT_EQ(std::vector<uint8_t>(a->getPixels(), a->getPixels() + a->getStride() * a->getHeight()),
              std::vector<uint8_t>(b->getPixels(), b->getPixels() + b->getStride() * b->getHeight()));
    // Byte (2 * 20 + 3) * 4 + 1 = 173 belongs to column 3 of row 2. It must be 7, so two blank
    // pictures, though equal, would fail here.
    EXPECT_EQ(a->getPixels()[(2 * 20 + 3) * 4 + 1], pixels[1]) << "the image's first pixel at (3, 2)";
    CPlatformImage::release(image);
}

TEST_F(CWindowSystemTest, AWheelStepGoesToTheInnermostControlAtThePointAndOnToItsWindow)
{
    const WindowRef window = makeWindow("window", {0, 0, 200, 200}, PointerTypes, CompositingAttribute);
    ControlRef outer = 0, inner = 0;
    ASSERT_EQ(system.createUserPaneControl(0, {0, 0, 100, 100}, 0, outer), NoErr);
    ASSERT_EQ(system.addSubview(system.getContentView(window), outer), NoErr);
    ASSERT_EQ(system.createUserPaneControl(0, {10, 10, 50, 50}, 0, inner), NoErr);
    ASSERT_EQ(system.addSubview(outer, inner), NoErr);
    addHandler(inner, "inner", PointerTypes, EventNotHandledErr);
    addHandler(outer, "outer", PointerTypes, EventNotHandledErr);
    // The point lies in both panes, and the inner one is asked first.
    system.injectWheel(20, 20, -3, WheelAxisY);
    pump();
    // Both panes decline the step, so it climbs from child to parent and ends at the window.
    ASSERT_EQ(whoSaw(), (std::vector<std::string>{"inner", "outer", "window"}));
    int32_t delta = 0;
    uint16_t axis = 9;
    ASSERT_TRUE(journal[0].event.get(ParamWheelDelta, delta));
    EXPECT_EQ(delta, -3);
    ASSERT_TRUE(journal[0].event.get(ParamWheelAxis, axis));
    EXPECT_EQ(axis, WheelAxisY);
}

TEST_F(CWindowSystemTest, ConstrainingKeepsTheStructureOnTheScreenThatHoldsItsCentre)
{
    system.setScreens({{0, 0, 1000, 800}, {1000, 0, 2000, 600}});
    WindowRef window = 0;
    // Title bar included: the structure starts 22 pixels above the content.
    ASSERT_EQ(system.createNewWindow(DocumentWindowClass, 0, {1800, 550, 2100, 650}, window), NoErr);
    made.push_back(window);
    CWindowRect moved, structure, widths;
    ASSERT_EQ(system.constrainWindowToScreen(window, ContentRegion, 0, moved), NoErr);
    // The structure's centre, (1950, 589), is on the second screen. The window passes that screen
    // by 100 on the right and 50 at the bottom, so it moves by exactly that much: 1800 becomes
    // 1700 and 550 becomes 500.
    EXPECT_EQ(moved, (CWindowRect{1700, 500, 2000, 600}));
    ASSERT_EQ(system.getWindowBounds(window, StructureRegion, structure), NoErr);
    // The top is 500 - 22 = 478, the title bar above the content.
    EXPECT_EQ(structure, (CWindowRect{1700, 478, 2000, 600}));
    ASSERT_EQ(system.getWindowStructureWidths(window, widths), NoErr);
    // The four fields are the widths on each side; only the top has one.
    EXPECT_EQ(widths, (CWindowRect{0, TitleBarHeight, 0, 0}));
}

TEST_F(CWindowSystemTest, TheHostWindowEmbedsItsPaneAndRecordsWhatReachesTheEndOfItsChain)
{
    for (bool compositing : {true, false}) {
        WindowRef host = 0;
        ControlRef pane = 0;
        ASSERT_EQ(system.createHostWindow({50, 50, 250, 150}, compositing, host, pane), NoErr);
        made.push_back(host);
        EXPECT_EQ(system.getControlWindow(pane), host);
        CWindowRect bounds;
        // The pane fills the host's content, so its global bounds are those given for the window.
        ASSERT_EQ(system.getControlGlobalBounds(pane, bounds), NoErr);
        EXPECT_EQ(bounds, (CWindowRect{50, 50, 250, 150}));
        system.injectMouseDown(60, 60, PrimaryButton, 1);
        system.injectMouseUp(60, 60, PrimaryButton);
        pump();
        std::vector<CEventType> pointer;
        // Only mouse events are compared, because the host also records others, such as its first
        // drawing.
        for (const CEventType& type : system.takeHostEvents(host))
            if (type.eventClass == ClassMouse)
                pointer.push_back(type);
        EXPECT_EQ(pointer, (std::vector<CEventType>{{ClassMouse, MouseDown}, {ClassMouse, MouseUp}}))
            << "besides its first drawing";
    }
}

} // namespace

namespace {

// A display back-end that writes what the window system tells it, windows
// by their index in `names`.
class CRecordingBackEnd : public CWindowBackEnd {
public:
    std::vector<std::string> lines;
    // Must be filled before the back-end is attached, or the first lines would show "?" for the
    // windows.
    std::vector<WindowRef> names;

    std::string name(uint64_t window)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == window)
                return tul::test::joined("w", i);
        // An unlisted window becomes a visible mark in the compared lines instead of stopping the
        // test.
        return "?";
    }
    static std::string text(const CWindowRect& rect)
    {
        return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
               std::to_string(rect.bottom);
    }
    void windowCreated(uint64_t window, uint32_t windowClass, uint32_t, const CWindowRect& content) override
    {
        lines.push_back("created " + name(window) + " class " + std::to_string(windowClass) + " " + text(content));
    }
    void hostPaneCreated(uint64_t window, uint64_t, const CWindowRect& pane) override
    {
        lines.push_back("pane " + name(window) + " " + text(pane));
    }
    void windowDisposed(uint64_t window) override { lines.push_back("disposed " + name(window)); }
    void windowShown(uint64_t window, bool shown) override
    {
        lines.push_back(std::string(shown ? "shown " : "hidden ") + name(window));
    }
    void windowBoundsChanged(uint64_t window, const CWindowRect& content) override
    {
        lines.push_back("bounds " + name(window) + " " + text(content));
    }
    void windowsRestacked(const std::vector<uint64_t>& frontToBack) override
    {
        // Front window first, so "stack w0 w1" has w0 on top.
        std::string line = "stack";
        for (uint64_t window : frontToBack)
            line.append(" ").append(name(window));
        lines.push_back(line);
    }
    void windowPainted(uint64_t window) override { lines.push_back("painted " + name(window)); }
    void cursorShown(bool shown) override { lines.push_back(shown ? "cursor shown" : "cursor hidden"); }
    void cursorWarped(double x, double y) override
    {
        // Cut to whole numbers, since to_string would print a double of 70 as 70.000000.
        lines.push_back("warp " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
};

} // namespace

// What a display back-end is told: the live windows when it is attached
// (back to front), then each change once, and nothing after it is detached.
TEST_F(CWindowSystemTest, ADisplayBackEndIsToldOfTheWindowsAndOfEachChangeOnce)
{
    using Lines = std::vector<std::string>;
    CRecordingBackEnd display;
    WindowRef host = 0, hidden = 0;
    ControlRef pane = 0;
    ASSERT_EQ(system.createNewWindow(FloatingWindowClass, NoTitleBarAttribute, {0, 0, 10, 10}, hidden), NoErr);
    made.push_back(hidden);
    ASSERT_EQ(system.createHostWindow({50, 60, 250, 160}, true, host, pane), NoErr);
    made.push_back(host);
    // The index gives the name, not the age: the host is w0 although it was made second.
    display.names = {host, hidden};
    system.hideCursor();
    // Uses up the host's first drawing, so no "painted" line mixes with the checks below.
    pump();

    system.setBackEnd(&display);
    // w1 is told first because it lies behind. It has no "shown" line, as it was not shown yet,
    // and the pane's rectangle starts at 0,0 because it is relative to its window.
    EXPECT_EQ(display.lines, (Lines{"created w1 class 5 0,0,10,10", "created w0 class 6 50,60,250,160",
                                    "pane w0 0,0,200,100", "shown w0", "cursor hidden"}));
    display.lines.clear();

    // Each change once: showing a shown window, hiding a hidden one or
    // setting the same bounds tells nothing.
    ASSERT_EQ(system.showWindow(hidden), NoErr);
    ASSERT_EQ(system.showWindow(hidden), NoErr);
    ASSERT_EQ(system.hideWindow(hidden), NoErr);
    ASSERT_EQ(system.hideWindow(hidden), NoErr);
    ASSERT_EQ(system.setWindowBounds(hidden, ContentRegion, {5, 5, 25, 15}), NoErr);
    ASSERT_EQ(system.setWindowBounds(hidden, ContentRegion, {5, 5, 25, 15}), NoErr);
    ASSERT_EQ(system.bringToFront(host), NoErr);
    system.showCursor();
    system.showCursor();
    system.warpCursor(70, 80);
    EXPECT_EQ(display.lines, (Lines{"shown w1", "hidden w1", "bounds w1 5,5,25,15", "stack w0 w1", "cursor shown",
                                    "warp 70,80"}));
    display.lines.clear();

    // A paint of the shown window, after its handlers drew.
    ASSERT_EQ(system.invalidateWindow(host), NoErr);
    ASSERT_EQ(system.invalidateWindow(hidden), NoErr);
    pump();
    // Both windows were invalidated, but the hidden one is not painted.
    EXPECT_EQ(display.lines, Lines{"painted w0"});
    display.lines.clear();

    ASSERT_EQ(system.disposeWindow(hidden), NoErr);
    made.erase(std::find(made.begin(), made.end(), hidden));
    EXPECT_EQ(display.lines, Lines{"disposed w1"});
    display.lines.clear();

    // The back-end is a local object and must be detached before it goes out of scope; TearDown
    // still disposes of the host and would report that to it.
    system.setBackEnd(nullptr);
    ASSERT_EQ(system.hideWindow(host), NoErr);
    system.hideCursor();
    system.showCursor();
    EXPECT_EQ(display.lines, Lines{});
}

// A display reports the pointer leaving its window apart from any move:
// the exits of the tracking areas left, and no move event.
TEST_F(CWindowSystemTest, APointerExitPostsTheTrackingExitsAndNoMove)
{
    ASSERT_NO_FATAL_FAILURE(makeWindowWithTrackedPane());

    system.injectPointerExit(300, 300);
    // The first exit already left the area, so this one adds nothing and the pane is seen once.
    system.injectPointerExit(300, 300);
    pump();
    EXPECT_EQ(whoSaw(), std::vector<std::string>{"pane"});
    double x = 0, y = 0;
    system.getGlobalMouse(x, y);
    // The position is taken over although no move event was sent.
    EXPECT_EQ(x, 300);
}

namespace {

// The X libraries come with the X11 back-end's own library, which the window
// system loads only when QUELLAN_WINDOW_SYSTEM asks for it: a headless
// process (a host rendering, a plug-in scan) maps none of them.
TEST(CWindowSystemLoad, AHeadlessProcessMapsNoXLibrary)
{
    CWindowSystem::get();
    int xLibraries = 0;
    // Visits each library mapped into the process. The callback has to be a plain function
    // pointer, so the lambda captures nothing and gets the counter through the void pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* count) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libX11"))
                ++*static_cast<int*>(count);
            // 0 keeps the walk going; another value would end it at the first library.
            return 0;
        },
        &xLibraries);
    EXPECT_EQ(xLibraries, 0);
}

} // namespace
