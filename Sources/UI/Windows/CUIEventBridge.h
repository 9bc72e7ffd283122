#pragma once

#include "Core/CMap.h"
#include "Core/CObjectEventBridge.h"
#include "Platform/Events/CEventTarget.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Windows/CWindowSystem.h"

#include <cstdint>

namespace tul {

class CObjectEventBridgeHandler;

// The event bridge of an editor tree. A bridged event's parameters are
// copied and stored under a number, and a "tulx"/"tulb" event carrying only
// the number is posted to the bridge's hidden window; when the main thread
// pumps the event loop, the window's procedure (UIWindow_BridgeWndProc)
// takes the stored copy out and hands it to the handler, which runs it on
// the listener. So a bridged event never runs inside the call that bridges
// it, on any thread.
//
// Threads: bridgeEvent on any thread, also on several at once;
// handleEvent, construction and destruction on the main thread. eventsSync
// guards nextEventId and events; it is the inner lock under a dispatcher's
// event region, and while it is held the bridge only copies and frees maps.
class CUIEventBridge : public CObjectEventBridge {
public:
    // The kind of the announcing events (their class is CSystem::EventClass
    // and the number travels in CSystem::EventIndexParam).
    static constexpr uint32_t EventKind = fourCharCode("tulb");

    // Creates the hidden window with the bridge's procedure on it. When the
    // window cannot be made the failure is logged, and the bridge refuses
    // every event (nothing could ever deliver it). The handler is not owned
    // and must outlive the bridge.
    explicit CUIEventBridge(CObjectEventBridgeHandler* handler);
    // Disposes of the window, so that announcements still queued for it are
    // dropped, then frees the events not delivered, unrun.
    ~CUIEventBridge() override;

    // Stores a copy of the map and posts its announcement. A failed post
    // removes the copy again and returns the post's error.
    [[nodiscard]] unsigned long bridgeEvent(const CMap<CString, CAttribute>& params) override;
    // Takes the event with that number out and runs it through the handler;
    // a number not pending (delivered already, or never stored) does
    // nothing. Main thread.
    [[nodiscard]] unsigned long handleEvent(int id);

    // The hidden window; 0 when it could not be made.
    WindowRef getWindow() const { return window; }
    // Events stored and not yet delivered.
    int getPendingCount();

private:
    CObjectEventBridgeHandler* handler;
    WindowRef window = 0;
    // The main queue's target of the window, fixed at creation, so that
    // bridging threads never ask the window system for it.
    EventTargetRef windowTarget = 0;
    CCriticalRegion eventsSync;
    int nextEventId = 0;
    CMap<int, CMap<CString, CAttribute>> events;
};

} // namespace tul
