#include "UI/Windows/CWindow.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CSystem.h"
#include "Core/CTimer.h"
#include "Platform/Events/CEventQueue.h"
#include "Platform/Threads/CPlatformThread.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Windows/WindowStatusText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace tul {

using namespace WindowCodes;

constinit CStaticInstance<CCriticalRegion> CWindow::UniqueWindowIdSync;
constinit CStaticInstance<CMap<int, bool>> CWindow::UniqueWindows;
int CWindow::LastUniqueWindowId = 0;

const std::vector<CEventType> CWindow::WinEvents{
    {ClassWindow, WindowActivated},     {ClassWindow, WindowDeactivated},      {ClassWindow, WindowClose},
    {ClassWindow, WindowShown},         {ClassMouse, MouseDown},               {ClassMouse, MouseDragged},
    {ClassMouse, MouseMoved},           {ClassMouse, MouseUp},                 {ClassWindow, WindowFocusAcquired},
    {ClassWindow, WindowFocusRelinquish}};
const std::vector<CEventType> CWindow::CtlEvents{
    {ClassControl, ControlDraw}, {ClassControl, ControlTrackingAreaExited}, {ClassMouse, MouseWheelMoved}};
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
constexpr char XAttr[] = "x";
constexpr char YAttr[] = "y";
constexpr char ActualXAttr[] = "actual-x";
constexpr char ActualYAttr[] = "actual-y";
constexpr char PopupDeactivatedAttr[] = "popup-deactivated";
// Attributes of the root view.
constexpr char WindowAttr[] = "window";
constexpr char ConstrainYAttr[] = "constrain-y";
constexpr char UniqueNameAttr[] = "unique-name";
constexpr char WindowXAttr[] = "window-x";
constexpr char WindowYAttr[] = "window-y";
constexpr char IsHelperWindowAttr[] = "is-helper-window";
constexpr char IsPopupWindowAttr[] = "is-popup-window";
constexpr char OpenerAttr[] = "opener";
constexpr char AutoClickTimeoutAttr[] = "auto-click-timeout";
constexpr char WindowAlignmentAttr[] = "window-alignment";
constexpr char IsWindowAlignmentAutoAttr[] = "is-window-alignment-auto";
// Pointer attributes of the tree root.
constexpr char ParentWindowAttr[] = "ParentWindow";
constexpr char ParentControlAttr[] = "ParentControl";
constexpr char OpControlAttr[] = "OpControl";

// Events and parameters.
constexpr char TickEvent[] = "tick";
constexpr char RenderEvent[] = "render";
constexpr char AutoClickTimerEvent[] = "auto-click-timer";
constexpr char DeactivateTimerEvent[] = "deactivate-timer";
constexpr char RenderTimerEvent[] = "render-timer";
constexpr char PopupClosedEvent[] = "popup-closed";
constexpr char OpenerParam[] = "opener";
constexpr char PopupParam[] = "popup";
constexpr char BlockedByParam[] = "blocked-by";
constexpr char IsWinsizeParam[] = "is-winsize";
constexpr char MouseMoveEvent[] = "mouse-move";
constexpr char MouseWheelEvent[] = "mouse-wheel";
constexpr char MousePressEvent[] = "mouse-press";
constexpr char MousePressREvent[] = "mouse-press-r";
constexpr char MouseReleaseEvent[] = "mouse-release";
constexpr char MouseReleaseREvent[] = "mouse-release-r";
constexpr char MouseCancelEvent[] = "mouse-cancel";
constexpr char MouseCancelREvent[] = "mouse-cancel-r";
constexpr char AutoClickEvent[] = "auto-click";
constexpr char KeyPressEvent[] = "key-press";
constexpr char KeyReleaseEvent[] = "key-release";
constexpr char XParam[] = "x";
constexpr char YParam[] = "y";
constexpr char ButtonParam[] = "button";
constexpr char DeltaParam[] = "delta";
constexpr char IsButtonDownParam[] = "is-button-down";
constexpr char IsButtonLParam[] = "is-button-l";
constexpr char IsButtonRParam[] = "is-button-r";
constexpr char IsAltParam[] = "is-alt";
constexpr char IsCtrlParam[] = "is-ctrl";
constexpr char IsShiftParam[] = "is-shift";
constexpr char IsDoubleClickParam[] = "is-double-click";
constexpr char IsRightClickSimulatedParam[] = "is-right-click-simulated";
constexpr char KeycodeParam[] = "keycode";
constexpr char KeyFocusViewParam[] = "key-focus-view";
constexpr char IsTabParam[] = "is-tab";
// Of a pop-up's opener.
constexpr char IsDropDownBehaviorDisabledAttr[] = "is-drop-down-behavior-disabled";

// Internal key codes of the editing keys and commands.
constexpr int KeyInsert = 0x7F02;
constexpr int KeyReserved1 = 0x7F0F;
constexpr int KeyReserved2 = 0x7F10;
constexpr int KeySelectAll = 0x7F14;
constexpr int KeyCut = 0x7F15;
constexpr int KeyCopy = 0x7F16;
constexpr int KeyPaste = 0x7F17;
constexpr int KeyUndo = 0x7F18;
constexpr int KeyRedo = 0x7F19;

// An auto-click time below this was never armed.
constexpr double NeverArmedTime = 1.0;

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
constexpr char MsgInvalidAlignment[] = "@tulstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'";

// An animated move of constrainWindowToScreen.
constexpr uint32_t ConstrainUseTransitionWindow = 16;

// The alignment modes of "window-alignment".
enum class EAlignment { Bottom, BottomCenter, BottomLocalCenter, Center, CenterOverlay, Left, Right, Cursor };
struct CAlignmentName {
    const char* name;
    EAlignment mode;
};
constexpr CAlignmentName AlignmentNames[] = {
    {"bottom", EAlignment::Bottom},         {"bottom-center", EAlignment::BottomCenter},
    {"bottom-local-center", EAlignment::BottomLocalCenter}, {"center", EAlignment::Center},
    {"center-overlay", EAlignment::CenterOverlay},          {"left", EAlignment::Left},
    {"right", EAlignment::Right},                            {"cursor", EAlignment::Cursor}};

// The cursor mode's offset from the pointer.
constexpr double CursorOffsetX = 5.0;
constexpr double CursorOffsetY = 3.0;

// Platform rectangles hold 16-bit coordinates.
int cut16(double value) { return int16_t(int(value)); }

void* refToPointer(uint64_t ref) { return reinterpret_cast<void*>(uintptr_t(ref)); }
uint64_t pointerToRef(void* pointer) { return uint64_t(reinterpret_cast<uintptr_t>(pointer)); }

