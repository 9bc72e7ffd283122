#include "Platform/Windows/CWindowSystem.h"

#ifdef QUELLAN_WITH_X11
#include "Platform/Windows/X11/CX11WindowBackEnd.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace tul {

using namespace WindowCodes;

struct CWindowSystem::CHandler {
    uint64_t target;
    EventHandlerProc proc;
    std::vector<CEventType> types;
    void* userData;
};

struct CWindowSystem::CControl {
    WindowRef window = 0;
    ControlRef parent = 0;
    CWindowRect bounds;
    bool isRoot = false;
    bool needsDisplay = false;
    // Tracking areas: id and whether the pointer was inside at the last move.
    std::vector<std::pair<uint64_t, bool>> trackingAreas;
};

struct CWindowSystem::CWindow {
    uint32_t windowClass = 0;
    uint32_t attributes = 0;
    CWindowRect content;
    bool visible = false;
    float alpha = 1.0f;
    uint32_t modality = ModalityNone;
    WindowRef modalParent = 0;
    WindowGroupRef group = 0;
    ControlRef rootControl = 0;
    bool invalid = false;
    bool isHost = false;
    ControlRef hostPane = 0;
    std::vector<CEventType> hostEvents;
    std::unique_ptr<CGraphicsContext> context;

    CWindowRect structure() const
    {
        CWindowRect bounds = content;
        if (!(attributes & NoTitleBarAttribute))
            bounds.top -= TitleBarHeight;
        return bounds;
    }
};

struct CWindowSystem::CGroup {
    uint32_t attributes = 0;
    WindowGroupRef parent = 0;
    bool isClassGroup = false;
};

// The main queue's view of a window or control: its events run the handler
// chain of the object.
class CWindowSystem::CTarget : public CEventTarget {
public:
    CTarget(CWindowSystem& system, uint64_t handle) : system(system), handle(handle) {}
    void handleEvent(const CPlatformEvent& event) override
    {
        CPlatformEvent copy = event;
        (void)system.sendEventToTarget(handle, copy);
    }
    EventTargetRef ref = 0;

private:
    CWindowSystem& system;
    uint64_t handle;
};

// One running handler chain: the handlers to call, the next one's index and
// the object the event was sent to.
struct CEventHandlerCall {
    CWindowSystem* system;
    uint64_t target;
    std::vector<EventHandlerRef> chain;
    size_t next;
    bool nextCalled = false;
};

CWindowSystem& CWindowSystem::get()
{
    static CWindowSystem* const system = [] {
        auto* made = new CWindowSystem;
        made->startChosenBackEnd();
        return made;
    }();
    return *system;
}

CWindowSystem::CWindowSystem() : screens{{0, 0, 1920, 1080}}
{
    CEventQueue::getMainQueue().setPumpEndTask(&drawAtPumpEnd, this);
}

void CWindowSystem::failNext(EOperation operation, int32_t status, int skip)
{
    std::lock_guard hold(mutex);
    failures[int(operation)] = {status, skip};
}

int32_t CWindowSystem::takeFailure(EOperation operation)
{
    std::lock_guard hold(mutex);
    CFailure& failure = failures[int(operation)];
    if (failure.status && failure.skip > 0) {
        --failure.skip;
        return 0;
    }
    return std::exchange(failure, {}).status;
}

int CWindowSystem::getWindowCount() const
{
    std::lock_guard hold(mutex);
    return int(windows.size());
}

int CWindowSystem::getControlCount() const
{
    std::lock_guard hold(mutex);
    return int(controls.size());
}

int CWindowSystem::getHandlerCount() const
{
    std::lock_guard hold(mutex);
    return int(handlers.size());
}

int CWindowSystem::getGroupCount() const
{
    std::lock_guard hold(mutex);
    return int(std::count_if(groups.begin(), groups.end(), [](const auto& entry) { return !entry.second->isClassGroup; }));
}

uint64_t CWindowSystem::takeHandle()
{
    std::lock_guard hold(mutex);
    return ++lastHandle;
}

void CWindowSystem::startChosenBackEnd()
{
    const char* chosen = std::getenv("QUELLAN_WINDOW_SYSTEM");
    if (!chosen || !*chosen || std::string(chosen) == "headless")
        return;
#ifdef QUELLAN_WITH_X11
    if (std::string(chosen) == "x11") {
        std::string error;
        if (!CX11WindowBackEnd::startForProcess(*this, error))
            std::fprintf(stderr, "quellan: no X11 window system (%s); the windows stay headless\n", error.c_str());
        return;
    }
#endif
    std::fprintf(stderr, "quellan: no window system \"%s\" in this build; the windows stay headless\n", chosen);
}

