#pragma once

#include "Core/CStaticInstance.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Windows/CWindowSystem.h"

namespace tul {

// The process-wide keyboard hook: while a view of an editor holds the
// keyboard focus, the raw key-down and key-repeat events go to the event
// handler of that view's window, and that window is the user-focus window.
// Any thread may call; sync guards the three references (setHook resets
// while holding it, which the re-entrant region allows).
class CKeyboardHook {
public:
    // Hooks the handler and window, first resetting a hook of another pair;
    // the same pair again changes nothing. When the handler refuses the key
    // types nothing is hooked and the focus stays.
    void setHook(EventHandlerRef handler, WindowRef window);
    // Takes the key types off the hooked handler and gives the user focus
    // back to the window that had it when the hook was set (the window
    // system chooses when there was none or it has gone). Nothing without a
    // hook.
    void resetHook();
    bool getIsHookActive();
    WindowRef getHookedWindow();

private:
    CCriticalRegion sync;
    WindowRef window = 0;
    EventHandlerRef handler = 0;
    WindowRef prevFocusWindow = 0;
};

extern CStaticInstance<CKeyboardHook> KeyboardHook;

} // namespace tul