// A pointer attribute of the tree root, which the host sets only for the
// main window: missing is not worth a log line.
uint64_t hostPointer(const CObject* treeRoot, const char* name)
{
    const CAttribute* attribute = treeRoot->findAttribute(CString(name));
    return attribute ? pointerToRef(attribute->getPointer(nullptr)) : 0;
}

// Event parameters; missing or not convertible gives the default.
double doubleParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getDouble(0.0) : 0.0;
}

int intParam(const CObject::CAttributeMap& params, const char* name, int def)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getInt(def) : def;
}

bool boolParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    return node && node->value.getBool(false);
}

// The pointer state as the parameters of a pointer event: "x", "y" and the
// button and modifier flags.
void putPointerState(CObject::CAttributeMap& params, const CHIDInfo& pointer)
{
    params.insertNode(CString(XParam))->value.setDouble(pointer.x);
    params.insertNode(CString(YParam))->value.setDouble(pointer.y);
    params.insertNode(CString(IsButtonLParam))->value.setInt(pointer.isButtonL ? 1 : 0);
    params.insertNode(CString(IsButtonRParam))->value.setInt(pointer.isButtonR ? 1 : 0);
    params.insertNode(CString(IsAltParam))->value.setInt(pointer.isAlt ? 1 : 0);
    params.insertNode(CString(IsCtrlParam))->value.setInt(pointer.isCtrl ? 1 : 0);
    params.insertNode(CString(IsShiftParam))->value.setInt(pointer.isShift ? 1 : 0);
}

// The string of an event parameter; empty when missing or not a string.
CString stringParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    const CString* value = node ? node->value.getString() : nullptr;
    return value ? *value : CString::EmptyString;
}

} // namespace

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

bool CWindow::isLiveWindow(int uniqueWindowId)
{
    CCriticalRegionKeeper keeper(*UniqueWindowIdSync);
    return UniqueWindows->findNode(uniqueWindowId) != nullptr;
}

// Initialisation and release ----------------------------------------------------

unsigned long CWindow::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    renderPassNumber = 0;
    cptr<CGlobalSettings*> settings;
    if (const unsigned long error = findObjectChecked(settings, CString(GlobalSettingsPath)))
        return TUL_PASS_ERROR(error, getFullName());
    globalSettings = settings.get();
    pluginWindow = getBoolAttribute(CString(IsPluginVstAttr), false);
    boundsUpdate = false;
    {
        CCriticalRegionKeeper keeper(*UniqueWindowIdSync);
        uniqueWindowId = ++LastUniqueWindowId;
        UniqueWindows->insertNode(uniqueWindowId)->value = true;
    }
    platformWindow = 0;
    windowEventHandler = 0;
    controlEventHandler = 0;
    previousFocusWindow = 0;
    contentControl = 0;
    windowGroup = 0;
    keyboardFocus = false;
    eventHandlerProc = &UIWindow_MainWndProc;
    mainWindow = getBoolAttribute(CString(IsMainWindowAttr), false);
    rootView = dynamic_cast<CView*>(getParent());
    if (!rootView)
        return TUL_NEW_ERROR(getFullName(), MsgNoRootView);
    if (const unsigned long error = rootView->setAttribute(CString(WindowAttr), getFullName(), true))
        return TUL_PASS_ERROR(error, getFullName());
    constrainY = rootView->getDoubleAttribute(CString(ConstrainYAttr), 0.0);
    sectorMap = rootView->getSectorMap();
    if (!sectorMap)
        return TUL_NEW_ERROR(getFullName(), MsgNoSectorMap);
    uniqueName = rootView->getStringAttribute(CString(UniqueNameAttr), CString::EmptyString);
    cptr<CWindowSharedData*> shared;
    if (const unsigned long error = findObjectChecked(shared, CString(SharedDataPath)))
        return TUL_PASS_ERROR(error, getFullName());
    sharedData = shared.get();
    sharedData->registerWindow(this);
    unsigned long bridgeThread = 0;
    CObjectEventBridge* bridge = nullptr;
    if (!locateEventBridge(bridgeThread, bridge) || !bridge || bridgeThread != CPlatformThread::current())
        return TUL_NEW_ERROR(getFullName(), MsgNoEventBridge);
    eventBridge = bridge;
    if (const unsigned long error =
            setAttribute(CString(XAttr), rootView->getIntAttribute(CString(WindowXAttr), 0), false))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error =
            setAttribute(CString(YAttr), rootView->getIntAttribute(CString(WindowYAttr), 0), false))
        return TUL_PASS_ERROR(error, getFullName());
    helperWindow = rootView->getBoolAttribute(CString(IsHelperWindowAttr), false);
    popupWindow = rootView->getBoolAttribute(CString(IsPopupWindowAttr), false);
    if (popupWindow) {
        const CString openerPath = rootView->getStringAttribute(CString(OpenerAttr), CString::EmptyString);
        sharedData->setPopupWindow(openerPath.isEmpty() ? nullptr : rootView->findObjectInternal(openerPath), this);
    }
    return 0;
}

unsigned long CWindow::initAttrs()
{
    if (const unsigned long error = CObject::initAttrs())
        return TUL_PASS_ERROR(error, getFullName());
    if (mainWindow)
        sharedData->setMainAppWindow(this);
    return 0;
}

unsigned long CWindow::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CTimer*> timer;
    if (rootView->getDoubleAttribute(CString(AutoClickTimeoutAttr), 0.0) > 0.0) {
        if (const unsigned long error = findObjectChecked(timer, CString(AutoClickTimerPath)))
            return TUL_PASS_ERROR(error, getFullName());
        autoClickTimer = timer.get();
    }
    if (popupWindow) {
        if (const unsigned long error = findObjectChecked(timer, CString(DeactivateTimerPath)))
            return TUL_PASS_ERROR(error, getFullName());
        deactivateTimer = timer.get();
    }
    if (const unsigned long error = findObjectChecked(timer, CString(RenderTimerPath)))
        return TUL_PASS_ERROR(error, getFullName());
    renderTimer = timer.get();
    return 0;
}

void CWindow::performRelease()
{
    {
        CCriticalRegionKeeper keeper(*UniqueWindowIdSync);
        UniqueWindows->deleteKey(uniqueWindowId);
    }
    if (sharedData)
        sharedData->unregisterWindow(this);
    destroyWindow();
    CObject::performRelease();
}

// Creation and destruction ------------------------------------------------------

bool CWindow::hasDrawableSize(double& width, double& height) const
{
    getWindowSize(width, height);
    return width >= 1.0 && height >= 1.0;
}

