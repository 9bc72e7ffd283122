// Window groups: creation and release, membership, stacking and attributes.

#include "Platform/Windows/CWindowSystemInternal.h"

namespace tul {

using namespace WindowCodes;

int32_t CWindowSystem::createWindowGroup(uint32_t attributes, WindowGroupRef& group)
{
    // A window's group of 0 means that it falls back to the group of its class, and a group's
    // parent of 0 means that it has none, so both are reset to 0 here instead of keeping a handle
    // that groups no longer holds. The group of a class is refused, because classGroups still
    // refers to it by handle.
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::CreateWindowGroup))
        return status;
    auto created = std::make_unique<CGroup>();
    created->attributes = attributes;
    group = ++lastHandle;
    groups[group] = std::move(created);
    return NoErr;
}

int32_t CWindowSystem::releaseWindowGroup(WindowGroupRef group)
{
    std::lock_guard hold(mutex);
    const auto found = groups.find(group);
    if (found == groups.end() || found->second->isClassGroup)
        return InvalidWindowGroupErr;
    groups.erase(found);
    for (auto& [ref, entry] : windows)
        if (entry->group == group)
            entry->group = 0;
    for (auto& [ref, entry] : groups)
        if (entry->parent == group)
            entry->parent = 0;
    return NoErr;
}

int32_t CWindowSystem::setWindowGroup(WindowRef window, WindowGroupRef group)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::SetWindowGroup))
        return status;
    CWindow* entry = findWindowLocked(window);
    if (!entry)
        return InvalidWindowRefErr;
    // The handle 0 names no group, so this call cannot put a window back into the group of its
    // class.
    if (!groups.contains(group))
        return InvalidWindowGroupErr;
    entry->group = group;
    return NoErr;
}

// An explicit group wins over the one of the window's class. The class group is only looked up,
// not created, so the result is 0 until getWindowGroupOfClass has been called for that class.
WindowGroupRef CWindowSystem::getWindowGroup(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const CWindow* entry = findWindowLocked(window);
    if (!entry)
        return 0;
    if (entry->group)
        return entry->group;
    const auto found = classGroups.find(entry->windowClass);
    return found == classGroups.end() ? 0 : found->second;
}

WindowGroupRef CWindowSystem::getWindowGroupOfClass(uint32_t windowClass)
{
    std::lock_guard hold(mutex);
    // The lookup adds a 0 for a class seen for the first time. Since group is a reference into the
    // map, assigning the new handle below also records it for later calls.
    WindowGroupRef& group = classGroups[windowClass];
    if (!group) {
        group = ++lastHandle;
        auto created = std::make_unique<CGroup>();
        created->isClassGroup = true;
        groups[group] = std::move(created);
    }
    return group;
}

int32_t CWindowSystem::sendWindowGroupBehind(WindowGroupRef group, WindowGroupRef behind)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::SendWindowGroupBehind))
        return status;
    if (!groups.contains(group) || !groups.contains(behind))
        return InvalidWindowGroupErr;
    // The group's windows move, in their order, behind the last window of
    // the other group.
    const auto inGroup = [&](WindowRef window, WindowGroupRef which) {
        const CWindow& entry = *windows.at(window);
        const auto classGroup = classGroups.find(entry.windowClass);
        return entry.group == which ||
               (!entry.group && classGroup != classGroups.end() && classGroup->second == which);
    };
    // With A sent behind B, a z-order of A1 B1 A2 C B2 gives moving = A1 A2 and leaves B1 C B2.
    // The position found is the one after B2, and the result is B1 C B2 A1 A2.
    std::vector<WindowRef> moving;
    for (WindowRef window : zOrder)
        if (inGroup(window, group))
            moving.push_back(window);
    std::erase_if(zOrder, [&](WindowRef window) { return inGroup(window, group); });
    // The position is searched after the erase, because erasing from the vector invalidates
    // iterators into it.
    auto position = zOrder.begin();
    for (auto it = zOrder.begin(); it != zOrder.end(); ++it)
        if (inGroup(*it, behind))
            position = it + 1;
    zOrder.insert(position, moving.begin(), moving.end());
    if (backEnd)
        backEnd->windowsRestacked(zOrder);
    return NoErr;
}

int32_t CWindowSystem::setWindowGroupParent(WindowGroupRef group, WindowGroupRef parent)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::SetWindowGroupParent))
        return status;
    const auto found = groups.find(group);
    if (found == groups.end() || !groups.contains(parent) || group == parent)
        return InvalidWindowGroupErr;
    found->second->parent = parent;
    return NoErr;
}

WindowGroupRef CWindowSystem::getWindowGroupParent(WindowGroupRef group) const
{
    std::lock_guard hold(mutex);
    const auto found = groups.find(group);
    return found == groups.end() ? 0 : found->second->parent;
}

int32_t CWindowSystem::changeWindowGroupAttributes(WindowGroupRef group, uint32_t set, uint32_t clear)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::ChangeWindowGroupAttributes))
        return status;
    const auto found = groups.find(group);
    if (found == groups.end())
        return InvalidWindowGroupErr;
    // Bits are set before others are cleared, so a bit in both masks ends up clear: attributes 1
    // with set 6 and clear 2 become 5.
    found->second->attributes = (found->second->attributes | set) & ~clear;
    return NoErr;
}

uint32_t CWindowSystem::getWindowGroupAttributes(WindowGroupRef group) const
{
    std::lock_guard hold(mutex);
    const auto found = groups.find(group);
    return found == groups.end() ? 0 : found->second->attributes;
}

} // namespace tul
