#pragma once

#include "Platform/Windows/CWindowSystem.h"

namespace tul {

class CWindow;

// The procedure of every window object's platform window and content
// control (the user data is the CWindow): turns the platform's events into
// the window's object events, under round-to-nearest. An error of an object
// event is logged and dropped; the platform gets the status reached before
// it.
int32_t UIWindow_MainWndProc(EventHandlerCallRef call, CPlatformEvent& event, void* userData);
// The translation itself: runs the object event of the platform event and
// sets the status the platform receives (left at EventNotHandledErr for an
// event it does not take).
[[nodiscard]] unsigned long UIWindow_MainWndProc_Perform(EventHandlerCallRef call, CPlatformEvent& event,
                                                         CWindow* window, int32_t& status);
// A paint: the window's context of the draw event when it composites,
// else its port's, flipped top-down and clipped to the window's size; the
// window's "paint" runs with it. No context: nothing painted, no error.
[[nodiscard]] unsigned long UIWindow_MainWndProc_PerformDraw(CPlatformEvent& event, CWindow* window);

// The procedure of an event bridge's hidden window (the user data is the
// CUIEventBridge): runs the bridged event whose number a "tulx"/"tulb"
// event carries, on the main thread under round-to-nearest; an error of the
// delivery is logged and dropped. Other events are left unhandled.
int32_t UIWindow_BridgeWndProc(EventHandlerCallRef call, CPlatformEvent& event, void* userData);

} // namespace tul
