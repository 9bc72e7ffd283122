/*
 * Keeps state common to all windows as full names instead of pointers: the registry, the main
 * window, the open pop-up with its opener, and the focused window are looked up by name on each
 * query. An empty name, or one that leads to something other than a CWindow, gives a null window.
 * The rest manages a fixed set of platform window groups: createWindowGroups makes and chains
 * them, assignWindowGroup then places a window in one by level, and the destructor releases them.
 */
#include "UI/CWindowSharedData.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"
#include "UI/CWindow.h"

#include <algorithm>

namespace tul {

namespace {

constexpr const char* IsShowHintsAttr = "is-show-hints";
constexpr const char* CreateWindowGroupError =
    "@tulstr_CWindowSharedData_createWindowGroups_CreateWindowGroup Unable to create window group (error %1).";
constexpr const char* SetWindowGroupError =
    "@tulstr_CWindowSharedData_assignWindowGroup_SetWindowGroup Unable to set window group (error %1).";

// A platform status in a message: its low 16 bits, signed, in decimal.
CString statusText(int32_t status) { return itos(int16_t(status)); }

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

CObject* CWindowSharedData::resolve(const CString& name) const
{
    return name.isEmpty() ? nullptr : findObjectInternal(name);
}

CWindow* CWindowSharedData::resolveWindow(const CString& name) const { return dynamic_cast<CWindow*>(resolve(name)); }

void CWindowSharedData::registerWindow(CWindow* window) { registry.add(window->getFullName()); }

void CWindowSharedData::unregisterWindow(CWindow* window)
{
    (void)registry.removeFirst(window->getFullName());
    // Compared as an object, so the window must still be reachable by its full name when it is
    // unregistered.
    if (resolveWindow(mainAppWindow) == window)
        mainAppWindow = CString::EmptyString;
}

CWindow* CWindowSharedData::findWindow(const CString& uniqueName) const
{
    // Registered names that no longer lead to a window are skipped, and the first match in
    // registration order wins.
    for (int i = 0; i < registry.getCount(); ++i)
        if (CWindow* window = resolveWindow(registry[i]); window && window->getUniqueName() == uniqueName)
            return window;
    return nullptr;
}

void CWindowSharedData::setMainAppWindow(CWindow* window) { mainAppWindow = window->getFullName(); }

CWindow* CWindowSharedData::getMainAppWindow() const { return resolveWindow(mainAppWindow); }

void CWindowSharedData::setPopupWindow(CObject* opener, CWindow* window)
{
    // Null for either argument clears that name, so passing two nulls forgets the pop-up
    // altogether.
    popupOpener = opener ? opener->getFullName() : CString::EmptyString;
    popupWindow = window ? window->getFullName() : CString::EmptyString;
}

CWindow* CWindowSharedData::getPopupWindow() const { return resolveWindow(popupWindow); }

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

unsigned long CWindowSharedData::createWindowGroups(WindowRef hostWindow)
{
    CWindowSystem& windows = CWindowSystem::get();
    // groupCount rises after each success, so if the third creation fails it stays at 2: the
    // release covers just those two, and another call resumes at index 2.
    while (groupCount < MaxGroups) {
        if (const int32_t status = windows.createWindowGroup(0, groups[groupCount]))
            return TUL_NEW_ERROR(getFullName(), CreateWindowGroupError, statusText(status));
        ++groupCount;
    }
    // The chain: the host window's group > group 0 (now holding the host
    // window) > group 1 > group 2 > group 3, each layered together.
    WindowGroupRef parent = windows.getWindowGroup(hostWindow);
    for (int i = 0; i < MaxGroups; ++i) {
        (void)windows.setWindowGroupParent(groups[i], parent);
        (void)windows.changeWindowGroupAttributes(groups[i], WindowCodes::GroupAttrLayerTogether, 0);
        // The host's old group was read before this move. Read afterwards, it would be groups[0],
        // which would then be made its own parent.
        if (i == 0)
            if (const int32_t status = windows.setWindowGroup(hostWindow, groups[0]))
                return TUL_NEW_ERROR(getFullName(), SetWindowGroupError, statusText(status));
        parent = groups[i];
    }
    return 0;
}

unsigned long CWindowSharedData::assignWindowGroup(WindowRef window, int level)
{
    // Level -1 and below share group 0 with the host window, level 0 goes to group 1, and levels
    // past the end stay in the last group.
    const int index = std::clamp(level + 1, 0, MaxGroups - 1);
    if (const int32_t status = CWindowSystem::get().setWindowGroup(window, groups[index]))
        return TUL_NEW_ERROR(getFullName(), SetWindowGroupError, statusText(status));
    return 0;
}

void CWindowSharedData::releaseWindowGroups()
{
    // Released in reverse order of creation, children before parents. The count ends at 0, so a
    // second call does nothing.
    while (groupCount > 0) {
        --groupCount;
        (void)CWindowSystem::get().releaseWindowGroup(groups[groupCount]);
        groups[groupCount] = 0;
    }
}

} // namespace tul
