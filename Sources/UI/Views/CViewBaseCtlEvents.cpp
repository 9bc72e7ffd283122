/*
 * Gives views their default reactions to control events and their input flags. registerHandlers
 * ties event names to static thunks that lead to the virtual handlers, so a control changes a
 * reaction by overriding, not by registering again. Pointer events flow through runPointerCommands
 * into the view's own commands, and enter and exit also switch the hover state. Blocking is shared
 * per window: the count and the blocker's name live on the root view, whichever view receives the
 * event, and each successful block needs one matching unblock. Handlers return 0 on success or a
 * non-zero error code that callers pass up.
 */
#include "UI/Views/CViewBaseCtlEvents.h"

namespace tul {

namespace {
constexpr char AttrIsClickThrough[] = "is-click-through";
constexpr char AttrIsFocusable[] = "is-focusable";
constexpr char AttrIsIntercepting[] = "is-intercepting";
constexpr char AttrIsInterceptingAllowChilds[] = "is-intercepting-allow-childs";
constexpr char AttrWindow[] = "window";
constexpr char EventMousePress[] = "mouse-press";
constexpr char EventMousePressR[] = "mouse-press-r";
constexpr char EventMouseRelease[] = "mouse-release";
constexpr char EventMouseReleaseR[] = "mouse-release-r";
constexpr char EventMouseMove[] = "mouse-move";
constexpr char EventMouseCancel[] = "mouse-cancel";
constexpr char EventMouseCancelR[] = "mouse-cancel-r";
constexpr char EventMouseEnter[] = "mouse-enter";
constexpr char EventMouseExit[] = "mouse-exit";
// The block and unblock names serve twice: views handle events of these names, and the same names
// are then sent on to the window object.
constexpr char EventBlockWindow[] = "block-window";
constexpr char EventUnblockWindow[] = "unblock-window";
constexpr char EventFocusLost[] = "focus-lost";
constexpr char ParamBlockedBy[] = "blocked-by";
constexpr char StateHover[] = "hover";
// The blocker: a child of the root view made from the description's
// run-time template.
constexpr char TagBlocker[] = "ui:window-blocker";
constexpr char NameBlocker[] = "window-blocker";
// NameBlocker with a leading dot, ready to append to the root view's full name; the two have to
// change together.
constexpr char PathBlocker[] = ".window-blocker";

// An attribute without a string form gives the empty string, so callers need no null check.
CString attributeText(const CAttribute& value)
{
    const CString* text = value.getString();
    return text ? *text : CString::EmptyString;
}
} // namespace

void CViewBaseCtlEvents::registerHandlers(CObjectHandlers& handlers)
{
    // This call goes straight to the placement layer, which is why the state layer's three events
    // are registered by hand below. Dropping those lines would leave set-state, timer and
    // unset-state without a handler from this chain.
    CViewBasePlacement::registerHandlers(handlers);
    handlers.regEvent(CString("set-state"), &CViewBaseState::_onSetState);
    handlers.regEvent(CString("timer"), &CViewBaseState::_onTimer);
    handlers.regEvent(CString("unset-state"), &CViewBaseState::_onUnsetState);
    // The only one of the four flags with a change handler here; the other three are read once, in
    // init.
    handlers.regAttr(CString(AttrIsClickThrough), &_attrIsClickThrough);
    handlers.regEvent(CString(EventBlockWindow), &_onBlockWindow);
    handlers.regEvent(CString("blur"), &_onBlur);
    handlers.regEvent(CString("focus"), &_onFocus);
    handlers.regEvent(CString("key-press"), &_onKeyPress);
    handlers.regEvent(CString("key-release"), &_onKeyRelease);
    handlers.regEvent(CString(EventMouseCancel), &_onMouseCancel);
    handlers.regEvent(CString(EventMouseCancelR), &_onMouseCancelR);
    handlers.regEvent(CString(EventMouseEnter), &_onMouseEnter);
    handlers.regEvent(CString(EventMouseExit), &_onMouseExit);
    handlers.regEvent(CString("mouse-top-exit"), &_onMouseTopExit);
    handlers.regEvent(CString(EventMouseMove), &_onMouseMove);
    handlers.regEvent(CString(EventMousePress), &_onMousePress);
    handlers.regEvent(CString(EventMousePressR), &_onMousePressR);
    handlers.regEvent(CString(EventMouseRelease), &_onMouseRelease);
    handlers.regEvent(CString(EventMouseReleaseR), &_onMouseReleaseR);
    handlers.regEvent(CString("mouse-wheel"), &_onMouseWheel);
    handlers.regEvent(CString(EventUnblockWindow), &_onUnblockWindow);
}

unsigned long CViewBaseCtlEvents::init()
{
    // The lower layers come first; if they fail, the flags keep their false defaults and the error
    // goes up.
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
    isClickThrough = getBoolAttribute(CString(AttrIsClickThrough), false);
    return 0;
}

// Pointer defaults: the view's commands for the event's own name.
unsigned long CViewBaseCtlEvents::runPointerCommands(const char* event, const CAttributeMap* params)
{
    // Parameters may be null: cancel, enter and exit carry none, while press, release and move
    // hand on the caller's map.
    if (const unsigned long error = runCommand(CString(event), params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseCtlEvents::onMousePress(CAttributeMap& params) { return runPointerCommands(EventMousePress, &params); }
unsigned long CViewBaseCtlEvents::onMousePressR(CAttributeMap& params)
{
    return runPointerCommands(EventMousePressR, &params);
}
unsigned long CViewBaseCtlEvents::onMouseRelease(CAttributeMap& params)
{
    return runPointerCommands(EventMouseRelease, &params);
}
unsigned long CViewBaseCtlEvents::onMouseReleaseR(CAttributeMap& params)
{
    return runPointerCommands(EventMouseReleaseR, &params);
}
unsigned long CViewBaseCtlEvents::onMouseMove(CAttributeMap& params) { return runPointerCommands(EventMouseMove, &params); }
unsigned long CViewBaseCtlEvents::onMouseCancel() { return runPointerCommands(EventMouseCancel, nullptr); }
unsigned long CViewBaseCtlEvents::onMouseCancelR() { return runPointerCommands(EventMouseCancelR, nullptr); }

unsigned long CViewBaseCtlEvents::onMouseEnter()
{
    // The view's commands run before the hover state is set, so a failing command leaves the state
    // untouched. The error already went through TUL_PASS_ERROR in runPointerCommands and is
    // returned as it is.
    if (const unsigned long error = runPointerCommands(EventMouseEnter, nullptr))
        return error;
    if (const unsigned long error = setState(CString(StateHover), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseCtlEvents::onMouseExit()
{
    // Same order as onMouseEnter: if a command fails here, the view stays in the hover state.
    if (const unsigned long error = runPointerCommands(EventMouseExit, nullptr))
        return error;
    if (const unsigned long error = unsetState(CString(StateHover), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// From here to onKeyRelease the defaults report success without running commands, so a view
// description's commands for these events need an override to take effect.
unsigned long CViewBaseCtlEvents::onMouseTopExit() { return 0; }
unsigned long CViewBaseCtlEvents::onMouseWheel(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onBlur() { return 0; }
unsigned long CViewBaseCtlEvents::onFocus(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onKeyPress(CAttributeMap&) { return 0; }
unsigned long CViewBaseCtlEvents::onKeyRelease(CAttributeMap&) { return 0; }

// Looked up afresh on each call and not kept, so a replaced window is found; callers take null as
// nothing to do and return 0.
CObject* CViewBaseCtlEvents::findWindow() const { return findObjectInternal(getWindowPath()); }

// Null when there is no root view or when it lacks this layer; blocking then has no effect.
CViewBaseCtlEvents* CViewBaseCtlEvents::rootControl() const { return dynamic_cast<CViewBaseCtlEvents*>(rootView); }

// One blocker serves every block of the window: a second block before the
// unblock only counts, and the last unblock releases it.
unsigned long CViewBaseCtlEvents::onBlockWindow(CAttributeMap& params)
{
    CViewBaseCtlEvents* root = rootControl();
    if (!root)
        return 0;
    // The count alone is not enough: if the recorded blocker can no longer be found, a new one is
    // created and counting starts again at 1.
    if (root->blockCount > 0 && root->findObjectInternal(root->blockerName)) {
        ++root->blockCount;
    } else {
        CObject* blocker = nullptr;
        // Count and name are updated only after creation succeeds, so a failure leaves the earlier
        // bookkeeping as it was.
        if (const unsigned long error =
                root->createChild(blocker, CString(TagBlocker), CString(NameBlocker), true, nullptr, nullptr))
            return TUL_PASS_ERROR(error, getFullName());
        // Kept by full name: a blocker whose release is still pending holds
        // the plain name, and this one then gets another.
        root->blockerName = blocker->getFullName();
        root->blockCount = 1;
    }
    CObject* window = findWindow();
    if (!window)
        return 0;
    // Runs before block-window is sent, so the window handles the pointer leaving first.
    if (const unsigned long error = window->runEvent(CString(EventMouseExit)))
        return TUL_PASS_ERROR(error, getFullName());
    // Names the object that causes the block. If it or its window cannot be found, the blocker
    // stays in place but the window gets no block-window event.
    const CString blockedBy = attributeText(params.insertNode(CString(ParamBlockedBy))->value);
    const CObject* blocking = findObjectInternal(blockedBy);
    if (!blocking)
        return 0;
    const CObject* blockingWindow = findObjectInternal(blocking->getStringAttribute(CString(AttrWindow), CString::EmptyString));
    if (!blockingWindow)
        return 0;
    // The window gets a map of its own, in which blocked-by holds the blocking window's full name
    // instead of the path the view received.
    CAttributeMap windowParams;
    windowParams.insertNode(CString(ParamBlockedBy))->value.setString(blockingWindow->getFullName());
    if (const unsigned long error = window->runEvent(CString(EventBlockWindow), windowParams))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseCtlEvents::onUnblockWindow()
{
    if (CViewBaseCtlEvents* root = rootControl()) {
        // Keeps an unmatched unblock from taking the count below zero. Two blocks give 2; the
        // first unblock leaves 1 and the blocker stays, the second reaches 0 and releases it.
        if (root->blockCount > 0)
            --root->blockCount;
        if (root->blockCount == 0) {
            // Without a recorded name the default path is tried: a root named "main" gives
            // "main.window-blocker".
            const CString name = root->blockerName.isEmpty() ? root->getFullName() + PathBlocker : root->blockerName;
            if (CObject* blocker = root->findObjectInternal(name))
                blocker->releaseBridged();
            // Forgotten at once, so a later block cannot take the released blocker for a live one.
            root->blockerName = CString::EmptyString;
        }
    }
    CObject* window = findWindow();
    if (!window)
        return 0;
    // Sent on every call that finds a window, whatever the remaining count.
    if (const unsigned long error = window->runEvent(CString(EventUnblockWindow)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseCtlEvents::resetFocus()
{
    CObject* window = findWindow();
    if (!window)
        return 0;
    if (const unsigned long error = window->runEvent(CString(EventFocusLost)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
