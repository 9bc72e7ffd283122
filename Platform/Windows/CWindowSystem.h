#pragma once

#include "Platform/Events/CEventQueue.h"
#include "Platform/Graphics/CGraphicsContext.h"
#include "Platform/Windows/CWindowBackEnd.h"
#include "Platform/Windows/WindowHandles.h"
#include "Platform/Windows/WindowCodes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tul {

// The running call of one event handler; callNextEventHandler passes the
// event on to the handlers after it.
struct CEventHandlerCall;
using EventHandlerCallRef = CEventHandlerCall*;
// A handler procedure: returns NoErr when it handled the event, or
// EventNotHandledErr to let the next handler have it.
using EventHandlerProc = int32_t (*)(EventHandlerCallRef call, CPlatformEvent& event, void* userData);

// One (class, kind) pair that a handler asks for.
struct CEventType {
    uint32_t eventClass = 0;
    uint32_t eventKind = 0;
    bool operator==(const CEventType&) const = default;
};

// A rectangle in whole pixels, half-open: left ≤ x < right, top ≤ y <
// bottom; global screen pixels (y downwards) unless a call says otherwise.
struct CWindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int getWidth() const { return right - left; }
    int getHeight() const { return bottom - top; }
    bool contains(double x, double y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const CWindowRect&) const = default;
};

// The headless window system: screens, windows in z-order with their
// framebuffers, controls, event handlers, groups, the pointer and the user
// focus, with no display behind it. Tests set the screens, inject input and
// look at the framebuffers.
//
// Every event reaches its handlers from the main event queue's pump, and
// each pump ends by sending every shown window with invalidated areas its
// draw event: kEventControlDraw to each invalidated control of a
// compositing window (its "cntx" the window's context, set up top-down at
// the control and clipped to it), kEventWindowUpdate to a window that does
// not composite. An event goes to the handlers of its target, newest first,
// that asked for its type; a control's event then to the handlers of its
// containers and of its window; after the last handler a window with
// StandardHandlerAttribute disposes of itself on kEventWindowClose, and a
// host harness window records what reached it.
//
// Calls return a status (WindowCodes). The state is guarded by one lock, so
// any thread may call; handlers run without it, on the main thread.
//
// A display back-end (CWindowBackEnd) may mirror it: chosen at start-up by
// the environment variable QUELLAN_WINDOW_SYSTEM ("headless", the default,
// or "x11" in a build that has the X11 back-end), or attached by a test.
class CWindowSystem {
public:
    // Operations whose next call a test can make fail.
    enum class EOperation {
        CreateWindow,
        CreateWindowGroup,
        SendWindowGroupBehind,
        SetWindowGroup,
        SetWindowGroupParent,
        ChangeWindowGroupAttributes,
        CreateUserPaneControl,
        CreateRootControl,
        InstallEventHandler,
        AddEventTypes,
        BeginPortContext,
        DialogOptions,
        CreateOpenDialog,
        CreateSaveDialog,
        RunDialog,
        DialogReply,
        Count
    };

    // The one instance; it lives as long as the process and draws at the
    // end of every pump of the main queue.
    static CWindowSystem& get();

    // Test hooks: the next call of the operation (or the one after `skip`
    // calls that pass) fails with the status and changes nothing; live
    // objects by kind.
    void failNext(EOperation operation, int32_t status, int skip = 0);
    // The status armed for the operation, disarmed by taking it; 0 when
    // none. The dialog stand-in shares the hook.
    int32_t takeFailure(EOperation operation);
    int getWindowCount() const;
    int getControlCount() const;
    int getHandlerCount() const;
    int getGroupCount() const;
    // A fresh handle from the counter shared by every kind of object.
    uint64_t takeHandle();

    // Attaches a display back-end (not owned), which is told of the live
    // windows at once; null detaches it. One at a time.
    void setBackEnd(CWindowBackEnd* backEnd);
    CWindowBackEnd* getBackEnd() const;

    // Screens, in global pixels; the first is the main screen. One screen of
    // 1920 × 1080 until a test sets others.
    void setScreens(const std::vector<CWindowRect>& screens);
    std::vector<CWindowRect> getScreens() const;

