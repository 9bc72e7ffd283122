#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Resources/CLinearBitmap.h"

namespace tul {

class CView;
class CWindow;

// The state that the windows of one editor share ("ui:window-shared-data",
// at "ui.window-shared-data"): the registry of its windows, the main, pop-up
// and real focused windows, the window groups, the pointer state and the
// names of the pressed, focused, hovered and hinted views, so that a gesture
// may start in one window and end in another.
//
// Windows and views are kept by full name and looked up again on every use,
// so an object released meanwhile is simply not found. Main thread only; no
// lock.
class CWindowSharedData : public CObject {
public:
    // Window groups that createWindowGroups makes, in a chain under the
    // host window's group.
    static constexpr int MaxGroups = 4;

    CWindowSharedData() = default;
    // Releases the groups made, the last first.
    ~CWindowSharedData() override;

    static CObject* create(const CObjectHandlers* handlers) { return createBound<CWindowSharedData>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers);
    // "is-show-hints": a missing attribute is logged and turns hints off.
    [[nodiscard]] virtual unsigned long attrIsShowHints();
    TUL_ATTR_THUNK(CWindowSharedData, IsShowHints)

    // The registry, in registration order. Registering twice gives two
    // entries; unregistering removes the first equal name and, when the main
    // window resolves to this very window, empties the main window's name.
    void registerWindow(CWindow* window);
    void unregisterWindow(CWindow* window);
    // The first registered window of that unique name; entries that no
    // longer resolve to a window are skipped.
    CWindow* findWindow(const CString& uniqueName) const;
    int getRegisteredCount() const { return registry.getCount(); }

    void setMainAppWindow(CWindow* window);
    CWindow* getMainAppWindow() const;
    // The pop-up and the object that opened it (null: empty names).
    void setPopupWindow(CObject* opener, CWindow* window);
    CWindow* getPopupWindow() const;
    // The object that owns the pop-up window object (its root view); null
    // without a pop-up.
    CObject* getPopupView() const;
    CObject* getPopupOpener() const;
    void setRealFocusedWindow(CWindow* window);
    CWindow* getRealFocusedWindow() const;

    // Creates four window groups and links them: the first under the host
    // window's group, holding the host window, each next one under the one
    // before, all layered together. A failed creation returns its error;
    // the groups made so far stay recorded and unlinked.
    [[nodiscard]] unsigned long createWindowGroups(WindowRef hostWindow);
    // Puts the window into the group for the level: index level + 1,
    // limited to 0..3.
    [[nodiscard]] unsigned long assignWindowGroup(WindowRef window, int level);
    void releaseWindowGroups();
    int getGroupCount() const { return groupCount; }
    WindowGroupRef getGroup(int index) const { return index >= 0 && index < groupCount ? groups[index] : 0; }

    // The view at a point in global screen pixels: the platform window
    // there, the first registered window showing it (its origin refreshed;
    // an error of that is logged), and that window's sector map at the
    // window-relative point. With forHint, the nearest view with a hint.
    // Null over no window of this editor.
    CView* getViewAt(double x, double y, bool forHint);
    // Makes the view (null: none) the view under the pointer. The hover
    // chain is the view and its parent views: "mouse-exit" goes to each view
    // that leaves it, "mouse-enter" to each enabled view that joins it (the
    // cursor becomes the arrow), then "mouse-top-exit" to every view of the
    // new chain but the view itself. A call from inside a change is carried
    // out when that change ends. An event's error ends the change.
    [[nodiscard]] unsigned long setHoverView(CView* view);
    // While hints are shown: shows the view's hint (or its nearest parent's)
    // as the "title" of the status view of its root view
    // ("window-status-path"); null empties the current status view's title
    // and keeps the status view.
    [[nodiscard]] unsigned long setHintView(CView* view);
    // Gives the keyboard focus to a focusable, enabled view of the window
    // ("blur" to the view that had it, the keyboard hook moved, "focus" with
    // "is-tab"); any other view only takes the focus away. The window is
    // recorded in either case. A call from inside "blur" or "focus" is
    // dropped.
    [[nodiscard]] unsigned long setFocusedView(CWindow* window, CView* view, bool isTab);

    // The hovered view (first of the hover chain), hint view, status view,
    // focused view and focused window, looked up by name; null when none.
    CView* getHoverView() const;
    int getHoverChainCount() const { return hoverChain.getCount(); }
    CView* getHintView() const;
    CObject* getStatusView() const;
    CView* getFocusedView() const;
    CWindow* getFocusedWindow() const;
    // The view a held button has captured (the intercepting view); while
    // it names an existing view, the platform may not close a window.
    void setPressedView(CView* view);
    CView* getPressedView() const;

    // The target of the latest accepted press, until its release (null when
    // none or released meanwhile).
    void setLastPressedView(CView* view);
    CView* getLastPressedView() const;
    const CString& getLastPressedViewName() const { return lastPressedView; }
    const CString& getPressedViewName() const { return pressedView; }

    CHIDInfo& getHIDInfo() { return hidInfo; }
    bool isShowHints() const { return showHints; }
    // The held button's character code: 'L', 'R', or '?' when none.
    int getPressedButton() const { return pressedButton; }
    void setPressedButton(int button) { pressedButton = button; }
    // The press in progress is a primary press that Control made secondary.
    bool isSimulatedRightClick() const { return simulatedRightClick; }
    void setSimulatedRightClick(bool simulated) { simulatedRightClick = simulated; }
    // Numbers the pop-ups of the editor: 1 for the first, never reused.
    int takePopupNumber() { return ++popupCounter; }

    // The three scratch bitmaps in which views blend partly opaque drawing.
    CLinearBitmap* getScratchBitmap(int index) { return &bitmaps[index]; }

private:
    // The object at a full name (null for the empty name).
    CObject* resolve(const CString& name) const;
    CWindow* resolveWindow(const CString& name) const;
    CView* resolveView(const CString& name) const;
    bool isRegistered(const CString& name) const;
    // Runs the event on the views of the names in order; names that no
    // longer resolve, and the skipped view, get nothing.
    [[nodiscard]] unsigned long sendToViews(const CStructArray<CString, 32>& names, const char* event,
                                            const CView* skipped);

    CString lastPressedView;
    CString focusedView;
    CString focusedWindow;
    CHIDInfo hidInfo;
    CString hintView;
    CStructArray<CString, 32> hoverChain;
    // The view a held button has captured (the intercepting view); a close
    // request is refused while it names an existing view.
    CString pressedView;
    bool hoverBusy = false;
    bool hoverPending = false;
    bool simulatedRightClick = false;
    bool focusBusy = false;
    bool showHints = true;
    CString statusView;
    // The held button's character code; '?' when no press is in progress.
    int pressedButton = '?';
    CString mainAppWindow;
    int popupCounter = 0;
    CString popupOpener;
    CString popupWindow;
    CString pendingHoverView;
    CString realFocusedWindow;
    CLinearBitmap bitmaps[3];
    CStructArray<CString, 32> registry;
    int groupCount = 0;
    WindowGroupRef groups[MaxGroups] = {};
};

} // namespace tul
