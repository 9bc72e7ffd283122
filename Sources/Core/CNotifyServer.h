#pragma once

#include "Core/CCheckedObject.h"
#include "Platform/Sync/CSpinLock.h"

namespace tul {

// The event dispatcher of one object tree, owned by the tree's root. So far it
// hands out the identifiers of the tree's objects; listener registration and
// event dispatch extend this class.
class CNotifyServer : public CCheckedObject {
public:
    CNotifyServer() = default;
    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;
    virtual ~CNotifyServer() = default;

    // The next object identifier of the tree (0, 1, 2 ...). Objects of one
    // tree may join from several threads, so the counter is read and
    // incremented under the spin lock.
    int takeObjectId();

private:
    CSpinLock idLock;
    int nextObjectId = 0;
};

} // namespace tul
