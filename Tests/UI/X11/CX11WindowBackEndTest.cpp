/*
 * Drives the X11 back-end with real server input and compares the platform events that come out
 * with expected text. The fixture opens one plain window whose handler, record, turns an event
 * into a line of a shared log. A test then moves the pointer, presses buttons or sends X messages
 * through the driver, and take pumps the main queue and empties the log for comparison. Leftover
 * events would spoil the next comparison, so tests discard a setup step's lines with take before
 * the step they check. The tests of the wait loop and of the host window look at counters, elapsed
 * time and the server's window tree instead.
 */
#include "Platform/Events/CEventQueue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "X11TestSupport.h"
#include <X11/Xatom.h>

using namespace tul;
using namespace tul::test;
using namespace tul::WindowCodes;

namespace {

using Log = std::vector<std::string>;

// A shown plain window whose content spans (100, 100) to (300, 300), with a
// handler that logs the platform events reaching it: "down 1 (150,160) c=1
// m=0", "key-down \"a\" k=65535 m=0", "close" and so on.
class CX11WindowBackEndTest : public ::testing::Test {
protected:
    // The handler goes in before the window is shown and focused, so those steps log events too.
    // They are settled, pumped and cleared at the end, and a test starts with an empty log. If
    // starting X skips the test, the remaining steps do not run and window stays 0.
    void SetUp() override
    {
        TUL_START_X11_OR_SKIP(x11);
        CWindowSystem& system = CWindowSystem::get();
        system.setKeyModifiers(0);
        ASSERT_EQ(system.createNewWindow(PlainWindowClass, NoTitleBarAttribute, {100, 100, 300, 300}, window), NoErr);
        const std::vector<CEventType> types = {
            {ClassMouse, MouseDown},           {ClassMouse, MouseUp},
            {ClassMouse, MouseMoved},          {ClassMouse, MouseDragged},
            {ClassMouse, MouseWheelMoved},     {ClassKeyboard, RawKeyDown},
            {ClassKeyboard, RawKeyRepeat},     {ClassKeyboard, RawKeyUp},
            {ClassWindow, WindowActivated},    {ClassWindow, WindowDeactivated},
            {ClassWindow, WindowClose},        {ClassWindow, WindowFocusAcquired},
            {ClassWindow, WindowFocusRelinquish}};
        ASSERT_EQ(system.installEventHandler(window, &record, types, &log, nullptr), NoErr);
        ASSERT_EQ(system.showWindow(window), NoErr);
        ASSERT_EQ(system.setUserFocusWindow(window), NoErr);
        x11.settle();
        pump();
        log.clear();
    }
    // GoogleTest runs this after a skipped or failed SetUp as well, hence the check for a window.
    // The window goes first and the queue is pumped while the X connection still exists; stopping
    // the driver comes after that. The modifiers are global to the window system and are reset for
    // the next test.
    void TearDown() override
    {
        if (window)
            static_cast<void>(CWindowSystem::get().disposeWindow(window));
        pump();
        x11.stop();
        CWindowSystem::get().setKeyModifiers(0);
    }
    static int pump() { return CEventQueue::getMainQueue().pump(); }
    // Pumps first, so that events still queued are logged, then hands out the log and leaves an
    // empty one. Two calls in a row therefore split the events at the moment of the first.
    Log take()
    {
        pump();
        return std::exchange(log, {});
    }

