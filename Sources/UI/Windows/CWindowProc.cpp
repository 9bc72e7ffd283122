/*
 * Turns platform events into object events of a window and reports the outcome back to the
 * platform. UIWindow_MainWndProc gets the window as user data and passes the event to
 * UIWindow_MainWndProc_Perform, which picks a handler by class and kind; most handlers collect
 * parameters in an attribute map and run an object event with them. Two results travel apart: the
 * returned error code, echoed at the entry point, and the status, which starts as
 * EventNotHandledErr and changes when a handler claims the event or asks the next one. Painting
 * lends the window a drawing context for the length of its paint event. UIWindow_BridgeWndProc is
 * a separate entry point that forwards indexed events to the event bridge.
 */
#include "UI/Windows/CWindowProc.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "UI/Windows/CUIEventBridge.h"
#include "UI/Windows/CWindow.h"
#include "UI/Windows/CWindowSharedData.h"

namespace tul {

using namespace WindowCodes;

namespace {

// Runs an object event on the window; noErr for the platform when it
// succeeded.
unsigned long runWindowEvent(CWindow* window, const char* event, int32_t& status)
{
    // On an error the status keeps the caller's value, so from the entry point the event still
    // counts as not handled.
    if (const unsigned long error = window->runEvent(CString(event)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    status = NoErr;
    return 0;
}

// The main window going inactive takes the open pop-up's activation with
// it, as the pop-up going inactive itself does.
unsigned long performDeactivated(CWindow* window, int32_t& status)
{
    if (const unsigned long error = window->runEvent(CString(CWindow::MouseButtonResetEvent)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    CWindowSharedData* shared = window->getSharedData();
    CWindow* popup = shared->getPopupWindow();
    // Deactivating any other window leaves the open pop-up alone.
    if (popup && (popup == window || shared->getMainAppWindow() == window))
        return runWindowEvent(popup, CWindow::DeactivateWindowEvent, status);
    status = NoErr;
    return 0;
}

// A close request is refused while a held button has captured a view. An
// own window closes as its "close-window" closes it, so that the platform
// never disposes of a window under the object that still uses it; the
// host's window (under the embedded main window) is the host's to close.
unsigned long performClose(EventHandlerCallRef call, CPlatformEvent& event, CWindow* window, int32_t& status)
{
    // Claiming the event without calling the next handler is what refuses the close: the
    // platform's own closing never runs.
    if (window->getSharedData()->getPressedView()) {
        status = NoErr;
        return 0;
    }
    if (!window->isEmbedded() && window->isCreated())
        return runWindowEvent(window, CWindow::CloseWindowEvent, status);
    status = CWindowSystem::get().callNextEventHandler(call, event);
    return 0;
}

// The open pop-up closes when it loses the keyboard focus.
unsigned long performFocusRelinquish(CWindow* window, int32_t& status)
{
    // The flag is cleared after this event, so its handlers still find the window marked as
    // focused. If the event fails, the flag stays set and the pop-up is not closed.
    if (const unsigned long error = window->runEvent(CString(CWindow::FocusLostEvent)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    window->setKeyboardFocus(false);
    status = NoErr;
    if (window->getSharedData()->getPopupWindow() == window)
        return runWindowEvent(window, CWindow::CloseWindowEvent, status);
    return 0;
}

// The platform's virtual key codes of the keys without a character and
// their internal codes, searched from the front; a 0 key ends the table.
constexpr int32_t MacTransArray[][2] = {
    {51, 0x7F04}, {48, 0x7F05},  {36, 0x7F06},  {76, 0x7F06},  {53, 0x7F01},  {117, 0x7F03}, {115, 0x7F07},
    {119, 0x7F08}, {116, 0x7F09}, {121, 0x7F0A}, {123, 0x7F0B}, {124, 0x7F0C}, {126, 0x7F0D}, {125, 0x7F0E},
    {0, 0}};

// Object events and their parameters.
constexpr char MouseButtonEvent[] = "mouse-button";
constexpr char MouseMoveEvent[] = "mouse-move";
constexpr char MouseWheelEvent[] = "mouse-wheel";
constexpr char MouseExitEvent[] = "mouse-exit";
constexpr char KeyPressEvent[] = "key-press";
constexpr char PaintEvent[] = "paint";
constexpr char XParam[] = "x";
constexpr char YParam[] = "y";
constexpr char IsButtonLParam[] = "is-button-l";
constexpr char IsButtonRParam[] = "is-button-r";
// Holds a character code: 'L', 'R', or '?' for another button.
constexpr char ButtonParam[] = "button";
constexpr char IsButtonDownParam[] = "is-button-down";
constexpr char IsDoubleClickParam[] = "is-double-click";
// Inserted only for a simulated right click, never as 0.
constexpr char IsRightClickSimulatedParam[] = "is-right-click-simulated";
// Carries a direction, 1 or -1, not a distance.
constexpr char DeltaParam[] = "delta";
constexpr char IsAltParam[] = "is-alt";
constexpr char IsCtrlParam[] = "is-ctrl";
constexpr char IsShiftParam[] = "is-shift";
constexpr char KeycodeParam[] = "keycode";

// performButton sets some names twice, first to 0 and then to the real state, and relies on the
// later value taking effect.
void setInt(CObject::CAttributeMap& params, const char* name, int value)
{
    params.insertNode(CString(name))->value.setInt(value);
}

void setModifiers(CObject::CAttributeMap& params, uint32_t modifiers)
{
    setInt(params, IsAltParam, (modifiers & OptionKey) ? 1 : 0);
    // "is-ctrl" follows the Command key. The Control key is not reported as a modifier;
    // performButton uses it to simulate a right click.
    setInt(params, IsCtrlParam, (modifiers & CmdKey) ? 1 : 0);
    setInt(params, IsShiftParam, (modifiers & ShiftKey) ? 1 : 0);
}

// The pointer's position (the event's location, a single-precision point
// on the platform) and modifiers.
void setLocation(CObject::CAttributeMap& params, const CPlatformEvent& event, uint32_t& modifiers)
{
    CEventPoint location;
    static_cast<void>(event.get(ParamMouseLocation, location));
    // Zeroed first, so an event without modifiers reads as no keys held.
    modifiers = 0;
    static_cast<void>(event.get(ParamKeyModifiers, modifiers));
    // The trip through float rounds to single precision: 100.1 becomes about 100.099998.
    params.insertNode(CString(XParam))->value.setDouble(double(float(location.x)));
    params.insertNode(CString(YParam))->value.setDouble(double(float(location.y)));
}

unsigned long runWindowEvent(CWindow* window, const char* event, CObject::CAttributeMap& params, int32_t& status)
{
    if (const unsigned long error = window->runEvent(CString(event), params))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    status = NoErr;
    return 0;
}

// A move or a drag, and a wheel step with its direction: the buttons held
// now and the modifiers.
unsigned long performPointer(CPlatformEvent& event, CWindow* window, bool wheel, int32_t& status)
{
    CObject::CAttributeMap params;
    // Bit 0 is the left button and bit 1 the right, so a state of 3 reports both as held. The
    // state is that of the moment of handling, not one stored in the event.
    const uint32_t buttons = CWindowSystem::get().getCurrentButtonState();
    setInt(params, IsButtonLParam, (buttons & 1) ? 1 : 0);
    setInt(params, IsButtonRParam, (buttons & 2) ? 1 : 0);
    uint32_t modifiers = 0;
    setLocation(params, event, modifiers);
    setModifiers(params, modifiers);
    if (!wheel)
        return runWindowEvent(window, MouseMoveEvent, params, status);
    int32_t delta = 0;
    static_cast<void>(event.get(ParamWheelDelta, delta));
    // The size of the step is dropped: 5 gives 1 and -3 gives -1. A missing delta stays 0 and also
    // gives -1.
    setInt(params, DeltaParam, delta > 0 ? 1 : -1);
    return runWindowEvent(window, MouseWheelEvent, params, status);
}

// A press or a release. The platform's own handling of the click runs
// first; a window destroyed meanwhile is not touched again.
unsigned long performButton(EventHandlerCallRef call, CPlatformEvent& event, CWindow* window, int32_t& status)
{
    const bool down = event.getKind() == MouseDown;
    CObject::CAttributeMap params;
    uint32_t modifiers = 0;
    setLocation(params, event, modifiers);
    uint16_t button = 0;
    static_cast<void>(event.get(ParamMouseButton, button));
    uint32_t clickCount = 0;
    static_cast<void>(event.get(ParamClickCount, clickCount));
    // Both start at 0 so that each parameter is present whatever the button; only a press raises
    // one of them to 1.
    setInt(params, IsButtonLParam, 0);
    setInt(params, IsButtonRParam, 0);
    // Control turns a primary press into a secondary one; its release comes
    // as primary.
    if (down && button == PrimaryButton && (modifiers & ControlKey)) {
        // Changed before the code is chosen, so the press goes out as 'R'. The release skips this
        // branch and goes out as 'L' when the platform reports the primary button.
        button = SecondaryButton;
        setInt(params, IsRightClickSimulatedParam, 1);
    }
    int code = '?';
    if (button == PrimaryButton) {
        setInt(params, IsButtonLParam, down ? 1 : 0);
        code = 'L';
    } else if (button == SecondaryButton) {
        setInt(params, IsButtonRParam, down ? 1 : 0);
        code = 'R';
    }
    setInt(params, ButtonParam, code);
    setInt(params, IsButtonDownParam, down ? 1 : 0);
    // Even click counts give 1 and odd ones 0: 1 click gives 0, 2 give 1, 3 give 0 again, so a
    // fast series alternates between single and double.
    setInt(params, IsDoubleClickParam, int((clickCount ^ 1u) & 1u));
    setModifiers(params, modifiers);
    // The id is read while the window surely exists, because after the next handler the pointer
    // itself may no longer be used to ask.
    const int windowId = window->getUniqueWindowId();
    // The status is the platform handler's own answer, and the object event below does not change
    // it. The parameters are complete by now, so nothing is read from the event afterwards.
    status = CWindowSystem::get().callNextEventHandler(call, event);
    if (!CWindow::isLiveWindow(windowId))
        return 0;
    if (const unsigned long error = window->runEvent(CString(MouseButtonEvent), params))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// A raw key down or repeat while the window holds the keyboard focus: the
// key's first UTF-16 unit, or the internal code of a key without a
// character.
unsigned long performKey(CPlatformEvent& event, CWindow* window, int32_t& status)
{
    // Without the focus the status is left alone, so the key remains unhandled here.
    if (!window->hasKeyboardFocus())
        return 0;
    std::u16string text;
    static_cast<void>(event.get(ParamKeyUnicodes, text));
    uint32_t keyCode = 0;
    static_cast<void>(event.get(ParamKeyCode, keyCode));
    uint32_t modifiers = 0;
    static_cast<void>(event.get(ParamKeyModifiers, modifiers));
    // 0 stands for a key without text; the table below may still replace it.
    int code = text.empty() ? 0 : int(text[0]);
    // The table wins over the text: key codes 36 and 76 both give 0x7F06, whatever character came
    // with them.
    for (const auto& entry : MacTransArray) {
        // Tested before the comparison, so a key code of 0 never matches the end mark and keeps
        // its character.
        if (entry[0] == 0)
            break;
        if (uint32_t(entry[0]) == keyCode) {
            code = entry[1];
            break;
        }
    }
    CObject::CAttributeMap params;
    setModifiers(params, modifiers);
    setInt(params, KeycodeParam, code);
    return runWindowEvent(window, KeyPressEvent, params, status);
}

unsigned long performTrackingExit(CPlatformEvent& event, CWindow* window, int32_t& status)
{
    uint64_t id = 0;
    // An exit from a tracking area with another id, or with none, is left unhandled.
    if (!event.get(ParamTrackingArea, id) || id != CWindow::TrackingAreaId)
        return 0;
    return runWindowEvent(window, MouseExitEvent, status);
}

// The window shown: the next paint blits every sector.
unsigned long performShown(CWindow* window, int32_t& status)
{
    // Cleared before the display request, so that the draw it leads to finds the list empty.
    window->getPaintList().clear();
    static_cast<void>(CWindowSystem::get().setControlNeedsDisplay(window->getContentControl()));
    status = NoErr;
    return 0;
}

unsigned long performUpdate(CPlatformEvent& event, CWindow* window, int32_t& status)
{
    CWindowSystem& windows = CWindowSystem::get();
    // Every beginUpdate needs its endUpdate, which is why the drawing error is only examined after
    // the update has ended.
    static_cast<void>(windows.beginUpdate(window->getPlatformWindow()));
    const unsigned long error = UIWindow_MainWndProc_PerformDraw(event, window);
    windows.endUpdate(window->getPlatformWindow());
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    status = NoErr;
    return 0;
}

// Draws without the beginUpdate and endUpdate pair of performUpdate. A draw skipped for want of a
// context returns 0 and so counts as handled.
unsigned long performDraw(CPlatformEvent& event, CWindow* window, int32_t& status)
{
    if (const unsigned long error = UIWindow_MainWndProc_PerformDraw(event, window))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    status = NoErr;
    return 0;
}

} // namespace

// Runs the paint event with a drawing context set on the window. A compositing window borrows the
// context that came with the event, while any other window opens one on its port and must close it
// again.
unsigned long UIWindow_MainWndProc_PerformDraw(CPlatformEvent& event, CWindow* window)
{
    CWindowSystem& windows = CWindowSystem::get();
    CGraphicsContext* context = nullptr;
    unsigned long error = 0;
    if (window->isCompositing()) {
        void* given = nullptr;
        if (!event.get(ParamContext, given) || !given)
            return 0;
        window->setDrawingContext(static_cast<CGraphicsContext*>(given));
        CObject::CAttributeMap params;
        error = window->runEvent(CString(PaintEvent), params);
    } else {
        // Returning here is balanced: the drawing context has not been set, and a failed begin
        // leaves nothing to end.
        if (windows.beginPortContext(window->getPlatformWindow(), context) || !context)
            return 0;
        window->setDrawingContext(context);
        // Pairs with restoreState below, so the shift, flip and clip do not outlast this paint.
        context->saveState();
        double width = 0.0, height = 0.0;
        window->getWindowSize(width, height);
        CWindowRect port;
        static_cast<void>(windows.getWindowPortBounds(window->getPlatformWindow(), port));
        // Top-down from the top-left corner, as the sectors are laid out.
        context->translate(0.0, double(port.bottom - port.top));
        context->setShouldAntialias(false);
        context->scale(1.0, -1.0);
        context->clipToRect(0.0, 0.0, double(float(width)), double(float(height)));
        CObject::CAttributeMap params;
        // The error is kept rather than returned at once, so that the state is restored, the port
        // context ended and the window's context reset even when painting fails.
        error = window->runEvent(CString(PaintEvent), params);
        context->restoreState();
        windows.endPortContext(window->getPlatformWindow());
    }
    // The context is valid only during the paint event, so the window must not keep the pointer,
    // whichever branch supplied it.
    window->setDrawingContext(nullptr);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

int32_t UIWindow_MainWndProc(EventHandlerCallRef call, CPlatformEvent& event, void* userData)
{
    // Declared first, so it stays in place through the dispatch and the echo and is destroyed
    // last.
    CRoundToNearestKeeper rounding;
    if (!userData)
        return EventNotHandledErr;
    auto* window = static_cast<CWindow*>(userData);
    int32_t status = EventNotHandledErr;
    // Taken before the dispatch, since the window may be gone afterwards and only its id can then
    // tell.
    const int windowId = window->getUniqueWindowId();
    // Each enter is matched by the leave below unless the window was released, in which case the
    // pointer must not be touched.
    window->enterEventDispatch();
    unsigned long error = UIWindow_MainWndProc_Perform(call, event, window, status);
    // The event may have released the window.
    if (CWindow::isLiveWindow(windowId))
        window->leaveEventDispatch();
    // The error stops here: the platform receives only the status.
    CSystem::echoErrorCodeInfo(error);
    return status;
}

unsigned long UIWindow_MainWndProc_Perform(EventHandlerCallRef call, CPlatformEvent& event, CWindow* window,
                                           int32_t& status)
{
    // Window events go on to the second switch, while the other classes are settled in this one. A
    // plain return of 0 leaves the status untouched, which tells the platform that the event was
    // not handled.
    switch (event.getClass()) {
    case ClassWindow:
        break;
    case ClassControl:
        if (event.getKind() == ControlDraw)
            return performDraw(event, window, status);
        if (event.getKind() == ControlTrackingAreaExited)
            return performTrackingExit(event, window, status);
        return 0;
    case ClassKeyboard:
        // A repeat is treated as a new press, so a held key runs "key-press" again and again.
        if (event.getKind() == RawKeyDown || event.getKind() == RawKeyRepeat)
            return performKey(event, window, status);
        return 0;
    case ClassMouse:
        switch (event.getKind()) {
        case MouseMoved:
        case MouseDragged:
            return performPointer(event, window, false, status);
        case MouseWheelMoved:
            return performPointer(event, window, true, status);
        case MouseDown:
        case MouseUp:
            return performButton(call, event, window, status);
        default:
            return 0;
        }
    default:
        return 0;
    }
    switch (event.getKind()) {
    case WindowUpdate:
        return performUpdate(event, window, status);
    case WindowDrawContent:
        return performDraw(event, window, status);
    case WindowShown:
        return performShown(window, status);
    case WindowActivated:
        return runWindowEvent(window, CWindow::ActivateWindowEvent, status);
    case WindowDeactivated:
        return performDeactivated(window, status);
    case WindowClose:
        return performClose(call, event, window, status);
    case WindowFocusAcquired:
        // Runs no object event; it only sets the flag that performKey checks before it accepts a
        // key.
        window->setKeyboardFocus(true);
        status = NoErr;
        return 0;
    case WindowFocusRelinquish:
        return performFocusRelinquish(window, status);
    default:
        return 0;
    }
}

int32_t UIWindow_BridgeWndProc(EventHandlerCallRef, CPlatformEvent& event, void* userData)
{
    CRoundToNearestKeeper rounding;
    if (event.getClass() != CSystem::EventClass || event.getKind() != CUIEventBridge::EventKind)
        return WindowCodes::EventNotHandledErr;
    uint32_t id = 0;
    // An event of the bridge's kind is claimed even when its index is missing, as no other handler
    // could use it.
    if (!event.getParameter(CSystem::EventIndexParam, id))
        return WindowCodes::NoErr;
    // The user data must be the bridge here, not a window as in UIWindow_MainWndProc, since the
    // cast is unchecked.
    unsigned long error = static_cast<CUIEventBridge*>(userData)->handleEvent(int(id));
    // A failure is echoed, yet the event still counts as handled, whereas a failed window event
    // usually keeps its unhandled status.
    CSystem::echoErrorCodeInfo(error);
    return WindowCodes::NoErr;
}

} // namespace tul
