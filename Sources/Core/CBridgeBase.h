#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Platform/Sync/CSyncObject.h"

#include <atomic>
#include <cstdint>

namespace tul {

class CBridge;

// The record of one bridge event. The sender builds it (usually on its stack)
// for the duration of the send; bridges read it during the call only. A
// sender with data of its own derives from it and adds its fields after
// these two.
struct CBridgeEventData {
    // What caused the event (chosen by the sender, or null): a bridge
    // compares it with its owner to ignore the echo of its owner's change.
    void* sender;
    // Only the bridges attached under this key are called.
    uintptr_t filter;
};

// A thread-safe event source. Bridges attach to it under a filter key, and
// sendBridgeEvent calls every bridge of the event's key at once, on the
// sending thread, inside the base's region.
//
// Bases and bridges live and die independently. Every live base is listed in
// a process-wide registry of 64 buckets, each with its own region; a bridge
// looks its base up there, under the bucket's region, before it touches it,
// and leaves it alone when it is gone. A base leaves the registry as the
// first step of its destruction; the bridges still attached keep its address
// but never follow it again (they only compare it), so they may be
// detached, re-attached or destroyed at any time afterwards.
//
// Lock order (outer first):
// 1. a bridge's region, then the registry region of its base's bucket, then
//    the base's region (attaching, detaching, destroying a bridge; getFilter
//    runs inside the first two);
// 2. a base's region, then whatever the bridges' handlers take (sending);
// 3. a base's destructor takes its bucket's registry region alone, leaves
//    it, and then takes its own region alone.
// Order 1 only tries the base's region: when another thread is sending on
// the base, the bridge leaves both regions and starts over. So a handler may
// attach or detach bridges of the base that is delivering to it (order 1
// inside order 2) without deadlocking with a bridge on another thread, and a
// bridge never waits for a delivery while it holds a registry region.
class CBridgeBase : public CCheckedObject {
public:
    // Registers the base (creating the registry when it does not exist yet).
    CBridgeBase();
    // Leaves the registry, then frees the groups. Bridges still attached are
    // not called.
    virtual ~CBridgeBase();
    CBridgeBase(const CBridgeBase&) = delete;
    CBridgeBase& operator=(const CBridgeBase&) = delete;

    // Turns the filter argument that a bridge gives to setBridgeBase into a
    // key. The default takes the argument's address as the key, so bridges
    // that filter by an object need no override. Called with the bridge's
    // region and its registry bucket's region held.
    virtual uintptr_t getFilter(const void* arg);

    // Calls onEvent(data) of each bridge attached under data->filter (key 0
    // for a null record, which the bridges receive as null), in ascending
    // order of the bridges' addresses, under the base's region. A handler
    // may send again on this base (delivery nests on the same thread); one
    // that detaches or attaches bridges of this key does not upset the walk:
    // delivery goes on with the next attached bridge above the last one
    // called.
    void sendBridgeEvent(const CBridgeEventData* data);

    // The registry of live bases is created by the start-up before the first
    // base, or else by the first base constructed, and released by the
    // unload sequence after the last base. Until it exists its pointer is
    // null (constant-initialised), so no order of static initialisation
    // matters. Creation may race with other creators; release may not race
    // with anything.
    static void createRegistry();
    // Frees the registry when no base is registered and returns true; with
    // bases left it keeps the registry (they still need it) and returns
    // false.
    static bool releaseRegistry();

private:
    friend class CBridge;

    static constexpr int RegistryBuckets = 64;
    struct CRegistry {
        CSyncObject BridgeBaseRegSync[RegistryBuckets];
        CMap<CBridgeBase*, int> BridgeBaseReg[RegistryBuckets]; // used as sets: values are 0
    };

    static int getBucket(const CBridgeBase* base);

    // What became of a bridge's request to a base.
    enum class EReach {
        Done,
        NotRegistered, // the base is gone (or never was): nothing was done
        Busy,          // another thread holds the base's region: try again
    };
    // Detaches the bridge from the key's group of `base`, or attaches it
    // under the key that `base` derives from the argument (stored in `key`),
    // when `base` is registered. The registry region of its bucket is held
    // throughout, which keeps the base from leaving (and being destroyed).
    static EReach detachFrom(CBridgeBase* base, CBridge* bridge, uintptr_t key);
    static EReach attachTo(CBridgeBase* base, CBridge* bridge, const void* filterArgument, uintptr_t& key);
    template <typename Action>
    static EReach reachRegistered(CBridgeBase* base, Action&& action);

    // Under the base's region; only detachFrom and attachTo call these.
    void attachBridge(CBridge* bridge, uintptr_t key);
    void detachBridge(CBridge* bridge, uintptr_t key);

    // A group: the bridges attached under one key, ordered by address (a
    // set: values are 0).
    using CGroup = CMap<CBridge*, int>;

    // The node of the first bridge of the key's group above `after` in
    // address order, or null.
    CGroup::NodeData* findBridgeAfter(uintptr_t key, const CBridge* after);

    static std::atomic<CRegistry*> Registry;

    CSyncObject sync;
    // Filter key -> the group of bridges attached under it. A group exists
    // only while it holds a bridge.
    CMap<uintptr_t, CGroup> groups;
    // Counts the changes of the groups, so that a delivery notices that a
    // handler attached or detached bridges. Guarded by sync.
    uint32_t groupChanges = 0;
};

} // namespace tul