    // The event handler of the fixture's window; userData is the Log to append to. It asks for
    // every parameter whatever the kind of event and discards the results, because no kind needs
    // them all; the switch then prints just the values that matter for the kind at hand.
    static int32_t record(EventHandlerCallRef, CPlatformEvent& event, void* userData)
    {
        auto& lines = *static_cast<Log*>(userData);
        char text[160];
        CEventPoint point;
        uint32_t modifiers = 0, count = 0, keyCode = 0;
        uint16_t button = 0;
        int32_t delta = 0;
        std::u16string unicodes;
        static_cast<void>(event.get(ParamMouseLocation, point));
        static_cast<void>(event.get(ParamKeyModifiers, modifiers));
        static_cast<void>(event.get(ParamClickCount, count));
        static_cast<void>(event.get(ParamMouseButton, button));
        static_cast<void>(event.get(ParamWheelDelta, delta));
        static_cast<void>(event.get(ParamKeyCode, keyCode));
        static_cast<void>(event.get(ParamKeyUnicodes, unicodes));
        // Coordinates are cut to whole pixels, which the expected lines are written in.
        const std::string where = " (" + std::to_string(int(point.x)) + "," + std::to_string(int(point.y)) + ")";
        const std::string mods = " m=0x" + [&] {
            std::snprintf(text, sizeof text, "%X", unsigned(modifiers));
            return std::string(text);
        }();
        std::string typed;
        // Control characters are below 0x80 and go into the line as they are, so Backspace is
        // logged as the character \b itself. A UTF-16 unit from 0x80 up becomes a question mark.
        for (char16_t unit : unicodes)
            typed += unit < 0x80 ? std::string(1, char(unit)) : "?";
        std::string line;
        // Folds class and kind into one number for the switch: a window event is its kind plus
        // 1000, another event its kind plus its class. The case labels below must use the same
        // sums. Two labels with equal sums would not compile, but an event without a label of its
        // own could still share a sum with one.
        switch (event.getClass() == ClassWindow ? event.getKind() + 1000 : event.getKind() + event.getClass()) {
        case ClassMouse + MouseDown:
            line = "down " + std::to_string(button) + where + " c=" + std::to_string(count) + mods;
            break;
        case ClassMouse + MouseUp:
            line = "up " + std::to_string(button) + where + mods;
            break;
        case ClassMouse + MouseMoved:
            line = "moved" + where;
            break;
        case ClassMouse + MouseDragged:
            line = "dragged" + where;
            break;
        case ClassMouse + MouseWheelMoved:
            line = "wheel " + std::to_string(delta) + where;
            break;
        case ClassKeyboard + RawKeyDown:
        case ClassKeyboard + RawKeyRepeat:
        case ClassKeyboard + RawKeyUp: {
            // What is neither a press nor a release here is a repeat, since the three case labels
            // above let no other kind in.
            const char* kind = event.getKind() == RawKeyDown ? "key-down" : event.getKind() == RawKeyUp ? "key-up"
                                                                                                         : "key-repeat";
            line = std::string(kind) + " \"" + typed + "\" k=" + std::to_string(keyCode) + mods;
            break;
        }
        case WindowActivated + 1000:
            line = "activated";
            break;
        case WindowDeactivated + 1000:
            line = "deactivated";
            break;
        case WindowClose + 1000:
            line = "close";
            break;
        case WindowFocusAcquired + 1000:
            line = "focus";
            break;
        case WindowFocusRelinquish + 1000:
            line = "unfocus";
            break;
        default:
            line = "other";
        }
        lines.push_back(line);
        // The handler only observes: it reports the event as not handled, whatever was logged.
        return EventNotHandledErr;
    }

