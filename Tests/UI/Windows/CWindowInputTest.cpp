#include "../WindowTestSupport.h"

#include "Core/CGlobalSettings.h"
#include "UI/Windows/CWindowProc.h"

#include <sstream>

using namespace tul;
using namespace tul::test;
using namespace tul::WindowCodes;

namespace {

using Log = std::vector<std::string>;

// The main window of the window fixture, a window of its own whose content
// lies at (100, 80) on the screen, so that in global pixels a spans (120,
// 100) to (320, 300), b (130, 110) to (230, 210), c (270, 110) to (320,
// 160) and the disabled d (140, 120) to (160, 140); (200, 180) is a point
// of b outside d.
class CWindowInputTest : public CWindowTreeTest {
protected:
    void load()
    {
        ASSERT_EQ(loadMain(), "");
        pump();
        takeLog();
        windowEventLog().clear();
    }
    CRecordWindow* main() const { return dynamic_cast<CRecordWindow*>(mainWindow()); }

    // Runs a script of pointer steps through the window system, one step a
    // line: "move x y", "press B x y [count]", "release B x y", "wheel d x
    // y", "ctrl on|off", each followed by a pump; B is 1 (primary), 2 or 3.
    void play(const std::string& script)
    {
        std::istringstream lines(script);
        std::string line;
        CWindowSystem& system = CWindowSystem::get();
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string verb;
            if (!(words >> verb))
                continue;
            double x = 0, y = 0;
            int value = 0;
            if (verb == "move") {
                words >> x >> y;
                system.injectMouseMove(x, y);
            } else if (verb == "press") {
                uint32_t count = 1;
                words >> value >> x >> y;
                if (!(words >> count))
                    count = 1;
                system.injectMouseDown(x, y, uint16_t(value), count);
            } else if (verb == "release") {
                words >> value >> x >> y;
                system.injectMouseUp(x, y, uint16_t(value));
            } else if (verb == "wheel") {
                words >> value >> x >> y;
                system.injectWheel(x, y, value, WheelAxisY);
            } else if (verb == "ctrl") {
                std::string state;
                words >> state;
                system.setKeyModifiers(state == "on" ? ControlKey : 0);
            } else {
                ADD_FAILURE() << "unknown step " << line;
            }
            pump();
        }
    }
    CObject::CAttributeMap keyParams(int code, bool alt, bool ctrl, bool shift) const
    {
        CObject::CAttributeMap params;
        params.insertNode(CString("keycode"))->value.setInt(code);
        params.insertNode(CString("is-alt"))->value.setInt(alt);
        params.insertNode(CString("is-ctrl"))->value.setInt(ctrl);
        params.insertNode(CString("is-shift"))->value.setInt(shift);
        return params;
    }
};

TEST_F(CWindowInputTest, ViewsSeeTheirWindowProcessingEventsOnlyWhileItDispatchesOne)
{
    load();
    viewDispatchCounts() = {};
    EXPECT_FALSE(view("a.b")->isProcessingEvents());
    play("move 200 180\npress 1 200 180\nrelease 1 200 180");
    EXPECT_EQ(takeLog(), (Log{"mouse-move a.b (70,70) button=?", "mouse-enter a.b", "mouse-enter a",
                              "mouse-top-exit a", "focus a.b",
                              "mouse-press a.b (70,70) is-double-click=0 is-alt=0 is-ctrl=0 is-shift=0",
                              "mouse-release a.b (70,70)"}));
    EXPECT_EQ(viewDispatchCounts().inside, 7) << "every one of them";
    EXPECT_EQ(viewDispatchCounts().outside, 0);
    EXPECT_FALSE(view("a.b")->isProcessingEvents()) << "the dispatch is over";

    // The same kind of object event run on the window directly: no dispatch.
    CObject::CAttributeMap move;
    move.insertNode(CString("x"))->value.setDouble(280);
    move.insertNode(CString("y"))->value.setDouble(120);
    ASSERT_EQ(errorMessage(main()->runEvent(CString("mouse-move"), move)), "");
    EXPECT_FALSE(takeLog().empty());
    EXPECT_EQ(viewDispatchCounts().inside, 7);
    EXPECT_GT(viewDispatchCounts().outside, 0);
}