    // Windows. A new window is hidden, in front of the others, with alpha 1
    // and a black framebuffer of its content's size.
    [[nodiscard]] int32_t createNewWindow(uint32_t windowClass, uint32_t attributes, const CWindowRect& content,
                                          WindowRef& window);
    // Disposes of the window with its controls and every handler on them;
    // events still queued for it are dropped.
    [[nodiscard]] int32_t disposeWindow(WindowRef window);
    [[nodiscard]] int32_t showWindow(WindowRef window);
    [[nodiscard]] int32_t hideWindow(WindowRef window);
    bool isWindowVisible(WindowRef window) const;
    bool isWindow(WindowRef window) const;
    [[nodiscard]] int32_t getWindowAttributes(WindowRef window, uint32_t& attributes) const;
    [[nodiscard]] int32_t getWindowClass(WindowRef window, uint32_t& windowClass) const;
    // StructureRegion or ContentRegion, in global pixels.
    [[nodiscard]] int32_t getWindowBounds(WindowRef window, uint32_t region, CWindowRect& bounds) const;
    // A new size gives a new black framebuffer and invalidates the content.
    [[nodiscard]] int32_t setWindowBounds(WindowRef window, uint32_t region, const CWindowRect& bounds);
    [[nodiscard]] int32_t setWindowAlpha(WindowRef window, float alpha);
    [[nodiscard]] int32_t getWindowAlpha(WindowRef window, float& alpha) const;
    [[nodiscard]] int32_t bringToFront(WindowRef window);
    // Moves the window so that its structure lies on the screen holding its
    // centre (else the main screen), its top-left corner first, and gives
    // the new bounds of the region (StructureRegion or ContentRegion). The
    // options (an animated move) make no difference here.
    [[nodiscard]] int32_t constrainWindowToScreen(WindowRef window, uint32_t region, uint32_t options,
                                                  CWindowRect& newBounds);
    // The widths of the frame around the content: left, top (the title
    // bar), right and bottom.
    [[nodiscard]] int32_t getWindowStructureWidths(WindowRef window, CWindowRect& widths) const;
    [[nodiscard]] int32_t setWindowModality(WindowRef window, uint32_t modality, WindowRef parent);
    [[nodiscard]] int32_t getWindowModality(WindowRef window, uint32_t& modality, WindowRef& parent) const;
    // The windows front to back.
    std::vector<WindowRef> getWindowsInZOrder() const;
    // The front-most shown window whose structure holds the point, or 0.
    WindowRef findWindow(double x, double y) const;
    // The main queue's target of the window, for posting to it; 0 for a
    // stale window.
    EventTargetRef getWindowEventTarget(WindowRef window) const;
    // The window's framebuffer; null for a stale window. Main thread.
    CGraphicsContext* getWindowContext(WindowRef window) const;

    // The user focus (the window that receives raw key events). Changing
    // it posts kEventWindowFocusRelinquish to the old window and
    // kEventWindowFocusAcquired to the new one. 0 clears it; AutomaticFocus
    // picks the front-most shown window.
    WindowRef getUserFocusWindow() const;
    [[nodiscard]] int32_t setUserFocusWindow(WindowRef window);

    // Window groups (one level of windows in z-order: sending a group behind
    // another moves its windows behind the other's).
    [[nodiscard]] int32_t createWindowGroup(uint32_t attributes, WindowGroupRef& group);
    [[nodiscard]] int32_t releaseWindowGroup(WindowGroupRef group);
    [[nodiscard]] int32_t setWindowGroup(WindowRef window, WindowGroupRef group);
    WindowGroupRef getWindowGroup(WindowRef window) const;
    // The system's group of a window class (made once, never released).
    WindowGroupRef getWindowGroupOfClass(uint32_t windowClass);
    [[nodiscard]] int32_t sendWindowGroupBehind(WindowGroupRef group, WindowGroupRef behind);
    [[nodiscard]] int32_t setWindowGroupParent(WindowGroupRef group, WindowGroupRef parent);
    WindowGroupRef getWindowGroupParent(WindowGroupRef group) const;
    [[nodiscard]] int32_t changeWindowGroupAttributes(WindowGroupRef group, uint32_t set, uint32_t clear);
    uint32_t getWindowGroupAttributes(WindowGroupRef group) const;

