#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CStaticInstance.h"
#include "Platform/Graphics/CGraphicsContext.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Resources/CRectangle.h"

namespace tul {

class CGlobalSettings;
class CObjectEventBridge;
class CSectorMap;
class CTimer;
class CView;
class CWindowSharedData;

// The window object of a view tree ("ui:window-renderer"), a child of the
// root view that it shows: the editor's main window embedded as a user pane
// in the host's window ("ParentWindow" and "ParentControl" of the tree root),
// or a window of its own without title bar (pop-ups, dialogs, panels, helper
// windows). Nothing exists on screen until the root view runs
// "content-ready"; from then on the platform's events reach the window
// through UIWindow_MainWndProc as the object events of its table.
//
// The window owns its unique name, its paint list and the platform objects
// it made (content control, both event handlers, an own window and its
// group); the host's window and control never. Main thread only, except the
// live-window set, which any thread may read under UniqueWindowIdSync.
class CWindow : public CObject {
public:
    // The live windows of the process: the ids of the window objects
    // initialised and not yet released, and the last id handed out (0 at
    // load, so the first window gets 1; ids are never reused). Both guarded
    // by UniqueWindowIdSync.
    static CStaticInstance<CCriticalRegion> UniqueWindowIdSync;
    static CStaticInstance<CMap<int, bool>> UniqueWindows;
    static int LastUniqueWindowId;

    // The platform event types of the window's handlers: on the content
    // control, on the platform window, and added to the window's handler
    // when the window does not composite.
    static const std::vector<CEventType> CtlEvents;
    static const std::vector<CEventType> WinEvents;
    static const std::vector<CEventType> WinDrawEvents;
    // Names of window events that the window procedure runs as well.
    static constexpr char ActivateWindowEvent[] = "activate-window";
    static constexpr char DeactivateWindowEvent[] = "deactivate-window";
    static constexpr char MouseButtonResetEvent[] = "mouse-button-reset";
    static constexpr char FocusLostEvent[] = "focus-lost";
    static constexpr char CloseWindowEvent[] = "close-window";
    // The id of the content control's tracking area.
    static constexpr uint64_t TrackingAreaId = 1;

    static CObject* create(const CObjectHandlers* handlers) { return createBound<CWindow>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers);
    // Whether the window of that id is still live.
    static bool isLiveWindow(int uniqueWindowId);

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long initAttrs() override;
    [[nodiscard]] unsigned long initChilds() override;
    // Out of the live-window set and the registry, platform objects
    // released, then the object.
    void performRelease() override;

    // Creates or embeds the platform window once, after the object's own
    // initialisation and only for a root view of at least 1 × 1 pixels; once
    // created it only follows the root view's size. A failure releases at
    // once whatever this call made and leaves the window uncreated.
    [[nodiscard]] unsigned long createWindow();
    // Releases what createWindow made; nothing on a window not created.
    void destroyWindow();
    // Rendering. The views are drawn into the sector bitmaps of the root
    // view's sector map and the platform is asked to repaint the sectors
    // drawn; the paint blits them. A pass: "render" to the listeners, the
    // pointer polled (embedded main window in a host window that does not
    // composite), the editor clock stamped, the deferred layout and the
    // redraw requests turned into dirty sectors (unless sectors drawn
    // earlier still wait for their invalidation), those sectors prepared and
    // drawn, an own window's pending bounds applied, the drawn sectors
    // invalidated.
    [[nodiscard]] unsigned long render();
    // The redraw requests of the tree as dirty rectangles of sectors.
    [[nodiscard]] unsigned long renderCalcUpdates();
    // Lists the visible views of the sector that want to draw in this pass,
    // lowest z order first; nothing for an index outside the grid.
    void prepareSector(int sector);
    // Draws the listed views into the sector's bitmap: with a valid snapshot
    // only over the dirty part, restored from the snapshot, and only the
    // views from the first dynamic one up; then the sector waits for its
    // invalidation. A sector with no view to draw keeps its dirty rectangle.
    void renderSector(int sector);
    // Asks the platform to repaint the sector; it joins the paint list once.
    void invalidateSector(int sector);
    // The pass the host's refresh runs in place of the timer's (with
    // "builtin-refresh" in a main plug-in window); errors are logged.
    void handleRefresh();
    // Sends the window a wheel step at the pointer: -1 when down, else +1.
    void handleMouseWheel(bool down);
    // Translates a key's editing shortcut and passes it to the focused view.
    [[nodiscard]] unsigned long translateKey(CAttributeMap& params, bool isPress);

