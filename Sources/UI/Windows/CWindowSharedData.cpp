/*
 * Keeps track of which windows and views of an editor are registered, hovered, hinted, focused or
 * pressed, and sends views the events that follow from a change. Objects are stored as full names
 * and resolved at each use, so every getter can return null even after a successful set. Hover and
 * focus changes run handlers that may call back in; a busy flag guards each, with hover replaying
 * the latest nested request and focus dropping it. The window groups are separate state: they must
 * be created before a window is assigned to one, and are released in reverse order.
 */
#include "UI/Windows/CWindowSharedData.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindow.h"
#include "UI/Windows/WindowStatusText.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

constexpr const char* IsShowHintsAttr = "is-show-hints";
constexpr const char* CreateWindowGroupError =
    "@tulstr_CWindowSharedData_createWindowGroups_CreateWindowGroup Unable to create window group (error %1).";
constexpr const char* SetWindowGroupError =
    "@tulstr_CWindowSharedData_assignWindowGroup_SetWindowGroup Unable to set window group (error %1).";

// Events sent to views.
constexpr const char* MouseEnterEvent = "mouse-enter";
constexpr const char* MouseExitEvent = "mouse-exit";
constexpr const char* MouseTopExitEvent = "mouse-top-exit";
constexpr const char* BlurEvent = "blur";
constexpr const char* FocusEvent = "focus";
constexpr const char* IsTabParam = "is-tab";
// The status view's text and where a root view names its status view.
constexpr const char* TitleAttr = "title";
constexpr const char* WindowStatusPathAttr = "window-status-path";

} // namespace

CWindowSharedData::~CWindowSharedData() { releaseWindowGroups(); }

void CWindowSharedData::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(IsShowHintsAttr), &_attrIsShowHints);
}

unsigned long CWindowSharedData::attrIsShowHints()
{
    showHints = getBoolAttribute(CString(IsShowHintsAttr), false);
    return 0;
}

// The empty name stands for "none" and is answered without a search.
CObject* CWindowSharedData::resolve(const CString& name) const
{
    return name.isEmpty() ? nullptr : findObjectInternal(name);
}

// An object of another type at that name gives null, just like a missing one.
CWindow* CWindowSharedData::resolveWindow(const CString& name) const { return dynamic_cast<CWindow*>(resolve(name)); }

CView* CWindowSharedData::resolveView(const CString& name) const { return dynamic_cast<CView*>(resolve(name)); }

// Compares names only, so it can hold for a window that no longer resolves.
bool CWindowSharedData::isRegistered(const CString& name) const
{
    for (int i = 0; i < registry.getCount(); ++i)
        if (registry[i] == name)
            return true;
    return false;
}

void CWindowSharedData::registerWindow(CWindow* window) { registry.add(window->getFullName()); }

// Must run while the window still has the name it was registered under, since the entry is found
// by that name.
void CWindowSharedData::unregisterWindow(CWindow* window)
{
    (void)registry.removeFirst(window->getFullName());
    if (resolveWindow(mainAppWindow) == window)
        mainAppWindow = CString::EmptyString;
}

CWindow* CWindowSharedData::findWindow(const CString& uniqueName) const
{
    for (int i = 0; i < registry.getCount(); ++i)
        if (CWindow* window = resolveWindow(registry[i]); window && window->getUniqueName() == uniqueName)
            return window;
    return nullptr;
}

void CWindowSharedData::setMainAppWindow(CWindow* window) { mainAppWindow = window->getFullName(); }

CWindow* CWindowSharedData::getMainAppWindow() const { return resolveWindow(mainAppWindow); }

void CWindowSharedData::setPopupWindow(CObject* opener, CWindow* window)
{
    popupOpener = opener ? opener->getFullName() : CString::EmptyString;
    popupWindow = window ? window->getFullName() : CString::EmptyString;
}

CWindow* CWindowSharedData::getPopupWindow() const { return resolveWindow(popupWindow); }

