#include "Core/CBridge.h"

#include <thread>

namespace tul {

// A base that is busy sending on another thread makes the bridge let go of
// its own region and try again, so that the sender's handlers may take it.

CBridge::~CBridge()
{
    for (;;) {
        CSyncKeeper keeper(sync);
        if (leaveBase())
            return;
        keeper.release();
        std::this_thread::yield();
    }
}

void CBridge::setBridgeBase(CBridgeBase* newBase, const void* filterArgument)
{
    for (;;) {
        CSyncKeeper keeper(sync);
        if (leaveBase() && joinBase(newBase, filterArgument))
            return;
        keeper.release();
        std::this_thread::yield();
    }
}

bool CBridge::leaveBase()
{
    if (base && CBridgeBase::detachFrom(base, this, filter) == CBridgeBase::EReach::Busy)
        return false;
    base = nullptr;
    return true;
}

bool CBridge::joinBase(CBridgeBase* newBase, const void* filterArgument)
{
    if (newBase && CBridgeBase::attachTo(newBase, this, filterArgument, filter) == CBridgeBase::EReach::Busy)
        return false;
    // A base that is not registered is remembered all the same; it is only
    // ever compared, and attaches nothing.
    base = newBase;
    return true;
}

} // namespace tul