void CWindow::getWindowSize(double& width, double& height) const
{
    width = height = 0.0;
    if (rootView && rootView->getArea()) {
        const CRectangle& clip = rootView->getArea()->getClipArea();
        width = clip.width;
        height = clip.height;
    }
}

unsigned long CWindow::createWindow()
{
    double width = 0.0, height = 0.0;
    if (getState() < StateAfterInitChilds || !hasDrawableSize(width, height))
        return 0;
    if (created) {
        if (const unsigned long error = updateWindowBounds(false))
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    if (popupWindow)
        if (const unsigned long error = sharedData->setFocusedView(nullptr, nullptr, false))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateWindowAlignment())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = sectorMap->resize(rootView, width, height))
        return TUL_PASS_ERROR(error, getFullName());
    // A failure part way leaves nothing behind: what was made is released
    // at once, and the host keeps no control that is gone.
    if (const unsigned long error = createPlatformObjects(width, height)) {
        releasePlatformObjects();
        if (mainWindow) {
            unsigned long clearError = getRoot()->setAttribute(CString(OpControlAttr), refToPointer(0), true);
            CSystem::echoErrorCodeInfo(clearError);
        }
        return TUL_PASS_ERROR(error, getFullName());
    }
    embedContentControl();
    CWindowSystem& windows = CWindowSystem::get();
    if (popupWindow) {
        previousFocusWindow = windows.getUserFocusWindow();
        static_cast<void>(windows.setUserFocusWindow(platformWindow));
    }
    if (helperWindow)
        sharedData->setRealFocusedWindow(this);
    listenToTimers();
    created = true;
    return 0;
}

unsigned long CWindow::createPlatformObjects(double width, double height)
{
    CObject* treeRoot = getRoot();
    hostWindow = hostPointer(treeRoot, ParentWindowAttr);
    platformWindow = hostWindow;
    parentControl = mainWindow ? hostPointer(treeRoot, ParentControlAttr) : 0;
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
        windowX = hostContent.left;
        windowY = hostContent.top;
    }
    const int left = cut16(windowX);
    const int top = cut16(windowY);
    const CWindowRect bounds{left, top, cut16(left + width), cut16(top + height)};
    if (!embedded)
        if (const unsigned long error = createOwnWindow(bounds))
            return error;
    if (const int32_t status =
            windows.createUserPaneControl(0, {0, 0, cut16(width), cut16(height)}, 0, contentControl))
        return TUL_NEW_ERROR(getFullName(), MsgControl, windowStatusText(status));
    if (mainWindow)
        if (const unsigned long error = treeRoot->setAttribute(CString(OpControlAttr), refToPointer(contentControl), true))
            return TUL_PASS_ERROR(error, getFullName());
    return installHandlers();
}

unsigned long CWindow::createOwnWindow(const CWindowRect& bounds)
{
    CWindowSystem& windows = CWindowSystem::get();
    const uint32_t windowClass =
        getBoolAttribute(CString(IsMacWindowFixAttr), false) ? FloatingWindowClass : UtilityWindowClass;
    const uint32_t attributes = NoTitleBarAttribute | CompositingAttribute | StandardHandlerAttribute;
    WindowRef made = 0;
    if (const int32_t status = windows.createNewWindow(windowClass, attributes, bounds, made))
        return TUL_NEW_ERROR(getFullName(), MsgCreateWin, windowStatusText(status));
    platformWindow = made;
    if (mainWindow)
        return 0;
    if (helperWindow) {
        if (const int32_t status = windows.createWindowGroup(0, windowGroup))
            return TUL_NEW_ERROR(getFullName(), MsgCreateGroup, windowStatusText(status));
        // The utility windows' group goes behind the helper's.
        if (const int32_t status =
                windows.sendWindowGroupBehind(windows.getWindowGroupOfClass(UtilityWindowClass), windowGroup))
            return TUL_NEW_ERROR(getFullName(), MsgSendGroupBehind, windowStatusText(status));
        if (const int32_t status = windows.setWindowGroup(platformWindow, windowGroup))
            return TUL_NEW_ERROR(getFullName(), MsgSetGroup, windowStatusText(status));
    }
    static_cast<void>(windows.bringToFront(platformWindow));
    return 0;
}

unsigned long CWindow::installHandlers()
{
    CWindowSystem& windows = CWindowSystem::get();
    if (const int32_t status =
            windows.installEventHandler(contentControl, eventHandlerProc, CtlEvents, this, &controlEventHandler))
        return TUL_NEW_ERROR(getFullName(), MsgControlHandler, windowStatusText(status));
    // On the host's window when embedded.
    if (const int32_t status =
            windows.installEventHandler(platformWindow, eventHandlerProc, WinEvents, this, &windowEventHandler))
        return TUL_NEW_ERROR(getFullName(), MsgWindowHandler, windowStatusText(status));
    return 0;
}

// Puts the content control into its window; the results are not checked,
// as a window that lacks what it needs here still shows nothing wrong.
void CWindow::embedContentControl()
{
    CWindowSystem& windows = CWindowSystem::get();
    uint32_t attributes = 0;
    static_cast<void>(windows.getWindowAttributes(platformWindow, attributes));
    compositing = (attributes & CompositingAttribute) != 0;
    if (compositing) {
        ControlRef parent = parentControl ? parentControl : windows.getContentView(platformWindow);
        if (!parent)
            static_cast<void>(windows.getRootControl(platformWindow, parent));
        static_cast<void>(windows.addSubview(parent, contentControl));
        static_cast<void>(windows.newTrackingArea(contentControl, TrackingAreaId));
        return;
    }
    static_cast<void>(windows.addEventTypesToHandler(windowEventHandler, WinDrawEvents));
    ControlRef container = parentControl;
    if (!container && windows.getRootControl(platformWindow, container))
        static_cast<void>(windows.createRootControl(platformWindow, container));
    static_cast<void>(windows.embedControl(contentControl, container));
}

void CWindow::listenToTimers()
{
    if (autoClickTimer)
        listenObject(autoClickTimer->getFullName(), CString(TickEvent), CString(AutoClickTimerEvent));
    if (deactivateTimer)
        listenObject(deactivateTimer->getFullName(), CString(TickEvent), CString(DeactivateTimerEvent));
    if (renderTimer)
        listenObject(renderTimer->getFullName(), CString(TickEvent), CString(RenderTimerEvent));
}

