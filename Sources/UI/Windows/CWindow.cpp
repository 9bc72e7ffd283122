// The window object's registration, initialisation and release, and the creation and embedding of its window.

#include "UI/Windows/CWindow.h"

#include "Core/CGlobalSettings.h"
#include "Core/EditorRootAttributes.h"
#include "Core/CSystem.h"
#include "Core/CTimer.h"
#include "Platform/Threads/CPlatformThread.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowInternal.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Windows/WindowStatusText.h"

namespace tul {

using namespace WindowCodes;
using namespace WindowInternal;

// Guards both the counter and the map of live windows; init, performRelease and isLiveWindow take
// it.
constinit CStaticInstance<CCriticalRegion> CWindow::UniqueWindowIdSync;
constinit CStaticInstance<CMap<int, bool>> CWindow::UniqueWindows;
// Raised before use, so the first window gets 1 and the next 2. A release removes the number from
// the map but does not lower the counter, so an old number does not come to mean a newer window.
int CWindow::LastUniqueWindowId = 0;

// Asked for on the platform window, which is the host's own window when embedded.
const std::vector<CEventType> CWindow::WinEvents{
    {ClassWindow, WindowActivated},     {ClassWindow, WindowDeactivated},      {ClassWindow, WindowClose},
    {ClassWindow, WindowShown},         {ClassMouse, MouseDown},               {ClassMouse, MouseDragged},
    {ClassMouse, MouseMoved},           {ClassMouse, MouseUp},                 {ClassWindow, WindowFocusAcquired},
    {ClassWindow, WindowFocusRelinquish}};
// Asked for on the content control, so drawing normally arrives through the control.
const std::vector<CEventType> CWindow::CtlEvents{
    {ClassControl, ControlDraw}, {ClassControl, ControlTrackingAreaExited}, {ClassMouse, MouseWheelMoved}};
// Added by embedContentControl only when the window is not compositing.
const std::vector<CEventType> CWindow::WinDrawEvents{{ClassWindow, WindowDrawContent}, {ClassWindow, WindowUpdate}};

namespace {

// Paths from the window object.
constexpr char GlobalSettingsPath[] = "ui.global-settings";
constexpr char SharedDataPath[] = "ui.window-shared-data";
constexpr char AutoClickTimerPath[] = ".auto-click-timer";
constexpr char DeactivateTimerPath[] = ".deactivate-timer";
constexpr char RenderTimerPath[] = ".render-timer";

// Attributes of the window object.
constexpr char IsPluginVstAttr[] = "is-plugin-vst";
constexpr char IsMainWindowAttr[] = "is-main-window";
constexpr char IsMacWindowFixAttr[] = "is-mac-window-fix";
// Attributes of the root view.
constexpr char ConstrainYAttr[] = "constrain-y";
constexpr char UniqueNameAttr[] = "unique-name";
constexpr char WindowXAttr[] = "window-x";
constexpr char WindowYAttr[] = "window-y";
constexpr char IsHelperWindowAttr[] = "is-helper-window";
constexpr char IsPopupWindowAttr[] = "is-popup-window";
// Pointer attributes of the tree root.
constexpr const char* ParentWindowAttr = EditorRootAttributes::ParentWindow;
constexpr const char* ParentControlAttr = EditorRootAttributes::ParentControl;
constexpr const char* OpControlAttr = EditorRootAttributes::OpControl;

// Events.
constexpr char TickEvent[] = "tick";
constexpr char AutoClickTimerEvent[] = "auto-click-timer";
constexpr char DeactivateTimerEvent[] = "deactivate-timer";
constexpr char RenderTimerEvent[] = "render-timer";

constexpr char MsgNoRootView[] = "@tulstr_CWindow_init_NoRootView Unable to find root view.";
constexpr char MsgNoSectorMap[] = "@tulstr_CWindow_init_NoSectorMap Unable to find sector map.";
constexpr char MsgNoEventBridge[] = "@tulstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.";
constexpr char MsgCreateWin[] = "@tulstr_CWindow_createWindow_CreateWinMac Unable to create new window (error %1).";
constexpr char MsgCreateGroup[] =
    "@tulstr_CWindow_createWindow_CreateBaseWinGroupMac Unable to create window group (error %1).";
constexpr char MsgSendGroupBehind[] =
    "@tulstr_CWindow_createWindow_SendWindowGroupBehind Unable to send window group behind (error %1).";
constexpr char MsgSetGroup[] = "@tulstr_CWindow_createWindow_SetWinGroupMac Unable to set window group (error %1).";
constexpr char MsgControl[] = "@tulstr_CWindow_createWindow_ControlErrorMac Unable to create control (error %1).";
constexpr char MsgControlHandler[] =
    "@tulstr_CWindow_createWindow_ControlHandlerErrorMac Unable to install control event handler (error %1).";
constexpr char MsgWindowHandler[] =
    "@tulstr_CWindow_createWindow_HandlerErrorMac Unable to install window event handler (error %1).";

// Refs are 64-bit integers while attributes hold pointers; going through uintptr_t keeps the value
// on the way there and back, and ref 0 becomes the null pointer used to clear an attribute.
void* refToPointer(uint64_t ref) { return reinterpret_cast<void*>(uintptr_t(ref)); }
uint64_t pointerToRef(void* pointer) { return uint64_t(reinterpret_cast<uintptr_t>(pointer)); }

// A pointer attribute of the tree root, which the host sets only for the
// main window: missing is not worth a log line.
uint64_t hostPointer(const CObject* treeRoot, const char* name)
{
    // A missing attribute and one without a pointer both give 0, which the callers read as nothing
    // supplied by the host.
    const CAttribute* attribute = treeRoot->findAttribute(CString(name));
    return attribute ? pointerToRef(attribute->getPointer(nullptr)) : 0;
}

} // namespace

// Both origin attributes share one handler. The three timer events use the same constants that
// listenToTimers passes as the names under which ticks arrive, so a name changed in one place only
// would cut off its timer.
void CWindow::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(XAttr), &_attrOrigin);
    handlers.regAttr(CString(YAttr), &_attrOrigin);
    handlers.regEvent(CString(ActivateWindowEvent), &_onActivateWindow);
    handlers.regEvent(CString(AutoClickTimerEvent), &_onAutoClickTimer);
    handlers.regEvent(CString("block-window"), &_onBlockWindow);
    handlers.regEvent(CString("change-key-focus"), &_onChangeKeyFocus);
    handlers.regEvent(CString("close-app"), &_onCloseApp);
    handlers.regEvent(CString(CloseWindowEvent), &_onCloseWindow);
    handlers.regEvent(CString("constrain-window"), &_onConstrainWindow);
    handlers.regEvent(CString("content-ready"), &_onContentReady);
    handlers.regEvent(CString(DeactivateTimerEvent), &_onDeactivateTimer);
    handlers.regEvent(CString(DeactivateWindowEvent), &_onDeactivateWindow);
    handlers.regEvent(CString(FocusLostEvent), &_onFocusLost);
    handlers.regEvent(CString("key-press"), &_onKeyPress);
    handlers.regEvent(CString("key-release"), &_onKeyRelease);
    handlers.regEvent(CString("mouse-button"), &_onMouseButton);
    handlers.regEvent(CString(MouseButtonResetEvent), &_onMouseButtonReset);
    handlers.regEvent(CString("mouse-exit"), &_onMouseExit);
    handlers.regEvent(CString("mouse-move"), &_onMouseMove);
    handlers.regEvent(CString("mouse-wheel"), &_onMouseWheel);
    handlers.regEvent(CString("paint"), &_onPaint);
    handlers.regEvent(CString("popup-changed"), &_onPopupChanged);
    handlers.regEvent(CString("popup-close"), &_onPopupClose);
    handlers.regEvent(CString(RenderTimerEvent), &_onRenderTimer);
    handlers.regEvent(CString("reset-auto-click"), &_onResetAutoClick);
    handlers.regEvent(CString("unblock-window"), &_onUnblockWindow);
    handlers.regEvent(CString("update-window-bounds"), &_onUpdateWindowBounds);
    handlers.regEvent(CString("update-window-origin"), &_onUpdateWindowOrigin);
}

