#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioInterfaceClient;
class CInputStream;

// The editor-side end of the editor link's transport, beside the interface
// client in the editor's tree. The transport derives from it: it obtains the
// client id in its init, sends client messages with sendDataToBase and hands
// each base message it collects to processBaseData, in the order the base
// queued them.
//
// Threads and locks: processBaseData may run on any thread; it appends under
// the queue lock (held only to append or take) and sends itself the event
// "process-base-data-proxy", which the editor tree's event dispatch delivers
// on the editor's main thread, where the drain (onProcessBaseData) runs
// under the client lock. The client attaches and detaches under the client
// lock, so it never goes away in the middle of a drain. The queue lock is
// never taken inside the client lock.
class CAudioInterfaceClientConnector : public CObject {
public:
    static constexpr char ProcessBaseDataEvent[] = "process-base-data";
    static constexpr char ProcessBaseDataProxyEvent[] = "process-base-data-proxy";

    ~CAudioInterfaceClientConnector() override;

    // Registers the handler "process-base-data"; concrete connectors call it
    // from theirs.
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_THUNK(CAudioInterfaceClientConnector, ProcessBaseData)

    // Listens to its own "process-base-data-proxy".
    [[nodiscard]] unsigned long init() override;

    // Queues the message (data is left empty) and sends itself the proxy
    // event; a failure of the event is logged.
    void processBaseData(CBuffer<unsigned char>& data);
    // Drains the queue into the client, message by message in arrival order.
    // A message cut short before a field read here ends the drain with its
    // error and loses the messages after it; an unknown type is skipped.
    [[nodiscard]] virtual unsigned long onProcessBaseData();
    // Sends a client message; whether the transport took it and the audio
    // side handled it without error.
    virtual bool sendDataToBase(CBuffer<unsigned char>& data) = 0;

    // -1 until the transport assigns one.
    int getClientId() const { return clientId; }
    CSyncObject& getClientSync() { return clientSync; }
    // The caller holds the client lock.
    void setClient(CAudioInterfaceClient* newClient) { client = newClient; }
    CAudioInterfaceClient* getClient() const { return client; }

protected:
    int clientId = -1;

private:
    using CQueue = CStructArray<CBuffer<unsigned char>>;

    // Reads one message's type and the fields listed for it and calls the
    // client.
    [[nodiscard]] unsigned long deliverBaseMessage(CInputStream& reader);

    CSyncObject clientSync;
    CAudioInterfaceClient* client = nullptr;
    CSyncObject queueSync;
    CPtrKeeper<CQueue*> queue;
};

} // namespace tul
