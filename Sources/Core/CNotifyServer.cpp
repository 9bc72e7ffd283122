#include "Core/CNotifyServer.h"

namespace tul {

int CNotifyServer::takeObjectId()
{
    CSpinLockKeeper keeper(idLock);
    return nextObjectId++;
}

} // namespace tul