void CWindowSystem::setBackEnd(CWindowBackEnd* newBackEnd)
{
    std::lock_guard hold(mutex);
    backEnd = newBackEnd;
    if (!backEnd)
        return;
    // Back to front, so that the display stacks them as here.
    for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
        const CWindow& entry = *windows.at(*it);
        backEnd->windowCreated(*it, entry.windowClass, entry.attributes, entry.content);
        if (entry.hostPane)
            if (const CControl* pane = findControlLocked(entry.hostPane)) {
                const CWindowRect bounds = controlGlobalLocked(*pane);
                backEnd->hostPaneCreated(*it, entry.hostPane,
                                         {bounds.left - entry.content.left, bounds.top - entry.content.top,
                                          bounds.right - entry.content.left, bounds.bottom - entry.content.top});
            }
        if (entry.visible)
            backEnd->windowShown(*it, true);
    }
    if (!cursorVisible)
        backEnd->cursorShown(false);
}

CWindowBackEnd* CWindowSystem::getBackEnd() const
{
    std::lock_guard hold(mutex);
    return backEnd;
}

void CWindowSystem::setScreens(const std::vector<CWindowRect>& newScreens)
{
    std::lock_guard hold(mutex);
    screens = newScreens;
}

std::vector<CWindowRect> CWindowSystem::getScreens() const
{
    std::lock_guard hold(mutex);
    return screens;
}

template <class Action>
int32_t CWindowSystem::withWindow(WindowRef window, Action&& action) const
{
    std::lock_guard hold(mutex);
    CWindow* entry = findWindowLocked(window);
    return entry ? action(*entry) : InvalidWindowRefErr;
}

template <class Action>
int32_t CWindowSystem::withControl(ControlRef control, Action&& action) const
{
    std::lock_guard hold(mutex);
    CControl* entry = findControlLocked(control);
    return entry ? action(*entry) : UnknownControlErr;
}

CWindowSystem::CWindow* CWindowSystem::findWindowLocked(WindowRef window) const
{
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second.get();
}

CWindowSystem::CControl* CWindowSystem::findControlLocked(ControlRef control) const
{
    const auto found = controls.find(control);
    return found == controls.end() ? nullptr : found->second.get();
}

void CWindowSystem::registerTargetLocked(uint64_t handle)
{
    auto target = std::make_unique<CTarget>(*this, handle);
    target->ref = CEventQueue::getMainQueue().registerTarget(target.get());
    targets[handle] = std::move(target);
}

int32_t CWindowSystem::createNewWindow(uint32_t windowClass, uint32_t attributes, const CWindowRect& content,
                                       WindowRef& window)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::CreateWindow))
        return status;
    if (content.getWidth() < 0 || content.getHeight() < 0)
        return ParamErr;
    auto created = std::make_unique<CWindow>();
    created->windowClass = windowClass;
    created->attributes = attributes;
    created->content = content;
    created->context = std::make_unique<CGraphicsContext>(content.getWidth(), content.getHeight());
    window = ++lastHandle;
    windows[window] = std::move(created);
    zOrder.insert(zOrder.begin(), window);
    registerTargetLocked(window);
    if (backEnd)
        backEnd->windowCreated(window, windowClass, attributes, content);
    if (attributes & CompositingAttribute)
        makeRootControlLocked(window);
    return NoErr;
}

void CWindowSystem::removeHandlersOfLocked(uint64_t target)
{
    std::erase_if(handlers, [&](const auto& entry) { return entry.second->target == target; });
    if (const auto found = targets.find(target); found != targets.end()) {
        retiredTargets.push_back(std::move(found->second));
        targets.erase(found);
    }
}

void CWindowSystem::unregisterRetiredTargets()
{
    std::vector<std::unique_ptr<CTarget>> retired;
    {
        std::lock_guard hold(mutex);
        retired.swap(retiredTargets);
    }
    for (const auto& target : retired)
        CEventQueue::getMainQueue().unregisterTarget(target->ref);
}

void CWindowSystem::disposeControlLocked(ControlRef control)
{
    std::vector<ControlRef> children;
    for (const auto& [ref, entry] : controls)
        if (entry->parent == control)
            children.push_back(ref);
    for (ControlRef child : children)
        disposeControlLocked(child);
    removeHandlersOfLocked(control);
    if (CControl* entry = findControlLocked(control))
        if (CWindow* window = findWindowLocked(entry->window); window && window->rootControl == control)
            window->rootControl = 0;
    controls.erase(control);
}

