#pragma once

// The objects behind the window system's handles, shared by its source files.

#include "Platform/Windows/CWindowSystem.h"

#include <utility>

namespace tul {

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
    uint32_t modality = WindowCodes::ModalityNone;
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
        if (!(attributes & WindowCodes::NoTitleBarAttribute))
            bounds.top -= WindowCodes::TitleBarHeight;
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

template <class Action>
int32_t CWindowSystem::withWindow(WindowRef window, Action&& action) const
{
    std::lock_guard hold(mutex);
    CWindow* entry = findWindowLocked(window);
    return entry ? action(*entry) : WindowCodes::InvalidWindowRefErr;
}

template <class Action>
int32_t CWindowSystem::withControl(ControlRef control, Action&& action) const
{
    std::lock_guard hold(mutex);
    CControl* entry = findControlLocked(control);
    return entry ? action(*entry) : WindowCodes::UnknownControlErr;
}

} // namespace tul
