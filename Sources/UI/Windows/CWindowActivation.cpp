// Activation and deactivation, pop-ups, blocking and closing.

#include "UI/Windows/CWindow.h"

#include "Core/CSystem.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowInternal.h"
#include "UI/Windows/CWindowSharedData.h"

namespace tul {

using namespace WindowCodes;
using namespace WindowInternal;

namespace {

// Attributes of the window object.
constexpr char PopupDeactivatedAttr[] = "popup-deactivated";

// Events and parameters.
constexpr char PopupClosedEvent[] = "popup-closed";
constexpr char OpenerParam[] = "opener";
constexpr char PopupParam[] = "popup";
constexpr char BlockedByParam[] = "blocked-by";

} // namespace

unsigned long CWindow::onDeactivateWindow()
{
    if (sharedData->getPopupWindow() == this)
        if (const unsigned long error = setAttribute(CString(PopupDeactivatedAttr), 1, true))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onActivateWindow()
{
    CWindow* popup = sharedData->getPopupWindow();
    CObject* popupView = sharedData->getPopupView();
    if (popup && popupView && rootView && rootView->descendsFromOrEqual(popupView->getFullName()))
        if (const unsigned long error = popup->setAttribute(CString(PopupDeactivatedAttr), 0, true))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onDeactivateTimer()
{
    if (getBoolAttribute(CString(PopupDeactivatedAttr), false))
        if (const unsigned long error = runEvent(CString(CloseWindowEvent)))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onPopupClose()
{
    if (CWindow* popup = sharedData->getPopupWindow())
        if (const unsigned long error = popup->runEvent(CString(CloseWindowEvent)))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onPopupChanged(CAttributeMap& params)
{
    const CString openerPath = stringParam(params, OpenerParam);
    CObject* opener = openerPath.isEmpty() ? nullptr : findObjectInternal(openerPath);
    const CString popupPath = stringParam(params, PopupParam);
    const CObject* popupRoot = popupPath.isEmpty() ? nullptr : findObjectInternal(popupPath);
    const CAttribute* windowName = popupRoot ? popupRoot->findAttribute(CString(WindowAttr)) : nullptr;
    const CString* windowPath = windowName ? windowName->getString() : nullptr;
    sharedData->setPopupWindow(opener, windowPath ? findWindowAt(*windowPath) : nullptr);
    return 0;
}

unsigned long CWindow::onBlockWindow(CAttributeMap& params)
{
    blocked = true;
    if (CWindow* blocker = findWindowAt(stringParam(params, BlockedByParam)))
        static_cast<void>(CWindowSystem::get().setWindowModality(blocker->platformWindow, ModalityWindowModal,
                                                                 platformWindow));
    return 0;
}

unsigned long CWindow::onUnblockWindow()
{
    blocked = false;
    return 0;
}

unsigned long CWindow::onFocusLost()
{
    // A press in a helper window (an on-screen keyboard) makes it the real
    // focused window, and a window system may give it the platform's focus
    // for the click: the focused view keeps the focus while the button is
    // held there, since the helper types into it.
    const CWindow* realFocused = sharedData->getRealFocusedWindow();
    const bool clickInHelper =
        realFocused && realFocused != this && realFocused->helperWindow && sharedData->getPressedButton() != '?';
    if (!clickInHelper && focusHoldTime < CViewBaseState::Time)
        if (const unsigned long error = sharedData->setFocusedView(nullptr, nullptr, false))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (!sharedData->getPopupView() && !KeyboardHook->getIsHookActive())
        if (const unsigned long error = runEvent(CString(MouseButtonResetEvent)))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onCloseWindow()
{
    // Only the pop-up the shared data records ends the pop-up state: an
    // older one, replaced meanwhile, must not end its successor's. An
    // opener that fails "popup-closed" is reported, and the pop-up still
    // closes, as it could otherwise never go.
    if (popupWindow && sharedData->getPopupWindow() == this) {
        if (CObject* opener = sharedData->getPopupOpener())
            if (unsigned long error = opener->runEvent(CString(PopupClosedEvent))) {
                error = TUL_WINDOW_PASS_ERROR(error, getFullName());
                CSystem::echoErrorCodeInfo(error);
            }
        sharedData->setPopupWindow(nullptr, nullptr);
    }
    destroyWindow();
    // The root view and this object with it go after the calls under way
    // have returned.
    if (rootView)
        rootView->releaseBridged();
    return 0;
}

unsigned long CWindow::onCloseApp()
{
    CWindow* main = sharedData->getMainAppWindow();
    if (main && !main->embedded && main->rootView)
        if (const unsigned long error = main->rootView->runEvent(CString(CloseWindowEvent)))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
