#pragma once

#include "Core/CBuffer.h"
#include "Core/CObject.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioInterfaceBase;
class CAudioParamRegistry;
class CMemoryReader;

// The audio-side end of the editor link's transport, beside the interface
// base in the instance's tree. The transport derives from it: it sends base
// messages with sendDataToClient and hands each client message, with the id
// of the client that wrote it, to processClientData, which decodes it and
// performs it on the interface base, one of its registries, the wrapper or
// the visualization collector.
//
// The lock is held for the whole of one client message (so the base object
// never changes during one, and messages of several editors are performed
// one at a time) and by setBaseObject. Inside it come the base's lock and
// the parameter and registry locks; replies reach sendDataToClient on the
// same thread with the lock still held.
class CAudioInterfaceBaseConnector : public CObject {
public:
    // Stores the base (null detaches) under the lock.
    void setBaseObject(CAudioInterfaceBase* base);
    CAudioInterfaceBase* getBaseObject() const { return baseObject; }
    CSyncObject& getSync() { return sync; }

    // Sends a base message to one client, or to every client for -1; an id
    // the transport does not know drops the data. May take data's bytes; may
    // be called with the lock held and never calls back into the connector.
    virtual void sendDataToClient(int clientId, CBuffer<unsigned char>& data) = 0;

    // Decodes and performs one client message; reader covers exactly its
    // bytes and writerId is the client that wrote it. Fails, performing
    // nothing, without a base, on an unknown type, on a message cut short
    // before a field it needs, and on a message whose client id, listener id
    // or undo-data id (other than -1, no record) belongs to another client;
    // the refusal of a listener or an undo record beyond the writer's room
    // (CAudioInterfaceBase) and the failures of registry requests that
    // answer (14 to 16) and of the visualization data request are returned
    // too. Everything else the calls
    // report is dropped: the message counts as handled.
    [[nodiscard]] unsigned long processClientData(CMemoryReader& reader, int writerId);
    // The registry of the base's registry listener; "No param registry
    // object '<id>' found." without one. The caller holds the lock.
    [[nodiscard]] unsigned long getRegistry(int listenerId, CAudioParamRegistry*& registry);

private:
    [[nodiscard]] unsigned long performClientMessage(int type, CMemoryReader& reader, int writerId);
    [[nodiscard]] unsigned long performRegistryMessage(int type, CMemoryReader& reader, int writerId);
    // Replies 39 (15 and 16) and 40 (23), built here.
    [[nodiscard]] unsigned long replyRegistryData(int type, CMemoryReader& reader, int writerId);
    [[nodiscard]] unsigned long replyVizData(int clientId);

    CSyncObject sync;
    CAudioInterfaceBase* baseObject = nullptr;
};

} // namespace tul