    // Controls. Bounds are relative to the container (the window's content
    // for a control at the top). A user pane made without a window joins
    // one when it is embedded or added as a subview.
    [[nodiscard]] int32_t createUserPaneControl(WindowRef window, const CWindowRect& bounds, uint32_t features,
                                                ControlRef& control);
    [[nodiscard]] int32_t disposeControl(ControlRef control);
    bool isControl(ControlRef control) const;
    // The root control of a window: the content view of a compositing
    // window, made with it; made by createRootControl for the others.
    // UnknownControlErr when it has none yet.
    [[nodiscard]] int32_t getRootControl(WindowRef window, ControlRef& root) const;
    [[nodiscard]] int32_t createRootControl(WindowRef window, ControlRef& root);
    // The content view of a compositing window (a control that counts
    // among the live controls); 0 for others.
    ControlRef getContentView(WindowRef window) const;
    [[nodiscard]] int32_t embedControl(ControlRef control, ControlRef container);
    [[nodiscard]] int32_t addSubview(ControlRef parent, ControlRef child);
    // A tracking area over the whole control: the pointer leaving it posts
    // kEventControlTrackingAreaExited with the id to the control.
    [[nodiscard]] int32_t newTrackingArea(ControlRef control, uint64_t id);
    WindowRef getControlWindow(ControlRef control) const;
    ControlRef getControlParent(ControlRef control) const;
    // The control's rectangle relative to its container, and in global
    // pixels.
    [[nodiscard]] int32_t getControlBounds(ControlRef control, CWindowRect& bounds) const;
    [[nodiscard]] int32_t getControlGlobalBounds(ControlRef control, CWindowRect& bounds) const;
    [[nodiscard]] int32_t sizeControl(ControlRef control, int width, int height);
    // Draws the control (or the whole content of the window) at the end of
    // the next pump; a rectangle asks for the whole control or content.
    [[nodiscard]] int32_t setControlNeedsDisplay(ControlRef control);
    [[nodiscard]] int32_t setControlNeedsDisplayInRect(ControlRef control, const CWindowRect& rect);
    [[nodiscard]] int32_t invalidateWindow(WindowRef window);
    [[nodiscard]] int32_t invalidateWindowRect(WindowRef window, const CWindowRect& rect);

    // The context of a window that does not composite, as its port gives
    // it: origin at the bottom-left, y upwards, clipped to the content.
    [[nodiscard]] int32_t beginPortContext(WindowRef window, CGraphicsContext*& context);
    void endPortContext(WindowRef window);
    // The port's rectangle: (0, 0) to the content's size.
    [[nodiscard]] int32_t getWindowPortBounds(WindowRef window, CWindowRect& bounds) const;
    // An update of a window that does not composite: the window counts as
    // valid from beginUpdate on.
    [[nodiscard]] int32_t beginUpdate(WindowRef window);
    void endUpdate(WindowRef window);

    // Event handlers on a window or a control; handler may be null when the
    // caller keeps no reference.
    [[nodiscard]] int32_t installEventHandler(uint64_t target, EventHandlerProc proc, const std::vector<CEventType>& types,
                                              void* userData, EventHandlerRef* handler);
    [[nodiscard]] int32_t removeEventHandler(EventHandlerRef handler);
    [[nodiscard]] int32_t addEventTypesToHandler(EventHandlerRef handler, const std::vector<CEventType>& types);
    [[nodiscard]] int32_t removeEventTypesFromHandler(EventHandlerRef handler, const std::vector<CEventType>& types);
    bool handlerAcceptsType(EventHandlerRef handler, const CEventType& type) const;
    // Passes the event to the handlers after the calling one (and the end of
    // the chain); EventNotHandledErr when none handled it.
    [[nodiscard]] int32_t callNextEventHandler(EventHandlerCallRef call, CPlatformEvent& event);
    // Sends an event to a window or control at once, through its handler
    // chain, on the calling (main) thread.
    [[nodiscard]] int32_t sendEventToTarget(uint64_t target, CPlatformEvent& event);

    // The theme cursor and the mouse cursor. Hiding, showing and warping
    // send no pointer event.
    void setThemeCursor(int cursor);
    int getThemeCursor() const;
    void hideCursor();
    void showCursor();
    bool isCursorVisible() const;
    void warpCursor(double x, double y);

    // The input state that injection sets: pointer position, button bits
    // and key modifiers.
    void getGlobalMouse(double& x, double& y) const;
    uint32_t getCurrentButtonState() const;
    uint32_t getCurrentKeyModifiers() const;
    void setKeyModifiers(uint32_t modifiers);