// Platform events sent straight to the window's handlers: the object event
// the procedure runs (as the recording window saw it) and the status.
TEST_F(CWindowInputTest, ThePlatformsEventsBecomeTheWindowsObjectEvents)
{
    useHostWindow(true);
    // Runs after the window's own handler on the host window: the
    // platform's handling of a click, which here destroys the window.
    struct CCloser {
        CObject* rootView = nullptr;
        bool armed = false;
    } closer;
    EventHandlerRef closerHandler = 0;
    ASSERT_EQ(CWindowSystem::get().installEventHandler(
                  hostWindow,
                  [](EventHandlerCallRef, CPlatformEvent&, void* data) -> int32_t {
                      auto* c = static_cast<CCloser*>(data);
                      if (!std::exchange(c->armed, false))
                          return EventNotHandledErr;
                      c->rootView->release();
                      return NoErr;
                  },
                  {{ClassMouse, MouseDown}}, &closer, &closerHandler),
              0);
    load();
    closer.rootView = view("");
    CWindow* window = main();
    const WindowRef host = window->getPlatformWindow();
    const ControlRef control = window->getContentControl();
    // Give b the focus: the keyboard hook routes raw keys to the window.
    ASSERT_EQ(shared()->setFocusedView(window, view("a.b"), false), 0u);
    window->setKeyboardFocus(true);

    auto mouse = [](uint32_t kind, uint16_t button, uint32_t modifiers, uint32_t clicks) {
        CPlatformEvent event(ClassMouse, kind);
        event.set(ParamMouseLocation, CEventPoint{150.0, 130.5});
        event.set(ParamKeyModifiers, modifiers);
        event.set(ParamMouseButton, button);
        event.set(ParamClickCount, clicks);
        return event;
    };
    auto wheel = [](int32_t delta) {
        CPlatformEvent event(ClassMouse, MouseWheelMoved);
        event.set(ParamMouseLocation, CEventPoint{150.0, 130.0});
        event.set(ParamKeyModifiers, CmdKey);
        event.set(ParamWheelDelta, delta);
        return event;
    };
    auto key = [](uint32_t keyCode, const std::u16string& text, uint32_t modifiers) {
        CPlatformEvent event(ClassKeyboard, RawKeyDown);
        event.set(ParamKeyCode, keyCode);
        event.set(ParamKeyUnicodes, text);
        event.set(ParamKeyModifiers, modifiers);
        return event;
    };
    auto exitArea = [](uint64_t id) {
        CPlatformEvent event(ClassControl, ControlTrackingAreaExited);
        event.set(ParamTrackingArea, id);
        return event;
    };
    const std::string pointerTail = " x=150 y=130.5";
    struct CRow {
        const char* what;
        uint64_t target;
        CPlatformEvent event;
        Log records;
        int32_t status;
    };
    const std::vector<CRow> rows = {
        {"Control-click press", host, mouse(MouseDown, PrimaryButton, ControlKey, 1),
         {"mouse-button button=82 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=1 is-ctrl=0 "
          "is-double-click=0 is-right-click-simulated=1 is-shift=0" + pointerTail},
         // The host window's end of chain does not handle presses.
         EventNotHandledErr},
        {"its release comes as primary", host, mouse(MouseUp, PrimaryButton, ControlKey, 1),
         {"mouse-button button=76 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0" + pointerTail},
         EventNotHandledErr},
        {"second click, Option and Command", host, mouse(MouseDown, PrimaryButton, OptionKey | CmdKey, 2),
         {"mouse-button button=76 is-alt=1 is-button-down=1 is-button-l=1 is-button-r=0 is-ctrl=1 "
          "is-double-click=1 is-shift=0" + pointerTail},
         EventNotHandledErr},
        {"third button", host, mouse(MouseUp, TertiaryButton, ShiftKey, 3),
         {"mouse-button button=63 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=1" + pointerTail},
         EventNotHandledErr},
        {"move", host, mouse(MouseMoved, 0, ShiftKey, 0),
         {"mouse-move is-alt=0 is-button-l=0 is-button-r=0 is-ctrl=0 is-shift=1" + pointerTail}, NoErr},
        {"wheel, delta 0", control, wheel(0),
         // The wheel handler passes the event to the move handler.
         {"mouse-wheel delta=-1 is-alt=0 is-button-l=0 is-button-r=0 is-ctrl=1 is-shift=0 x=150 y=130",
          "mouse-move delta=-1 is-alt=0 is-button-l=0 is-button-r=0 is-ctrl=1 is-shift=0 x=150 y=130"},
         NoErr},
        {"wheel, delta 3", control, wheel(3),
         {"mouse-wheel delta=1 is-alt=0 is-button-l=0 is-button-r=0 is-ctrl=1 is-shift=0 x=150 y=130",
          "mouse-move delta=1 is-alt=0 is-button-l=0 is-button-r=0 is-ctrl=1 is-shift=0 x=150 y=130"},
         NoErr},
        {"Return", host, key(36, u"\r", 0), {"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=32518"}, NoErr},
        {"keypad Enter", host, key(76, u"\x03", 0), {"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=32518"}, NoErr},
        {"the key a (code 0, the table's end mark)", host, key(0, u"a", ShiftKey | OptionKey),
         {"key-press is-alt=1 is-ctrl=0 is-shift=1 keycode=97"}, NoErr},
        {"tracking exit 1", control, exitArea(1), {"mouse-exit"}, NoErr},
        {"tracking exit 2", control, exitArea(2), {}, EventNotHandledErr},
    };
    for (CRow row : rows) {
        SCOPED_TRACE(row.what);
        windowEventLog().clear();
        EXPECT_EQ(CWindowSystem::get().sendEventToTarget(row.target, row.event), row.status);
        EXPECT_EQ(windowEventLog(), row.records);
    }

    // The other 12 keys of the translation table.
    const std::pair<uint32_t, int> keys[] = {{53, 0x7F01},  {117, 0x7F03}, {51, 0x7F04},  {48, 0x7F05},
                                             {115, 0x7F07}, {119, 0x7F08}, {116, 0x7F09}, {121, 0x7F0A},
                                             {123, 0x7F0B}, {124, 0x7F0C}, {126, 0x7F0D}, {125, 0x7F0E}};
    for (const auto& [keyCode, code] : keys) {
        windowEventLog().clear();
        CPlatformEvent event = key(keyCode, u"x", 0);
        EXPECT_EQ(CWindowSystem::get().sendEventToTarget(host, event), NoErr) << keyCode;
        EXPECT_EQ(windowEventLog(), Log{"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=" + std::to_string(code)})
            << keyCode;
    }

    // Without the key-focus flag a key is left to the platform.
    window->setKeyboardFocus(false);
    windowEventLog().clear();
    CPlatformEvent unfocused = key(36, u"\r", 0);
    EXPECT_EQ(CWindowSystem::get().sendEventToTarget(host, unfocused), EventNotHandledErr);
    EXPECT_EQ(windowEventLog(), Log{});

    // Shown: the paint list empties and the next paint blits every sector.
    window->getPaintList().add(3);
    ASSERT_EQ(CWindowSystem::get().injectWindowEvent(host, WindowShown), 0);
    pump();
    EXPECT_TRUE(window->getPaintList().isEmpty());
    ASSERT_FALSE(main()->paintedSectors.empty());
    EXPECT_EQ(main()->paintedSectors.back(), -1);

    // A press whose platform handling destroys the window: no "mouse-button",
    // the object not touched again (the sanitizer would see it).
    windowEventLog().clear();
    closer.armed = true;
    CPlatformEvent press = mouse(MouseDown, PrimaryButton, 0, 1);
    EXPECT_EQ(CWindowSystem::get().sendEventToTarget(host, press), NoErr);
    EXPECT_EQ(windowEventLog(), Log{});
    EXPECT_EQ(mainWindow(), nullptr);
    ASSERT_EQ(CWindowSystem::get().removeEventHandler(closerHandler), 0);
}

