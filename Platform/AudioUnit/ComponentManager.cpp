/*
 * Keeps a process-wide table of components and their open instances, and routes calls to a
 * component's entry routine. A component is registered, found by its description and opened; each
 * later call looks the instance up under the lock, copies its entry and storage, and runs the
 * entry with the lock released. Handles are plain record addresses, checked against the table
 * before they are followed, so an unknown one gives an error or an empty answer. The instance
 * count ties the two halves together: a component cannot be unregistered while instances of it are
 * open.
 */
#include "Platform/AudioUnit/ComponentManager.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

struct ComponentRecord {
    ComponentDescription description;
    ComponentRoutine entry;
    std::string name;
    std::string info;
    // Read and changed only under the registry's lock. While it is above zero the record stays
    // registered, so an instance can follow its component pointer.
    long instanceCount = 0;
};

namespace {

// The registered components in registration order and the open instances.
// One lock guards both; it is never held while a component runs, so a
// component may open, close and call other instances from its entry.
struct CRegistry {
    std::shared_mutex lock;
    // Held by pointer so that a record keeps its address when the vector grows; that address is
    // the Component handle callers keep.
    std::vector<std::unique_ptr<ComponentRecord>> components;
    std::unordered_set<ComponentInstance> instances;

    bool isRegistered(Component component) const
    {
        // Compares addresses and does not look into component, so a null or stale handle can be
        // passed.
        return std::any_of(components.begin(), components.end(),
                           [component](const auto& record) { return record.get() == component; });
    }
};

CRegistry& registry()
{
    static auto* shared = new CRegistry; // never destroyed: components may close instances at exit
    return *shared;
}

// Flags are left out, so two descriptions that differ only in their flags name the same component.
bool sameIdentity(const ComponentDescription& a, const ComponentDescription& b)
{
    return a.componentType == b.componentType && a.componentSubType == b.componentSubType &&
           a.componentManufacturer == b.componentManufacturer;
}

bool matches(const ComponentDescription& candidate, const ComponentDescription& looking)
{
    const UInt32 mask = looking.componentFlagsMask;
    // Zero in a code field of looking matches anything. Flags count only where the mask has a bit:
    // with mask 5 and wanted flags 1, a candidate with flags 3 matches (3 & 5 = 1) and one with
    // flags 5 does not. A mask of 0 ignores the flags.
    return (looking.componentType == 0 || looking.componentType == candidate.componentType) &&
           (looking.componentSubType == 0 || looking.componentSubType == candidate.componentSubType) &&
           (looking.componentManufacturer == 0 || looking.componentManufacturer == candidate.componentManufacturer) &&
           (candidate.componentFlags & mask) == (looking.componentFlags & mask);
}

// The entry and storage of an open instance, read under the lock.
bool findInstance(ComponentInstance instance, ComponentRoutine& entry, void*& storage)
{
    CRegistry& shared = registry();
    std::shared_lock<std::shared_mutex> hold(shared.lock);
    // On failure entry and storage keep what the caller put in them.
    if (!instance || !shared.instances.contains(instance))
        return false;
    entry = instance->entry;
    storage = instance->storage;
    return true;
}

} // namespace