    // Injected input, delivered at the next pump. A move goes to the window
    // of the press while a button is down (kEventMouseDragged), else to the
    // window at the point (kEventMouseMoved), and posts the exits of the
    // tracking areas it leaves. A press goes to the window at the point, its
    // release to the window of the press. A wheel step goes to the inner-most
    // control at the point, else its window. A raw key goes to the user-focus
    // window, where only the handlers that asked for its kind see it.
    void injectMouseMove(double x, double y);
    void injectMouseDown(double x, double y, uint16_t button, uint32_t clickCount);
    void injectMouseUp(double x, double y, uint16_t button);
    void injectWheel(double x, double y, int32_t delta, uint16_t axis);
    void injectRawKey(uint32_t kind, const std::u16string& text, uint32_t keyCode);
    // The pointer left a display window at the point: the exits of the
    // tracking areas it left, and no move (the display reports the move, if
    // any, on its own).
    void injectPointerExit(double x, double y);
    // Activation, deactivation, shown, focus and close requests.
    [[nodiscard]] int32_t injectWindowEvent(WindowRef window, uint32_t kind);

    // The harness host: a shown window of the document class (compositing
    // or not) with a user pane over its content, as a host gives an editor.
    // The events that reach the end of its chain are recorded.
    [[nodiscard]] int32_t createHostWindow(const CWindowRect& content, bool compositing, WindowRef& window,
                                           ControlRef& hostControl);
    std::vector<CEventType> takeHostEvents(WindowRef window);

    // The screens as one picture (the bounding box of the screens, black
    // where no window is): the shown windows' content from back to front,
    // each blended with its alpha. Bitmap layout, stride width × 4.
    void captureScreen(std::vector<uint8_t>& pixels, int& width, int& height, CWindowRect& area) const;

private:
    struct CHandler;
    struct CControl;
    struct CWindow;
    struct CGroup;
    class CTarget;

    CWindowSystem();
    // Attaches the back-end that QUELLAN_WINDOW_SYSTEM names, if any.
    void startChosenBackEnd();

    static int drawAtPumpEnd(void* system);
    int drawInvalidated();

    // Runs the action on the object under the lock; InvalidWindowRefErr or
    // UnknownControlErr for a stale handle.
    template <class Action>
    int32_t withWindow(WindowRef window, Action&& action) const;
    template <class Action>
    int32_t withControl(ControlRef control, Action&& action) const;
    // Lookups under the lock; null for stale handles.
    CWindow* findWindowLocked(WindowRef window) const;
    CControl* findControlLocked(ControlRef control) const;
    CWindowRect controlGlobalLocked(const CControl& control) const;
    void disposeControlLocked(ControlRef control);
    void removeHandlersOfLocked(uint64_t target);
    // Unregisters the queue targets of disposed objects, outside the lock:
    // from another thread the queue waits for a dispatch to them to end,
    // and that dispatch may need the lock.
    void unregisterRetiredTargets();
    void registerTargetLocked(uint64_t handle);
    ControlRef makeRootControlLocked(WindowRef window);
    void postTo(uint64_t target, const CPlatformEvent& event);
    CPlatformEvent pointerEvent(uint32_t eventClass, uint32_t kind) const;
    ControlRef innerControlAtLocked(const CWindow& window, double x, double y) const;
    void postTrackingExitsLocked(double x, double y);
    int32_t runChain(CEventHandlerCall& call, CPlatformEvent& event);
    int32_t endOfChain(uint64_t target, CPlatformEvent& event);

    mutable std::recursive_mutex mutex;
    uint64_t lastHandle = 0;
    struct CFailure {
        int32_t status = 0;
        int skip = 0;
    };
    CFailure failures[int(EOperation::Count)];
    std::vector<CWindowRect> screens;
    std::map<WindowRef, std::unique_ptr<CWindow>> windows;
    // Front to back.
    std::vector<WindowRef> zOrder;
    std::map<ControlRef, std::unique_ptr<CControl>> controls;
    std::map<EventHandlerRef, std::unique_ptr<CHandler>> handlers;
    std::map<WindowGroupRef, std::unique_ptr<CGroup>> groups;
    std::map<uint32_t, WindowGroupRef> classGroups;
    // The main queue's target of each window and control.
    std::map<uint64_t, std::unique_ptr<CTarget>> targets;
    std::vector<std::unique_ptr<CTarget>> retiredTargets;
    WindowRef userFocus = 0;
    WindowRef pressWindow = 0;
    double mouseX = 0.0;
    double mouseY = 0.0;
    uint32_t buttons = 0;
    uint32_t modifiers = 0;
    bool cursorVisible = true;
    int themeCursor = WindowCodes::ArrowCursor;
    CWindowBackEnd* backEnd = nullptr;
};

} // namespace tul