TEST_F(CWindowInputTest, KeysGoToTheFocusedViewWithTheEditingShortcutsTranslated)
{
    load();
    CWindow* window = main();
    ASSERT_EQ(shared()->setFocusedView(window, view("a.b"), false), 0u);
    takeLog();
    struct CRow {
        int code;
        bool alt, ctrl, shift;
        const char* delivered; // the code the view gets; empty: nothing
    };
    const CRow rows[] = {
        {'a', false, true, false, "0x7F14"},     {'A', false, true, false, "0x7F14"},
        {'x', false, true, false, "0x7F15"},     {'X', false, true, false, "0x7F15"},
        {'c', false, true, false, "0x7F16"},     {'C', false, true, false, "0x7F16"},
        {'p', false, true, false, "0x7F17"},     {'P', false, true, false, "0x7F17"},
        {'z', false, true, false, "0x7F18"},     {'Z', false, true, false, "0x7F18"},
        {'y', false, true, false, "0x7F19"},     {'Y', false, true, false, "0x7F19"},
        {'v', false, true, false, ""},           {0x7F0B, false, true, false, ""},
        {'z', false, true, true, "0x7F19"},      {0x7F02, false, true, false, "0x7F16"},
        {0x7F02, false, true, true, "0x7F16"},   {0x7F02, false, false, true, "0x7F17"},
        {'A', true, false, true, "0x41"},        {0x7F0F, false, false, false, ""},
        {0x7F10, false, false, false, ""},       {0x7F06, false, false, false, "0x7F06"},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.code);
        CObject::CAttributeMap params = keyParams(row.code, row.alt, row.ctrl, row.shift);
        ASSERT_EQ(errorMessage(window->runEvent(CString("key-press"), params)), "");
        const std::string flags = std::string(" is-alt=") + (row.alt ? "1" : "0") + " is-ctrl=" +
                                  (row.ctrl ? "1" : "0") + " is-shift=" + (row.shift ? "1" : "0");
        EXPECT_EQ(takeLog(), *row.delivered ? Log{std::string("key-press ") + row.delivered + " a.b" + flags} : Log{});
        EXPECT_EQ(shared()->getHIDInfo().isShift, row.shift);
    }

    // Blocked: the modifiers are recorded, nothing is delivered.
    ASSERT_EQ(errorMessage(window->runEvent(CString("block-window"))), "");
    CObject::CAttributeMap params = keyParams('c', true, true, false);
    ASSERT_EQ(errorMessage(window->runEvent(CString("key-press"), params)), "");
    EXPECT_EQ(takeLog(), Log{});
    EXPECT_TRUE(shared()->getHIDInfo().isAlt);
    EXPECT_TRUE(shared()->getHIDInfo().isCtrl);
    ASSERT_EQ(errorMessage(window->runEvent(CString("unblock-window"))), "");

    // "change-key-focus" to an empty view takes the focus away.
    CObject::CAttributeMap focus;
    focus.insertNode(CString("key-focus-view"))->value.setString(CString::EmptyString);
    ASSERT_EQ(errorMessage(window->runEvent(CString("change-key-focus"), focus)), "");
    EXPECT_EQ(takeLog(), Log{"blur a.b"});
    EXPECT_EQ(shared()->getFocusedView(), nullptr);
    EXPECT_FALSE(KeyboardHook->getIsHookActive());
    // And to a view by its full name, with Tab.
    focus.insertNode(CString("key-focus-view"))->value.setString(CString("ui.main.a.b"));
    focus.insertNode(CString("is-tab"))->value.setInt(1);
    ASSERT_EQ(errorMessage(window->runEvent(CString("change-key-focus"), focus)), "");
    EXPECT_EQ(takeLog(), Log{"focus tab a.b"});
}

