/*
 * Moves raw key events and the user focus to one handler and window at a time, and puts both back
 * later. setHook records the pair, asks the window system for the key types and then shifts the
 * focus; resetHook undoes these steps. The lock spans each whole method, so readers see a finished
 * change.
 */
#include "UI/Windows/CKeyboardHook.h"

namespace tul {

constinit CStaticInstance<CKeyboardHook> KeyboardHook;

namespace {

const std::vector<CEventType> KeyEventTypes{{WindowCodes::ClassKeyboard, WindowCodes::RawKeyDown},
                                            {WindowCodes::ClassKeyboard, WindowCodes::RawKeyRepeat}};

} // namespace

void CKeyboardHook::setHook(EventHandlerRef newHandler, WindowRef newWindow)
{
    CCriticalRegionKeeper keeper(sync);
    if (newWindow == window && newHandler == handler)
        return;
    // The old hook goes first, so the focus is already back where it was when the window to
    // restore is noted below.
    if (handler)
        resetHook();
    CWindowSystem& windows = CWindowSystem::get();
    window = newWindow;
    handler = newHandler;
    if (windows.addEventTypesToHandler(handler, KeyEventTypes)) {
        window = 0;
        handler = 0;
        return;
    }
    // Read before the focus moves, or resetHook would later restore the hooked window itself.
    prevFocusWindow = windows.getUserFocusWindow();
    (void)windows.setUserFocusWindow(window);
}

void CKeyboardHook::resetHook()
{
    CCriticalRegionKeeper keeper(sync);
    if (!handler)
        return;
    CWindowSystem& windows = CWindowSystem::get();
    (void)windows.removeEventTypesFromHandler(handler, KeyEventTypes);
    if (window) {
        // The saved window may have gone meanwhile: the system chooses then.
        if (!prevFocusWindow || windows.setUserFocusWindow(prevFocusWindow))
            (void)windows.setUserFocusWindow(WindowCodes::AutomaticFocus);
        prevFocusWindow = 0;
    }
    window = 0;
    handler = 0;
}

bool CKeyboardHook::getIsHookActive()
{
    CCriticalRegionKeeper keeper(sync);
    return handler != 0;
}

WindowRef CKeyboardHook::getHookedWindow()
{
    CCriticalRegionKeeper keeper(sync);
    return window;
}

} // namespace tul