int32_t CWindowSystem::disposeWindow(WindowRef window)
{
    std::unique_lock hold(mutex);
    if (!findWindowLocked(window))
        return InvalidWindowRefErr;
    std::vector<ControlRef> owned;
    for (const auto& [ref, entry] : controls)
        if (entry->window == window && entry->parent == 0)
            owned.push_back(ref);
    for (ControlRef control : owned)
        disposeControlLocked(control);
    removeHandlersOfLocked(window);
    if (backEnd)
        backEnd->windowDisposed(window);
    std::erase(zOrder, window);
    windows.erase(window);
    if (userFocus == window)
        userFocus = 0;
    if (pressWindow == window)
        pressWindow = 0;
    hold.unlock();
    unregisterRetiredTargets();
    return NoErr;
}

int32_t CWindowSystem::showWindow(WindowRef window)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        if (!entry.visible) {
            entry.visible = true;
            entry.invalid = true;
            if (backEnd)
                backEnd->windowShown(window, true);
        }
        return NoErr;
    });
}

int32_t CWindowSystem::hideWindow(WindowRef window)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        if (entry.visible && backEnd)
            backEnd->windowShown(window, false);
        entry.visible = false;
        return NoErr;
    });
}

bool CWindowSystem::isWindowVisible(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const CWindow* entry = findWindowLocked(window);
    return entry && entry->visible;
}

bool CWindowSystem::isWindow(WindowRef window) const
{
    std::lock_guard hold(mutex);
    return findWindowLocked(window) != nullptr;
}

int32_t CWindowSystem::getWindowAttributes(WindowRef window, uint32_t& attributes) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        attributes = entry.attributes;
        return NoErr;
    });
}

int32_t CWindowSystem::getWindowClass(WindowRef window, uint32_t& windowClass) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        windowClass = entry.windowClass;
        return NoErr;
    });
}

int32_t CWindowSystem::getWindowBounds(WindowRef window, uint32_t region, CWindowRect& bounds) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        if (region == ContentRegion)
            bounds = entry.content;
        else if (region == StructureRegion)
            bounds = entry.structure();
        else
            return ParamErr;
        return NoErr;
    });
}

int32_t CWindowSystem::setWindowBounds(WindowRef window, uint32_t region, const CWindowRect& bounds)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        if ((region != ContentRegion && region != StructureRegion) || bounds.getWidth() < 0 || bounds.getHeight() < 0)
            return ParamErr;
        CWindowRect content = bounds;
        if (region == StructureRegion && !(entry.attributes & NoTitleBarAttribute))
            content.top = std::min(content.top + TitleBarHeight, content.bottom);
        if (content.getWidth() != entry.content.getWidth() || content.getHeight() != entry.content.getHeight()) {
            entry.context = std::make_unique<CGraphicsContext>(content.getWidth(), content.getHeight());
            entry.invalid = true;
        }
        const bool changed = content != entry.content;
        entry.content = content;
        if (changed && backEnd)
            backEnd->windowBoundsChanged(window, content);
        return NoErr;
    });
}

int32_t CWindowSystem::setWindowAlpha(WindowRef window, float alpha)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        entry.alpha = std::clamp(alpha, 0.0f, 1.0f);
        return NoErr;
    });
}

int32_t CWindowSystem::getWindowAlpha(WindowRef window, float& alpha) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        alpha = entry.alpha;
        return NoErr;
    });
}

int32_t CWindowSystem::bringToFront(WindowRef window)
{
    std::lock_guard hold(mutex);
    if (!findWindowLocked(window))
        return InvalidWindowRefErr;
    std::erase(zOrder, window);
    zOrder.insert(zOrder.begin(), window);
    if (backEnd)
        backEnd->windowsRestacked(zOrder);
    return NoErr;
}