Component RegisterComponent(const ComponentDescription* description, ComponentRoutine entry, const char* name,
                            const char* info)
{
    if (!description || !entry)
        return nullptr;
    CRegistry& shared = registry();
    std::unique_lock<std::shared_mutex> hold(shared.lock);
    // Registering the same component again with the same entry returns the existing record, whose
    // name, info and flags stay as they were. The same identity with another entry is refused.
    for (const auto& record : shared.components)
        if (sameIdentity(record->description, *description))
            return record->entry == entry ? record.get() : nullptr;
    try {
        shared.components.push_back(std::make_unique<ComponentRecord>(
            ComponentRecord{*description, entry, name ? name : "", info ? info : "", 0}));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return shared.components.back().get();
}

OSStatus UnregisterComponent(Component component)
{
    CRegistry& shared = registry();
    std::unique_lock<std::shared_mutex> hold(shared.lock);
    auto it = std::find_if(shared.components.begin(), shared.components.end(),
                           [component](const auto& record) { return record.get() == component; });
    if (it == shared.components.end())
        return invalidComponentID;
    // Erasing the record now would leave open instances with a dangling component pointer, which
    // CloseComponent follows to lower the count.
    if ((*it)->instanceCount > 0)
        return validInstancesExist;
    shared.components.erase(it);
    return noErr;
}

Component FindNextComponent(Component previous, const ComponentDescription* looking)
{
    if (!looking)
        return nullptr;
    CRegistry& shared = registry();
    std::shared_lock<std::shared_mutex> hold(shared.lock);
    auto it = shared.components.begin();
    if (previous) {
        // The search resumes after previous, so passing each result back in visits the matches in
        // registration order. When previous has been unregistered meanwhile its place is lost and
        // the search ends with null.
        it = std::find_if(shared.components.begin(), shared.components.end(),
                          [previous](const auto& record) { return record.get() == previous; });
        if (it == shared.components.end())
            return nullptr;
        ++it;
    }
    for (; it != shared.components.end(); ++it)
        if (matches((*it)->description, *looking))
            return it->get();
    return nullptr;
}

long CountComponents(const ComponentDescription* looking)
{
    if (!looking)
        return 0;
    CRegistry& shared = registry();
    std::shared_lock<std::shared_mutex> hold(shared.lock);
    return std::count_if(shared.components.begin(), shared.components.end(),
                         [looking](const auto& record) { return matches(record->description, *looking); });
}

OSStatus GetComponentInfo(Component component, ComponentDescription* description, const char** name, const char** info)
{
    CRegistry& shared = registry();
    std::shared_lock<std::shared_mutex> hold(shared.lock);
    if (!shared.isRegistered(component))
        return invalidComponentID;
    if (description)
        *description = component->description;
    // The name and info pointers lead into the record itself and are good only while the component
    // stays registered.
    if (name)
        *name = component->name.c_str();
    if (info)
        *info = component->info.c_str();
    return noErr;
}

long CountComponentInstances(Component component)
{
    CRegistry& shared = registry();
    std::shared_lock<std::shared_mutex> hold(shared.lock);
    return shared.isRegistered(component) ? component->instanceCount : 0;
}

OSStatus OpenAComponent(Component component, ComponentInstance* instance)
{
    if (!instance)
        return paramErr;
    *instance = nullptr;
    CRegistry& shared = registry();
    std::unique_ptr<ComponentInstanceRecord> record;
    // The lock is taken inside this block so that it is released before the entry runs. If the
    // insertion runs out of memory the count has not been raised yet, and the unique_ptr frees the
    // record.
    try {
        record = std::make_unique<ComponentInstanceRecord>();
        std::unique_lock<std::shared_mutex> hold(shared.lock);
        if (!shared.isRegistered(component))
            return invalidComponentID;
        *record = ComponentInstanceRecord{component->entry, nullptr, component};
        // Entered in the table before the open call, because the entry may already store its data
        // with SetComponentInstanceStorage, which ignores instances that are not in the table.
        shared.instances.insert(record.get());
        ++component->instanceCount;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    ComponentOpenCloseParams arguments{record.get()};
    ComponentParameters params{kComponentOpenSelect, &arguments};
    const OSStatus status = record->entry(&params, nullptr);
    // A refused open is undone completely: the instance leaves the table, the count drops, the
    // record is freed on return and the caller's handle stays null.
    if (status != noErr) {
        std::unique_lock<std::shared_mutex> hold(shared.lock);
        shared.instances.erase(record.get());
        --component->instanceCount;
        return status;
    }
    *instance = record.release();
    return noErr;
}

OSStatus CloseComponent(ComponentInstance instance)
{
    ComponentRoutine entry = nullptr;
    void* storage = nullptr;
    if (!findInstance(instance, entry, storage))
        return badComponentInstance;
    ComponentOpenCloseParams arguments{instance};
    ComponentParameters params{kComponentCloseSelect, &arguments};
    // The instance is still in the table during this call, so the entry can reach its storage and
    // call itself. Whatever status it returns, the instance is then removed and freed, so the
    // handle must not be used again after a failed close.
    const OSStatus status = entry(&params, storage);
    {
        CRegistry& shared = registry();
        std::unique_lock<std::shared_mutex> hold(shared.lock);
        shared.instances.erase(instance);
        --instance->component->instanceCount;
    }
    delete instance;
    return status;
}

void* GetComponentInstanceStorage(ComponentInstance instance)
{
    ComponentRoutine entry = nullptr;
    void* storage = nullptr;
    // Null means either that the instance is not open or that no storage has been set.
    return findInstance(instance, entry, storage) ? storage : nullptr;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    CRegistry& shared = registry();
    std::unique_lock<std::shared_mutex> hold(shared.lock);
    if (instance && shared.instances.contains(instance))
        instance->storage = storage;
}

Component GetComponentFromInstance(ComponentInstance instance)
{
    CRegistry& shared = registry();
    std::shared_lock<std::shared_mutex> hold(shared.lock);
    return instance && shared.instances.contains(instance) ? instance->component : nullptr;
}

OSStatus CallComponentDispatch(ComponentInstance instance, SInt16 selector, void* params)
{
    ComponentRoutine entry = nullptr;
    void* storage = nullptr;
    if (!findInstance(instance, entry, storage))
        return badComponentInstance;
    ComponentParameters call{selector, params};
    // Entry and storage were copied before the call, so storage that the component sets while it
    // runs reaches its entry from the next call on.
    return entry(&call, storage);
}

OSStatus GetComponentVersion(ComponentInstance instance)
{
    // The version comes back in the same value as an error would, so a caller has to tell
    // badComponentInstance from a version number.
    return CallComponentDispatch(instance, kComponentVersionSelect, nullptr);
}

OSStatus CallComponentCanDo(ComponentInstance instance, SInt16 selector)
{
    ComponentCanDoParams arguments{selector};
    return CallComponentDispatch(instance, kComponentCanDoSelect, &arguments);
}