void CWindow::releasePlatformObjects()
{
    CWindowSystem& windows = CWindowSystem::get();
    // Disposing of the control removes its handler too; the calls below
    // then find nothing, which is no fault.
    if (contentControl)
        static_cast<void>(windows.disposeControl(contentControl));
    contentControl = 0;
    if (windowEventHandler)
        static_cast<void>(windows.removeEventHandler(windowEventHandler));
    windowEventHandler = 0;
    if (controlEventHandler)
        static_cast<void>(windows.removeEventHandler(controlEventHandler));
    controlEventHandler = 0;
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
    if (!created)
        return;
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

unsigned long CWindow::onContentReady()
{
    if (const unsigned long error = createWindow())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = render())
        return TUL_PASS_ERROR(error, getFullName());
    if (!embedded && platformWindow)
        static_cast<void>(CWindowSystem::get().showWindow(platformWindow));
    if (const unsigned long error = constrainWindowToScreen(true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

CWindow* CWindow::findWindowAt(const CString& path) const
{
    return path.isEmpty() ? nullptr : dynamic_cast<CWindow*>(findObjectInternal(path));
}

CWindow* CWindow::getParentWindow() const
{
    const CView* parentView = rootView ? dynamic_cast<const CView*>(rootView->getParent()) : nullptr;
    const CView* parentRoot = parentView ? parentView->getRootCView() : nullptr;
    if (!parentRoot)
        return nullptr;
    return findWindowAt(parentRoot->getStringAttribute(CString(WindowAttr), CString::EmptyString));
}

// Rendering -----------------------------------------------------------------------

unsigned long CWindow::render()
{
    ++renderPassNumber;
    if (const unsigned long error = sendEvent(CString(RenderEvent), false))
        return TUL_PASS_ERROR(error, getFullName());
    if (!compositing && mainWindow && embedded)
        if (const unsigned long error = pollPointer())
            return TUL_PASS_ERROR(error, getFullName());
    CViewBaseState::Time = CEventQueue::getMainQueue().getTimers().getAbsoluteTime();
    CHIDInfo& pointer = sharedData->getHIDInfo();
    pointer.eventX = pointer.x;
    pointer.eventY = pointer.y;
    if (sectorMap->getIsResizing())
        return 0;
    CArray<int, 32>& invalidateList = sectorMap->getRenderedSectors();
    if (invalidateList.isEmpty())
        if (const unsigned long error = renderCalcUpdates())
            return TUL_PASS_ERROR(error, getFullName());
    CArray<int, 32>& renderList = sectorMap->getDirtySectors();
    for (int i = 0; i < renderList.getCount(); ++i)
        prepareSector(renderList[i]);
    for (int i = 0; i < renderList.getCount(); ++i)
        renderSector(renderList[i]);
    if (!embedded && boundsUpdate) {
        boundsUpdate = false;
        applyBounds(false);
    }
    for (int i = 0; i < invalidateList.getCount(); ++i)
        invalidateSector(invalidateList[i]);
    invalidateList.clear();
    renderList.clear();
    return 0;
}

// In a host window that does not composite, an embedded window hears of no
// pointer motion over it: the pass reads the pointer and makes a change a
// move.
unsigned long CWindow::pollPointer()
{
    CHIDInfo& pointer = sharedData->getHIDInfo();
    const double oldX = pointer.x;
    const double oldY = pointer.y;
    pointer.updateFromCurrentState(true, false);
    if (std::fabs(pointer.x - oldX) <= DBL_EPSILON && std::fabs(pointer.y - oldY) <= DBL_EPSILON)
        return 0;
    CAttributeMap params;
    putPointerState(params, pointer);
    if (const unsigned long error = onMouseMove(params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::renderCalcUpdates()
{
    CViewArea* rootArea = rootView->getArea();
    if (unsigned long error = rootArea->updateDelayedOperations()) {
        error = createErrorCode(error, CString("UI/CViewBasePlacement"), __LINE__, rootView->getFullName(),
                                CString::EmptyString);
        return TUL_PASS_ERROR(error, getFullName());
    }
    CExpressionSystem* system = rootArea->getExpressionSystem();
    CExpressionSystem::CAreaQueue* redrawList = system->takeQueue(CExpressionSystem::RedrawQueue);
    if (!redrawList)
        return 0;
    for (int i = 0; i < redrawList->getCount(); ++i) {
        auto* area = static_cast<CViewArea*>((*redrawList)[i]);
        auto* view = area ? dynamic_cast<CViewBasePlacement*>(area->getHandler()) : nullptr;
        if (!view)
            continue;
        if (!view->getIsRedrawAll() && view->getDirtyRectCount() > 0) {
            for (int r = 0; r < view->getDirtyRectCount(); ++r)
                sectorMap->updateSectors(view->getDirtyRect(r), view);
        } else {
            sectorMap->updateSectors(area->getClipArea(), view);
        }
        view->clearRedrawRequests();
    }
    system->releaseTaken(redrawList);
    return 0;
}

void CWindow::prepareSector(int index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSectorMap::CSectorStruct* sector = sectorMap->getSector(index);
    sector->renderList.clear();
    for (auto* node = sector->zLists.firstNode(); node; node = sector->zLists.nextNode(node)) {
        const CSectorMap::CViewList& list = node->value;
        for (int i = 0; i < list.getCount(); ++i) {
            auto* view = dynamic_cast<CView*>(list[i].view);
            if (view && view->getIsCumulativelyVisible() && view->getIsPrepareDraw(renderPassNumber))
                sector->renderList.add(list[i].view);
        }
    }
}

CRectangleInt CWindow::restoredPart(int index) const
{
    const CSectorMap::CSectorStruct* sector = sectorMap->getSector(index);
    const int columns = sectorMap->getColumns();
    const int left = (index % columns) * CSectorMap::SectorSize;
    const int top = (index / columns) * CSectorMap::SectorSize;
    // Every pixel the dirty rectangle touches: [floor(x), ceil(x + w)) on
    // each axis, so that a partly covered last pixel is restored too.
    const CRectangle& dirty = sector->dirty;
    const int x0 = std::clamp(int(std::floor(dirty.x)) - left, 0, CSectorMap::SectorSize);
    const int y0 = std::clamp(int(std::floor(dirty.y)) - top, 0, CSectorMap::SectorSize);
    const int x1 = std::clamp(int(std::ceil(dirty.x + dirty.width)) - left, 0, CSectorMap::SectorSize);
    const int y1 = std::clamp(int(std::ceil(dirty.y + dirty.height)) - top, 0, CSectorMap::SectorSize);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

void CWindow::renderSector(int index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSectorMap::CSectorStruct* sector = sectorMap->getSector(index);
    if (sector->renderList.isEmpty())
        return;
    CRectangleInt part{0, 0, CSectorMap::SectorSize, CSectorMap::SectorSize};
    // While restored, the snapshot supplies the static views' pixels.
    bool restored = false;
    if (sector->snapshotValid) {
        part = restoredPart(index);
        if (part.width > 0 && part.height > 0)
            sector->picture.copyFromArea(sector->snapshot, part);
        restored = true;
    }
    for (int i = 0; i < sector->renderList.getCount(); ++i) {
        CSectorMap::CMappedView* mapped = sector->renderList[i];
        if (!mapped->getIsDynamic()) {
            if (restored)
                continue;
        } else {
            restored = false;
            // The snapshot holds exactly the static views below the first
            // dynamic one.
            if (!sector->snapshotValid) {
                sector->snapshot.copyFrom(sector->picture);
                sector->snapshotValid = true;
            }
        }
        if (auto* view = dynamic_cast<CView*>(mapped))
            view->drawAll(&sector->picture, index, part);
    }
    if (!sector->snapshotValid) {
        sector->snapshot.copyFrom(sector->picture);
        sector->snapshotValid = true;
    }
    sector->dirty = CRectangle{};
    sector->renderList.clear();
    sectorMap->getRenderedSectors().add(index);
}

void CWindow::invalidateSector(int index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    const int columns = sectorMap->getColumns();
    const int left = (index % columns) * CSectorMap::SectorSize;
    const int top = (index / columns) * CSectorMap::SectorSize;
    paintList.addUnique(index);
    CWindowSystem& windows = CWindowSystem::get();
    if (compositing) {
        static_cast<void>(windows.setControlNeedsDisplayInRect(
            contentControl, {left, top, left + CSectorMap::SectorSize, top + CSectorMap::SectorSize}));
        return;
    }
    CWindowRect control;
    static_cast<void>(windows.getControlBounds(contentControl, control));
    static_cast<void>(windows.invalidateWindowRect(
        platformWindow, {left + control.left, top + control.top, left + control.left + CSectorMap::SectorSize,
                         top + control.top + CSectorMap::SectorSize}));
}

unsigned long CWindow::onPaint(CAttributeMap&)
{
    // Nothing to blit into outside a paint.
    if (sectorMap->getIsResizing() || !drawingContext)
        return 0;
    const int columns = sectorMap->getColumns();
    if (paintList.isEmpty()) {
        for (int column = 0; column < columns; ++column)
            for (int row = 0; row < sectorMap->getRows(); ++row)
                sectorMap->getSector(row * columns + column)
                    ->picture.blit(drawingContext, column * CSectorMap::SectorSize, row * CSectorMap::SectorSize);
        return 0;
    }
    for (int i = 0; i < paintList.getCount(); ++i) {
        const int index = paintList[i];
        if (index >= 0 && index < sectorMap->getSectorCount())
            sectorMap->getSector(index)->picture.blit(drawingContext, (index % columns) * CSectorMap::SectorSize,
                                                      (index / columns) * CSectorMap::SectorSize);
    }
    paintList.clear();
    return 0;
}

bool CWindow::isRefreshedByHost() const
{
    return globalSettings->builtinRefresh && mainWindow && pluginWindow;
}

unsigned long CWindow::onRenderTimer()
{
    if (isRefreshedByHost())
        return 0;
    if (const unsigned long error = render())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CWindow::handleRefresh()
{
    if (!isRefreshedByHost())
        return;
    if (unsigned long error = render()) {
        error = TUL_PASS_ERROR(error, getFullName());
        CSystem::echoErrorCodeInfo(error);
    }
}

// Placement -------------------------------------------------------------------------

unsigned long CWindow::attrOrigin()
{
    windowX = getIntAttribute(CString(XAttr), 0);
    windowY = getIntAttribute(CString(YAttr), 0);
    if (const unsigned long error = updateWindowBounds(true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::storePosition(double x, double y)
{
    windowX = x;
    windowY = y;
    if (const unsigned long error = setAttribute(CString(XAttr), x, false))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setAttribute(CString(YAttr), y, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::updateWindowAlignment()
{
    if (std::fabs(basePointX) <= DBL_EPSILON && std::fabs(basePointY) <= DBL_EPSILON) {
        basePointX = windowX;
        basePointY = windowY;
    }
    double width = 0.0, height = 0.0;
    if (!hasDrawableSize(width, height))
        return 0;
    const CString name = rootView->getStringAttribute(CString(WindowAlignmentAttr), CString::EmptyString);
    const CAlignmentName* alignment = nullptr;
    for (const CAlignmentName& entry : AlignmentNames)
        if (name.isWord(entry.name))
            alignment = &entry;
    if (!alignment)
        return TUL_NEW_ERROR(getFullName(), MsgInvalidAlignment, name);
    const EAlignment mode = alignment->mode;
    double x = windowX, y = windowY;
    if (mode == EAlignment::Cursor) {
        const CHIDInfo& pointer = sharedData->getHIDInfo();
        if (const unsigned long error = storePosition(pointer.x + CursorOffsetX, pointer.y + CursorOffsetY))
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    const CString openerPath =
        mode == EAlignment::Bottom ? CString::EmptyString
                                   : rootView->getStringAttribute(CString(OpenerAttr), CString::EmptyString);
    const CView* opener =
        openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(rootView->findObjectInternal(openerPath));
    if (opener && opener->getRootCView()) {
        const CRectangle& a = rootView->getArea()->getTotalArea();
        const CRectangle& o = opener->getArea()->getTotalArea();
        const CRectangle& r = opener->getRootCView()->getArea()->getTotalArea();
        switch (mode) {
        case EAlignment::BottomCenter:
            x = basePointX + r.width * 0.5 - a.width * 0.5 - o.x;
            break;
        case EAlignment::BottomLocalCenter:
            x = basePointX + o.width * 0.5 - a.width * 0.5;
            break;
        case EAlignment::Center:
            x = basePointX + r.width * 0.5 - a.width * 0.5 - o.x;
            y = basePointY - o.y - o.height + r.height * 0.5 - a.height * 0.5;
            break;
        case EAlignment::CenterOverlay:
            x = basePointX + o.width * 0.5 - a.width * 0.5;
            y = basePointY + o.height * 0.5 - a.height * 0.5;
            break;
        case EAlignment::Left:
            x = basePointX - o.x - a.width;
            y = basePointY - o.y - o.height;
            break;
        case EAlignment::Right:
            x = basePointX + r.width - o.x;
            y = basePointY - o.y - o.height;
            break;
        default:
            break;
        }
    }
    if (popupWindow && constrainY >= 0.0 && (mode == EAlignment::Bottom || mode == EAlignment::BottomLocalCenter))
        y = constrainY - height;
    if (const unsigned long error = storePosition(x, y))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::updateWindowBounds(bool immediate)
{
    double width = 0.0, height = 0.0;
    if (getState() < StateAfterInitChilds || !hasDrawableSize(width, height))
        return 0;
    if (const unsigned long error = sectorMap->resize(rootView, width, height))
        return TUL_PASS_ERROR(error, getFullName());
    if (embedded)
        return 0;
    if (popupWindow && constrainY >= 0.0) {
        windowY = constrainY - height;
        if (rootView->readOptionalBool(IsWindowAlignmentAutoAttr, false))
            if (const unsigned long error = updateWindowAlignment())
                return TUL_PASS_ERROR(error, getFullName());
    }
    boundsUpdate = true;
    if (immediate) {
        boundsUpdate = false;
        applyBounds(false);
    }
    return 0;
}

unsigned long CWindow::updateWindowBoundsReal()
{
    if (boundsUpdate) {
        boundsUpdate = false;
        applyBounds(embedded);
    }
    return 0;
}

void CWindow::applyBounds(bool atOrigin)
{
    double width = 0.0, height = 0.0;
    getWindowSize(width, height);
    const int left = atOrigin ? 0 : cut16(windowX);
    const int top = atOrigin ? 0 : cut16(windowY);
    CWindowSystem& windows = CWindowSystem::get();
    static_cast<void>(
        windows.setWindowBounds(platformWindow, ContentRegion, {left, top, cut16(left + width), cut16(top + height)}));
    static_cast<void>(windows.sizeControl(contentControl, cut16(width), cut16(height)));
}

unsigned long CWindow::onUpdateWindowBounds(CAttributeMap& params)
{
    if (const unsigned long error = updateWindowBounds(false))
        return TUL_PASS_ERROR(error, getFullName());
    const auto* winsize = params.findNode(CString(IsWinsizeParam));
    if (winsize && winsize->value.getBool(false)) {
        boundsUpdate = false;
        applyBounds(embedded);
    }
    return 0;
}

unsigned long CWindow::updateWindowOrigin()
{
    CWindowSystem& windows = CWindowSystem::get();
    CWindowRect structure, widths, control;
    static_cast<void>(windows.getWindowBounds(platformWindow, StructureRegion, structure));
    static_cast<void>(windows.getWindowStructureWidths(platformWindow, widths));
    windowX = structure.left + widths.left;
    windowY = structure.top + widths.top;
    // The control's global position: inside a host's control it need not
    // sit at the content's top-left.
    if (windows.getControlGlobalBounds(contentControl, control) == NoErr) {
        contentOriginX = control.left;
        contentOriginY = control.top;
    } else {
        contentOriginX = windowX;
        contentOriginY = windowY;
    }
    for (const auto& [name, value] : {std::pair{ActualXAttr, contentOriginX}, {ActualYAttr, contentOriginY},
                                      {XAttr, windowX}, {YAttr, windowY}})
        if (const unsigned long error = setAttribute(CString(name), value, false))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onUpdateWindowOrigin()
{
    if (const unsigned long error = updateWindowOrigin())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::constrainWindowToScreen(bool plain)
{
    if (embedded)
        return 0;
    CWindowRect bounds;
    if (CWindowSystem::get().constrainWindowToScreen(platformWindow, ContentRegion,
                                                     plain ? 0 : ConstrainUseTransitionWindow, bounds))
        return 0;
    if (const unsigned long error = setAttribute(CString(XAttr), bounds.left, true))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setAttribute(CString(YAttr), bounds.top, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onConstrainWindow()
{
    if (const unsigned long error = constrainWindowToScreen(false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Activation, pop-ups, blocking and closing ------------------------------------------

unsigned long CWindow::onDeactivateWindow()
{
    if (sharedData->getPopupWindow() == this)
        if (const unsigned long error = setAttribute(CString(PopupDeactivatedAttr), 1, true))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onActivateWindow()
{
    CWindow* popup = sharedData->getPopupWindow();
    CObject* popupView = sharedData->getPopupView();
    if (popup && popupView && rootView && rootView->descendsFromOrEqual(popupView->getFullName()))
        if (const unsigned long error = popup->setAttribute(CString(PopupDeactivatedAttr), 0, true))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onDeactivateTimer()
{
    if (getBoolAttribute(CString(PopupDeactivatedAttr), false))
        if (const unsigned long error = runEvent(CString(CloseWindowEvent)))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onPopupClose()
{
    if (CWindow* popup = sharedData->getPopupWindow())
        if (const unsigned long error = popup->runEvent(CString(CloseWindowEvent)))
            return TUL_PASS_ERROR(error, getFullName());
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
    if (focusHoldTime < CViewBaseState::Time)
        if (const unsigned long error = sharedData->setFocusedView(nullptr, nullptr, false))
            return TUL_PASS_ERROR(error, getFullName());
    if (!sharedData->getPopupView() && !KeyboardHook->getIsHookActive())
        if (const unsigned long error = runEvent(CString(MouseButtonResetEvent)))
            return TUL_PASS_ERROR(error, getFullName());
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
                error = TUL_PASS_ERROR(error, getFullName());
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
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Keys --------------------------------------------------------------------------------

unsigned long CWindow::onKeyPress(CAttributeMap& params) { return onKey(params, true); }

unsigned long CWindow::onKeyRelease(CAttributeMap& params) { return onKey(params, false); }

unsigned long CWindow::onKey(CAttributeMap& params, bool isPress)
{
    CHIDInfo& pointer = sharedData->getHIDInfo();
    pointer.isAlt = boolParam(params, IsAltParam);
    pointer.isCtrl = boolParam(params, IsCtrlParam);
    pointer.isShift = boolParam(params, IsShiftParam);
    if (blocked)
        return 0;
    if (const unsigned long error = translateKey(params, isPress))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::translateKey(CAttributeMap& params, bool isPress)
{
    const bool alt = boolParam(params, IsAltParam);
    const bool ctrl = boolParam(params, IsCtrlParam);
    const bool shift = boolParam(params, IsShiftParam);
    int code = intParam(params, KeycodeParam, 0);
    if (ctrl) {
        switch (code) {
        case 'a': case 'A': code = KeySelectAll; break;
        case 'x': case 'X': code = KeyCut; break;
        case 'c': case 'C': case KeyInsert: code = KeyCopy; break;
        case 'p': case 'P': code = KeyPaste; break;
        case 'z': case 'Z': code = KeyUndo; break;
        case 'y': case 'Y': code = KeyRedo; break;
        default: code = 0; break;
        }
    }
    bool translated = false;
    if (shift && code == KeyInsert) {
        code = KeyPaste;
        translated = true;
    } else if (shift && code == KeyUndo) {
        code = KeyRedo;
        translated = true;
    }
    if (!translated && (code == 0 || code == KeyReserved1 || code == KeyReserved2))
        return 0;
    CView* view = sharedData->getFocusedView();
    if (!view)
        return 0;
    CAttributeMap keyParams;
    keyParams.insertNode(CString(IsAltParam))->value.setInt(alt ? 1 : 0);
    keyParams.insertNode(CString(IsCtrlParam))->value.setInt(ctrl ? 1 : 0);
    keyParams.insertNode(CString(IsShiftParam))->value.setInt(shift ? 1 : 0);
    keyParams.insertNode(CString(KeycodeParam))->value.setInt(code);
    if (view->getIsDisabled())
        return 0;
    if (const unsigned long error = view->runEvent(CString(isPress ? KeyPressEvent : KeyReleaseEvent), keyParams))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onChangeKeyFocus(CAttributeMap& params)
{
    const CString path = stringParam(params, KeyFocusViewParam);
    CView* view = path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObjectInternal(path));
    if (const unsigned long error = sharedData->setFocusedView(this, view, boolParam(params, IsTabParam)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Pointer -----------------------------------------------------------------------------

void CWindow::readPointerEvent(const CAttributeMap& params)
{
    CHIDInfo& pointer = sharedData->getHIDInfo();
    pointer.x = doubleParam(params, XParam);
    pointer.y = doubleParam(params, YParam);
    pointer.isButtonL = boolParam(params, IsButtonLParam);
    pointer.isButtonR = boolParam(params, IsButtonRParam);
    pointer.isAlt = boolParam(params, IsAltParam);
    pointer.isCtrl = boolParam(params, IsCtrlParam);
    pointer.isShift = boolParam(params, IsShiftParam);
    pointer.eventX = pointer.x;
    pointer.eventY = pointer.y;
}

CWindow* CWindow::findViewWindow(const CView* view) const
{
    auto* window = dynamic_cast<CWindow*>(findObjectInternal(view->getWindowPath()));
    if (!window || window->blocked)
        return nullptr;
    if (unsigned long error = window->updateWindowOrigin()) {
        error = TUL_PASS_ERROR(error, getFullName());
        CSystem::echoErrorCodeInfo(error);
    }
    return window;
}

void CWindow::setViewPosition(CAttributeMap& params, const CView* view, const CWindow* window, double x, double y)
{
    const CRectangle& total = view->getArea()->getTotalArea();
    params.insertNode(CString(XParam))->value.setDouble(x - window->contentOriginX - total.x);
    params.insertNode(CString(YParam))->value.setDouble(y - window->contentOriginY - total.y);
}

namespace {

bool isSelfOrInside(const CObject* object, const CObject* container)
{
    return object && container && object->descendsFromOrEqual(container->getFullName());
}

// The nearest of the view and its parents that is not click-through.
CView* skipClickThrough(CView* view)
{
    while (view && view->getIsClickThrough())
        view = view->getParentCView();
    return view;
}

// An attribute that most objects lack: missing is not worth a log line.
bool optionalBool(const CObject* object, const char* name)
{
    const CAttribute* attribute = object->findAttribute(CString(name));
    return attribute && attribute->getBool(false);
}

void copyParam(CObject::CAttributeMap& to, const CObject::CAttributeMap& from, const char* name)
{
    if (const auto* node = from.findNode(CString(name)))
        to.insertNode(CString(name))->value = node->value;
}

} // namespace

unsigned long CWindow::onMouseButton(CAttributeMap& params)
{
    readPointerEvent(params);
    int button = intParam(params, ButtonParam, 0);
    const bool down = boolParam(params, IsButtonDownParam);
    // The platform reports the release of a Control-click as primary.
    if (down)
        sharedData->setSimulatedRightClick(boolParam(params, IsRightClickSimulatedParam));
    else if (button == 'L' && sharedData->isSimulatedRightClick())
        button = 'R';
    if (const unsigned long error = updateWindowOrigin())
        return TUL_PASS_ERROR(error, getFullName());
    const double x = doubleParam(params, XParam);
    const double y = doubleParam(params, YParam);
    if (!acceptButton(button, down))
        return 0;

    CView* hit = sharedData->getViewAt(x, y, false);
    CView* intercepting = sharedData->getPressedView();
    CView* pressed = sharedData->getLastPressedView();
    CObject* opener = sharedData->getPopupOpener();
    CObject* popupView = sharedData->getPopupView();
    CView* target = nullptr;
    if (!intercepting) {
        target = skipClickThrough(hit);
        if (down && !target) {
            if (popupView)
                if (const unsigned long error = popupView->runEvent(CString(CloseWindowEvent)))
                    return TUL_PASS_ERROR(error, getFullName());
            return 0;
        }
    } else {
        target = intercepting;
        if (intercepting->getIsInterceptingAllowChilds() && (!hit || isSelfOrInside(hit, intercepting)))
            target = hit;
    }
    if (!down) {
        if (intercepting)
            sharedData->setPressedView(nullptr);
        if (pressed) {
            const bool dropDown = popupView && opener == pressed && isSelfOrInside(target, popupView);
            if (pressed != target && !pressed->getIsDisabled() && !dropDown)
                if (const unsigned long error =
                        pressed->runEvent(CString(button == 'L' ? MouseCancelEvent : MouseCancelREvent)))
                    return TUL_PASS_ERROR(error, getFullName());
            sharedData->setLastPressedView(nullptr);
        }
        // A release on the opener of an open pop-up reaches nobody.
        if (popupView && opener && opener == target && !optionalBool(opener, IsDropDownBehaviorDisabledAttr))
            return 0;
    }
    if (!target)
        return 0;
    if (!down) {
        bool delivered = target == pressed;
        if (!delivered && !popupView && pressed && isSelfOrInside(target, pressed) &&
            pressed->getWindowPath() == target->getWindowPath()) {
            target = pressed;
            delivered = true;
        }
        if (!delivered && popupView && opener && pressed && isSelfOrInside(pressed, opener) &&
            isSelfOrInside(target, popupView))
            delivered = true;
        if (!delivered)
            return 0;
    }
    if (down && popupView && opener && !isSelfOrInside(target, popupView))
        if (const unsigned long error = popupView->runEvent(CString(CloseWindowEvent)))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = deliverButton(params, target, button, down, x, y))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The held button: '?' while idle; a press of the held code starts again,
// one of another code is ignored; the release of the held code ends the
// press, that of another code is ignored, one while idle only frees the
// intercepting view.
bool CWindow::acceptButton(int button, bool down)
{
    int held = sharedData->getPressedButton();
    if (down) {
        if (button == held)
            held = '?';
        if (held != '?')
            return false;
        sharedData->setPressedButton(button);
        return true;
    }
    if (button == held) {
        sharedData->setPressedButton('?');
        return true;
    }
    if (held == '?')
        sharedData->setPressedView(nullptr);
    return false;
}

unsigned long CWindow::deliverButton(const CAttributeMap& params, CView* target, int button, bool down, double x,
                                     double y)
{
    const CWindow* targetWindow = findViewWindow(target);
    if (!targetWindow)
        return 0;
    CAttributeMap viewParams;
    setViewPosition(viewParams, target, targetWindow, x, y);
    if (down) {
        sharedData->setLastPressedView(target);
        if (button == 'L' || (button == 'R' && !target->getIsSecondaryPressKeepingFocus())) {
            if (!helperWindow)
                if (const unsigned long error = sharedData->setFocusedView(this, target, false))
                    return TUL_PASS_ERROR(error, getFullName());
            sharedData->setRealFocusedWindow(this);
        }
        if (target->getIsIntercepting())
            sharedData->setPressedView(target);
        for (const char* name : {IsAltParam, IsCtrlParam, IsShiftParam, IsDoubleClickParam})
            copyParam(viewParams, params, name);
    }
    const char* event = button == 'L' ? (down ? MousePressEvent : MouseReleaseEvent)
                                      : (down ? MousePressREvent : MouseReleaseREvent);
    if (target->getIsDisabled())
        return 0;
    if (const unsigned long error = target->runEvent(CString(event), viewParams))
        return TUL_PASS_ERROR(error, getFullName());
    if (unsigned long error = target->getArea()->updateDelayedOperations()) {
        error = createErrorCode(error, CString("UI/CViewBasePlacement"), __LINE__, target->getFullName(),
                                CString::EmptyString);
        return TUL_PASS_ERROR(error, getFullName());
    }
    // A handler may have moved the pointer.
    const CHIDInfo& pointer = sharedData->getHIDInfo();
    CView* hover = sharedData->getViewAt(pointer.x, pointer.y, false);
    if (hover != target)
        if (const unsigned long error = sharedData->setHoverView(hover))
            return TUL_PASS_ERROR(error, getFullName());
    CView* hint = sharedData->getViewAt(x, y, true);
    if (hint != target)
        if (const unsigned long error = sharedData->setHintView(hint))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onMouseMove(CAttributeMap& params)
{
    readPointerEvent(params);
    if (const unsigned long error = updateWindowOrigin())
        return TUL_PASS_ERROR(error, getFullName());
    const double x = doubleParam(params, XParam);
    const double y = doubleParam(params, YParam);
    CView* intercepting = sharedData->getPressedView();
    CView* hover = sharedData->getViewAt(x, y, false);
    CView* hint = sharedData->getViewAt(x, y, true);
    // Only an intercepting view captures a move; one that allows children
    // lets them have it.
    CView* target = hover;
    CView* hintTarget = hint;
    if (intercepting && (!intercepting->getIsInterceptingAllowChilds() || (hover && !isSelfOrInside(hover, intercepting))))
        target = hintTarget = intercepting;
    if (target == hover && !hover) {
        if (const unsigned long error = onMouseExit())
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    while (target && target->getIsDecorative())
        target = target->getParentCView();
    if (!target)
        return 0;
    const CWindow* targetWindow = findViewWindow(target);
    if (!targetWindow)
        return 0;
    // Outside an open pop-up the hover changes before the event.
    const CWindow* popup = sharedData->getPopupWindow();
    const CObject* opener = sharedData->getPopupOpener();
    if (popup && targetWindow != popup && !isSelfOrInside(target, opener))
        if (const unsigned long error = updateHoverAndHint(target, hintTarget))
            return TUL_PASS_ERROR(error, getFullName());
    if (!target->getIsDisabled()) {
        CAttributeMap viewParams;
        viewParams.insertNode(CString(ButtonParam))->value.setInt(sharedData->getPressedButton());
        for (const char* name : {IsButtonLParam, IsButtonRParam, IsAltParam, IsCtrlParam, IsShiftParam})
            copyParam(viewParams, params, name);
        setViewPosition(viewParams, target, targetWindow, x, y);
        const int delta = intParam(params, DeltaParam, 0);
        if (delta != 0)
            viewParams.insertNode(CString(DeltaParam))->value.setInt(delta < 0 ? -1 : 1);
        if (const unsigned long error =
                target->runEvent(CString(delta != 0 ? MouseWheelEvent : MouseMoveEvent), viewParams))
            return TUL_PASS_ERROR(error, getFullName());
    }
    if (const unsigned long error = updateHoverAndHint(target, hintTarget))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::updateHoverAndHint(CView* hover, CView* hint)
{
    if (const unsigned long error = sharedData->setHoverView(hover))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = sharedData->setHintView(hint))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onMouseWheel(CAttributeMap& params)
{
    if (const unsigned long error = onMouseMove(params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onMouseExit()
{
    if (blocked)
        return 0;
    if (const unsigned long error = updateHoverAndHint(nullptr, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onMouseButtonReset() { return 0; }

void CWindow::handleMouseWheel(bool down)
{
    CHIDInfo& pointer = sharedData->getHIDInfo();
    pointer.updateFromCurrentState(false, false);
    CAttributeMap params;
    params.insertNode(CString(DeltaParam))->value.setInt(down ? -1 : 1);
    putPointerState(params, pointer);
    if (unsigned long error = runEvent(CString(MouseWheelEvent), params)) {
        error = TUL_PASS_ERROR(error, getFullName());
        CSystem::echoErrorCodeInfo(error);
    }
}

double CWindow::autoClickTimeout() const
{
    return rootView->getDoubleAttribute(CString(AutoClickTimeoutAttr), 0.0);
}

unsigned long CWindow::onAutoClickTimer()
{
    if (nextAutoClickTime < NeverArmedTime) {
        nextAutoClickTime = CViewBaseState::Time + autoClickTimeout();
        return 0;
    }
    if (nextAutoClickTime > CViewBaseState::Time)
        return 0;
    nextAutoClickTime = CViewBaseState::Time + autoClickTimeout();
    const CHIDInfo& pointer = sharedData->getHIDInfo();
    CView* view = skipClickThrough(sharedData->getViewAt(pointer.x, pointer.y, false));
    if (!view || view->getIsDisabled() || findViewWindow(view) != this)
        return 0;
    CAttributeMap params;
    setViewPosition(params, view, this, pointer.x, pointer.y);
    if (const unsigned long error = view->runEvent(CString(AutoClickEvent), params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onResetAutoClick()
{
    nextAutoClickTime = CViewBaseState::Time + autoClickTimeout();
    return 0;
}

} // namespace tul