    CX11Driver x11;
    // Stays 0 until SetUp has created the window; TearDown disposes of it only when it is set.
    WindowRef window = 0;
    // Its address is the handler's userData, so it has to stay in place for as long as the window
    // has the handler.
    Log log;
};

// Runs a table of small input sequences against one window. The double-click interval is made very
// long for the table, so click counts depend on button and distance and not on the speed of the
// machine, and is set to zero for the last check.
TEST_F(CX11WindowBackEndTest, ButtonsWheelAndMotionBecomeThePlatformsPointerEvents)
{
    // play is a plain function pointer, so the lambdas in the table cannot capture anything and
    // get the driver as their argument.
    struct CCase {
        const char* what;
        void (*play)(CX11Driver&);
        Log events;
    };
    const CCase cases[] = {
        {"a move", [](CX11Driver& x) { x.move(150, 160); }, {"moved (150,160)"}},
        {"X buttons 1, 3 and 2 are buttons 1, 2 and 3",
         [](CX11Driver& x) {
             x.move(150, 160);
             // X counts the middle button as 2 and the right one as 3, while the platform has them
             // the other way round. Pressing 1, 3, 2 therefore has to log 1, 2, 3.
             for (unsigned int button : {1u, 3u, 2u}) {
                 x.button(button, true);
                 x.button(button, false);
             }
         },
         {"moved (150,160)", "down 1 (150,160) c=1 m=0x0", "up 1 (150,160) m=0x0", "down 2 (150,160) c=1 m=0x0",
          "up 2 (150,160) m=0x0", "down 3 (150,160) c=1 m=0x0", "up 3 (150,160) m=0x0"}},
        {"a move while a button is held is a drag, also outside the window",
         [](CX11Driver& x) {
             x.move(150, 160);
             x.button(1, true);
             x.move(170, 180);
             // x = 350 lies beyond the content's right edge at 300. X keeps sending motion to the
             // window in which a button went down until the button is released, so this is still
             // logged as a drag, and the release is logged out there too.
             x.move(350, 180);
             x.button(1, false);
         },
         {"moved (150,160)", "down 1 (150,160) c=1 m=0x0", "dragged (170,180)", "dragged (350,180)",
          "up 1 (350,180) m=0x0"}},
        {"4 and 5 are wheel steps up and down; 6 and 7 are not delivered",
         [](CX11Driver& x) {
             x.move(150, 160);
             // A wheel step in X is a press and a release of button 4 or 5, yet the pair gives one
             // wheel line. Buttons 6 and 7 leave no trace in the log.
             for (unsigned int button : {4u, 5u, 6u, 7u}) {
                 x.button(button, true);
                 x.button(button, false);
             }
         },
         {"moved (150,160)", "wheel 1 (150,160)", "wheel -1 (150,160)"}},
        // Presses within the interval and 4 pixels count up; another
        // button, or 5 pixels away, starts again.
        {"click counts",
         [](CX11Driver& x) {
             // The move to (154,164) is 4 pixels on both axes, so the counts run 1, 2, 3. The move
             // to (159,164) is 5 pixels on x and the count is 1 again; button 3 at the same point
             // also starts at 1.
             auto click = [&](unsigned int button) {
                 x.button(button, true);
                 x.button(button, false);
             };
             x.move(150, 160);
             click(1);
             x.move(154, 164);
             click(1);
             click(1);
             x.move(159, 164);
             click(1);
             click(3);
         },
         {"moved (150,160)", "down 1 (150,160) c=1 m=0x0", "up 1 (150,160) m=0x0", "moved (154,164)",
          "down 1 (154,164) c=2 m=0x0", "up 1 (154,164) m=0x0", "down 1 (154,164) c=3 m=0x0", "up 1 (154,164) m=0x0",
          "moved (159,164)", "down 1 (159,164) c=1 m=0x0", "up 1 (159,164) m=0x0", "down 2 (159,164) c=1 m=0x0",
          "up 2 (159,164) m=0x0"}},
        {"Ctrl, Alt, Shift and Super are Command, Option, Shift and Control",
         [](CX11Driver& x) {
             x.move(150, 160);
             // The clicks share button and place, so the count climbs from 1 to 4 although the
             // modifier changes: a modifier does not break a run of clicks. The modifier is
             // released before the next one is pressed, so one bit shows at a time.
             for (KeySym modifier : {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Super_L}) {
                 x.key(modifier, true);
                 x.button(1, true);
                 x.button(1, false);
                 x.key(modifier, false);
             }
         },
         {"moved (150,160)", "down 1 (150,160) c=1 m=0x100", "up 1 (150,160) m=0x100", "down 1 (150,160) c=2 m=0x800",
          "up 1 (150,160) m=0x800", "down 1 (150,160) c=3 m=0x200", "up 1 (150,160) m=0x200",
          "down 1 (150,160) c=4 m=0x1000", "up 1 (150,160) m=0x1000"}},
    };
    x11.backEnd->setDoubleClickInterval(60.0);
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.what);
        // A click of the middle button ends any run of clicks.
        x11.move(110, 110);
        x11.button(2, true);
        x11.button(2, false);
        // Parks the pointer outside the window's content. The take after it throws away what this
        // preparation logged, so the cases start from the same place with an empty log.
        x11.move(1200, 1000);
        take();
        test.play(x11);
        EXPECT_EQ(take(), test.events);
    }
    // The same presses with no interval are single clicks.
    x11.backEnd->setDoubleClickInterval(0.0);
    x11.move(150, 160);
    for (int i = 0; i < 2; ++i) {
        x11.button(1, true);
        x11.button(1, false);
    }
    EXPECT_EQ(take(), (Log{"moved (150,160)", "down 1 (150,160) c=1 m=0x0", "up 1 (150,160) m=0x0",
                           "down 1 (150,160) c=1 m=0x0", "up 1 (150,160) m=0x0"}));
}

