/*
 * Routes named events from a sender to its registered listeners. An event name leads to an entry,
 * the entry to the sender, and the sender to one record per listener. sendEvent works in two
 * passes under the entry's region: collectCalls hands bridged listeners over and gathers the rest,
 * then runCalls invokes those one by one. Each dispatch also sits on the entry's stack, so an
 * unregistration made by a handler can strike calls still waiting. Dispatchers are listed
 * process-wide by id, so a send can name its target without holding a pointer.
 */
#include "Core/CNotifyServer.h"

#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "Platform/Threads/CPlatformThread.h"

namespace tul {

using namespace EventParams;

// constinit forces constant initialisation, so these three are usable from constructors of other
// static objects.
constinit CStaticInstance<CCriticalRegion> CNotifyServer::IdSync;
constinit CStaticInstance<CMap<int, CNotifyServer*>> CNotifyServer::NotifyServers;
constinit int CNotifyServer::LastId = 0;

namespace {

bool sameHandler(const CEventHandler& a, const CEventHandler& b)
{
    return a.takesParams == b.takesParams && a.plainHandler == b.plainHandler && a.paramHandler == b.paramHandler;
}

// Keeps a dispatch record on its event's stack for the scope of a dispatch.
// Dispatches of one event nest on one thread only (the entry's region is
// held throughout), so the record is always the top one when it leaves.
class CDispatchStackKeeper {
public:
    using CStack = CArray<CNotifyServer::CDispatchData*, 8 * sizeof(CNotifyServer::CDispatchData*)>;
    CDispatchStackKeeper(CStack& stack, CNotifyServer::CDispatchData* dispatch) : stack(stack)
    {
        stack.add(dispatch);
    }
    ~CDispatchStackKeeper() { stack.setItemCount(stack.getCount() - 1); }
    CDispatchStackKeeper(const CDispatchStackKeeper&) = delete;
    CDispatchStackKeeper& operator=(const CDispatchStackKeeper&) = delete;

private:
    CStack& stack;
};

} // namespace

// Registry of dispatchers.

void CNotifyServer::createRegistry()
{
    IdSync.get();
    NotifyServers.get();
}

bool CNotifyServer::releaseRegistry()
{
    // A registry that was never made counts as empty. LastId is not reset, so a registry made
    // later goes on with fresh ids.
    if (NotifyServers.isConstructed() && !NotifyServers->isEmpty())
        return false;
    NotifyServers.destroy();
    IdSync.destroy();
    return true;
}

CNotifyServer::CNotifyServer()
{
    createRegistry();
    CCriticalRegionKeeper keeper(*IdSync);
    id = ++LastId;
    NotifyServers->insertNode(id)->value = this;
}

CNotifyServer::~CNotifyServer()
{
    CCriticalRegionKeeper keeper(*IdSync);
    NotifyServers->deleteKey(id);
}

int CNotifyServer::takeObjectId()
{
    CSpinLockKeeper keeper(idLock);
    return nextObjectId++;
}

CNotifyServer::CEventData* CNotifyServer::findEvent(const CString& event, bool create)
{
    // The region covers only the lookup. Callers use the pointer after it is left, which relies on
    // entries staying in the map, and in place, while the dispatcher lives.
    CCriticalRegionKeeper keeper(sync);
    if (create)
        return &events.insertNode(event)->value;
    auto* entry = events.findNode(event);
    return entry ? &entry->value : nullptr;
}

// Listeners.

void CNotifyServer::registerListener(CObject* listener, const CEventHandler& handler, const CString& procName,
                                     const CString& sender, const CString& event)
{
    CEventData* entry = findEvent(event, true);
    CCriticalRegionKeeper keeper(entry->sync);
    // Both insertNode calls find or create their level. Calls already gathered hold a copy of the
    // handler, so replacing it here does not alter them.
    CListenerData& record = entry->notifiers.insertNode(sender)->value.listeners.insertNode(listener)->value;
    record.handler = handler;
    record.procName = procName;
}

void CNotifyServer::unregisterListener(CObject* listener, const CString& sender, const CString& event)
{
    CEventData* entry = findEvent(event, false);
    if (!entry)
        return;
    CCriticalRegionKeeper keeper(entry->sync);
    auto* notifier = entry->notifiers.findNode(sender);
    auto* record = notifier ? notifier->value.listeners.findNode(listener) : nullptr;
    if (!record)
        return;

    const CEventHandler& handler = record->value.handler;
    // Strikes waiting calls in place at each nesting level. If A, B and C were gathered and A is
    // running, nextIndex is 1; dropping B moves C to index 1 and the count becomes 2.
    for (int level = 0; level < entry->dispatchStack.getCount(); ++level) {
        CDispatchData& dispatch = *entry->dispatchStack[level];
        int kept = dispatch.nextIndex;
        for (int i = dispatch.nextIndex; i < dispatch.calls.getCount(); ++i) {
            const CCall& call = dispatch.calls[i];
            if (call.listener == listener && sameHandler(call.handler, handler))
                continue;
            dispatch.calls[kept++] = call;
        }
        dispatch.calls.setItemCount(kept);
    }

    // handler refers into this record, so the record may go only after the filtering above.
    notifier->value.listeners.deleteNode(record);
    if (notifier->value.listeners.isEmpty())
        entry->notifiers.deleteNode(notifier);
}

// Dispatch.

unsigned long CNotifyServer::sendEvent(const CString& sender, const CString& event, CAttributeMap& params,
                                       bool alwaysBridged)
{
    CEventData* entry = findEvent(event, false);
    if (!entry)
        return 0;
    params.insertNode(SenderParam)->value.setString(sender);
    params.insertNode(EventNameParam)->value.setString(event);

    CCriticalRegionKeeper keeper(entry->sync);
    const auto* notifier = entry->notifiers.findNode(sender);
    if (!notifier)
        return 0;
    const unsigned long thread = CPlatformThread::current();
    CDispatchData dispatch;
    // Declared after dispatch, so it is destroyed first: the stack loses the pointer before the
    // record dies, on error returns too, and the region is left last.
    CDispatchStackKeeper pushed(entry->dispatchStack, &dispatch);
    // The notifier is not used once handlers run: they may unlisten it away.
    if (const unsigned long error = collectCalls(notifier->value, thread, params, alwaysBridged, dispatch))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = runCalls(dispatch, params))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CNotifyServer::collectCalls(const CNotifierData& notifier, unsigned long thread, CAttributeMap& params,
                                          bool alwaysBridged, CDispatchData& dispatch)
{
    // This walk ends before synchronous handlers run, since they may change the map. Bridged
    // listeners are therefore served first, and a bridge failure returns before any gathered call
    // is made.
    for (const auto* record = notifier.listeners.firstNode(); record; record = notifier.listeners.nextNode(record)) {
        CObject* listener = record->key;
        unsigned long holderThread = 0;
        CObjectEventBridge* bridge = nullptr;
        if (!listener->locateEventBridge(holderThread, bridge))
            continue;
        if (!alwaysBridged && holderThread == thread) {
            dispatch.calls.add(CCall{listener, record->value.handler});
            continue;
        }
        // The same three entries are overwritten for each bridged listener, and the last values
        // stay in params for the synchronous handlers.
        params.insertNode(ListenerParam)->value.setString(listener->getFullName());
        params.insertNode(ListenerIdParam)->value.setInt(listener->getNotifyId());
        params.insertNode(ListenerProcParam)->value.setString(record->value.procName);
        if (const unsigned long error = bridge->bridgeEvent(params))
            return error;
    }
    return 0;
}

// Handlers may unlisten calls of this dispatch (they are removed from the
// record) or start nested dispatches, so each call is copied out first.
unsigned long CNotifyServer::runCalls(CDispatchData& dispatch, CAttributeMap& params)
{
    while (dispatch.nextIndex < dispatch.calls.getCount()) {
        // nextIndex moves on before the call, so an unlisten inside the handler touches only calls
        // not yet started. The loop condition reads the count afresh because it may have shrunk.
        const CCall call = dispatch.calls[dispatch.nextIndex++];
        const unsigned long error = call.handler.takesParams ? call.handler.paramHandler(call.listener, params)
                                                             : call.handler.plainHandler(call.listener);
        if (error)
            return error;
    }
    return 0;
}

void CNotifyServer::sendEventById(int serverId, const CString& sender, const CString& event, CAttributeMap& params)
{
    unsigned long error = 0;
    {
        // Holding IdSync through the send keeps another thread from destroying the dispatcher
        // midway, as the destructor needs the region too. An unknown id leaves error at 0.
        CCriticalRegionKeeper keeper(*IdSync);
        if (const auto* server = NotifyServers->findNode(serverId))
            error = server->value->sendEvent(sender, event, params, true);
    }
    CSystem::echoErrorCodeInfo(error);
}

} // namespace tul
