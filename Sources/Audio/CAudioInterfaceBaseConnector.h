#pragma once

#include "Core/CBuffer.h"
#include "Core/CObject.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioInterfaceBase;
class CMemoryReader;

// The audio-side end of the editor link's transport, beside the interface
// base in the instance's tree. The transport derives from it: it sends base
// messages with sendDataToClient and hands each client message to
// processClientData.
//
// The lock is held for the whole of one client message (so the base object
// never changes during one) and by setBaseObject.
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
    // bytes.
    [[nodiscard]] virtual unsigned long processClientData(CMemoryReader& reader) = 0;

private:
    CSyncObject sync;
    CAudioInterfaceBase* baseObject = nullptr;
};

} // namespace tul
