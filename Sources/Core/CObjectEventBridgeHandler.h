#pragma once

#include "Core/CObject.h"

namespace tul {

// The holder of an event bridge: events for listeners at or below it, sent
// from another thread (or always bridged), come back to it on the thread
// that created it, and it runs them on the listeners. A subclass makes its
// bridge, passing itself as the handler, and calls makeBridgeHolder with it.
class CObjectEventBridgeHandler : public CObject {
public:
    // Runs one bridged delivery on the holder's thread: finds the listener
    // again by its full name ("listener") and, when it is still the object
    // with that id ("listener-id"), runs its handler named "listener-proc".
    // A listener released or replaced since is left alone without error.
    [[nodiscard]] virtual unsigned long processBridgeEvent(CAttributeMap& params);
};

} // namespace tul
