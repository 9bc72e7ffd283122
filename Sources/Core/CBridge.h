#pragma once

#include "Core/CBridgeBase.h"

namespace tul {

// An observer attached to one bridge base under a filter key. The base calls
// onEvent on the sending thread, inside the base's region (and inside
// whatever locks the sender holds). Lock order: see CBridgeBase.
class CBridge : public CCheckedObject {
public:
    CBridge() = default;
    // Detaches the bridge from its base when that base is still registered.
    // This runs after the derived parts are gone, so a bridge that a base may
    // be calling from another thread is detached with setBridgeBase(nullptr,
    // ...) before it is destroyed (owners do so in releaseBridges or their
    // destructor).
    virtual ~CBridge();
    CBridge(const CBridge&) = delete;
    CBridge& operator=(const CBridge&) = delete;

    // Detaches the bridge from its current base, if any, and attaches it to
    // `base` under the key that `base` derives from the filter argument
    // (getFilter). A null base only detaches; a base that is not registered
    // (already destroyed) is remembered but attaches nothing, and the filter
    // keeps its old value.
    void setBridgeBase(CBridgeBase* base, const void* filterArgument);

    // Called by the base during sendBridgeEvent; data may be null.
    virtual void onEvent(const CBridgeEventData* data) = 0;

private:
    // Leave the current base (when it is still registered) and join the
    // new one; false when a base was busy and the step must be tried again.
    // The caller holds sync.
    bool leaveBase();
    bool joinBase(CBridgeBase* newBase, const void* filterArgument);

    // Guards base and filter.
    CSyncObject sync;
    // The base last set; once that base has left the registry the address is
    // only compared, never followed.
    CBridgeBase* base = nullptr;
    uintptr_t filter = 0;
};

} // namespace tul