// The opener is a different object, kept under its own name; this is the parent of the pop-up
// window itself.
CObject* CWindowSharedData::getPopupView() const
{
    const CWindow* window = getPopupWindow();
    return window ? window->getParent() : nullptr;
}

CObject* CWindowSharedData::getPopupOpener() const { return resolve(popupOpener); }

void CWindowSharedData::setRealFocusedWindow(CWindow* window)
{
    realFocusedWindow = window ? window->getFullName() : CString::EmptyString;
}

CWindow* CWindowSharedData::getRealFocusedWindow() const { return resolveWindow(realFocusedWindow); }

// The chain is built from the view upwards, so its first entry is the innermost view.
CView* CWindowSharedData::getHoverView() const
{
    return hoverChain.isEmpty() ? nullptr : resolveView(hoverChain[0]);
}

CView* CWindowSharedData::getHintView() const { return resolveView(hintView); }

CObject* CWindowSharedData::getStatusView() const { return resolve(statusView); }

CView* CWindowSharedData::getFocusedView() const { return resolveView(focusedView); }

CWindow* CWindowSharedData::getFocusedWindow() const { return resolveWindow(focusedWindow); }

void CWindowSharedData::setPressedView(CView* view)
{
    pressedView = view ? view->getFullName() : CString::EmptyString;
}

CView* CWindowSharedData::getPressedView() const { return resolveView(pressedView); }

void CWindowSharedData::setLastPressedView(CView* view)
{
    lastPressedView = view ? view->getFullName() : CString::EmptyString;
}

CView* CWindowSharedData::getLastPressedView() const { return resolveView(lastPressedView); }

// Hit test, hover, hint and focus ---------------------------------------------

CView* CWindowSharedData::getViewAt(double x, double y, bool forHint)
{
    // The platform is asked at whole pixels, for example 10.6 becomes 11, while the sector map
    // below gets the unrounded point.
    const WindowRef platformWindow = CWindowSystem::get().findWindow(double(std::lround(x)), double(std::lround(y)));
    if (!platformWindow)
        return nullptr;
    CWindow* window = nullptr;
    for (int i = 0; i < registry.getCount() && !window; ++i)
        if (CWindow* candidate = resolveWindow(registry[i]); candidate && candidate->getPlatformWindow() == platformWindow)
            window = candidate;
    if (!window || !window->getSectorMap())
        return nullptr;
    // A failed refresh does not end the hit test; it goes on with the origin the window already
    // holds.
    if (unsigned long error = window->updateWindowOrigin()) {
        error = TUL_PASS_ERROR(error, getFullName());
        CSystem::echoErrorCodeInfo(error);
    }
    // Screen point to content point: x 510 with a content origin of 500 looks up 10.
    CSectorMap::CMappedView* found = window->getSectorMap()->getViewAt(x - window->getContentOriginX(),
                                                                      y - window->getContentOriginY(), forHint);
    return dynamic_cast<CView*>(found);
}

// Each name is resolved just before its event, so a view released by an earlier handler is
// skipped. The first error stops the remaining events.
unsigned long CWindowSharedData::sendToViews(const CStructArray<CString, 32>& names, const char* event,
                                             const CView* skipped)
{
    for (int i = 0; i < names.getCount(); ++i)
        if (CView* view = resolveView(names[i]); view && view != skipped)
            if (const unsigned long error = view->runEvent(CString(event)))
                return error;
    return 0;
}

