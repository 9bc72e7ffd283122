// Input: the user focus, the cursor, the pointer and key state, and injected events.

#include "Platform/Windows/CWindowSystemInternal.h"

namespace tul {

using namespace WindowCodes;

WindowRef CWindowSystem::getUserFocusWindow() const
{
    std::lock_guard hold(mutex);
    return userFocus;
}

// Moves the focus and posts an event to both windows concerned, the loser first. AutomaticFocus
// takes the front-most visible window, or no window if none is visible. A window named by the
// caller has to exist but need not be visible.
int32_t CWindowSystem::setUserFocusWindow(WindowRef window)
{
    std::lock_guard hold(mutex);
    if (window == AutomaticFocus) {
        window = 0;
        for (WindowRef candidate : zOrder)
            if (windows.at(candidate)->visible) {
                window = candidate;
                break;
            }
    } else if (window != 0 && !findWindowLocked(window)) {
        return InvalidWindowRefErr;
    }
    // Setting the same focus again posts nothing, so a window does not see a loss and a gain
    // without a change.
    if (window == userFocus)
        return NoErr;
    if (userFocus)
        postTo(userFocus, CPlatformEvent(ClassWindow, WindowFocusRelinquish));
    userFocus = window;
    if (window)
        postTo(window, CPlatformEvent(ClassWindow, WindowFocusAcquired));
    return NoErr;
}

void CWindowSystem::setThemeCursor(int cursor)
{
    std::lock_guard hold(mutex);
    themeCursor = cursor;
}

int CWindowSystem::getThemeCursor() const
{
    std::lock_guard hold(mutex);
    return themeCursor;
}

// Hiding is a state and not a count: one showCursor undoes several calls of hideCursor. The
// back-end hears of real changes only.
void CWindowSystem::hideCursor()
{
    std::lock_guard hold(mutex);
    if (cursorVisible && backEnd)
        backEnd->cursorShown(false);
    cursorVisible = false;
}

void CWindowSystem::showCursor()
{
    std::lock_guard hold(mutex);
    if (!cursorVisible && backEnd)
        backEnd->cursorShown(true);
    cursorVisible = true;
}

bool CWindowSystem::isCursorVisible() const
{
    std::lock_guard hold(mutex);
    return cursorVisible;
}

// Sets the stored position directly and posts no event, neither a move nor an exit from a tracking
// area.
void CWindowSystem::warpCursor(double x, double y)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    if (backEnd)
        backEnd->cursorWarped(x, y);
}

void CWindowSystem::getGlobalMouse(double& x, double& y) const
{
    std::lock_guard hold(mutex);
    x = mouseX;
    y = mouseY;
}

uint32_t CWindowSystem::getCurrentButtonState() const
{
    std::lock_guard hold(mutex);
    return buttons;
}

uint32_t CWindowSystem::getCurrentKeyModifiers() const
{
    std::lock_guard hold(mutex);
    return modifiers;
}

void CWindowSystem::setKeyModifiers(uint32_t newModifiers)
{
    std::lock_guard hold(mutex);
    modifiers = newModifiers;
}

// Reads the stored pointer position and modifiers, so the callers hold the lock and store the new
// position before they build an event.
CPlatformEvent CWindowSystem::pointerEvent(uint32_t eventClass, uint32_t kind) const
{
    CPlatformEvent event(eventClass, kind);
    event.set(ParamMouseLocation, CEventPoint{mouseX, mouseY});
    event.set(ParamKeyModifiers, modifiers);
    return event;
}

// Compares each area's stored flag with the new position and posts an event for a change from
// inside to outside. Entering only sets the flag, which a later exit needs. The areas of one
// control share its bounds and differ by id.
void CWindowSystem::postTrackingExitsLocked(double x, double y)
{
    for (auto& [ref, control] : controls) {
        const CWindowRect bounds = controlGlobalLocked(*control);
        for (auto& [id, inside] : control->trackingAreas) {
            const bool nowInside = bounds.contains(x, y);
            if (inside && !nowInside) {
                CPlatformEvent event(ClassControl, ControlTrackingAreaExited);
                event.set(ParamTrackingArea, id);
                postTo(ref, event);
            }
            inside = nowInside;
        }
    }
}