    // Placement. The alignment places an own window by the root view's
    // "window-alignment"; the bounds follow the root view's size (applied at
    // once or by the next render pass); the origin is read back from the
    // platform and published as "actual-x", "actual-y", "x", "y".
    [[nodiscard]] unsigned long updateWindowAlignment();
    [[nodiscard]] unsigned long updateWindowBounds(bool immediate);
    [[nodiscard]] unsigned long updateWindowBoundsReal();
    [[nodiscard]] unsigned long updateWindowOrigin();
    // Moves an own window onto its screen, animated unless plain.
    [[nodiscard]] unsigned long constrainWindowToScreen(bool plain);

    // The root view's clip size in pixels.
    void getWindowSize(double& width, double& height) const;
    // The window accepts events.
    bool processEvents(int) const { return true; }
    // Whether the window procedure is dispatching a platform event to this
    // window now; nested dispatches count, so the flag falls only when the
    // outermost one ends.
    bool isProcessingEvents() const { return eventDispatchDepth > 0; }
    void enterEventDispatch() { ++eventDispatchDepth; }
    void leaveEventDispatch() { --eventDispatchDepth; }
    // The window of the view that contains this window's root view (for a
    // pop-up, the window of its opener's tree), or null.
    CWindow* getParentWindow() const;

