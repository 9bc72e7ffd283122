/*
 * Connects the control events of a view, such as focus, keys, mouse and window blocking, to
 * handlers that succeed without doing anything. The registration also covers the state events of
 * the layer below. Four behaviour flags are read at init, after the state layer has initialised;
 * click-through alone is also refreshed by an attribute handler.
 */
#include "UI/CViewBaseCtlEvents.h"

namespace tul {

namespace {
constexpr char AttrIsClickThrough[] = "is-click-through";
constexpr char AttrIsFocusable[] = "is-focusable";
constexpr char AttrIsIntercepting[] = "is-intercepting";
constexpr char AttrIsInterceptingAllowChilds[] = "is-intercepting-allow-childs";
} // namespace

void CViewBaseCtlEvents::registerHandlers(CObjectHandlers& handlers)
{
    // Goes straight to the placement layer, since CViewBaseState declares no registerHandlers of
    // its own. Its three events are therefore registered here, and dropping those lines would
    // leave them without an entry from this chain.
    CViewBasePlacement::registerHandlers(handlers);
    handlers.regEvent(CString("set-state"), &CViewBaseState::_onSetState);
    handlers.regEvent(CString("timer"), &CViewBaseState::_onTimer);
    handlers.regEvent(CString("unset-state"), &CViewBaseState::_onUnsetState);
    // The only one of the four flags with a handler. The focusable and intercepting flags keep the
    // values that init read, so changing those attributes later has no effect through this table.
    handlers.regAttr(CString(AttrIsClickThrough), &_attrIsClickThrough);
    handlers.regEvent(CString("block-window"), &_onBlockWindow);
    handlers.regEvent(CString("blur"), &_onBlur);
    handlers.regEvent(CString("focus"), &_onFocus);
    handlers.regEvent(CString("key-press"), &_onKeyPress);
    handlers.regEvent(CString("key-release"), &_onKeyRelease);
    handlers.regEvent(CString("mouse-cancel"), &_onMouseCancel);
    handlers.regEvent(CString("mouse-cancel-r"), &_onMouseCancelR);
    handlers.regEvent(CString("mouse-enter"), &_onMouseEnter);
    handlers.regEvent(CString("mouse-exit"), &_onMouseExit);
    handlers.regEvent(CString("mouse-top-exit"), &_onMouseTopExit);
    handlers.regEvent(CString("mouse-move"), &_onMouseMove);
    handlers.regEvent(CString("mouse-press"), &_onMousePress);
    handlers.regEvent(CString("mouse-press-r"), &_onMousePressR);
    handlers.regEvent(CString("mouse-release"), &_onMouseRelease);
    handlers.regEvent(CString("mouse-release-r"), &_onMouseReleaseR);
    handlers.regEvent(CString("mouse-wheel"), &_onMouseWheel);
    handlers.regEvent(CString("unblock-window"), &_onUnblockWindow);
}

unsigned long CViewBaseCtlEvents::init()
{
    // The lower layers initialise first, and a failure there returns before the flags are read.
    if (const unsigned long error = CViewBaseState::init())
        return TUL_PASS_ERROR(error, getFullName());
    isClickThrough = readOptionalBool(AttrIsClickThrough, false);
    isFocusable = readOptionalBool(AttrIsFocusable, false);
    isIntercepting = readOptionalBool(AttrIsIntercepting, false);
    isInterceptingAllowChilds = readOptionalBool(AttrIsInterceptingAllowChilds, false);
    return 0;
}

unsigned long CViewBaseCtlEvents::attrIsClickThrough()
{
    // Uses the same fallback, false, as init does.
    isClickThrough = getBoolAttribute(CString(AttrIsClickThrough), false);
    return 0;
}

// These handlers return 0, the success code, and leave the parameters unread, so an event that
// ends here neither changes the view nor reports an error.
unsigned long CViewBaseCtlEvents::onBlockWindow(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onBlur() { return 0; }
unsigned long CViewBaseCtlEvents::onFocus(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onKeyPress(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onKeyRelease(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onMouseCancel() { return 0; }
unsigned long CViewBaseCtlEvents::onMouseCancelR() { return 0; }
unsigned long CViewBaseCtlEvents::onMouseEnter() { return 0; }
unsigned long CViewBaseCtlEvents::onMouseExit() { return 0; }
unsigned long CViewBaseCtlEvents::onMouseTopExit() { return 0; }
unsigned long CViewBaseCtlEvents::onMouseMove(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onMousePress(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onMousePressR(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onMouseRelease(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onMouseReleaseR(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onMouseWheel(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onUnblockWindow() { return 0; }

} // namespace tul