int32_t CWindowSystem::constrainWindowToScreen(WindowRef window, uint32_t region, uint32_t, CWindowRect& newBounds)
{
    if (region != StructureRegion && region != ContentRegion)
        return ParamErr;
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        const CWindowRect structure = entry.structure();
        if (!screens.empty()) {
            const double centreX = (structure.left + structure.right) / 2.0;
            const double centreY = (structure.top + structure.bottom) / 2.0;
            CWindowRect screen = screens.front();
            for (const CWindowRect& candidate : screens)
                if (candidate.contains(centreX, centreY)) {
                    screen = candidate;
                    break;
                }
            int dx = 0, dy = 0;
            if (structure.right > screen.right)
                dx = screen.right - structure.right;
            if (structure.left + dx < screen.left)
                dx = screen.left - structure.left;
            if (structure.bottom > screen.bottom)
                dy = screen.bottom - structure.bottom;
            if (structure.top + dy < screen.top)
                dy = screen.top - structure.top;
            entry.content = {entry.content.left + dx, entry.content.top + dy, entry.content.right + dx,
                             entry.content.bottom + dy};
            if ((dx || dy) && backEnd)
                backEnd->windowBoundsChanged(window, entry.content);
        }
        newBounds = region == ContentRegion ? entry.content : entry.structure();
        return NoErr;
    });
}

int32_t CWindowSystem::getWindowStructureWidths(WindowRef window, CWindowRect& widths) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        widths = {0, entry.content.top - entry.structure().top, 0, 0};
        return NoErr;
    });
}

int32_t CWindowSystem::setWindowModality(WindowRef window, uint32_t modality, WindowRef parent)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        if (modality > ModalityWindowModal || (modality == ModalityWindowModal && !findWindowLocked(parent)))
            return ParamErr;
        entry.modality = modality;
        entry.modalParent = modality == ModalityWindowModal ? parent : 0;
        return NoErr;
    });
}

int32_t CWindowSystem::getWindowModality(WindowRef window, uint32_t& modality, WindowRef& parent) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        modality = entry.modality;
        parent = entry.modalParent;
        return NoErr;
    });
}

std::vector<WindowRef> CWindowSystem::getWindowsInZOrder() const
{
    std::lock_guard hold(mutex);
    return zOrder;
}

WindowRef CWindowSystem::findWindow(double x, double y) const
{
    std::lock_guard hold(mutex);
    for (WindowRef window : zOrder) {
        const CWindow& entry = *windows.at(window);
        if (entry.visible && entry.structure().contains(x, y))
            return window;
    }
    return 0;
}

EventTargetRef CWindowSystem::getWindowEventTarget(WindowRef window) const
{
    std::lock_guard hold(mutex);
    if (!findWindowLocked(window))
        return 0;
    return targets.at(window)->ref;
}

CGraphicsContext* CWindowSystem::getWindowContext(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const CWindow* entry = findWindowLocked(window);
    return entry ? entry->context.get() : nullptr;
}

WindowRef CWindowSystem::getUserFocusWindow() const
{
    std::lock_guard hold(mutex);
    return userFocus;
}

int32_t CWindowSystem::setUserFocusWindow(WindowRef window)
{
    std::lock_guard hold(mutex);
    if (window == AutomaticFocus) {
        window = 0;
        for (WindowRef candidate : zOrder)
            if (windows.at(candidate)->visible) {
                window = candidate;
                break;
            }
    } else if (window != 0 && !findWindowLocked(window)) {
        return InvalidWindowRefErr;
    }
    if (window == userFocus)
        return NoErr;
    if (userFocus)
        postTo(userFocus, CPlatformEvent(ClassWindow, WindowFocusRelinquish));
    userFocus = window;
    if (window)
        postTo(window, CPlatformEvent(ClassWindow, WindowFocusAcquired));
    return NoErr;
}

int32_t CWindowSystem::createWindowGroup(uint32_t attributes, WindowGroupRef& group)
{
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
    if (!groups.contains(group))
        return InvalidWindowGroupErr;
    entry->group = group;
    return NoErr;
}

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
    std::vector<WindowRef> moving;
    for (WindowRef window : zOrder)
        if (inGroup(window, group))
            moving.push_back(window);
    std::erase_if(zOrder, [&](WindowRef window) { return inGroup(window, group); });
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
    found->second->attributes = (found->second->attributes | set) & ~clear;
    return NoErr;
}

uint32_t CWindowSystem::getWindowGroupAttributes(WindowGroupRef group) const
{
    std::lock_guard hold(mutex);
    const auto found = groups.find(group);
    return found == groups.end() ? 0 : found->second->attributes;
}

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

ControlRef CWindowSystem::getContentView(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const CWindow* entry = findWindowLocked(window);
    return entry && (entry->attributes & CompositingAttribute) ? entry->rootControl : 0;
}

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

int32_t CWindowSystem::addSubview(ControlRef parent, ControlRef child) { return embedControl(child, parent); }