// Lets code that kept only a number ask whether its window still exists without touching the
// object. The answer holds for the moment of the call, as the lock is released on return.
bool CWindow::isLiveWindow(int uniqueWindowId)
{
    CCriticalRegionKeeper keeper(*UniqueWindowIdSync);
    return UniqueWindows->findNode(uniqueWindowId) != nullptr;
}

// Initialisation and release ----------------------------------------------------

unsigned long CWindow::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    renderPassNumber = 0;
    cptr<CGlobalSettings*> settings;
    if (const unsigned long error = findObjectChecked(settings, CString(GlobalSettingsPath)))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    globalSettings = settings.get();
    pluginWindow = getBoolAttribute(CString(IsPluginVstAttr), false);
    boundsUpdate = false;
    {
        CCriticalRegionKeeper keeper(*UniqueWindowIdSync);
        // Number and map entry are made under one lock, so two windows starting at once cannot
        // share a number.
        uniqueWindowId = ++LastUniqueWindowId;
        UniqueWindows->insertNode(uniqueWindowId)->value = true;
    }
    // Zero means "not made" for each of these refs; releasePlatformObjects relies on it to release
    // just what exists.
    platformWindow = 0;
    windowEventHandler = 0;
    controlEventHandler = 0;
    previousFocusWindow = 0;
    contentControl = 0;
    windowGroup = 0;
    keyboardFocus = false;
    // Kept in a field because installHandlers passes the same procedure for both the control and
    // the window.
    eventHandlerProc = &UIWindow_MainWndProc;
    mainWindow = getBoolAttribute(CString(IsMainWindowAttr), false);
    // The window object must be a direct child of its root view, from which it takes its size, its
    // sector map and most of its settings.
    rootView = dynamic_cast<CView*>(getParent());
    if (!rootView)
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgNoRootView);
    // The root view thereby holds the path back to its window; getParentWindow of a window opened
    // below it follows this path.
    if (const unsigned long error = rootView->setAttribute(CString(WindowAttr), getFullName(), true))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    constrainY = rootView->getDoubleAttribute(CString(ConstrainYAttr), 0.0);
    sectorMap = rootView->getSectorMap();
    if (!sectorMap)
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgNoSectorMap);
    uniqueName = rootView->getStringAttribute(CString(UniqueNameAttr), CString::EmptyString);
    cptr<CWindowSharedData*> shared;
    if (const unsigned long error = findObjectChecked(shared, CString(SharedDataPath)))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    sharedData = shared.get();
    // Paired with unregisterWindow in performRelease, which tests the pointer because init can
    // return before reaching this point.
    sharedData->registerWindow(this);
    unsigned long bridgeThread = 0;
    CObjectEventBridge* bridge = nullptr;
    // A bridge alone is not enough: it must belong to the thread running init, so a window started
    // on another thread fails here.
    if (!locateEventBridge(bridgeThread, bridge) || !bridge || bridgeThread != CPlatformThread::current())
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgNoEventBridge);
    eventBridge = bridge;
    if (const unsigned long error =
            setAttribute(CString(XAttr), rootView->getIntAttribute(CString(WindowXAttr), 0), false))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (const unsigned long error =
            setAttribute(CString(YAttr), rootView->getIntAttribute(CString(WindowYAttr), 0), false))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    helperWindow = rootView->getBoolAttribute(CString(IsHelperWindowAttr), false);
    popupWindow = rootView->getBoolAttribute(CString(IsPopupWindowAttr), false);
    if (popupWindow) {
        // An empty path means a popup without an opener, and null is passed on; the popup is still
        // announced.
        const CString openerPath = rootView->getStringAttribute(CString(OpenerAttr), CString::EmptyString);
        sharedData->setPopupWindow(openerPath.isEmpty() ? nullptr : rootView->findObjectInternal(openerPath), this);
    }
    return 0;
}