// Checks the text and key code of single keys, then text typed with modifiers, then key repeat.
// Taps go through XTest; the repeat needs hand-made events.
TEST_F(CX11WindowBackEndTest, KeysGiveTheirTextAndTheVirtualKeysOfTheKeysWithoutACharacter)
{
    x11.move(150, 160);
    take();
    struct CCase {
        KeySym keysym;
        const char* event; // the key-down line
    };
    // 65535: a key with a character has no virtual key of the table.
    const CCase cases[] = {
        {XK_a, "key-down \"a\" k=65535 m=0x0"},       {XK_BackSpace, "key-down \"\b\" k=51 m=0x0"},
        {XK_Tab, "key-down \"\t\" k=48 m=0x0"},       {XK_Return, "key-down \"\r\" k=36 m=0x0"},
        {XK_KP_Enter, "key-down \"\r\" k=76 m=0x0"},  {XK_Escape, "key-down \"\x1b\" k=53 m=0x0"},
        {XK_Delete, "key-down \"\x7f\" k=117 m=0x0"}, {XK_Home, "key-down \"\" k=115 m=0x0"},
        {XK_End, "key-down \"\" k=119 m=0x0"},        {XK_Prior, "key-down \"\" k=116 m=0x0"},
        {XK_Next, "key-down \"\" k=121 m=0x0"},       {XK_Left, "key-down \"\" k=123 m=0x0"},
        {XK_Right, "key-down \"\" k=124 m=0x0"},      {XK_Up, "key-down \"\" k=126 m=0x0"},
        {XK_Down, "key-down \"\" k=125 m=0x0"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.event);
        x11.tap(test.keysym);
        const Log events = take();
        // Stops the test before events[0] and events[1] are read from a log that is too short.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], test.event);
        EXPECT_EQ(events[1].substr(0, 6), "key-up");
    }

    // Command+C types "c", not a control character; Shift+A types "A".
    x11.key(XK_Control_L, true);
    x11.tap(XK_c);
    x11.key(XK_Control_L, false);
    x11.key(XK_Shift_L, true);
    x11.tap(XK_a);
    x11.key(XK_Shift_L, false);
    // Control and Shift log no lines of their own, so four lines are expected. The letter's
    // release still carries the modifier because the modifier key is let go after the tap.
    EXPECT_EQ(take(), (Log{"key-down \"c\" k=65535 m=0x100", "key-up \"c\" k=65535 m=0x100",
                           "key-down \"A\" k=65535 m=0x200", "key-up \"A\" k=65535 m=0x200"}));

    // A held key repeats as presses without releases between them (sent
    // as the server would: XTest ignores the press of a key that is down).
    auto send = [&](int type) {
        // The zeroed event has no modifier bits in its state field, which is why the expected
        // lines end in m=0x0.
        XEvent event{};
        event.xkey.type = type;
        event.xkey.window = x11.backEnd->getXWindow(window);
        event.xkey.root = DefaultRootWindow(x11.driver);
        event.xkey.keycode = XKeysymToKeycode(x11.driver, XK_b);
        event.xkey.same_screen = True;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client has selected.
        XSendEvent(x11.driver, event.xkey.window, False, NoEventMask, &event);
        x11.settle();
    };
    send(KeyPress);
    send(KeyPress);
    send(KeyRelease);
    EXPECT_EQ(take(), (Log{"key-down \"b\" k=65535 m=0x0", "key-repeat \"b\" k=65535 m=0x0",
                           "key-up \"b\" k=65535 m=0x0"}));
}