int32_t CWindowSystem::newTrackingArea(ControlRef control, uint64_t id)
{
    return withControl(control, [&](CControl& entry) -> int32_t {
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

int32_t CWindowSystem::setControlNeedsDisplayInRect(ControlRef control, const CWindowRect&)
{
    return setControlNeedsDisplay(control);
}

int32_t CWindowSystem::invalidateWindowRect(WindowRef window, const CWindowRect&) { return invalidateWindow(window); }

int32_t CWindowSystem::getControlGlobalBounds(ControlRef control, CWindowRect& bounds) const
{
    return withControl(control, [&](CControl& entry) -> int32_t {
        bounds = controlGlobalLocked(entry);
        return NoErr;
    });
}

int32_t CWindowSystem::setControlNeedsDisplay(ControlRef control)
{
    return withControl(control, [&](CControl& entry) -> int32_t {
        entry.needsDisplay = true;
        return NoErr;
    });
}

int32_t CWindowSystem::invalidateWindow(WindowRef window)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        entry.invalid = true;
        return NoErr;
    });
}

int32_t CWindowSystem::beginPortContext(WindowRef window, CGraphicsContext*& context)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::BeginPortContext))
        return status;
    CWindow* entry = findWindowLocked(window);
    if (!entry)
        return InvalidWindowRefErr;
    entry->context->beginPort();
    context = entry->context.get();
    return NoErr;
}

void CWindowSystem::endPortContext(WindowRef window)
{
    std::lock_guard hold(mutex);
    if (CWindow* entry = findWindowLocked(window))
        entry->context->beginView(0, 0, entry->content.getWidth(), entry->content.getHeight());
}

int32_t CWindowSystem::getWindowPortBounds(WindowRef window, CWindowRect& bounds) const
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        bounds = {0, 0, entry.content.getWidth(), entry.content.getHeight()};
        return NoErr;
    });
}

int32_t CWindowSystem::beginUpdate(WindowRef window)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        entry.invalid = false;
        return NoErr;
    });
}

void CWindowSystem::endUpdate(WindowRef) {}

int32_t CWindowSystem::installEventHandler(uint64_t target, EventHandlerProc proc, const std::vector<CEventType>& types,
                                           void* userData, EventHandlerRef* handler)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::InstallEventHandler))
        return status;
    if (!proc)
        return ParamErr;
    if (!findWindowLocked(target) && !findControlLocked(target))
        return InvalidWindowRefErr;
    const EventHandlerRef ref = ++lastHandle;
    handlers[ref] = std::make_unique<CHandler>(CHandler{target, proc, types, userData});
    if (handler)
        *handler = ref;
    return NoErr;
}

int32_t CWindowSystem::removeEventHandler(EventHandlerRef handler)
{
    std::lock_guard hold(mutex);
    return handlers.erase(handler) ? NoErr : EventHandlerNotFoundErr;
}

int32_t CWindowSystem::addEventTypesToHandler(EventHandlerRef handler, const std::vector<CEventType>& types)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::AddEventTypes))
        return status;
    const auto found = handlers.find(handler);
    if (found == handlers.end())
        return EventHandlerNotFoundErr;
    for (const CEventType& type : types)
        if (std::find(found->second->types.begin(), found->second->types.end(), type) == found->second->types.end())
            found->second->types.push_back(type);
    return NoErr;
}

int32_t CWindowSystem::removeEventTypesFromHandler(EventHandlerRef handler, const std::vector<CEventType>& types)
{
    std::lock_guard hold(mutex);
    const auto found = handlers.find(handler);
    if (found == handlers.end())
        return EventHandlerNotFoundErr;
    for (const CEventType& type : types)
        std::erase(found->second->types, type);
    return NoErr;
}

bool CWindowSystem::handlerAcceptsType(EventHandlerRef handler, const CEventType& type) const
{
    std::lock_guard hold(mutex);
    const auto found = handlers.find(handler);
    return found != handlers.end() &&
           std::find(found->second->types.begin(), found->second->types.end(), type) != found->second->types.end();
}

int32_t CWindowSystem::sendEventToTarget(uint64_t target, CPlatformEvent& event)
{
    CEventHandlerCall call{this, target, {}, 0};
    {
        std::lock_guard hold(mutex);
        // The target's handlers newest first, then those of its containers
        // and its window.
        std::vector<uint64_t> route{target};
        if (const CControl* control = findControlLocked(target)) {
            for (ControlRef parent = control->parent; parent;) {
                route.push_back(parent);
                const CControl* entry = findControlLocked(parent);
                parent = entry ? entry->parent : 0;
            }
            if (control->window)
                route.push_back(control->window);
        } else if (!findWindowLocked(target)) {
            return InvalidWindowRefErr;
        }
        for (uint64_t object : route)
            for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
                if (it->second->target == object)
                    call.chain.push_back(it->first);
    }
    return runChain(call, event);
}

