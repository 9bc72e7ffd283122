/*
 * Carries events to the main thread by parking a copy of their parameters in a numbered map and
 * posting just the number to a hidden window. bridgeEvent stores and posts; handleEvent, called
 * with that number, removes the copy and runs it. A zero window marks a bridge that could not be
 * set up and makes bridgeEvent refuse.
 */
#include "UI/Windows/CUIEventBridge.h"

#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/WindowStatusText.h"

namespace tul {

namespace {

constexpr const char* CreateWindowError =
    "@tulstr_CUIEventBridge_CUIEventBridge_CreateWinMac Unable to create the event bridge's window (error %1).";
constexpr const char* NoWindowError =
    "@tulstr_CUIEventBridge_bridgeEvent_NoWindow Unable to bridge an event: the event bridge has no window.";

} // namespace

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* handler) : handler(handler)
{
    CWindowSystem& windows = CWindowSystem::get();
    const CWindowRect empty;
    int32_t status = windows.createNewWindow(WindowCodes::PlainWindowClass, WindowCodes::StandardHandlerAttribute,
                                             empty, window);
    if (!status) {
        status = windows.installEventHandler(window, &UIWindow_BridgeWndProc,
                                             {{CSystem::EventClass, EventKind}}, this, nullptr);
        // A window without its procedure could never deliver, so it is dropped and takes the same
        // refusal path as a failed creation.
        if (status) {
            (void)windows.disposeWindow(window);
            window = 0;
        }
    }
    if (status) {
        unsigned long error = TUL_NEW_ERROR(CString::EmptyString, CreateWindowError, windowStatusText(status));
        CSystem::echoErrorCodeInfo(error);
        return;
    }
    windowTarget = windows.getWindowEventTarget(window);
}

CUIEventBridge::~CUIEventBridge()
{
    if (window)
        (void)CWindowSystem::get().disposeWindow(window);
    window = 0;
}

unsigned long CUIEventBridge::bridgeEvent(const CMap<CString, CAttribute>& params)
{
    if (!window)
        return TUL_NEW_ERROR(CString::EmptyString, NoWindowError);
    int id;
    {
        CCriticalRegionKeeper keeper(eventsSync);
        id = nextEventId;
        // Wraps around without overflow; a number still pending is then
        // replaced.
        nextEventId = int(unsigned(nextEventId) + 1u);
        // Stored before the post: the main thread may handle the announcement before sendEvent has
        // even returned here.
        events.insertNode(id)->value = params;
    }
    if (const unsigned long error = CSystem::sendEvent(windowTarget, CSystem::EventClass, EventKind,
                                                       CSystem::EventIndexParam, uint32_t(id))) {
        // Nothing will ever ask for the copy.
        CCriticalRegionKeeper keeper(eventsSync);
        events.deleteKey(id);
        return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

unsigned long CUIEventBridge::handleEvent(int id)
{
    // The copy lives on this stack, so it outlasts the map entry deleted below.
    CMap<CString, CAttribute> params;
    {
        CCriticalRegionKeeper keeper(eventsSync);
        auto* entry = events.findNode(id);
        if (!entry)
            return 0;
        params = entry->value;
        events.deleteNode(entry);
    }
    // Runs after the lock is released, so a listener may bridge further events and other threads
    // are not held up while it works.
    if (const unsigned long error = handler->processBridgeEvent(params))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

int CUIEventBridge::getPendingCount()
{
    CCriticalRegionKeeper keeper(eventsSync);
    return events.getCount();
}

} // namespace tul
