#include "UI/CWindowProc.h"

#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "UI/CUIEventBridge.h"

namespace tul {

int32_t UIWindow_BridgeWndProc(EventHandlerCallRef, CPlatformEvent& event, void* userData)
{
    CRoundToNearestKeeper rounding;
    if (event.getClass() != CSystem::EventClass || event.getKind() != CUIEventBridge::EventKind)
        return WindowCodes::EventNotHandledErr;
    uint32_t id = 0;
    if (!event.getParameter(CSystem::EventIndexParam, id))
        return WindowCodes::NoErr;
    unsigned long error = static_cast<CUIEventBridge*>(userData)->handleEvent(int(id));
    CSystem::echoErrorCodeInfo(error);
    return WindowCodes::NoErr;
}

} // namespace tul