// Compares the old and new chains by name. If C in B in A was hovered and D in B comes next, B and
// A are in both chains, so C gets the exit, D the enter, and B and A the top-exit.
unsigned long CWindowSharedData::setHoverView(CView* view)
{
    // Only the latest nested request is kept; an earlier one is overwritten. It returns success
    // before the change has happened.
    if (hoverBusy) {
        hoverPending = true;
        pendingHoverView = view ? view->getFullName() : CString::EmptyString;
        return 0;
    }
    if (hoverChain.isEmpty() ? !view : resolveView(hoverChain[0]) == view)
        return 0;
    hoverBusy = true;
    // The new chain; what stays in the old one afterwards has been left.
    CStructArray<CString, 32> newChain;
    CArray<CView*, 16 * sizeof(CView*)> entered;
    // Names found in the old chain are taken out of it, so what remains there afterwards was left.
    // The member is consumed here and replaced further down.
    for (CView* link = view; link; link = link->getParentCView()) {
        newChain.add(link->getFullName());
        if (hoverChain.removeFirst(link->getFullName()))
            continue;
        if (!link->getIsDisabled()) {
            // Set before any enter event runs, so a handler can still choose another cursor.
            CWindowSystem::get().setThemeCursor(WindowCodes::ArrowCursor);
            entered.add(link);
        }
    }
    CStructArray<CString, 32> leftNames;
    for (int i = 0; i < hoverChain.getCount(); ++i) {
        CView* former = resolveView(hoverChain[i]);
        if (!former)
            continue;
        // Hovered before under another name: neither left nor entered.
        if (!entered.removeFirst(former))
            leftNames.add(former->getFullName());
    }
    // Events run by name: a handler may release views of the lists.
    CStructArray<CString, 32> enteredNames;
    for (int i = 0; i < entered.getCount(); ++i)
        enteredNames.add(entered[i]->getFullName());
    // Stored before the events, so a handler that asks for the hovered view gets the new one.
    hoverChain = newChain;
    // Exits come before enters, and an error skips the steps after it.
    unsigned long error = sendToViews(leftNames, MouseExitEvent, nullptr);
    if (!error)
        error = sendToViews(enteredNames, MouseEnterEvent, nullptr);
    if (!error)
        error = sendToViews(newChain, MouseTopExitEvent, view);
    hoverBusy = false;
    // The change already stored stays, but a request waiting from a handler is discarded.
    if (error) {
        hoverPending = false;
        return TUL_PASS_ERROR(error, getFullName());
    }
    // The busy flag is already down, so this call runs in full. If the waiting view has been
    // released, its name resolves to null and the hover is cleared.
    if (hoverPending) {
        hoverPending = false;
        if (const unsigned long replayError = setHoverView(resolveView(pendingHoverView)))
            return TUL_PASS_ERROR(replayError, getFullName());
    }
    return 0;
}

