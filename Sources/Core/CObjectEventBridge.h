#pragma once

#include "Core/CAttribute.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace tul {

// Carries object events to the thread that created a bridge holder (a
// CObjectEventBridgeHandler): an event for a listener below the holder is not
// called on the sending thread but handed to the holder's bridge, which runs
// it later on the holder's thread.
class CObjectEventBridge : public CCheckedObject {
public:
    CObjectEventBridge() = default;
    virtual ~CObjectEventBridge();
    CObjectEventBridge(const CObjectEventBridge&) = delete;
    CObjectEventBridge& operator=(const CObjectEventBridge&) = delete;

    // Keeps a copy of the map and arranges that the holder's
    // processBridgeEvent is called with it on the holder's thread, after the
    // current call has returned. Any thread may call it, also while it holds
    // a dispatcher's event region; an implementation takes no lock but its
    // own. 0 when the event was queued.
    [[nodiscard]] virtual unsigned long bridgeEvent(const CMap<CString, CAttribute>& params) = 0;
};

} // namespace tul