unsigned long CWindow::initAttrs()
{
    if (const unsigned long error = CObject::initAttrs())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    // Possible only after init, which fetched the shared data and read the flag.
    if (mainWindow)
        sharedData->setMainAppWindow(this);
    return 0;
}

unsigned long CWindow::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    cptr<CTimer*> timer;
    // Without a positive timeout the auto-click timer need not exist in the tree, so looking for
    // it would turn a valid setup into an error.
    if (autoClickTimeout() > 0.0) {
        if (const unsigned long error = findObjectChecked(timer, CString(AutoClickTimerPath)))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
        autoClickTimer = timer.get();
    }
    // Likewise only popups need the deactivate timer, while the render timer below is required of
    // every window.
    if (popupWindow) {
        if (const unsigned long error = findObjectChecked(timer, CString(DeactivateTimerPath)))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
        deactivateTimer = timer.get();
    }
    if (const unsigned long error = findObjectChecked(timer, CString(RenderTimerPath)))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    renderTimer = timer.get();
    return 0;
}

// Takes the window apart from the outside in: first it stops counting as live, then the shared
// data forgets it, then the platform objects go, and the base class comes last.
void CWindow::performRelease()
{
    {
        CCriticalRegionKeeper keeper(*UniqueWindowIdSync);
        UniqueWindows->deleteKey(uniqueWindowId);
    }
    if (sharedData)
        sharedData->unregisterWindow(this);
    // The platform handlers were installed with this object's pointer, so they have to be gone
    // before the object itself is released.
    destroyWindow();
    CObject::performRelease();
}