// An X server reports a warped pointer as ordinary motion, so the back-end has to keep that motion
// from the handlers without losing the user's next real one.
TEST_F(CX11WindowBackEndTest, AWarpSendsNoMove)
{
    CWindowSystem& system = CWindowSystem::get();
    x11.move(150, 160);
    take();
    system.warpCursor(200, 210);
    x11.settle();
    EXPECT_EQ(take(), Log{});
    // The server's pointer is where the warp put it, and the user's next
    // move is reported.
    Window rootReturn, child;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // Asks the server through the driver instead of the window system, so the check does not rest
    // on the position the window system remembers.
    XQueryPointer(x11.driver, DefaultRootWindow(x11.driver), &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    EXPECT_EQ(rootX, 200);
    EXPECT_EQ(rootY, 210);
    x11.move(201, 210);
    EXPECT_EQ(take(), Log{"moved (201,210)"});

    // Warping out of the window while dragging: neither a drag nor an exit.
    x11.button(1, true);
    // Drops the line of the press, so that the log after the warp holds nothing but what the warp
    // caused.
    take();
    system.warpCursor(500, 500);
    x11.settle();
    EXPECT_EQ(take(), Log{});
    x11.button(1, false);
    take();
}

// The pixels of the cursor on the server's screen: Xvfb draws the cursor
// into its framebuffer, which -fbdir maps to a file in XWD format
// (QUELLAN_XVFB_SCREEN names it).
TEST_F(CX11WindowBackEndTest, AHiddenCursorIsHiddenOnTheServer)
{
    const char* screenFile = std::getenv("QUELLAN_XVFB_SCREEN");
    if (!screenFile)
        GTEST_SKIP() << "QUELLAN_XVFB_SCREEN names no Xvfb screen file";
    // The window is black and shows the X cursor 34 (a cross hair); the
    // pixels that are not black around the pointer are the cursor's.
    XDefineCursor(x11.driver, x11.backEnd->getXWindow(window), XCreateFontCursor(x11.driver, 34));
    x11.move(200, 200);
    auto cursorPixels = [&] {
        // The server draws the cursor before it waits for requests: after
        // a second round trip it has.
        XSync(x11.driver, False);
        XSync(x11.driver, False);
        std::ifstream file(screenFile, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The header's fields are big-endian 32-bit: its size first, the
        // bytes per line 13th, the colour count 20th; 12 bytes a colour.
        auto field = [&](int index) {
            // Puts the four bytes together by hand, so the result does not depend on the byte
            // order of the machine. The index counts from 0: the 13th field is field(12).
            const auto* at = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * index;
            return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
        };
        // 100 bytes hold 25 fields, enough for the ones read below. The -1 fails both kinds of
        // check further down, greater than 0 and equal to 0, so a missing or short file cannot
        // pass for a hidden cursor.
        if (bytes.size() < 100)
            return -1;
        // The pixels follow the header and the colour table. With a header of 100 bytes and 256
        // colours, for example, they would start at 100 + 256 * 12 = 3172.
        const size_t pixels = field(0) + size_t(field(19)) * 12, stride = field(12);
        int count = 0;
        // A square of 32 by 32 pixels around the pointer at (200, 200). It lies well inside the
        // window's content, so the black background is all that can show besides the cursor.
        for (int y = 184; y < 216; ++y)
            for (int x = 184; x < 216; ++x) {
                const size_t at = pixels + size_t(y) * stride + size_t(x) * 4;
                // A pixel takes 4 bytes, of which the first three are tested. A pixel beyond the
                // end of the file is skipped, not read.
                if (at + 4 <= bytes.size() && (bytes[at] || bytes[at + 1] || bytes[at + 2]))
                    ++count;
            }
        return count;
    };
    // Without this first count, a zero after hideCursor would prove nothing: the cursor might not
    // have been drawn at all.
    EXPECT_GT(cursorPixels(), 0);
    CWindowSystem& system = CWindowSystem::get();
    system.hideCursor();
    EXPECT_EQ(cursorPixels(), 0);
    system.showCursor();
    EXPECT_GT(cursorPixels(), 0);
}

TEST_F(CX11WindowBackEndTest, LeavingTheWindowIsTheExitOfItsTrackingAreas)
{
    CWindowSystem& system = CWindowSystem::get();
    ControlRef pane = 0;
    // Control bounds count from the window's content, so this pane covers the whole 200 by 200
    // pixels and leaving the window also leaves the pane.
    ASSERT_EQ(system.createUserPaneControl(window, {0, 0, 200, 200}, 0, pane), NoErr);
    ASSERT_EQ(system.newTrackingArea(pane, 7), NoErr);
    Log exits;
    ASSERT_EQ(system.installEventHandler(
                  pane,
                  [](EventHandlerCallRef, CPlatformEvent& event, void* userData) -> int32_t {
                      uint64_t id = 0;
                      static_cast<void>(event.get(ParamTrackingArea, id));
                      static_cast<Log*>(userData)->push_back("exit " + std::to_string(id));
                      return NoErr;
                  },
                  {{ClassControl, ControlTrackingAreaExited}}, &exits, nullptr),
              NoErr);
    // The pointer has to be inside the tracking area first, or there would be nothing to exit.
    x11.move(150, 160);
    take();
    // Out to the root window: no X motion reaches the window, the crossing
    // does.
    x11.move(700, 700);
    EXPECT_EQ(take(), Log{});
    // The exit arrives at the pane's own handler with the id given to newTrackingArea, while the
    // window's log stays empty.
    EXPECT_EQ(exits, Log{"exit 7"});
}

// The driver plays the window manager here: it moves the input focus, names the active window on
// the root and sends client messages. Focus and activation are separate events, so each is checked
// on its own.
TEST_F(CX11WindowBackEndTest, FocusActivationAndTheWindowManagersCloseRequest)
{
    const Window xWindow = x11.backEnd->getXWindow(window);
    ASSERT_NE(xWindow, 0u);
    Display* driver = x11.driver;

    // The focus given to the window and taken away again.
    XSetInputFocus(driver, xWindow, RevertToNone, CurrentTime);
    x11.settle();
    XSetInputFocus(driver, DefaultRootWindow(driver), RevertToNone, CurrentTime);
    x11.settle();
    EXPECT_EQ(take(), (Log{"focus", "unfocus"}));

    // The window manager's active window.
    const Atom active = XInternAtom(driver, "_NET_ACTIVE_WINDOW", False);
    auto activate = [&](Window which) {
        // Xlib takes property data of format 32 as an array of C longs, even where a long has 64
        // bits. A Window is an unsigned long, so its address can be passed directly.
        XChangeProperty(driver, DefaultRootWindow(driver), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&which), 1);
        x11.settle();
    };
    activate(xWindow);
    // The root stands for any window other than ours: once it is named active, ours is
    // deactivated.
    activate(DefaultRootWindow(driver));
    EXPECT_EQ(take(), (Log{"activated", "deactivated"}));

    // WM_DELETE_WINDOW is a close request; another client message, from any
    // client, carries nothing.
    auto send = [&](Atom type, long first) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = xWindow;
        message.xclient.message_type = type;
        message.xclient.format = 32;
        message.xclient.data.l[0] = first;
        XSendEvent(driver, xWindow, False, NoEventMask, &message);
        x11.settle();
    };
    // Of the three messages just this one should log a line. The second has the right message type
    // but another protocol in its first value, and the third has a different type.
    send(XInternAtom(driver, "WM_PROTOCOLS", False), long(XInternAtom(driver, "WM_DELETE_WINDOW", False)));
    send(XInternAtom(driver, "WM_PROTOCOLS", False), long(XInternAtom(driver, "WM_TAKE_FOCUS", False)));
    send(XInternAtom(driver, "QUELLAN_ANY", False), 1);
    EXPECT_EQ(take(), Log{"close"});
    // A property on the root window belongs to the server and would outlast this test, so it is
    // removed.
    XDeleteProperty(driver, DefaultRootWindow(driver), active);
    x11.settle();
}