void CWindowSystem::injectPointerExit(double x, double y)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    postTrackingExitsLocked(x, y);
}

void CWindowSystem::injectMouseMove(double x, double y)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    postTrackingExitsLocked(x, y);
    // While a button is held, the window that took the press gets the drags, even with the pointer
    // outside it. If that window is gone or the press hit none, the window under the pointer gets
    // a plain move.
    if (buttons && findWindowLocked(pressWindow))
        postTo(pressWindow, pointerEvent(ClassMouse, MouseDragged));
    else if (const WindowRef window = findWindow(x, y))
        postTo(window, pointerEvent(ClassMouse, MouseMoved));
}

void CWindowSystem::injectMouseDown(double x, double y, uint16_t button, uint32_t clickCount)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    // Button 1 is bit 0 and button 3 is bit 2, the value 4. The range check keeps the shift within
    // the 32 bits of the mask.
    if (button >= 1 && button <= 32)
        buttons |= 1u << (button - 1);
    pressWindow = findWindow(x, y);
    if (!pressWindow)
        return;
    CPlatformEvent event = pointerEvent(ClassMouse, MouseDown);
    event.set(ParamMouseButton, button);
    event.set(ParamClickCount, clickCount);
    postTo(pressWindow, event);
}

void CWindowSystem::injectMouseUp(double x, double y, uint16_t button)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    if (button >= 1 && button <= 32)
        buttons &= ~(1u << (button - 1));
    // The release goes to the window that took the press, so that it sees both ends of a drag.
    // This has to be read before pressWindow is cleared, which happens only once the last button
    // is up.
    const WindowRef window = findWindowLocked(pressWindow) ? pressWindow : findWindow(x, y);
    if (!buttons)
        pressWindow = 0;
    if (!window)
        return;
    CPlatformEvent event = pointerEvent(ClassMouse, MouseUp);
    event.set(ParamMouseButton, button);
    event.set(ParamClickCount, uint32_t(1));
    postTo(window, event);
}

ControlRef CWindowSystem::innerControlAtLocked(const CWindow& window, double x, double y) const
{
    // The deepest control holding the point: the one with the most containers.
    ControlRef best = 0;
    // Starting below zero lets a control without a container, at depth 0, be chosen.
    int bestDepth = -1;
    for (const auto& [ref, control] : controls) {
        if (findWindowLocked(control->window) != &window || !controlGlobalLocked(*control).contains(x, y))
            continue;
        int depth = 0;
        for (const CControl* parent = findControlLocked(control->parent); parent; parent = findControlLocked(parent->parent))
            ++depth;
        if (depth > bestDepth) {
            best = ref;
            bestDepth = depth;
        }
    }
    return best;
}

// The wheel goes to the window under the pointer, whatever the focus, and there to the innermost
// control, or to the window itself if no control holds the point.
void CWindowSystem::injectWheel(double x, double y, int32_t delta, uint16_t axis)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    const WindowRef window = findWindow(x, y);
    if (!window)
        return;
    const ControlRef control = innerControlAtLocked(*windows.at(window), x, y);
    CPlatformEvent event = pointerEvent(ClassMouse, MouseWheelMoved);
    event.set(ParamWheelDelta, delta);
    event.set(ParamWheelAxis, axis);
    postTo(control ? control : window, event);
}

// Keys go to the focus window and are dropped without one. The modifiers are those last stored, so
// setKeyModifiers has to run before this call.
void CWindowSystem::injectRawKey(uint32_t kind, const std::u16string& text, uint32_t keyCode)
{
    std::lock_guard hold(mutex);
    if (!userFocus)
        return;
    CPlatformEvent event(ClassKeyboard, kind);
    event.set(ParamKeyUnicodes, text);
    event.set(ParamKeyCode, keyCode);
    event.set(ParamKeyModifiers, modifiers);
    postTo(userFocus, event);
}

// Only posts the event. The window's stored state, the user focus included, is not changed here.
int32_t CWindowSystem::injectWindowEvent(WindowRef window, uint32_t kind)
{
    std::lock_guard hold(mutex);
    if (!findWindowLocked(window))
        return InvalidWindowRefErr;
    postTo(window, CPlatformEvent(ClassWindow, kind));
    return NoErr;
}

} // namespace tul