int32_t CWindowSystem::runChain(CEventHandlerCall& call, CPlatformEvent& event)
{
    const CEventType type{event.getClass(), event.getKind()};
    while (call.next < call.chain.size()) {
        const EventHandlerRef ref = call.chain[call.next++];
        EventHandlerProc proc;
        void* userData;
        {
            std::lock_guard hold(mutex);
            const auto found = handlers.find(ref);
            // Removed meanwhile, or no longer (or never) asking for the type.
            if (found == handlers.end() ||
                std::find(found->second->types.begin(), found->second->types.end(), type) == found->second->types.end())
                continue;
            proc = found->second->proc;
            userData = found->second->userData;
        }
        CEventHandlerCall inner{this, call.target, call.chain, call.next};
        const int32_t status = proc(&inner, event, userData);
        if (inner.nextCalled || status != EventNotHandledErr)
            return status;
    }
    return endOfChain(call.target, event);
}

int32_t CWindowSystem::callNextEventHandler(EventHandlerCallRef call, CPlatformEvent& event)
{
    if (!call || call->nextCalled)
        return EventNotHandledErr;
    call->nextCalled = true;
    CEventHandlerCall rest{this, call->target, call->chain, call->next};
    return runChain(rest, event);
}

int32_t CWindowSystem::endOfChain(uint64_t target, CPlatformEvent& event)
{
    WindowRef window = target;
    bool standard;
    {
        std::lock_guard hold(mutex);
        if (const CControl* control = findControlLocked(target))
            window = control->window;
        CWindow* entry = findWindowLocked(window);
        if (!entry)
            return EventNotHandledErr;
        if (entry->isHost)
            entry->hostEvents.push_back({event.getClass(), event.getKind()});
        standard = entry->attributes & StandardHandlerAttribute;
    }
    if (standard && event.getClass() == ClassWindow && event.getKind() == WindowClose) {
        (void)disposeWindow(window);
        return NoErr;
    }
    return EventNotHandledErr;
}

void CWindowSystem::postTo(uint64_t target, const CPlatformEvent& event)
{
    std::lock_guard hold(mutex);
    const auto found = targets.find(target);
    if (found != targets.end())
        (void)CEventQueue::getMainQueue().post(found->second->ref, event, CEventQueue::EPriority::Standard);
}

int CWindowSystem::drawAtPumpEnd(void* system) { return static_cast<CWindowSystem*>(system)->drawInvalidated(); }

int CWindowSystem::drawInvalidated()
{
    // What to draw is decided first, so that what the handlers invalidate
    // waits for the next pump.
    struct CDraw {
        uint64_t target;
        bool isControl;
    };
    std::vector<CDraw> draws;
    {
        std::lock_guard hold(mutex);
        for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
            CWindow& window = *windows.at(*it);
            bool controlsInvalid = false;
            for (auto& [ref, control] : controls)
                controlsInvalid |= control->window == *it && control->needsDisplay;
            if (!window.visible || (!window.invalid && !controlsInvalid))
                continue;
            if (window.attributes & CompositingAttribute) {
                for (auto& [ref, control] : controls)
                    if (control->window == *it && !control->isRoot && (window.invalid || control->needsDisplay)) {
                        control->needsDisplay = false;
                        draws.push_back({ref, true});
                    }
            } else {
                for (auto& [ref, control] : controls)
                    if (control->window == *it)
                        control->needsDisplay = false;
                draws.push_back({*it, false});
            }
            window.invalid = false;
        }
    }
    int drawn = 0;
    std::vector<WindowRef> painted;
    for (const CDraw& draw : draws) {
        if (draw.isControl) {
            CPlatformEvent event(ClassControl, ControlDraw);
            {
                std::lock_guard hold(mutex);
                const CControl* control = findControlLocked(draw.target);
                const CWindow* window = control ? findWindowLocked(control->window) : nullptr;
                if (!window)
                    continue;
                const CWindowRect bounds = controlGlobalLocked(*control);
                window->context->beginView(bounds.left - window->content.left, bounds.top - window->content.top,
                                           bounds.getWidth(), bounds.getHeight());
                event.set<void*>(ParamContext, window->context.get());
            }
            (void)sendEventToTarget(draw.target, event);
        } else {
            CPlatformEvent event(ClassWindow, WindowUpdate);
            (void)sendEventToTarget(draw.target, event);
        }
        ++drawn;
        const WindowRef window = draw.isControl ? getControlWindow(draw.target) : draw.target;
        if (std::find(painted.begin(), painted.end(), window) == painted.end())
            painted.push_back(window);
    }
    std::lock_guard hold(mutex);
    if (backEnd)
        for (WindowRef window : painted)
            if (findWindowLocked(window))
                backEnd->windowPainted(window);
    return drawn;
}

