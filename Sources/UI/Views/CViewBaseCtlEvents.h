#pragma once

#include "UI/Views/CViewBaseState.h"

namespace tul {

// The third view layer: the default reactions to the control events
// (pointer, keyboard, focus, window blocking) and four flags that steer the
// window's pointer input. A plain view turns its pointer events into its
// view commands and its hover into the "hover" state; keyboard, focus, wheel
// and top-exit do nothing. Controls override what they need.
class CViewBaseCtlEvents : public CViewBaseState {
public:
    // Registers the placement layer's names, then the state layer's events,
    // then this layer's.
    static void registerHandlers(CObjectHandlers& handlers);

    [[nodiscard]] unsigned long init() override;

    [[nodiscard]] virtual unsigned long attrIsClickThrough();
    [[nodiscard]] virtual unsigned long onBlockWindow(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onBlur();
    [[nodiscard]] virtual unsigned long onFocus(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onKeyPress(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onKeyRelease(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMouseCancel();
    [[nodiscard]] virtual unsigned long onMouseCancelR();
    [[nodiscard]] virtual unsigned long onMouseEnter();
    [[nodiscard]] virtual unsigned long onMouseExit();
    [[nodiscard]] virtual unsigned long onMouseTopExit();
    [[nodiscard]] virtual unsigned long onMouseMove(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMousePress(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMousePressR(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMouseRelease(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMouseReleaseR(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMouseWheel(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onUnblockWindow();

    TUL_ATTR_THUNK(CViewBaseCtlEvents, IsClickThrough)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, BlockWindow)
    TUL_EVENT_THUNK(CViewBaseCtlEvents, Blur)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, Focus)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, KeyPress)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, KeyRelease)
    TUL_EVENT_THUNK(CViewBaseCtlEvents, MouseCancel)
    TUL_EVENT_THUNK(CViewBaseCtlEvents, MouseCancelR)
    TUL_EVENT_THUNK(CViewBaseCtlEvents, MouseEnter)
    TUL_EVENT_THUNK(CViewBaseCtlEvents, MouseExit)
    TUL_EVENT_THUNK(CViewBaseCtlEvents, MouseTopExit)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, MouseMove)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, MousePress)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, MousePressR)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, MouseRelease)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, MouseReleaseR)
    TUL_EVENT_PARAMS_THUNK(CViewBaseCtlEvents, MouseWheel)
    TUL_EVENT_THUNK(CViewBaseCtlEvents, UnblockWindow)

    // Makes the view's window drop the keyboard focus ("focus-lost").
    [[nodiscard]] unsigned long resetFocus();

    // A secondary press on the view leaves the keyboard focus where it is
    // (text views keep their selection for the context menu).
    virtual bool getIsSecondaryPressKeepingFocus() const { return false; }
    bool getIsClickThrough() const { return isClickThrough; }
    bool getIsFocusable() const { return isFocusable; }
    bool getIsIntercepting() const { return isIntercepting; }
    bool getIsInterceptingAllowChilds() const { return isInterceptingAllowChilds; }

protected:
    CViewBaseCtlEvents() = default;

    bool isClickThrough = false;
    bool isFocusable = false;
    bool isIntercepting = false;
    bool isInterceptingAllowChilds = false;

private:
    [[nodiscard]] unsigned long runPointerCommands(const char* event, const CAttributeMap* params);
    // The object named by the root view's "window"; null when none.
    CObject* findWindow() const;
    CViewBaseCtlEvents* rootControl() const;

    // On a root view: the blocks of its window not yet unblocked, all served
    // by one blocker child.
    int blockCount = 0;
    CString blockerName;
};

} // namespace tul
