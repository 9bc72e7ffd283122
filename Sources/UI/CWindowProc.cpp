#include "UI/CWindowProc.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "UI/CUIEventBridge.h"
#include "UI/CWindow.h"
#include "UI/CWindowSharedData.h"

namespace tul {

using namespace WindowCodes;

namespace {

// Runs an object event on the window; noErr for the platform when it
// succeeded.
unsigned long runWindowEvent(CWindow* window, const char* event, int32_t& status)
{
    if (const unsigned long error = window->runEvent(CString(event)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    status = NoErr;
    return 0;
}

// The main window going inactive takes the open pop-up's activation with
// it, as the pop-up going inactive itself does.
unsigned long performDeactivated(CWindow* window, int32_t& status)
{
    if (const unsigned long error = window->runEvent(CString(CWindow::MouseButtonResetEvent)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    CWindowSharedData* shared = window->getSharedData();
    CWindow* popup = shared->getPopupWindow();
    if (popup && (popup == window || shared->getMainAppWindow() == window))
        return runWindowEvent(popup, CWindow::DeactivateWindowEvent, status);
    status = NoErr;
    return 0;
}

// A close request is refused while a held button has captured a view. An
// own window closes as its "close-window" closes it, so that the platform
// never disposes of a window under the object that still uses it; the
// host's window (under the embedded main window) is the host's to close.
unsigned long performClose(EventHandlerCallRef call, CPlatformEvent& event, CWindow* window, int32_t& status)
{
    if (window->getSharedData()->getPressedView()) {
        status = NoErr;
        return 0;
    }
    if (!window->isEmbedded() && window->isCreated())
        return runWindowEvent(window, CWindow::CloseWindowEvent, status);
    status = CWindowSystem::get().callNextEventHandler(call, event);
    return 0;
}

// The open pop-up closes when it loses the keyboard focus.
unsigned long performFocusRelinquish(CWindow* window, int32_t& status)
{
    if (const unsigned long error = window->runEvent(CString(CWindow::FocusLostEvent)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    window->setKeyboardFocus(false);
    status = NoErr;
    if (window->getSharedData()->getPopupWindow() == window)
        return runWindowEvent(window, CWindow::CloseWindowEvent, status);
    return 0;
}

} // namespace

int32_t UIWindow_MainWndProc(EventHandlerCallRef call, CPlatformEvent& event, void* userData)
{
    CRoundToNearestKeeper rounding;
    if (!userData)
        return EventNotHandledErr;
    int32_t status = EventNotHandledErr;
    unsigned long error = UIWindow_MainWndProc_Perform(call, event, static_cast<CWindow*>(userData), status);
    CSystem::echoErrorCodeInfo(error);
    return status;
}

unsigned long UIWindow_MainWndProc_Perform(EventHandlerCallRef call, CPlatformEvent& event, CWindow* window,
                                           int32_t& status)
{
    if (event.getClass() != ClassWindow)
        return 0;
    switch (event.getKind()) {
    case WindowActivated:
        return runWindowEvent(window, CWindow::ActivateWindowEvent, status);
    case WindowDeactivated:
        return performDeactivated(window, status);
    case WindowClose:
        return performClose(call, event, window, status);
    case WindowFocusAcquired:
        window->setKeyboardFocus(true);
        status = NoErr;
        return 0;
    case WindowFocusRelinquish:
        return performFocusRelinquish(window, status);
    default:
        return 0;
    }
}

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