// Creation and destruction ------------------------------------------------------

bool CWindow::hasDrawableSize(double& width, double& height) const
{
    // Both sizes are filled in even when the answer is false. A size of 0.5 by 300 is refused, as
    // each side needs at least 1.
    getWindowSize(width, height);
    return width >= 1.0 && height >= 1.0;
}

void CWindow::getWindowSize(double& width, double& height) const
{
    width = height = 0.0;
    // Without a view or an area the size stays 0 by 0, which hasDrawableSize turns down.
    if (rootView && rootView->getArea()) {
        const CRectangle& clip = rootView->getArea()->getClipArea();
        width = clip.width;
        height = clip.height;
    }
}

// Makes the window on the first call that finds the object initialised and its size drawable, and
// only updates the bounds on later ones. The created flag is set at the very end, so after a
// failure the next call starts again from the beginning.
unsigned long CWindow::createWindow()
{
    double width = 0.0, height = 0.0;
    // Too early or too small is not an error: nothing is made, and a later content-ready event can
    // try again.
    if (getState() < StateAfterInitChilds || !hasDrawableSize(width, height))
        return 0;
    if (created) {
        if (const unsigned long error = updateWindowBounds(false))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
        return 0;
    }
    // The popup clears the shared focused view before anything of its own exists, so a failure
    // here leaves no platform object to release.
    if (popupWindow)
        if (const unsigned long error = sharedData->setFocusedView(nullptr, nullptr, false))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateWindowAlignment())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    // Gets the same width and height as the platform objects below, so the sector map and the
    // control agree in size.
    if (const unsigned long error = sectorMap->resize(rootView, width, height))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    // A failure part way leaves nothing behind: what was made is released
    // at once, and the host keeps no control that is gone.
    if (const unsigned long error = createPlatformObjects(width, height)) {
        // Called directly, as destroyWindow would return at once while created is still false.
        releasePlatformObjects();
        if (mainWindow) {
            unsigned long clearError = getRoot()->setAttribute(CString(OpControlAttr), refToPointer(0), true);
            CSystem::echoErrorCodeInfo(clearError);
        }
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    }
    // Needs the control, the window and the window's handler, so it can only follow a successful
    // createPlatformObjects.
    embedContentControl();
    CWindowSystem& windows = CWindowSystem::get();
    if (popupWindow) {
        // Read before the focus moves to the popup; destroyWindow gives the focus back to this
        // window.
        previousFocusWindow = windows.getUserFocusWindow();
        static_cast<void>(windows.setUserFocusWindow(platformWindow));
    }
    if (helperWindow)
        sharedData->setRealFocusedWindow(this);
    // Left until the platform objects stand, so no tick reaches a half-made window through these
    // links.
    listenToTimers();
    created = true;
    return 0;
}

// Settles whose window is used, then makes the control and installs the handlers. Each ref is kept
// in its field as soon as it exists, so that the caller can release a partial result after an
// error.
unsigned long CWindow::createPlatformObjects(double width, double height)
{
    CObject* treeRoot = getRoot();
    hostWindow = hostPointer(treeRoot, ParentWindowAttr);
    // Only provisional: a window that is not embedded replaces it in createOwnWindow.
    platformWindow = hostWindow;
    parentControl = mainWindow ? hostPointer(treeRoot, ParentControlAttr) : 0;
    // Needs both a host window and the main window flag. A helper or popup in the same tree also
    // finds the host's window here, yet makes its own.
    embedded = platformWindow && mainWindow;
    CWindowSystem& windows = CWindowSystem::get();
    if (embedded) {
        // The root view reports its size before the window exists, when the
        // window cannot know yet that it will be embedded: a bounds update
        // left pending then would set the host's window to the root's size
        // at the screen's corner. An embedded window never sets its bounds.
        boundsUpdate = false;
        CWindowRect hostContent;
        static_cast<void>(windows.getWindowBounds(platformWindow, ContentRegion, hostContent));
        // The origin follows the host's content region, replacing whatever the attributes had set.
        windowX = hostContent.left;
        windowY = hostContent.top;
    }
    const int left = cut16(windowX);
    const int top = cut16(windowY);
    // The far edges start from the left and top already passed through cut16: with left 100 and
    // width 400, cut16 is given 500.
    const CWindowRect bounds{left, top, cut16(left + width), cut16(top + height)};
    if (!embedded)
        if (const unsigned long error = createOwnWindow(bounds))
            return error;
    // Made without a window, hence the first 0, and placed at 0, 0 whatever the window's screen
    // position; embedContentControl attaches it later.
    if (const int32_t status =
            windows.createUserPaneControl(0, {0, 0, cut16(width), cut16(height)}, 0, contentControl))
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgControl, windowStatusText(status));
    // The host learns the control through this root attribute; createWindow sets it back to null
    // if a later step fails.
    if (mainWindow)
        if (const unsigned long error = treeRoot->setAttribute(CString(OpControlAttr), refToPointer(contentControl), true))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return installHandlers();
}

