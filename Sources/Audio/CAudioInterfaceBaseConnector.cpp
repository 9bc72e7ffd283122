/*
 * Attaches the connector to an interface base or detaches it.
 */
#include "Audio/CAudioInterfaceBaseConnector.h"

namespace tul {

void CAudioInterfaceBaseConnector::setBaseObject(CAudioInterfaceBase* base)
{
    // Waits for a client message in progress, which still uses the old base.
    CSyncKeeper keeper(sync);
    baseObject = base;
}

} // namespace tul