// The typical sequences of the pointer, injected through the window
// system. Positions relative to the view are (global − window − view).
TEST_F(CWindowInputTest, PointerSequencesReachTheViewsAsScripted)
{
    load();
    struct CScript {
        const char* what;
        const char* steps;
        Log events;
    };
    const CScript scripts[] = {
        {"onto b", "move 200 180",
         {"mouse-move a.b (70,70) button=?", "mouse-enter a.b", "mouse-enter a", "mouse-top-exit a"}},
        {"press on b", "press 1 200 180",
         {"focus a.b", "mouse-press a.b (70,70) is-double-click=0 is-alt=0 is-ctrl=0 is-shift=0"}},
        {"held, onto c", "move 280 120",
         {"mouse-move a.c (10,10) button=L", "mouse-exit a.b", "mouse-enter a.c", "mouse-top-exit a"}},
        {"released over c", "release 1 280 120", {"mouse-cancel a.b"}},
        // A press without a move leaves the hover where it was.
        {"press on b, release over b", "press 1 200 180\nrelease 1 202 181",
         {"mouse-press a.b (70,70) is-double-click=0 is-alt=0 is-ctrl=0 is-shift=0", "mouse-release a.b (72,71)"}},
        {"double click", "press 1 200 180 2\nrelease 1 200 180",
         {"mouse-press a.b (70,70) is-double-click=1 is-alt=0 is-ctrl=0 is-shift=0", "mouse-release a.b (70,70)"}},
        {"Control-click", "ctrl on\npress 1 200 180\nrelease 1 200 180\nctrl off",
         {"mouse-press-r a.b (70,70)", "mouse-release-r a.b (70,70)"}},
        {"the secondary button while the primary is held", "press 1 200 180\npress 2 200 180\nrelease 2 200 180\nrelease 1 200 180",
         {"mouse-press a.b (70,70) is-double-click=0 is-alt=0 is-ctrl=0 is-shift=0", "mouse-release a.b (70,70)"}},
        {"a release with no press", "release 1 200 180", {}},
        {"a middle press keeps the focus", "press 3 280 120\nrelease 3 280 120",
         {"mouse-press-r a.c (10,10)", "mouse-release-r a.c (10,10)"}},
        // d is hovered without being entered and gets no move; its press
        // takes the focus from b and reaches nobody.
        {"a press on the disabled d clears the focus and sends nothing", "move 150 130\npress 1 150 130\nrelease 1 150 130",
         {"mouse-exit a.c", "mouse-enter a.b", "mouse-top-exit a.b", "mouse-top-exit a", "blur a.b"}},
        {"the wheel", "wheel 5 200 180\nwheel -3 200 180",
         {"mouse-wheel a.b (70,70) delta=1", "mouse-exit a.b.d", "mouse-top-exit a", "mouse-wheel a.b (70,70) delta=-1"}},
    };
    for (const CScript& script : scripts) {
        SCOPED_TRACE(script.what);
        play(script.steps);
        EXPECT_EQ(takeLog(), script.events);
    }
    EXPECT_EQ(shared()->getPressedButton(), '?');
}