void CWindowSystem::setThemeCursor(int cursor)
{
    std::lock_guard hold(mutex);
    themeCursor = cursor;
}

int CWindowSystem::getThemeCursor() const
{
    std::lock_guard hold(mutex);
    return themeCursor;
}

void CWindowSystem::hideCursor()
{
    std::lock_guard hold(mutex);
    if (cursorVisible && backEnd)
        backEnd->cursorShown(false);
    cursorVisible = false;
}

void CWindowSystem::showCursor()
{
    std::lock_guard hold(mutex);
    if (!cursorVisible && backEnd)
        backEnd->cursorShown(true);
    cursorVisible = true;
}

bool CWindowSystem::isCursorVisible() const
{
    std::lock_guard hold(mutex);
    return cursorVisible;
}

void CWindowSystem::warpCursor(double x, double y)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    if (backEnd)
        backEnd->cursorWarped(x, y);
}

void CWindowSystem::getGlobalMouse(double& x, double& y) const
{
    std::lock_guard hold(mutex);
    x = mouseX;
    y = mouseY;
}

uint32_t CWindowSystem::getCurrentButtonState() const
{
    std::lock_guard hold(mutex);
    return buttons;
}

uint32_t CWindowSystem::getCurrentKeyModifiers() const
{
    std::lock_guard hold(mutex);
    return modifiers;
}

void CWindowSystem::setKeyModifiers(uint32_t newModifiers)
{
    std::lock_guard hold(mutex);
    modifiers = newModifiers;
}

CPlatformEvent CWindowSystem::pointerEvent(uint32_t eventClass, uint32_t kind) const
{
    CPlatformEvent event(eventClass, kind);
    event.set(ParamMouseLocation, CEventPoint{mouseX, mouseY});
    event.set(ParamKeyModifiers, modifiers);
    return event;
}

void CWindowSystem::postTrackingExitsLocked(double x, double y)
{
    for (auto& [ref, control] : controls) {
        const CWindowRect bounds = controlGlobalLocked(*control);
        for (auto& [id, inside] : control->trackingAreas) {
            const bool nowInside = bounds.contains(x, y);
            if (inside && !nowInside) {
                CPlatformEvent event(ClassControl, ControlTrackingAreaExited);
                event.set(ParamTrackingArea, id);
                postTo(ref, event);
            }
            inside = nowInside;
        }
    }
}

void CWindowSystem::injectPointerExit(double x, double y)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    postTrackingExitsLocked(x, y);
}

void CWindowSystem::injectMouseMove(double x, double y)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    postTrackingExitsLocked(x, y);
    if (buttons && findWindowLocked(pressWindow))
        postTo(pressWindow, pointerEvent(ClassMouse, MouseDragged));
    else if (const WindowRef window = findWindow(x, y))
        postTo(window, pointerEvent(ClassMouse, MouseMoved));
}

void CWindowSystem::injectMouseDown(double x, double y, uint16_t button, uint32_t clickCount)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    if (button >= 1 && button <= 32)
        buttons |= 1u << (button - 1);
    pressWindow = findWindow(x, y);
    if (!pressWindow)
        return;
    CPlatformEvent event = pointerEvent(ClassMouse, MouseDown);
    event.set(ParamMouseButton, button);
    event.set(ParamClickCount, clickCount);
    postTo(pressWindow, event);
}

void CWindowSystem::injectMouseUp(double x, double y, uint16_t button)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    if (button >= 1 && button <= 32)
        buttons &= ~(1u << (button - 1));
    const WindowRef window = findWindowLocked(pressWindow) ? pressWindow : findWindow(x, y);
    if (!buttons)
        pressWindow = 0;
    if (!window)
        return;
    CPlatformEvent event = pointerEvent(ClassMouse, MouseUp);
    event.set(ParamMouseButton, button);
    event.set(ParamClickCount, uint32_t(1));
    postTo(window, event);
}

