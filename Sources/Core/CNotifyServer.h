#pragma once

#include "Core/CArray.h"
#include "Core/CAttribute.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CObjectHandlers.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Sync/CSpinLock.h"

namespace tul {

class CObject;

// The event dispatcher of one object tree, owned by the tree's root: it hands
// out the identifiers of the tree's objects and keeps, per event name and
// sender full name, the listeners of every object of the tree.
//
// Delivery is synchronous on the sending thread for a listener whose event
// bridge holder belongs to that thread; any other listener with a holder is
// handed to the holder's bridge, which runs it later on the holder's thread.
// A listener without a holder is never called.
//
// Locks: the dispatcher's region guards the event map only and is never held
// while an event entry's region is entered. An entry's region is held for a
// whole dispatch of its event and for every registration change of it, so
// dispatches of one event run one after the other. Both are re-entrant:
// handlers may send, listen and unlisten. A send by dispatcher id takes IdSync
// outside the entry's region.
class CNotifyServer : public CCheckedObject {
public:
    using CAttributeMap = CMap<CString, CAttribute>;

    // One listener of one sender and event.
    struct CListenerData {
        CEventHandler handler;
        CString procName;
    };
    // The listeners of one sender, ordered by the listener's address.
    struct CNotifierData {
        CMap<CObject*, CListenerData> listeners;
    };
    // One synchronous call gathered by a dispatch.
    struct CCall {
        CObject* listener;
        CEventHandler handler;
    };
    // A dispatch under way: the calls it still has to make from nextIndex on.
    // Lives on the sending thread's stack.
    struct CDispatchData {
        CArray<CCall, 16 * sizeof(CCall)> calls;
        int nextIndex = 0;
    };
    // An event name that was ever listened to; kept until the dispatcher goes.
    struct CEventData {
        CCriticalRegion sync;
        CMap<CString, CNotifierData> notifiers;
        // The dispatches of this event under way on the thread that holds
        // sync, innermost last.
        CArray<CDispatchData*, 8 * sizeof(CDispatchData*)> dispatchStack;
    };

    // Process-wide: every live dispatcher by id, and the last id handed out,
    // both guarded by IdSync.
    static CStaticInstance<CCriticalRegion> IdSync;
    static CStaticInstance<CMap<int, CNotifyServer*>> NotifyServers;
    static int LastId;
    // Makes IdSync and NotifyServers. The start-up calls it while the
    // library loads; the first dispatcher made before that makes them itself
    // (also while only one thread runs). Nothing here depends on the order
    // of static initialisation.
    static void createRegistry();
    // Frees both when no dispatcher is left and returns true; with
    // dispatchers left it keeps them and returns false. May not race with
    // anything.
    static bool releaseRegistry();

    // Takes the next id and enters the dispatcher in NotifyServers.
    CNotifyServer();
    // Leaves NotifyServers first (under IdSync, so no send by id runs on it
    // any more), then frees the events. Listeners are not told. No dispatch
    // of this dispatcher may be under way.
    virtual ~CNotifyServer();
    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;

    int getId() const { return id; }

    // The next object identifier of the tree (0, 1, 2 ...). Objects of one
    // tree may join from several threads, so the counter is read and
    // incremented under the spin lock.
    int takeObjectId();

    // Files the listener's handler under the event and the sender, replacing
    // an earlier record of the same listener. A dispatch under way does not
    // pick it up.
    void registerListener(CObject* listener, const CEventHandler& handler, const CString& procName,
                          const CString& sender, const CString& event);
    // Removes the listener's record, and its calls not yet made by the
    // dispatches of the event under way.
    void unregisterListener(CObject* listener, const CString& sender, const CString& event);

    // Dispatches the event of the sender (a full name). Once the event has
    // listeners anywhere, params gains "sender" and "event-name"; bridged
    // deliveries add "listener", "listener-id" and "listener-proc". Every
    // synchronous handler gets params itself, so what one adds is seen by the
    // next ones and by the caller. With alwaysBridged, listeners of the
    // sending thread go through their bridge too. The first failure of a
    // handler or a bridge ends the dispatch and is returned.
    [[nodiscard]] unsigned long sendEvent(const CString& sender, const CString& event, CAttributeMap& params, bool alwaysBridged);
    // Sends, always bridged, to the tree of the dispatcher with that id, when
    // it still exists; an error is logged and dropped.
    static void sendEventById(int serverId, const CString& sender, const CString& event, CAttributeMap& params);

private:
    // The entry of the event, or null; created when asked.
    CEventData* findEvent(const CString& event, bool create);
    // Step of sendEvent: visits the sender's listeners in address order,
    // hands the bridged ones over and gathers the synchronous ones.
    [[nodiscard]] static unsigned long collectCalls(const CNotifierData& notifier, unsigned long thread, CAttributeMap& params,
                                      bool alwaysBridged, CDispatchData& dispatch);
    [[nodiscard]] static unsigned long runCalls(CDispatchData& dispatch, CAttributeMap& params);

    int id;
    CSpinLock idLock;
    int nextObjectId = 0;
    CCriticalRegion sync;
    CMap<CString, CEventData> events;
};

} // namespace tul