unsigned long CWindow::createOwnWindow(const CWindowRect& bounds)
{
    CWindowSystem& windows = CWindowSystem::get();
    const uint32_t windowClass =
        getBoolAttribute(CString(IsMacWindowFixAttr), false) ? FloatingWindowClass : UtilityWindowClass;
    const uint32_t attributes = NoTitleBarAttribute | CompositingAttribute | StandardHandlerAttribute;
    // A local, so that after a failed creation platformWindow still equals hostWindow and
    // releasePlatformObjects does not dispose of the host's window.
    WindowRef made = 0;
    if (const int32_t status = windows.createNewWindow(windowClass, attributes, bounds, made))
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgCreateWin, windowStatusText(status));
    // Stored before the group calls, any of which may fail, so that the new window is then
    // disposed of.
    platformWindow = made;
    // A main window without a host skips both the grouping and the move to the front.
    if (mainWindow)
        return 0;
    // The helper gets a group of its own, ordered above the utility windows before it joins, so it
    // stays in front of the editor's ordinary windows. The group is kept in a field because it
    // must be released separately.
    if (helperWindow) {
        if (const int32_t status = windows.createWindowGroup(0, windowGroup))
            return TUL_WINDOW_NEW_ERROR(getFullName(), MsgCreateGroup, windowStatusText(status));
        // The utility windows' group goes behind the helper's.
        if (const int32_t status =
                windows.sendWindowGroupBehind(windows.getWindowGroupOfClass(UtilityWindowClass), windowGroup))
            return TUL_WINDOW_NEW_ERROR(getFullName(), MsgSendGroupBehind, windowStatusText(status));
        if (const int32_t status = windows.setWindowGroup(platformWindow, windowGroup))
            return TUL_WINDOW_NEW_ERROR(getFullName(), MsgSetGroup, windowStatusText(status));
    }
    static_cast<void>(windows.bringToFront(platformWindow));
    return 0;
}

unsigned long CWindow::installHandlers()
{
    CWindowSystem& windows = CWindowSystem::get();
    // The returned handler refs are needed later: both for removal, and the window's also for
    // adding the draw events in embedContentControl.
    if (const int32_t status =
            windows.installEventHandler(contentControl, eventHandlerProc, CtlEvents, this, &controlEventHandler))
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgControlHandler, windowStatusText(status));
    // On the host's window when embedded.
    if (const int32_t status =
            windows.installEventHandler(platformWindow, eventHandlerProc, WinEvents, this, &windowEventHandler))
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgWindowHandler, windowStatusText(status));
    return 0;
}

// Puts the content control into its window; the results are not checked,
// as a window that lacks what it needs here still shows nothing wrong.
void CWindow::embedContentControl()
{
    CWindowSystem& windows = CWindowSystem::get();
    uint32_t attributes = 0;
    static_cast<void>(windows.getWindowAttributes(platformWindow, attributes));
    // Asked of the real window rather than assumed, since a host's window may have been made
    // either way.
    compositing = (attributes & CompositingAttribute) != 0;
    if (compositing) {
        // The parent is chosen in order: the host's control, the window's content view, then its
        // root control.
        ControlRef parent = parentControl ? parentControl : windows.getContentView(platformWindow);
        if (!parent)
            static_cast<void>(windows.getRootControl(platformWindow, parent));
        static_cast<void>(windows.addSubview(parent, contentControl));
        static_cast<void>(windows.newTrackingArea(contentControl, TrackingAreaId));
        return;
    }
    // Without compositing the window itself has to report drawing, so its existing handler is
    // given the extra types.
    static_cast<void>(windows.addEventTypesToHandler(windowEventHandler, WinDrawEvents));
    ControlRef container = parentControl;
    // A nonzero status means there is no root control yet, so one is made; a host's control skips
    // both calls.
    if (!container && windows.getRootControl(platformWindow, container))
        static_cast<void>(windows.createRootControl(platformWindow, container));
    static_cast<void>(windows.embedControl(contentControl, container));
}

