#pragma once

#include "Platform/Windows/CWindowSystem.h"

namespace tul {

// The procedure of an event bridge's hidden window (the user data is the
// CUIEventBridge): runs the bridged event whose number a "tulx"/"tulb"
// event carries, on the main thread under round-to-nearest; an error of the
// delivery is logged and dropped. Other events are left unhandled.
int32_t UIWindow_BridgeWndProc(EventHandlerCallRef call, CPlatformEvent& event, void* userData);

} // namespace tul
