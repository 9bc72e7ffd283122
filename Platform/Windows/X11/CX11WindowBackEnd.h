#pragma once

#include "Platform/Windows/CWindowSystem.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct _XDisplay;
struct _XIM;
struct _XIC;
union _XEvent;

namespace tul {

// The X11 back-end of the window system: every window of the window system
// is an X window at its global position (the root's pixels are the global
// pixels, and the window system's one screen is the display's). Own windows (without title bar) are undecorated top-levels; a
// harness host window is a top-level with its user pane as a child window,
// which follows the pane when it moves or changes size. Framebuffers go to the
// server with XPutImage after each paint and on Expose.
//
// X input becomes the window system's injected input, so the framework
// sees the same events as headless:
// - buttons 1, 3 and 2 are buttons 1, 2 and 3, 4 and 5 wheel steps up and
//   down; 6 and 7 (horizontal) are not delivered, 8 and up become 4 and up;
//   click counts grow while presses of one button follow within the
//   double-click interval and 4 pixels;
// - a motion is a move (a drag while a button is held, as the window system
//   decides); leaving a window is the exit of the tracking areas left; the
//   motion that a warp makes is swallowed;
// - keys: the text from the input method, and the virtual key codes of the
//   keys without a character from a keysym table. Ctrl stands for Command,
//   Alt for Option and Super for the Control key that makes a primary press
//   a right click; modifier keys alone deliver no key event;
// - FocusIn and FocusOut are focus acquired and relinquished; activation
//   follows the window manager's active window (_NET_ACTIVE_WINDOW);
//   WM_DELETE_WINDOW is a close request.
//
// The main loop waits on the X connection, an eventfd that every post to
// the main queue signals, and the next timer's time. Nothing of the queue
// travels through X: client messages, which any X client may send, carry
// no event of the queue.
//
// Threads: the window system's changes reach the display from any thread
// (Xlib is initialised for threads); reading X events and the loop belong
// to the main thread.
class CX11WindowBackEnd : public CWindowBackEnd {
public:
    // Opens the display (null: $DISPLAY), which needs a 24-bit TrueColor
    // visual, and attaches to the window system. Null with the reason when
    // it cannot.
    static std::unique_ptr<CX11WindowBackEnd> start(CWindowSystem& system, const char* displayName,
                                                    std::string& error);
    // Detaches from the window system, destroys its X windows and closes
    // the display.
    ~CX11WindowBackEnd() override;
    CX11WindowBackEnd(const CX11WindowBackEnd&) = delete;
    CX11WindowBackEnd& operator=(const CX11WindowBackEnd&) = delete;

    // The instance that QUELLAN_WINDOW_SYSTEM=x11 starts for the process,
    // null when none runs; the program's main loop calls its runOnce.
    static bool startForProcess(CWindowSystem& system, std::string& error);
    static CX11WindowBackEnd* getForProcess();

    // Turns the X events that have arrived into the window system's input;
    // the number of X events read. Main thread.
    int dispatchPending();
    // One turn of the main loop: sleeps until X events arrive, an event is
    // posted to the main queue, the next timer is due or maxSeconds have
    // passed; then dispatches the X events and pumps the main queue.
    // Returns the X events read plus what the pump did. Main thread.
    int runOnce(double maxSeconds);

    // Seconds within which a press of the same button counts as the next
    // click; 0.5 until set.
    void setDoubleClickInterval(double seconds);

    // The display and the X windows of a window (0 when it has none), for
    // tests that drive or read the server.
    _XDisplay* getDisplay() const { return display; }
    unsigned long getXWindow(WindowRef window) const;
    unsigned long getPaneXWindow(WindowRef window) const;
    // The keysym of a virtual key code of a key without a character (the
    // main keyboard's, not the keypad's), and the left key that holds a
    // modifier bit; 0 (NoSymbol) for none. For drivers that play input
    // through the server.
    static unsigned long keysymOfVirtualKey(uint32_t virtualKey);
    static unsigned long keysymOfModifier(uint32_t modifier);

    // CWindowBackEnd.
    void windowCreated(uint64_t window, uint32_t windowClass, uint32_t attributes, const CWindowRect& content) override;
    void hostPaneCreated(uint64_t window, uint64_t pane, const CWindowRect& paneInContent) override;
    void windowDisposed(uint64_t window) override;
    void windowShown(uint64_t window, bool shown) override;
    void windowBoundsChanged(uint64_t window, const CWindowRect& content) override;
    void windowsRestacked(const std::vector<uint64_t>& frontToBack) override;
    void windowPainted(uint64_t window) override;
    void cursorShown(bool shown) override;
    void cursorWarped(double x, double y) override;

private:
    struct CXWindow {
        unsigned long top = 0;
        unsigned long pane = 0;
        ControlRef paneControl = 0;
        CWindowRect paneInContent;
    };
    struct CClick {
        unsigned int button = 0;
        unsigned long time = 0;
        int x = 0;
        int y = 0;
        uint32_t count = 0;
    };

    CX11WindowBackEnd(CWindowSystem& system, _XDisplay* display);
    bool setUp(std::string& error);

    // The window of an X window (top-level or pane), 0 when not ours.
    WindowRef findWindowOf(unsigned long xWindow) const;
    // Sends the window's framebuffer to its X windows.
    void putFramebuffer(WindowRef window);
    // Moves the pane's X window to where the pane control is now; its
    // rectangle in the window's content.
    CWindowRect followPane(WindowRef window, const CXWindow& target);
    void handleEvent(_XEvent& event);
    void handleButton(_XEvent& event, bool press);
    void handleKey(_XEvent& event, bool press);
    // The text of a key press event from the input method.
    std::u16string textOf(_XEvent& press);
    void handleCrossing(_XEvent& event);
    void handleFocus(_XEvent& event, bool in);
    void handleActiveWindowChange();
    // The window system's modifier bits of an X modifier state.
    static uint32_t modifiersOf(unsigned int state);
    bool isWarpEcho(unsigned long serial) const;

    CWindowSystem& system;
    _XDisplay* display;
    // The window system's screens before the display's replaced them.
    std::vector<CWindowRect> headlessScreens;
    int screen = 0;
    unsigned long root = 0;
    void* visual = nullptr;
    _XIM* inputMethod = nullptr;
    _XIC* inputContext = nullptr;
    unsigned long wmProtocols = 0;
    unsigned long wmDeleteWindow = 0;
    unsigned long netActiveWindow = 0;
    unsigned long motifHints = 0;

    // Guards the maps and the warp serial; never held while calling the
    // window system.
    mutable std::mutex mutex;
    std::map<WindowRef, CXWindow> xWindows;
    std::map<unsigned long, WindowRef> windowOfX;
    // The request serial of the last warp: the crossing and motion events
    // that carry it are the warp's own.
    unsigned long warpSerial = 0;
    bool cursorHidden = false;

    // Main thread only.
    CClick lastClick;
    double doubleClickInterval = 0.5;
    std::set<unsigned int> keysDown;
    WindowRef activeWindow = 0;
};

} // namespace tul