// Each tick is renamed to an event of this object. Timers that initChilds did not look up are
// passed over.
void CWindow::listenToTimers()
{
    if (autoClickTimer)
        listenObject(autoClickTimer->getFullName(), CString(TickEvent), CString(AutoClickTimerEvent));
    if (deactivateTimer)
        listenObject(deactivateTimer->getFullName(), CString(TickEvent), CString(DeactivateTimerEvent));
    if (renderTimer)
        listenObject(renderTimer->getFullName(), CString(TickEvent), CString(RenderTimerEvent));
}

// Works on a partly made set as well as on a full one, and zeroes every ref it handles, so a
// second call does nothing.
void CWindow::releasePlatformObjects()
{
    CWindowSystem& windows = CWindowSystem::get();
    // Disposing of the control removes its handler too; the calls below
    // then find nothing, which is no fault.
    if (contentControl)
        static_cast<void>(windows.disposeControl(contentControl));
    contentControl = 0;
    // The host's window outlives an embedded editor, so its handler must be taken off explicitly
    // or it would go on calling with a pointer to a released object.
    if (windowEventHandler)
        static_cast<void>(windows.removeEventHandler(windowEventHandler));
    windowEventHandler = 0;
    if (controlEventHandler)
        static_cast<void>(windows.removeEventHandler(controlEventHandler));
    controlEventHandler = 0;
    // Only a window made here is disposed of. hostWindow must therefore keep its value until this
    // test is done, which is why it is cleared last.
    if (platformWindow && platformWindow != hostWindow)
        static_cast<void>(windows.disposeWindow(platformWindow));
    platformWindow = 0;
    if (windowGroup)
        static_cast<void>(windows.releaseWindowGroup(windowGroup));
    windowGroup = 0;
    parentControl = 0;
    hostWindow = 0;
}

void CWindow::destroyWindow()
{
    // Makes repeated calls harmless, for instance performRelease after an earlier destroyWindow.
    if (!created)
        return;
    // The focus is handed back while the popup still exists, before its window is disposed of.
    if (popupWindow && previousFocusWindow)
        static_cast<void>(CWindowSystem::get().setUserFocusWindow(previousFocusWindow));
    previousFocusWindow = 0;
    // A helper window (a virtual keyboard) types into the focused view of
    // another window: that view keeps the keys.
    if (!helperWindow)
        KeyboardHook->resetHook();
    releasePlatformObjects();
    created = false;
}

// Runs the steps in a fixed order: make or update the window, render it, show it, then constrain
// it to the screen. An error ends the sequence, so a window that failed to render is not shown by
// this call.
unsigned long CWindow::onContentReady()
{
    if (const unsigned long error = createWindow())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = render())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    // Showing an embedded window is left to the host. The second test covers createWindow having
    // returned 0 without making anything.
    if (!embedded && platformWindow)
        static_cast<void>(CWindowSystem::get().showWindow(platformWindow));
    if (const unsigned long error = constrainWindowToScreen(true))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

// Gives null for an empty path, for a path that leads nowhere and for an object that is not a
// window, so callers need just one test.
CWindow* CWindow::findWindowAt(const CString& path) const
{
    return path.isEmpty() ? nullptr : dynamic_cast<CWindow*>(findObjectInternal(path));
}

// Climbs from this window's root view to the view above it, then to that view's own root, whose
// window attribute was written by the outer window's init. Null when any link is absent, as for a
// root view with no view above it.
CWindow* CWindow::getParentWindow() const
{
    const CView* parentView = rootView ? dynamic_cast<const CView*>(rootView->getParent()) : nullptr;
    const CView* parentRoot = parentView ? parentView->getRootCView() : nullptr;
    if (!parentRoot)
        return nullptr;
    return findWindowAt(parentRoot->getStringAttribute(CString(WindowAttr), CString::EmptyString));
}

} // namespace tul