ControlRef CWindowSystem::innerControlAtLocked(const CWindow& window, double x, double y) const
{
    // The deepest control holding the point: the one with the most containers.
    ControlRef best = 0;
    int bestDepth = -1;
    for (const auto& [ref, control] : controls) {
        if (findWindowLocked(control->window) != &window || !controlGlobalLocked(*control).contains(x, y))
            continue;
        int depth = 0;
        for (const CControl* parent = findControlLocked(control->parent); parent; parent = findControlLocked(parent->parent))
            ++depth;
        if (depth > bestDepth) {
            best = ref;
            bestDepth = depth;
        }
    }
    return best;
}

void CWindowSystem::injectWheel(double x, double y, int32_t delta, uint16_t axis)
{
    std::lock_guard hold(mutex);
    mouseX = x;
    mouseY = y;
    const WindowRef window = findWindow(x, y);
    if (!window)
        return;
    const ControlRef control = innerControlAtLocked(*windows.at(window), x, y);
    CPlatformEvent event = pointerEvent(ClassMouse, MouseWheelMoved);
    event.set(ParamWheelDelta, delta);
    event.set(ParamWheelAxis, axis);
    postTo(control ? control : window, event);
}

void CWindowSystem::injectRawKey(uint32_t kind, const std::u16string& text, uint32_t keyCode)
{
    std::lock_guard hold(mutex);
    if (!userFocus)
        return;
    CPlatformEvent event(ClassKeyboard, kind);
    event.set(ParamKeyUnicodes, text);
    event.set(ParamKeyCode, keyCode);
    event.set(ParamKeyModifiers, modifiers);
    postTo(userFocus, event);
}

int32_t CWindowSystem::injectWindowEvent(WindowRef window, uint32_t kind)
{
    std::lock_guard hold(mutex);
    if (!findWindowLocked(window))
        return InvalidWindowRefErr;
    postTo(window, CPlatformEvent(ClassWindow, kind));
    return NoErr;
}

int32_t CWindowSystem::createHostWindow(const CWindowRect& content, bool compositing, WindowRef& window,
                                        ControlRef& hostControl)
{
    std::lock_guard hold(mutex);
    const uint32_t attributes = StandardHandlerAttribute | (compositing ? CompositingAttribute : 0);
    if (const int32_t status = createNewWindow(DocumentWindowClass, attributes, content, window))
        return status;
    windows.at(window)->isHost = true;
    ControlRef container = 0;
    int32_t status = compositing ? ((container = getContentView(window)) ? NoErr : UnknownControlErr)
                                 : createRootControl(window, container);
    if (!status)
        status = createUserPaneControl(0, {0, 0, content.getWidth(), content.getHeight()}, 0, hostControl);
    if (!status)
        status = embedControl(hostControl, container);
    if (!status) {
        windows.at(window)->hostPane = hostControl;
        if (backEnd)
            backEnd->hostPaneCreated(window, hostControl, {0, 0, content.getWidth(), content.getHeight()});
        status = showWindow(window);
    }
    if (status)
        (void)disposeWindow(window);
    return status;
}

std::vector<CEventType> CWindowSystem::takeHostEvents(WindowRef window)
{
    std::lock_guard hold(mutex);
    CWindow* entry = findWindowLocked(window);
    return entry ? std::exchange(entry->hostEvents, {}) : std::vector<CEventType>();
}

void CWindowSystem::captureScreen(std::vector<uint8_t>& pixels, int& width, int& height, CWindowRect& area) const
{
    std::lock_guard hold(mutex);
    area = screens.empty() ? CWindowRect{} : screens.front();
    for (const CWindowRect& screen : screens)
        area = {std::min(area.left, screen.left), std::min(area.top, screen.top), std::max(area.right, screen.right),
                std::max(area.bottom, screen.bottom)};
    width = area.getWidth();
    height = area.getHeight();
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
        const CWindow& window = *windows.at(*it);
        if (!window.visible)
            continue;
        const CGraphicsContext& context = *window.context;
        const int alpha = int(std::lround(window.alpha * 255.0f));
        for (int row = 0; row < context.getHeight(); ++row) {
            const int y = window.content.top + row - area.top;
            if (y < 0 || y >= height)
                continue;
            for (int column = 0; column < context.getWidth(); ++column) {
                const int x = window.content.left + column - area.left;
                if (x < 0 || x >= width)
                    continue;
                const uint8_t* from = context.getPixels() + (size_t(row) * context.getWidth() + column) * 4;
                uint8_t* to = pixels.data() + (size_t(y) * width + x) * 4;
                for (int channel = 1; channel < 4; ++channel)
                    to[channel] = uint8_t((from[channel] * alpha + to[channel] * (255 - alpha) + 127) / 255);
            }
        }
    }
}

} // namespace tul
