// Drawing: invalidation, port contexts and updates, the draw at the end of each pump, the screen capture.

#include "Platform/Windows/CWindowSystemInternal.h"

#include <algorithm>
#include <cmath>

namespace tul {

using namespace WindowCodes;

// The rectangle is ignored: invalidation is kept as one flag per control, so a part marks the
// whole. invalidateWindowRect does the same for windows.
int32_t CWindowSystem::setControlNeedsDisplayInRect(ControlRef control, const CWindowRect&)
{
    return setControlNeedsDisplay(control);
}

int32_t CWindowSystem::invalidateWindowRect(WindowRef window, const CWindowRect&) { return invalidateWindow(window); }

// Sets the flag only. The control is drawn when drawInvalidated next runs.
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

// The window keeps ownership of the context handed out, so the caller must not delete it or use it
// after the window is gone. endPortContext ends the use.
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
    // Sets the view back to the whole content area. A window that has disappeared since
    // beginPortContext is ignored.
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
        // Cleared at the start, so an invalidation made while the update is running stays set for
        // the next drawInvalidated; endUpdate therefore has nothing to do.
        entry.invalid = false;
        return NoErr;
    });
}

void CWindowSystem::endUpdate(WindowRef) {}

// Plain function form for use as a callback. The cast is unchecked, so system must be the
// CWindowSystem pointer itself.
int CWindowSystem::drawAtPumpEnd(void* system) { return static_cast<CWindowSystem*>(system)->drawInvalidated(); }

// Works in two passes: the first collects the draws and clears the flags under the mutex, the
// second sends the events without it, so handlers can call methods that lock. Returns the number
// of draw events sent, not the number of windows.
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
        // zOrder has the frontmost window first, so the reverse walk draws from back to front.
        for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
            CWindow& window = *windows.at(*it);
            bool controlsInvalid = false;
            for (auto& [ref, control] : controls)
                controlsInvalid |= control->window == *it && control->needsDisplay;
            // A hidden window keeps its flags and is drawn by the first pump that finds it
            // visible.
            if (!window.visible || (!window.invalid && !controlsInvalid))
                continue;
            // Here each control gets its own draw event. With a root and three panes, one of them
            // flagged, a valid window yields one draw and an invalid window yields three; the root
            // is never drawn itself.
            if (window.attributes & CompositingAttribute) {
                for (auto& [ref, control] : controls)
                    if (control->window == *it && !control->isRoot && (window.invalid || control->needsDisplay)) {
                        control->needsDisplay = false;
                        draws.push_back({ref, true});
                    }
            } else {
                // Without compositing a single WindowUpdate stands for the window and its
                // controls, so all their flags are cleared along with it.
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
                // Looked up again because a handler called earlier in this loop may have disposed
                // the control or its window. Such a draw is skipped and not counted.
                const CControl* control = findControlLocked(draw.target);
                const CWindow* window = control ? findWindowLocked(control->window) : nullptr;
                if (!window)
                    continue;
                const CWindowRect bounds = controlGlobalLocked(*control);
                // The view is relative to the window's content, so the content origin is taken off
                // again: global left 130 with content left 100 gives 30.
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
        // Asked after the handler has run; a control disposed by its own handler gives 0 here.
        const WindowRef window = draw.isControl ? getControlWindow(draw.target) : draw.target;
        // Each window is listed once, so the back end hears of it once however many of its
        // controls were drawn.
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

// Composes the visible windows into one image covering the bounding box of all screens, four bytes
// per pixel and rows without padding. Places no window covers stay zero.
void CWindowSystem::captureScreen(std::vector<uint8_t>& pixels, int& width, int& height, CWindowRect& area) const
{
    std::lock_guard hold(mutex);
    // Starting from a real screen keeps the origin out of the box: a single screen beginning at
    // left 100 must give 100, not 0. Screens from -1280 to 0 and from 0 to 1920 give left -1280
    // and width 3200.
    area = screens.empty() ? CWindowRect{} : screens.front();
    for (const CWindowRect& screen : screens)
        area = {std::min(area.left, screen.left), std::min(area.top, screen.top), std::max(area.right, screen.right),
                std::max(area.bottom, screen.bottom)};
    width = area.getWidth();
    height = area.getHeight();
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    // Back to front, so that nearer windows are blended over those behind them.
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
                // Turns a window column into an image column. Content left -100 with area left
                // -1280 puts column 0 at 1180; pixels beyond the image are skipped.
                const int x = window.content.left + column - area.left;
                if (x < 0 || x >= width)
                    continue;
                const uint8_t* from = context.getPixels() + (size_t(row) * context.getWidth() + column) * 4;
                uint8_t* to = pixels.data() + (size_t(y) * width + x) * 4;
                // Blends with the window's overall alpha; channel 0 is neither read nor written.
                // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 is 38300 +
                // 127, divided by 255, which gives 150.
                for (int channel = 1; channel < 4; ++channel)
                    to[channel] = uint8_t((from[channel] * alpha + to[channel] * (255 - alpha) + 127) / 255);
            }
        }
    }
}

} // namespace tul