TEST_F(CWindowInputTest, PointerEdgeCasesOfClickThroughInterceptingAndBlocking)
{
    load();
    // Click-through: c passes its presses to a; a whole chain passes them
    // to nobody.
    ASSERT_EQ(view("a.c")->setAttribute(CString("is-click-through"), 1, true), 0u);
    play("press 1 280 120\nrelease 1 280 120");
    Log log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "mouse-press a (160,20) is-double-click=0 is-alt=0 is-ctrl=0 is-shift=0"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "mouse-release a (160,20)"), log.end());
    ASSERT_EQ(view("a")->setAttribute(CString("is-click-through"), 1, true), 0u);
    play("press 1 280 120\nrelease 1 280 120");
    EXPECT_EQ(takeLog(), Log{});
    ASSERT_EQ(view("a")->setAttribute(CString("is-click-through"), 0, true), 0u);
    ASSERT_EQ(view("a.c")->setAttribute(CString("is-click-through"), 0, true), 0u);

    // Blocked: no press, move or wheel; "mouse-exit" keeps the hover.
    play("move 280 120");
    takeLog();
    ASSERT_EQ(errorMessage(main()->runEvent(CString("block-window"))), "");
    play("press 1 280 120\nrelease 1 280 120\nmove 285 125\nwheel 1 285 125");
    EXPECT_EQ(takeLog(), Log{});
    ASSERT_EQ(errorMessage(main()->runEvent(CString("mouse-exit"))), "");
    EXPECT_EQ(shared()->getHoverView(), view("a.c"));
}

TEST_F(CWindowInputTest, AnInterceptingViewTakesEveryMoveAndTheReleaseWithoutCancel)
{
    setValue("b-intercepting", "true");
    load();
    play("move 200 180");
    takeLog();
    play("press 1 200 180\nmove 280 120\nrelease 1 290 125");
    // After the release the hover follows the pointer.
    EXPECT_EQ(takeLog(), (Log{"focus a.b", "mouse-press a.b (70,70) is-double-click=0 is-alt=0 is-ctrl=0 is-shift=0",
                              "mouse-move a.b (150,10) button=L", "mouse-release a.b (160,15)", "mouse-exit a.b",
                              "mouse-enter a.c", "mouse-top-exit a"}));
    EXPECT_EQ(shared()->getPressedView(), nullptr) << "the release ends the capture";
}