TEST_F(CX11WindowBackEndTest, TheLoopWakesForAPostFromAnotherThreadAndForADueTimer)
{
    // A target of the main queue that counts its events.
    struct CCounter : CEventTarget {
        void handleEvent(const CPlatformEvent&) override { ++count; }
        int count = 0;
    } counter;
    CEventQueue& queue = CEventQueue::getMainQueue();
    const EventTargetRef target = queue.registerTarget(&counter);
    x11.settle();
    // Works off what is already waiting, with turns that do not sleep, so that leftover events
    // cannot end the long wait below in place of the post.
    while (x11.backEnd->runOnce(0.0) > 0) {
    }
    const auto started = std::chrono::steady_clock::now();
    std::thread poster([&] { EXPECT_EQ(queue.post(target, CPlatformEvent(1, 1), CEventQueue::EPriority::Standard), 0); });
    // Without the wake this turn would sleep for the whole minute.
    while (counter.count == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
        x11.backEnd->runOnce(60.0);
    // The thread uses queue, target and counter by reference, so it must have ended before they
    // are checked and go away.
    poster.join();
    EXPECT_EQ(counter.count, 1);
    // Half the length of the sleep: a loop that woke only because its 60 seconds had run out would
    // fail here even though the event was counted.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // The counter lives on this function's stack while the main queue goes on existing, so the
    // queue must forget it before the test returns.
    queue.unregisterTarget(target);

    // A timer that is due ends the wait at once.
    bool fired = false;
    EventLoopTimerRef timer = 0;
    ASSERT_EQ(queue.getTimers().install(
                  0.0, 0.0, [](EventLoopTimerRef, void* flag) { *static_cast<bool*>(flag) = true; }, &fired, timer),
              0);
    const auto waited = std::chrono::steady_clock::now();
    // A single turn has to notice the due timer and also run its callback, since fired is checked
    // right after it.
    x11.backEnd->runOnce(60.0);
    EXPECT_TRUE(fired);
    EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(30));
}

} // namespace