unsigned long CWindowSharedData::setHintView(CView* view)
{
    // While hints are off nothing changes, so a title already shown stays.
    if (!showHints || resolveView(hintView) == view)
        return 0;
    hintView = view ? view->getFullName() : CString::EmptyString;
    CObject* oldStatus = resolve(statusView);
    // With a null view this stays the current status view and the text stays empty, which is what
    // clears its title.
    CObject* newStatus = oldStatus;
    CString text;
    if (view) {
        CView* root = view->getRootCView();
        const CString path = root->getStringAttribute(CString(WindowStatusPathAttr), CString::EmptyString);
        // The leading dot is put before the path, and the search starts at the view's root. If
        // nothing is found, the status view becomes none.
        newStatus = root->findObjectInternal(CString(".") + path);
        statusView = newStatus ? newStatus->getFullName() : CString::EmptyString;
        // Stops at the first non-empty hint, so a view's own hint wins over its parents'.
        for (const CView* link = view; link && text.isEmpty(); link = link->getParentCView())
            text = link->getHint();
    }
    // The hint is stored as it stands: it was expanded when the view got it.
    if (oldStatus && oldStatus != newStatus)
        if (const unsigned long error = oldStatus->setRawAttribute(CString(TitleAttr), CString::EmptyString, true))
            return TUL_PASS_ERROR(error, getFullName());
    if (newStatus)
        if (const unsigned long error = newStatus->setRawAttribute(CString(TitleAttr), text, true))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Order matters: blur runs while the old view is still recorded, then the name is emptied, and
// focus runs once the new view is recorded. The window's name changes last, so both handlers still
// see the previous focused window.
unsigned long CWindowSharedData::setFocusedView(CWindow* window, CView* view, bool isTab)
{
    // The flag must be lowered on every way out below, or later focus changes would all be
    // ignored.
    if (focusBusy)
        return 0;
    focusBusy = true;
    CWindow* oldWindow = resolveWindow(focusedWindow);
    CView* oldView = resolveView(focusedView);
    if (oldView == view) {
        focusBusy = false;
        return 0;
    }
    // If the old window has left the registry, both the blur and the hook reset are skipped. A
    // disabled view gets no blur, but the hook is still reset.
    if (oldView && oldWindow && isRegistered(focusedWindow)) {
        if (!oldView->getIsDisabled())
            if (const unsigned long error = oldView->runEvent(CString(BlurEvent))) {
                focusBusy = false;
                return TUL_PASS_ERROR(error, getFullName());
            }
        KeyboardHook->resetHook();
    }
    // Stays empty when the new view is null, disabled or not focusable.
    focusedView = CString::EmptyString;
    if (view && view->getIsFocusable() && !view->getIsDisabled()) {
        focusedView = view->getFullName();
        // The hook is in place before the focus event runs. Without a window the view gets the
        // focus but no hook.
        if (window)
            KeyboardHook->setHook(window->getWindowEventHandler(), window->getPlatformWindow());
        CAttributeMap params;
        params.insertNode(CString(IsTabParam))->value.setInt(isTab ? 1 : 0);
        if (const unsigned long error = view->runEvent(CString(FocusEvent), params)) {
            focusBusy = false;
            return TUL_PASS_ERROR(error, getFullName());
        }
    }
    focusedWindow = window ? window->getFullName() : CString::EmptyString;
    focusBusy = false;
    return 0;
}

// Window groups -----------------------------------------------------------------

unsigned long CWindowSharedData::createWindowGroups(WindowRef hostWindow)
{
    CWindowSystem& windows = CWindowSystem::get();
    // Continues from the groups already made: after a failure at the third, a new call starts
    // there, and with all four made it only links them again.
    while (groupCount < MaxGroups) {
        if (const int32_t status = windows.createWindowGroup(0, groups[groupCount]))
            return TUL_NEW_ERROR(getFullName(), CreateWindowGroupError, windowStatusText(status));
        ++groupCount;
    }
    // The chain: the host window's group > group 0 (now holding the host
    // window) > group 1 > group 2 > group 3, each layered together.
    WindowGroupRef parent = windows.getWindowGroup(hostWindow);
    // The parent was read before the host window moves into group 0; read afterwards, group 0
    // would become its own parent.
    for (int i = 0; i < MaxGroups; ++i) {
        (void)windows.setWindowGroupParent(groups[i], parent);
        (void)windows.changeWindowGroupAttributes(groups[i], WindowCodes::GroupAttrLayerTogether, 0);
        if (i == 0)
            if (const int32_t status = windows.setWindowGroup(hostWindow, groups[0]))
                return TUL_NEW_ERROR(getFullName(), SetWindowGroupError, windowStatusText(status));
        parent = groups[i];
    }
    return 0;
}

// Needs createWindowGroups to have succeeded. Level -1 gives group 0, where the host window sits,
// 0 gives group 1, and 2 or more gives group 3.
unsigned long CWindowSharedData::assignWindowGroup(WindowRef window, int level)
{
    const int index = std::clamp(level + 1, 0, MaxGroups - 1);
    if (const int32_t status = CWindowSystem::get().setWindowGroup(window, groups[index]))
        return TUL_NEW_ERROR(getFullName(), SetWindowGroupError, windowStatusText(status));
    return 0;
}

// Goes from the innermost group outwards, so a child is released before its parent. The count
// reaches zero, so a second call, such as the destructor's, does nothing.
void CWindowSharedData::releaseWindowGroups()
{
    while (groupCount > 0) {
        --groupCount;
        (void)CWindowSystem::get().releaseWindowGroup(groups[groupCount]);
        groups[groupCount] = 0;
    }
}

} // namespace tul
