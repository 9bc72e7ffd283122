/*
 * Moves parameter maps from the caller of bridgeEvent to the handler on the main thread. The map
 * itself waits in pending and the posted event carries just its id, which handleEvent exchanges
 * for the map. The lock covers this bookkeeping, not the posting or the handler's work.
 */
#include "Core/CUIEventBridge.h"

#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "Platform/Events/CEventQueue.h"

namespace tul {

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* handler)
    : handler(handler), window(*this), windowRef(CEventQueue::getMainQueue().registerTarget(&window))
{
}

CUIEventBridge::~CUIEventBridge() { CEventQueue::getMainQueue().unregisterTarget(windowRef); }

unsigned long CUIEventBridge::bridgeEvent(const CMap<CString, CAttribute>& params)
{
    uint32_t id;
    {
        CCriticalRegionKeeper keeper(sync);
        id = ++lastId;
        pending.insertNode(id)->value = params;
    }
    // The map is stored before posting because the main thread may handle the event before this
    // call returns.
    if (const unsigned long error =
            CSystem::sendEvent(windowRef, CSystem::EventClass, EventKind, CSystem::EventIndexParam, id)) {
        // Nothing will ever ask for the copy.
        CCriticalRegionKeeper keeper(sync);
        pending.deleteKey(id);
        return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

void CUIEventBridge::handleEvent(uint32_t id)
{
    CMap<CString, CAttribute> params;
    {
        CCriticalRegionKeeper keeper(sync);
        auto* entry = pending.findNode(id);
        if (!entry)
            return;
        params = entry->value;
        pending.deleteNode(entry);
    }
    // Runs on the local copy with the lock released, so other threads can keep queuing meanwhile.
    unsigned long error = handler->processBridgeEvent(params);
    CSystem::echoErrorCodeInfo(error);
}

void CUIEventBridge::CHiddenWindow::handleEvent(const CPlatformEvent& event)
{
    CRoundToNearestKeeper rounding;
    uint32_t id = 0;
    if (event.getClass() != CSystem::EventClass || event.getKind() != EventKind ||
        !event.getParameter(CSystem::EventIndexParam, id))
        return;
    bridge.handleEvent(id);
}

} // namespace tul
