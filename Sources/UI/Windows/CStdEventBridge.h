#pragma once

#include "Core/CObjectEventBridgeHandler.h"

namespace tul {

class CUIEventBridge;

// The event bridge object of an editor tree ("ui:ui-event-bridge", the
// "ui" object under the editor's root): made on the host's main thread, it
// records that thread and owns the CUIEventBridge that brings every event
// for an object below it, sent from another thread or bridged on request,
// back to that thread.
class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    CStdEventBridge();
    ~CStdEventBridge() override;

    static CObject* create(const CObjectHandlers* handlers) { return createBound<CStdEventBridge>(handlers); }

    CUIEventBridge* getBridge() const { return bridge; }

private:
    CUIEventBridge* bridge;
};

} // namespace tul