namespace {

// Needs no plain window and so does without the fixture: it starts its own driver, then compares
// the X windows of host and pane with the bounds the window system was given.
TEST(CX11HostWindow, IsATopLevelWithItsPaneAsAChildThatFollowsThePane)
{
    CX11Driver x11;
    TUL_START_X11_OR_SKIP(x11);
    CWindowSystem& system = CWindowSystem::get();
    WindowRef host = 0;
    ControlRef pane = 0;
    ASSERT_EQ(system.createHostWindow({100, 100, 500, 400}, true, host, pane), NoErr);
    CEventQueue::getMainQueue().pump();
    x11.settle();
    // Reads a window's parent and its bounds from the server. X gives the position relative to the
    // parent and a size, which are turned into edges: 400 by 300 at (100, 100) becomes 100, 100,
    // 500, 400.
    auto place = [&](unsigned long window) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // Only the parent is wanted, but Xlib also allocates the list of children, which the
        // caller must free; it is null for a window without children.
        XQueryTree(x11.driver, window, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(x11.driver, window, &root, &x, &y, &width, &height, &border, &depth);
        return std::make_pair(parent, CWindowRect{x, y, x + int(width), y + int(height)});
    };
    const unsigned long top = x11.backEnd->getXWindow(host);
    EXPECT_EQ(place(top), std::make_pair(DefaultRootWindow(x11.driver), CWindowRect{100, 100, 500, 400}));
    // The pane starts at (0, 0) although the host is at (100, 100), because its parent is the
    // host's X window and not the root.
    EXPECT_EQ(place(x11.backEnd->getPaneXWindow(host)), std::make_pair(top, CWindowRect{0, 0, 400, 300}));

    // The pane made smaller: its X window follows at the next paint.
    ASSERT_EQ(system.sizeControl(pane, 240, 120), NoErr);
    // Resizing the control alone is not relied on to move the X window: the window is invalidated
    // and the queue pumped so that a paint takes place before the server is asked.
    ASSERT_EQ(system.invalidateWindow(host), NoErr);
    CEventQueue::getMainQueue().pump();
    x11.settle();
    EXPECT_EQ(place(x11.backEnd->getPaneXWindow(host)), std::make_pair(top, CWindowRect{0, 0, 240, 120}));
    ASSERT_EQ(system.disposeWindow(host), NoErr);
    CEventQueue::getMainQueue().pump();
}

} // namespace
