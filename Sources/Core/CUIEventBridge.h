#pragma once

#include "Core/CMap.h"
#include "Core/CObjectEventBridge.h"
#include "Platform/Events/CEventTarget.h"
#include "Platform/Sync/CCriticalRegion.h"

#include <cstdint>

namespace tul {

class CObjectEventBridgeHandler;

// The event bridge of a holder on the main thread. A queued map is stored
// under an increasing id, and an event carrying the id is posted through the
// main thread's event queue to a hidden window of the bridge; when the main
// thread pumps the queue, the window takes the map out and passes it to the
// holder. Deliveries run in posting order.
class CUIEventBridge : public CObjectEventBridge {
public:
    // The kind of the posted events (their class is CSystem::EventClass and
    // the id travels in CSystem::EventIndexParam).
    static constexpr uint32_t EventKind = fourCharCode("tulb");

    // Registers the hidden window with the main queue. The handler is not
    // owned and must outlive the bridge.
    explicit CUIEventBridge(CObjectEventBridgeHandler* handler);
    // Unregisters the window, so that events still queued for it are
    // dropped, then frees the maps not delivered.
    ~CUIEventBridge() override;

    [[nodiscard]] unsigned long bridgeEvent(const CMap<CString, CAttribute>& params) override;
    // Delivers the map stored under the id, if any, to the handler; on the
    // main thread. An error of the delivery is written to the log.
    void handleEvent(uint32_t id);

private:
    class CHiddenWindow : public CEventTarget {
    public:
        explicit CHiddenWindow(CUIEventBridge& bridge) : bridge(bridge) {}
        void handleEvent(const CPlatformEvent& event) override;

    private:
        CUIEventBridge& bridge;
    };

    CObjectEventBridgeHandler* handler;
    CHiddenWindow window;
    EventTargetRef windowRef;
    // Guards pending and lastId.
    CCriticalRegion sync;
    CMap<uint32_t, CMap<CString, CAttribute>> pending;
    uint32_t lastId = 0;
};

} // namespace tul
