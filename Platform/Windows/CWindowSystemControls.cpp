// Controls: user panes and root controls, embedding, bounds and tracking areas.

#include "Platform/Windows/CWindowSystemInternal.h"

namespace tul {

using namespace WindowCodes;

// Removes the control and everything embedded below it, deepest first. The caller must hold the
// mutex. The queue targets are only retired here, so unregisterRetiredTargets has to follow once
// the mutex is released.
void CWindowSystem::disposeControlLocked(ControlRef control)
{
    // The children are collected before any is disposed, because the recursion erases from
    // controls and would invalidate an iteration still running over it.
    std::vector<ControlRef> children;
    for (const auto& [ref, entry] : controls)
        if (entry->parent == control)
            children.push_back(ref);
    for (ControlRef child : children)
        disposeControlLocked(child);
    removeHandlersOfLocked(control);
    // A window must not keep the number of an erased root. With 0 here getRootControl reports
    // UnknownControlErr again and createRootControl makes a fresh root.
    if (CControl* entry = findControlLocked(control))
        if (CWindow* window = findWindowLocked(entry->window); window && window->rootControl == control)
            window->rootControl = 0;
    controls.erase(control);
}

// A window of 0 is accepted and gives a control that belongs to no window until embedControl
// assigns one; any other unknown window is refused. The unnamed attribute argument has no effect,
// and control is written only on success.
int32_t CWindowSystem::createUserPaneControl(WindowRef window, const CWindowRect& bounds, uint32_t,
                                             ControlRef& control)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::CreateUserPaneControl))
        return status;
    if (window && !findWindowLocked(window))
        return InvalidWindowRefErr;
    auto created = std::make_unique<CControl>();
    created->window = window;
    created->bounds = bounds;
    // The same counter numbers root controls and event handlers, so none of these share a number.
    control = ++lastHandle;
    controls[control] = std::move(created);
    registerTargetLocked(control);
    return NoErr;
}

int32_t CWindowSystem::disposeControl(ControlRef control)
{
    {
        std::lock_guard hold(mutex);
        if (!findControlLocked(control))
            return UnknownControlErr;
        disposeControlLocked(control);
    }
    // Runs after the inner block has ended, because unregisterRetiredTargets takes the mutex
    // itself.
    unregisterRetiredTargets();
    return NoErr;
}

bool CWindowSystem::isControl(ControlRef control) const
{
    std::lock_guard hold(mutex);
    return findControlLocked(control) != nullptr;
}

int32_t CWindowSystem::getRootControl(WindowRef window, ControlRef& root) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        if (!entry.rootControl)
            return UnknownControlErr;
        root = entry.rootControl;
        return NoErr;
    });
}

// The window must exist, since at() throws for an unknown one, and should have no root yet,
// because rootControl is overwritten unchecked. The bounds are the content size moved to the
// origin: content from 100,50 to 740,530 gives 0,0,640,480.
ControlRef CWindowSystem::makeRootControlLocked(WindowRef window)
{
    CWindow& entry = *windows.at(window);
    auto created = std::make_unique<CControl>();
    created->window = window;
    created->bounds = {0, 0, entry.content.getWidth(), entry.content.getHeight()};
    created->isRoot = true;
    const ControlRef root = ++lastHandle;
    controls[root] = std::move(created);
    entry.rootControl = root;
    registerTargetLocked(root);
    return root;
}

// Asking again for the same window returns the root it already has, so callers need not check
// first.
int32_t CWindowSystem::createRootControl(WindowRef window, ControlRef& root)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::CreateRootControl))
        return status;
    const CWindow* entry = findWindowLocked(window);
    if (!entry)
        return InvalidWindowRefErr;
    root = entry->rootControl ? entry->rootControl : makeRootControlLocked(window);
    return NoErr;
}

// Only a compositing window hands out its root control. The result is 0 for an unknown window, for
// one without that attribute and for one whose root has not been created.
ControlRef CWindowSystem::getContentView(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const CWindow* entry = findWindowLocked(window);
    return entry && (entry->attributes & CompositingAttribute) ? entry->rootControl : 0;
}

// Moves the control into the container and into the container's window. Its bounds stay as they
// are but now count from the new container, so the control can change its place on the screen; the
// whole window is invalidated for that reason.
int32_t CWindowSystem::embedControl(ControlRef control, ControlRef container)
{
    std::lock_guard hold(mutex);
    CControl* entry = findControlLocked(control);
    const CControl* parent = findControlLocked(container);
    if (!entry || !parent || control == container)
        return UnknownControlErr;
    entry->parent = container;
    entry->window = parent->window;
    if (CWindow* window = findWindowLocked(entry->window))
        window->invalid = true;
    return NoErr;
}

// The argument order is the reverse of embedControl: here the parent comes first.
int32_t CWindowSystem::addSubview(ControlRef parent, ControlRef child) { return embedControl(child, parent); }

int32_t CWindowSystem::newTrackingArea(ControlRef control, uint64_t id)
{
    return withControl(control, [&](CControl& entry) -> int32_t {
        // The second value records whether the mouse is already inside the control when the area
        // is made. The test uses global bounds because the control's own bounds are relative to
        // its container.
        entry.trackingAreas.emplace_back(id, controlGlobalLocked(entry).contains(mouseX, mouseY));
        return NoErr;
    });
}

WindowRef CWindowSystem::getControlWindow(ControlRef control) const
{
    std::lock_guard hold(mutex);
    const CControl* entry = findControlLocked(control);
    return entry ? entry->window : 0;
}

ControlRef CWindowSystem::getControlParent(ControlRef control) const
{
    std::lock_guard hold(mutex);
    const CControl* entry = findControlLocked(control);
    return entry ? entry->parent : 0;
}

// Adds up the offsets of all containers and then the window's content origin; the size is the
// control's own. A control at left 10 in a pane at left 20, under a root at 0 in a window with
// content left 100, ends up at left 130. Without a known window the last offset is left out.
CWindowRect CWindowSystem::controlGlobalLocked(const CControl& control) const
{
    int left = control.bounds.left, top = control.bounds.top;
    for (const CControl* parent = findControlLocked(control.parent); parent; parent = findControlLocked(parent->parent)) {
        left += parent->bounds.left;
        top += parent->bounds.top;
    }
    if (const CWindow* window = findWindowLocked(control.window)) {
        left += window->content.left;
        top += window->content.top;
    }
    return {left, top, left + control.bounds.getWidth(), top + control.bounds.getHeight()};
}

int32_t CWindowSystem::getControlBounds(ControlRef control, CWindowRect& bounds) const
{
    return withControl(control, [&](CControl& entry) -> int32_t {
        bounds = entry.bounds;
        return NoErr;
    });
}

// Keeps the top left corner and moves the other two edges: a control at 10,20 sized to 300 by 40
// gets right 310 and bottom 60. Zero is allowed, negative sizes are refused before the control is
// looked up, and embedded controls keep their bounds.
int32_t CWindowSystem::sizeControl(ControlRef control, int width, int height)
{
    if (width < 0 || height < 0)
        return ParamErr;
    return withControl(control, [&](CControl& entry) -> int32_t {
        entry.bounds.right = entry.bounds.left + width;
        entry.bounds.bottom = entry.bounds.top + height;
        entry.needsDisplay = true;
        return NoErr;
    });
}

int32_t CWindowSystem::getControlGlobalBounds(ControlRef control, CWindowRect& bounds) const
{
    return withControl(control, [&](CControl& entry) -> int32_t {
        bounds = controlGlobalLocked(entry);
        return NoErr;
    });
}

} // namespace tul