    [[nodiscard]] virtual unsigned long attrOrigin();
    [[nodiscard]] virtual unsigned long onActivateWindow();
    [[nodiscard]] virtual unsigned long onAutoClickTimer();
    [[nodiscard]] virtual unsigned long onBlockWindow(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onChangeKeyFocus(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onCloseApp();
    [[nodiscard]] virtual unsigned long onCloseWindow();
    [[nodiscard]] virtual unsigned long onConstrainWindow();
    [[nodiscard]] virtual unsigned long onContentReady();
    [[nodiscard]] virtual unsigned long onDeactivateTimer();
    [[nodiscard]] virtual unsigned long onDeactivateWindow();
    [[nodiscard]] virtual unsigned long onFocusLost();
    [[nodiscard]] virtual unsigned long onKeyPress(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onKeyRelease(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMouseButton(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMouseButtonReset();
    [[nodiscard]] virtual unsigned long onMouseExit();
    [[nodiscard]] virtual unsigned long onMouseMove(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMouseWheel(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPaint(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPopupChanged(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPopupClose();
    [[nodiscard]] virtual unsigned long onRenderTimer();
    [[nodiscard]] virtual unsigned long onResetAutoClick();
    [[nodiscard]] virtual unsigned long onUnblockWindow();
    [[nodiscard]] virtual unsigned long onUpdateWindowBounds(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onUpdateWindowOrigin();

    TUL_ATTR_THUNK(CWindow, Origin)
    TUL_EVENT_THUNK(CWindow, ActivateWindow)
    TUL_EVENT_THUNK(CWindow, AutoClickTimer)
    TUL_EVENT_PARAMS_THUNK(CWindow, BlockWindow)
    TUL_EVENT_PARAMS_THUNK(CWindow, ChangeKeyFocus)
    TUL_EVENT_THUNK(CWindow, CloseApp)
    TUL_EVENT_THUNK(CWindow, CloseWindow)
    TUL_EVENT_THUNK(CWindow, ConstrainWindow)
    TUL_EVENT_THUNK(CWindow, ContentReady)
    TUL_EVENT_THUNK(CWindow, DeactivateTimer)
    TUL_EVENT_THUNK(CWindow, DeactivateWindow)
    TUL_EVENT_THUNK(CWindow, FocusLost)
    TUL_EVENT_PARAMS_THUNK(CWindow, KeyPress)
    TUL_EVENT_PARAMS_THUNK(CWindow, KeyRelease)
    TUL_EVENT_PARAMS_THUNK(CWindow, MouseButton)
    TUL_EVENT_THUNK(CWindow, MouseButtonReset)
    TUL_EVENT_THUNK(CWindow, MouseExit)
    TUL_EVENT_PARAMS_THUNK(CWindow, MouseMove)
    TUL_EVENT_PARAMS_THUNK(CWindow, MouseWheel)
    TUL_EVENT_PARAMS_THUNK(CWindow, Paint)
    TUL_EVENT_PARAMS_THUNK(CWindow, PopupChanged)
    TUL_EVENT_THUNK(CWindow, PopupClose)
    TUL_EVENT_THUNK(CWindow, RenderTimer)
    TUL_EVENT_THUNK(CWindow, ResetAutoClick)
    TUL_EVENT_THUNK(CWindow, UnblockWindow)
    TUL_EVENT_PARAMS_THUNK(CWindow, UpdateWindowBounds)
    TUL_EVENT_THUNK(CWindow, UpdateWindowOrigin)

    WindowRef getPlatformWindow() const { return platformWindow; }
    // The host window this window was created under (the tree's
    // "ParentWindow"), 0 before creation and after destruction.
    WindowRef getHostWindow() const { return hostWindow; }
    ControlRef getParentControl() const { return parentControl; }
    ControlRef getContentControl() const { return contentControl; }
    EventHandlerRef getWindowEventHandler() const { return windowEventHandler; }
    EventHandlerRef getControlEventHandler() const { return controlEventHandler; }
    WindowGroupRef getWindowGroup() const { return windowGroup; }
    WindowRef getPreviousFocusWindow() const { return previousFocusWindow; }
    EventHandlerProc getEventHandlerProc() const { return eventHandlerProc; }
    int getUniqueWindowId() const { return uniqueWindowId; }
    const CString& getUniqueName() const { return uniqueName; }
    CView* getRootView() const { return rootView; }
    CSectorMap* getSectorMap() const { return sectorMap; }
    CWindowSharedData* getSharedData() const { return sharedData; }
    CGlobalSettings* getGlobalSettings() const { return globalSettings; }
    CObjectEventBridge* getEventBridge() const { return eventBridge; }
    CTimer* getRenderTimer() const { return renderTimer; }
    CTimer* getAutoClickTimer() const { return autoClickTimer; }
    CTimer* getDeactivateTimer() const { return deactivateTimer; }
    int getRenderPassNumber() const { return renderPassNumber; }

    // Global screen pixels: the content control's top-left ("actual-x",
    // "actual-y"), the window's content position ("x", "y") and the
    // reference point of the opener-relative alignments.
    double getContentOriginX() const { return contentOriginX; }
    double getContentOriginY() const { return contentOriginY; }
    double getWindowX() const { return windowX; }
    double getWindowY() const { return windowY; }
    double getBasePointX() const { return basePointX; }
    double getBasePointY() const { return basePointY; }

    // Editor time of the next auto-click; below 1 while not armed.
    double getNextAutoClickTime() const { return nextAutoClickTime; }

    bool hasKeyboardFocus() const { return keyboardFocus; }
    // Set and cleared by the event procedure as the platform gives and
    // takes the keyboard focus.
    void setKeyboardFocus(bool focus) { keyboardFocus = focus; }
    bool isBlocked() const { return blocked; }
    bool isCreated() const { return created; }
    bool isEmbedded() const { return embedded; }
    bool isMainWindow() const { return mainWindow; }
    bool isPluginWindow() const { return pluginWindow; }
    bool isPopupWindow() const { return popupWindow; }
    bool isHelperWindow() const { return helperWindow; }
    bool isCompositing() const { return compositing; }
    bool isBoundsUpdatePending() const { return boundsUpdate; }

    // The context of the paint being handled; set by the event procedure.
    CGraphicsContext* getDrawingContext() const { return drawingContext; }
    void setDrawingContext(CGraphicsContext* context) { drawingContext = context; }
    // Sectors waiting to be blitted.
    CArray<int, 8 * sizeof(int)>& getPaintList() { return paintList; }

    // A "focus-lost" before this editor time leaves the focused view alone.
    double getFocusHoldTime() const { return focusHoldTime; }
    void setFocusHoldTime(double time) { focusHoldTime = time; }

private:
    // Steps of render and renderSector.
    [[nodiscard]] unsigned long pollPointer();
    // The sector-local part of the sector's dirty rectangle.
    CRectangleInt restoredPart(int sector) const;
    bool isRefreshedByHost() const;
    // Keys: the modifiers recorded, then the key translated unless blocked.
    [[nodiscard]] unsigned long onKey(CAttributeMap& params, bool isPress);
    // Pointer. The event's position, buttons and modifiers into the pointer
    // state.
    void readPointerEvent(const CAttributeMap& params);
    // The window of the view, its origin refreshed (an error is logged);
    // null when there is none or it is blocked.
    CWindow* findViewWindow(const CView* view) const;
    // "x", "y" relative to the view's total area from a global point.
    static void setViewPosition(CAttributeMap& params, const CView* view, const CWindow* window, double x, double y);
    // The held-button bookkeeping of a press or release; false when the
    // event is ignored.
    bool acceptButton(int button, bool down);
    // The press or release sent to its target, then hover and hint.
    [[nodiscard]] unsigned long deliverButton(const CAttributeMap& params, CView* target, int button, bool down,
                                              double x, double y);
    [[nodiscard]] unsigned long updateHoverAndHint(CView* hover, CView* hint);
    // The root view's "auto-click-timeout", read at every use.
    double autoClickTimeout() const;

    // Steps of createWindow.
    [[nodiscard]] unsigned long createPlatformObjects(double width, double height);
    [[nodiscard]] unsigned long createOwnWindow(const CWindowRect& bounds);
    [[nodiscard]] unsigned long installHandlers();
    void embedContentControl();
    void listenToTimers();
    // Releases the platform objects made here (not the host's), each
    // reference cleared as it goes.
    void releasePlatformObjects();
    // The content bounds at the window position (or at 0, 0) with the root
    // view's size, each value cut to 16 bits as the platform's rectangles
    // hold them, and the content control sized to match.
    void applyBounds(bool atOrigin);
    // The root view's clip size.
    bool hasDrawableSize(double& width, double& height) const;
    // Stores the window position in "x" and "y", handlers left pending.
    [[nodiscard]] unsigned long storePosition(double x, double y);
    // The platform window of "blocked-by" etc.: the window object at a path,
    // or null.
    CWindow* findWindowAt(const CString& path) const;

    ControlRef parentControl = 0;
    WindowRef hostWindow = 0;
    WindowRef platformWindow = 0;
    CGraphicsContext* drawingContext = nullptr;
    EventHandlerRef controlEventHandler = 0;
    EventHandlerRef windowEventHandler = 0;
    bool keyboardFocus = false;
    CArray<int, 8 * sizeof(int)> paintList;
    bool compositing = false;
    EventHandlerProc eventHandlerProc = nullptr;
    WindowRef previousFocusWindow = 0;
    ControlRef contentControl = 0;
    WindowGroupRef windowGroup = 0;
    double nextAutoClickTime = 0.0;
    CTimer* autoClickTimer = nullptr;
    // Not owned.
    CObjectEventBridge* eventBridge = nullptr;
    // A pop-up's bottom may not pass this screen line; negative: off.
    double constrainY = 0.0;
    CTimer* deactivateTimer = nullptr;
    CGlobalSettings* globalSettings = nullptr;
    double focusHoldTime = 0.0;
    bool blocked = false;
    bool helperWindow = false;
    bool embedded = false;
    bool mainWindow = false;
    bool pluginWindow = false;
    bool popupWindow = false;
    bool created = false;
    bool boundsUpdate = false;
    int renderPassNumber = 0;
    int eventDispatchDepth = 0;
    CTimer* renderTimer = nullptr;
    CView* rootView = nullptr;
    CSectorMap* sectorMap = nullptr;
    int uniqueWindowId = 0;
    CString uniqueName;
    double contentOriginX = 0.0;
    double contentOriginY = 0.0;
    double basePointX = 0.0;
    double basePointY = 0.0;
    double windowX = 0.0;
    double windowY = 0.0;
    CWindowSharedData* sharedData = nullptr;
};

} // namespace tul
