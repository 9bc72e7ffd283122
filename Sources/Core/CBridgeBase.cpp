#include "Core/CBridgeBase.h"

#include "Core/CBridge.h"

namespace tul {

constinit std::atomic<CBridgeBase::CRegistry*> CBridgeBase::Registry{nullptr};

void CBridgeBase::createRegistry()
{
    if (Registry.load(std::memory_order_acquire))
        return;
    CRegistry* created = new CRegistry;
    CRegistry* expected = nullptr;
    if (!Registry.compare_exchange_strong(expected, created, std::memory_order_acq_rel))
        delete created; // another thread was first
}

bool CBridgeBase::releaseRegistry()
{
    CRegistry* registry = Registry.load(std::memory_order_acquire);
    if (!registry)
        return true;
    for (int bucket = 0; bucket < RegistryBuckets; ++bucket) {
        CSyncKeeper keeper(registry->BridgeBaseRegSync[bucket]);
        if (!registry->BridgeBaseReg[bucket].isEmpty())
            return false;
    }
    Registry.store(nullptr, std::memory_order_release);
    delete registry;
    return true;
}

// Pool blocks are 16-byte aligned, so the low four bits carry nothing; the
// rest of the address is folded 8 bits at a time over the 64 buckets.
int CBridgeBase::getBucket(const CBridgeBase* base)
{
    const auto a = reinterpret_cast<uintptr_t>(base);
    return int(((a >> 4) ^ (a >> 12) ^ (a >> 20) ^ (a >> 28) ^ (a >> 36) ^ (a >> 44)) & (RegistryBuckets - 1));
}

CBridgeBase::CBridgeBase()
{
    createRegistry();
    CRegistry* registry = Registry.load(std::memory_order_acquire);
    const int bucket = getBucket(this);
    CSyncKeeper keeper(registry->BridgeBaseRegSync[bucket]);
    registry->BridgeBaseReg[bucket].insertNode(this)->value = 0;
}

CBridgeBase::~CBridgeBase()
{
    // Leaving the registry first is what keeps bridges away from here: a
    // bridge busy with this base holds the bucket's region, which this waits
    // for, and every bridge that comes later finds the base gone.
    if (CRegistry* registry = Registry.load(std::memory_order_acquire)) {
        const int bucket = getBucket(this);
        CSyncKeeper keeper(registry->BridgeBaseRegSync[bucket]);
        registry->BridgeBaseReg[bucket].deleteKey(this);
    }
    CSyncKeeper keeper(sync);
    groups.removeAll();
}

namespace {

// Holds a lock when it could be taken at once, and leaves it on every way out.
class CTrySyncKeeper {
public:
    explicit CTrySyncKeeper(CSyncObject& syncObject) : held(syncObject.tryLock() ? &syncObject : nullptr) {}
    ~CTrySyncKeeper()
    {
        if (held)
            held->unlock();
    }
    CTrySyncKeeper(const CTrySyncKeeper&) = delete;
    CTrySyncKeeper& operator=(const CTrySyncKeeper&) = delete;

    bool holds() const { return held != nullptr; }

private:
    CSyncObject* held;
};

} // namespace

template <typename Action>
CBridgeBase::EReach CBridgeBase::reachRegistered(CBridgeBase* base, Action&& action)
{
    CRegistry* registry = Registry.load(std::memory_order_acquire);
    if (!registry)
        return EReach::NotRegistered;
    const int bucket = getBucket(base);
    CSyncKeeper registryKeeper(registry->BridgeBaseRegSync[bucket]);
    if (!registry->BridgeBaseReg[bucket].findNode(base))
        return EReach::NotRegistered;
    return action() ? EReach::Done : EReach::Busy;
}

CBridgeBase::EReach CBridgeBase::detachFrom(CBridgeBase* base, CBridge* bridge, uintptr_t key)
{
    return reachRegistered(base, [&] {
        CTrySyncKeeper baseKeeper(base->sync);
        if (baseKeeper.holds())
            base->detachBridge(bridge, key);
        return baseKeeper.holds();
    });
}

CBridgeBase::EReach CBridgeBase::attachTo(CBridgeBase* base, CBridge* bridge, const void* filterArgument,
                                          uintptr_t& key)
{
    return reachRegistered(base, [&] {
        const uintptr_t derivedKey = base->getFilter(filterArgument);
        CTrySyncKeeper baseKeeper(base->sync);
        if (baseKeeper.holds()) {
            base->attachBridge(bridge, derivedKey);
            key = derivedKey;
        }
        return baseKeeper.holds();
    });
}

uintptr_t CBridgeBase::getFilter(const void* arg)
{
    return reinterpret_cast<uintptr_t>(arg);
}

void CBridgeBase::attachBridge(CBridge* bridge, uintptr_t key)
{
    CSyncKeeper keeper(sync);
    auto* group = groups.insertNode(key);
    try {
        group->value.insertNode(bridge)->value = 0;
    } catch (...) {
        if (group->value.isEmpty())
            groups.deleteNode(group);
        throw;
    }
    ++groupChanges;
}

void CBridgeBase::detachBridge(CBridge* bridge, uintptr_t key)
{
    CSyncKeeper keeper(sync);
    auto* group = groups.findNode(key);
    if (!group)
        return;
    if (group->value.deleteKey(bridge))
        ++groupChanges;
    if (group->value.isEmpty())
        groups.deleteNode(group);
}

CBridgeBase::CGroup::NodeData* CBridgeBase::findBridgeAfter(uintptr_t key, const CBridge* after)
{
    auto* group = groups.findNode(key);
    if (!group)
        return nullptr;
    const auto afterAddress = reinterpret_cast<uintptr_t>(after);
    for (auto* node = group->value.firstNode(); node; node = group->value.nextNode(node))
        if (reinterpret_cast<uintptr_t>(node->key) > afterAddress)
            return node;
    return nullptr;
}

void CBridgeBase::sendBridgeEvent(const CBridgeEventData* data)
{
    const uintptr_t key = data ? data->filter : 0;
    CSyncKeeper keeper(sync);
    auto* group = groups.findNode(key);
    if (!group)
        return;
    CGroup* bridges = &group->value;
    for (auto* node = bridges->firstNode(); node;) {
        CBridge* bridge = node->key;
        const uint32_t changesBefore = groupChanges;
        bridge->onEvent(data);
        if (groupChanges == changesBefore) {
            node = bridges->nextNode(node);
        } else {
            // A handler changed the groups: this node, or the whole group,
            // may be gone, so the next bridge is looked up afresh.
            node = findBridgeAfter(key, bridge);
            if (node)
                bridges = &groups.findNode(key)->value;
        }
    }
}

} // namespace tul
