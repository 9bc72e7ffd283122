/*
 * Keeps one shared map from thread identity to name, guarded by one lock. Both objects are created
 * on first use through CStaticInstance.
 */
#include "Core/CThreadList.h"

namespace tul {

constinit CStaticInstance<CMap<unsigned long, CString>> CThreadList::ThreadNames;
constinit CStaticInstance<CCriticalRegion> CThreadList::ThreadNamesSync;

void CThreadList::createThreadNames()
{
    ThreadNamesSync.get();
    ThreadNames.get();
}

void CThreadList::releaseThreadNames()
{
    // The lock goes last, after the map it guards.
    ThreadNames.destroy();
    ThreadNamesSync.destroy();
}

void CThreadList::registerThreadName(unsigned long id, const CString& name)
{
    CCriticalRegionKeeper keeper(ThreadNamesSync.get());
    ThreadNames->insertNode(id)->value = name;
}

CString CThreadList::getThreadName(unsigned long id)
{
    CCriticalRegionKeeper keeper(ThreadNamesSync.get());
    // The returned copy is made before the keeper releases the lock, so another thread cannot
    // remove the node meanwhile.
    if (const auto* node = ThreadNames->findNode(id))
        return node->value;
    return CString::EmptyString;
}

void CThreadList::unregisterThreadName(unsigned long id)
{
    CCriticalRegionKeeper keeper(ThreadNamesSync.get());
    ThreadNames->deleteKey(id);
}

} // namespace tul
