// Windows: creation and disposal, visibility, bounds, z-order, modality and the harness host window.

#include "Platform/Windows/CWindowSystemInternal.h"

#include <algorithm>
#include <utility>

namespace tul {

using namespace WindowCodes;

int32_t CWindowSystem::createNewWindow(uint32_t windowClass, uint32_t attributes, const CWindowRect& content,
                                       WindowRef& window)
{
    std::lock_guard hold(mutex);
    if (const int32_t status = takeFailure(EOperation::CreateWindow))
        return status;
    // An empty content is accepted, a negative one is not. The check comes before any change, so a
    // refused call uses up no handle.
    if (content.getWidth() < 0 || content.getHeight() < 0)
        return ParamErr;
    auto created = std::make_unique<CWindow>();
    created->windowClass = windowClass;
    created->attributes = attributes;
    created->content = content;
    created->context = std::make_unique<CGraphicsContext>(content.getWidth(), content.getHeight());
    window = ++lastHandle;
    windows[window] = std::move(created);
    // A new window is the front-most one but stays hidden until showWindow, so findWindow and the
    // automatic focus pass over it.
    zOrder.insert(zOrder.begin(), window);
    registerTargetLocked(window);
    if (backEnd)
        backEnd->windowCreated(window, windowClass, attributes, content);
    if (attributes & CompositingAttribute)
        makeRootControlLocked(window);
    return NoErr;
}

int32_t CWindowSystem::disposeWindow(WindowRef window)
{
    // A unique_lock, because this hold has to end before unregisterRetiredTargets is called.
    std::unique_lock hold(mutex);
    if (!findWindowLocked(window))
        return InvalidWindowRefErr;
    // The controls are collected first, since disposing of one while walking the map could
    // invalidate the loop. Only those without a container are listed; the embedded ones are left
    // to disposeControlLocked.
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
    // The focus and the press must not keep the handle of a window that is gone: injectRawKey
    // posts to userFocus without looking it up.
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
        // Showing a visible window again neither marks it for painting nor calls the back-end.
        if (!entry.visible) {
            entry.visible = true;
            entry.invalid = true;
            if (backEnd)
                backEnd->windowShown(window, true);
        }
        return NoErr;
    });
}

// The window keeps its place in the z-order, so showing it again brings it back at the same depth.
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
        // A structure rectangle is turned into a content rectangle by taking the title bar off the
        // top. From 100 to 400 the content runs from 122 to 400. From 100 to 110 the top stops at
        // the bottom, 110, and the content is empty instead of negative in height.
        CWindowRect content = bounds;
        if (region == StructureRegion && !(entry.attributes & NoTitleBarAttribute))
            content.top = std::min(content.top + TitleBarHeight, content.bottom);
        // A move keeps the framebuffer and its pixels. A new size replaces it, so the window has
        // to be painted again and pointers from an earlier getWindowContext no longer hold.
        if (content.getWidth() != entry.content.getWidth() || content.getHeight() != entry.content.getHeight()) {
            entry.context = std::make_unique<CGraphicsContext>(content.getWidth(), content.getHeight());
            entry.invalid = true;
        }
        // Compared before the assignment below, which would make the two equal.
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
        // Values out of range are brought to the nearest end, so 1.5 is stored as 1, and the call
        // still succeeds.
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

// Moves the window, without resizing it, onto the screen that holds its centre, or the first
// screen if none does. It is the whole structure that is fitted; the region only selects which
// rectangle is reported back. The third argument is ignored.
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
            // The right edge is fitted first and the left one after it, so the left edge wins when
            // the window is too wide. On a screen from 0 to 1000, a window from 900 to 1100 gets
            // dx = -100. One from 0 to 1200 first gets -200, which would put its left edge off the
            // screen, and ends with 0. Bottom and top work the same way.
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
        // The rectangle holds four border widths and not a position: only the top can differ from
        // 0, by the 22 of the title bar.
        widths = {0, entry.content.top - entry.structure().top, 0, 0};
        return NoErr;
    });
}

int32_t CWindowSystem::setWindowModality(WindowRef window, uint32_t modality, WindowRef parent)
{
    return withWindow(window, [&](CWindow& entry) -> int32_t {
        // The comparison relies on the modalities being numbered from 0 with ModalityWindowModal
        // as the highest. A parent is required, and stored, for that one alone; for the others the
        // argument is ignored.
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

// Walks from front to back, so the first hit is the window on top at that point. The title bar
// counts as part of the window, hidden windows do not.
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
    // The lookup cannot miss, since createNewWindow registers a target for each window it enters.
    return targets.at(window)->ref;
}

// The window owns the context. The pointer holds until the window is disposed of or given a
// content of another size.
CGraphicsContext* CWindowSystem::getWindowContext(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const CWindow* entry = findWindowLocked(window);
    return entry ? entry->context.get() : nullptr;
}

// Builds a window with a host pane inside its root container out of the public calls. These lock
// the mutex again, so it has to be recursive; holding it throughout keeps other threads from
// seeing a half-built window.
int32_t CWindowSystem::createHostWindow(const CWindowRect& content, bool compositing, WindowRef& window,
                                        ControlRef& hostControl)
{
    std::lock_guard hold(mutex);
    const uint32_t attributes = StandardHandlerAttribute | (compositing ? CompositingAttribute : 0);
    if (const int32_t status = createNewWindow(DocumentWindowClass, attributes, content, window))
        return status;
    windows.at(window)->isHost = true;
    ControlRef container = 0;
    // createNewWindow has already made the root control of a compositing window, so that one is
    // looked up. The other kind has none yet and gets it here.
    int32_t status = compositing ? ((container = getContentView(window)) ? NoErr : UnknownControlErr)
                                 : createRootControl(window, container);
    if (!status)
        status = createUserPaneControl(0, {0, 0, content.getWidth(), content.getHeight()}, 0, hostControl);
    if (!status)
        status = embedControl(hostControl, container);
    if (!status) {
        // The back-end learns of the pane before the window is shown, so its counterpart exists
        // when the window first appears.
        windows.at(window)->hostPane = hostControl;
        if (backEnd)
            backEnd->hostPaneCreated(window, hostControl, {0, 0, content.getWidth(), content.getHeight()});
        status = showWindow(window);
    }
    // Each step above runs only if the one before it succeeded, so any failure ends here and the
    // window is taken down again.
    if (status)
        (void)disposeWindow(window);
    return status;
}

std::vector<CEventType> CWindowSystem::takeHostEvents(WindowRef window)
{
    std::lock_guard hold(mutex);
    CWindow* entry = findWindowLocked(window);
    // The list is emptied as it is read, so each event is handed out once.
    return entry ? std::exchange(entry->hostEvents, {}) : std::vector<CEventType>();
}

} // namespace tul
