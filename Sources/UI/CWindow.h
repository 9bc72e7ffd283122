#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CStaticInstance.h"
#include "Platform/Graphics/CGraphicsContext.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Windows/CWindowSystem.h"

namespace tul {

class CGlobalSettings;
class CObjectEventBridge;
class CSectorMap;
class CTimer;
class CView;
class CWindowSharedData;

// The window object of a view tree ("ui:window-renderer"), a child of the
// root view that it shows: the editor's main window embedded as a user pane
// in the host's window, or a window of its own. This class holds its state;
// creation, events, rendering and placement build on it.
class CWindow : public CObject {
public:
    // The live windows of the process: the ids of the window objects
    // initialised and not yet released, and the last id handed out (0 at
    // load, so the first window gets 1; ids are never reused). Both guarded
    // by UniqueWindowIdSync.
    static CStaticInstance<CCriticalRegion> UniqueWindowIdSync;
    static CStaticInstance<CMap<int, bool>> UniqueWindows;
    static int LastUniqueWindowId;

    static CObject* create(const CObjectHandlers* handlers) { return createBound<CWindow>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers);

    WindowRef getPlatformWindow() const { return platformWindow; }
    // The host window this window was created under (the tree's
    // "ParentWindow"), 0 until then.
    WindowRef getHostWindow() const { return hostWindow; }
    ControlRef getContentControl() const { return contentControl; }
    EventHandlerRef getWindowEventHandler() const { return windowEventHandler; }
    int getUniqueWindowId() const { return uniqueWindowId; }
    const CString& getUniqueName() const { return uniqueName; }
    bool hasKeyboardFocus() const { return keyboardFocus; }
    bool isBlocked() const { return blocked; }
    bool isCreated() const { return created; }

private:
    ControlRef parentControl = 0;
    WindowRef hostWindow = 0;
    WindowRef platformWindow = 0;
    // The context of the paint event being handled.
    CGraphicsContext* drawingContext = nullptr;
    EventHandlerRef controlEventHandler = 0;
    EventHandlerRef windowEventHandler = 0;
    bool keyboardFocus = false;
    // Sectors waiting to be blitted.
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
    CTimer* renderTimer = nullptr;
    CView* rootView = nullptr;
    CSectorMap* sectorMap = nullptr;
    int uniqueWindowId = 0;
    CString uniqueName;
    // Global screen position of the content's top-left ("actual-x",
    // "actual-y"), the reference point of the opener-relative alignments,
    // and the window position (attributes "x" and "y").
    double contentOriginX = 0.0;
    double contentOriginY = 0.0;
    double basePointX = 0.0;
    double basePointY = 0.0;
    double windowX = 0.0;
    double windowY = 0.0;
    CWindowSharedData* sharedData = nullptr;
};

} // namespace tul