// a intercepts and allows its children: a move over b goes to b; one that
// leaves every view clears the hover and sends no move at all.
TEST_F(CWindowInputTest, AnInterceptingViewThatAllowsChildrenLetsThemHaveTheMoves)
{
    setValue("a-intercepting", "true");
    setValue("a-allow-childs", "true");
    load();
    play("move 125 250\npress 1 125 250");
    takeLog();
    play("move 200 180");
    EXPECT_EQ(takeLog(), (Log{"mouse-move a.b (70,70) button=L", "mouse-enter a.b", "mouse-top-exit a"}));
    play("move 50 50");
    EXPECT_EQ(takeLog(), (Log{"mouse-exit a.b", "mouse-exit a"}));
    EXPECT_EQ(shared()->getHoverView(), nullptr);
    // Outside every view the release has no target: the pressed a is
    // cancelled.
    play("release 1 50 50");
    EXPECT_EQ(takeLog(), Log{"mouse-cancel a"});
}

TEST_F(CWindowInputTest, APressOutsideAnOpenPopupClosesItAndAReleaseOnTheOpenerReachesNobody)
{
    setValue("popup-opener", "ui.main.a.b");
    load();
    ASSERT_EQ(loadPopup(), "");
    pump();
    ASSERT_NE(shared()->getPopupWindow(), nullptr);
    takeLog();
    // The pop-up's item lies at (300, 200) on the screen.
    play("press 1 310 205\nrelease 1 310 205");
    Log log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "mouse-press a.b.popup.item (10,5) is-double-click=0 is-alt=0 is-ctrl=0 is-shift=0"),
              log.end());
    EXPECT_NE(shared()->getPopupWindow(), nullptr) << "a press inside keeps it";
    // A press on the opener b drops down; its release reaches nobody.
    play("press 1 150 130\nrelease 1 150 130");
    log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "popup-closed a.b"), log.end());
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("mouse-release"); }),
              0);
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    pump();

    // A press that hits no view while a pop-up is open only closes it.
    ASSERT_EQ(loadPopup(), "");
    pump();
    takeLog();
    play("press 1 125 250");
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    // The button goes up again: the window system's button state outlasts
    // the test.
    play("release 1 125 250");
}

TEST_F(CWindowInputTest, AutoClickOnTheVirtualClockAndPollingInAnEmbeddedWindow)
{
    setValue("auto-click", "0.1");
    load();
    play("move 280 120");
    takeLog();
    // The timer ticks 30 times a second; the render pass stamps the time.
    auto tick = [&](int count) {
        for (int i = 0; i < count; ++i) {
            clock.advance(1.0 / 30.0);
            ASSERT_EQ(errorMessage(main()->render()), "");
            pump();
        }
    };
    tick(1);
    EXPECT_GT(main()->getNextAutoClickTime(), 1.0) << "armed by the first tick";
    tick(4);
    // 0.1 s after arming (3 or 4 ticks of 1/30 s): one click per timeout.
    EXPECT_EQ(takeLog(), Log{"auto-click a.c (10,10)"});
    ASSERT_EQ(errorMessage(main()->runEvent(CString("reset-auto-click"))), "");
    tick(2);
    EXPECT_EQ(takeLog(), Log{});
    tick(2);
    EXPECT_EQ(takeLog(), Log{"auto-click a.c (10,10)"});
}

TEST_F(CWindowInputTest, AnEmbeddedWindowWithoutCompositingTurnsAPointerMovedWithoutEventIntoOneMovePerPass)
{
    // The host's content at (50, 60): (150, 160) is a point of b outside d.
    useHostWindow(false);
    load();
    CWindowSystem::get().warpCursor(150, 160);
    ASSERT_EQ(errorMessage(main()->render()), "");
    EXPECT_EQ(takeLog(), (Log{"mouse-move a.b (70,70) button=?", "mouse-enter a.b", "mouse-enter a", "mouse-top-exit a"}));
    ASSERT_EQ(errorMessage(main()->render()), "");
    EXPECT_EQ(takeLog(), Log{}) << "no change, no move";
    CWindowSystem::get().warpCursor(151, 160);
    ASSERT_EQ(errorMessage(main()->render()), "");
    EXPECT_EQ(takeLog(), Log{"mouse-move a.b (71,70) button=?"});
}

} // namespace
