// Input: the keys and their editing shortcuts, and the pointer's moves, buttons, wheel and auto-click.

#include "UI/Windows/CWindow.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowInternal.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cfloat>
#include <cmath>

namespace tul {

using namespace WindowInternal;

namespace {

// Attributes of the root view.
constexpr char AutoClickTimeoutAttr[] = "auto-click-timeout";

// Events and parameters.
constexpr char MouseMoveEvent[] = "mouse-move";
// Used on both levels: handleMouseWheel runs it on the window, and onMouseMove runs it on the
// target view once a nonzero "delta" has been found.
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
// translateKey drops this code and the next one, so the focused view never gets either as a key.
constexpr int KeyReserved1 = 0x7F0F;
constexpr int KeyReserved2 = 0x7F10;
// This code and those after it are commands rather than keys: translateKey puts them in place of a
// letter or KeyInsert before the view sees the event.
constexpr int KeySelectAll = 0x7F14;
constexpr int KeyCut = 0x7F15;
constexpr int KeyCopy = 0x7F16;
constexpr int KeyPaste = 0x7F17;
constexpr int KeyUndo = 0x7F18;
constexpr int KeyRedo = 0x7F19;

// An auto-click time below this was never armed.
constexpr double NeverArmedTime = 1.0;

// Event parameters; missing or not convertible gives the default.
double doubleParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getDouble(0.0) : 0.0;
}

// The callers pass 0 as default, which suits each use: a "keycode" of 0 is dropped as no key, a
// "delta" of 0 means a plain move, and a "button" of 0 is neither 'L' nor 'R'.
int intParam(const CObject::CAttributeMap& params, const char* name, int def)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getInt(def) : def;
}

// A flag left out of the parameters reads as false, so an event that omits a modifier or button
// counts as reporting it released.
bool boolParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* node = params.findNode(CString(name));
    return node && node->value.getBool(false);
}

// The pointer state as the parameters of a pointer event: "x", "y" and the
// button and modifier flags.
void putPointerState(CObject::CAttributeMap& params, const CHIDInfo& pointer)
{
    // The names are those readPointerEvent reads back, so a state put here and handed to
    // onMouseMove comes out as it went in.
    params.insertNode(CString(XParam))->value.setDouble(pointer.x);
    params.insertNode(CString(YParam))->value.setDouble(pointer.y);
    params.insertNode(CString(IsButtonLParam))->value.setInt(pointer.isButtonL ? 1 : 0);
    params.insertNode(CString(IsButtonRParam))->value.setInt(pointer.isButtonR ? 1 : 0);
    params.insertNode(CString(IsAltParam))->value.setInt(pointer.isAlt ? 1 : 0);
    params.insertNode(CString(IsCtrlParam))->value.setInt(pointer.isCtrl ? 1 : 0);
    params.insertNode(CString(IsShiftParam))->value.setInt(pointer.isShift ? 1 : 0);
}

} // namespace

// Keys --------------------------------------------------------------------------------

unsigned long CWindow::onKeyPress(CAttributeMap& params) { return onKey(params, true); }

unsigned long CWindow::onKeyRelease(CAttributeMap& params) { return onKey(params, false); }

unsigned long CWindow::onKey(CAttributeMap& params, bool isPress)
{
    CHIDInfo& pointer = sharedData->getHIDInfo();
    // Recorded ahead of the blocked test, so that a modifier released while this window is blocked
    // does not stay down in the state shared with the other windows.
    pointer.isAlt = boolParam(params, IsAltParam);
    pointer.isCtrl = boolParam(params, IsCtrlParam);
    pointer.isShift = boolParam(params, IsShiftParam);
    if (blocked)
        return 0;
    if (const unsigned long error = translateKey(params, isPress))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

// Works in two stages, first the Ctrl table, then the Shift variants, and sends the result to the
// focused view. For Ctrl+Shift+Z the table turns 'Z' into KeyUndo and the second stage turns that
// into KeyRedo. The order matters: with Ctrl+Shift+Insert the table has already made KeyCopy, so
// the Shift test for KeyInsert no longer matches.
unsigned long CWindow::translateKey(CAttributeMap& params, bool isPress)
{
    const bool alt = boolParam(params, IsAltParam);
    const bool ctrl = boolParam(params, IsCtrlParam);
    const bool shift = boolParam(params, IsShiftParam);
    int code = intParam(params, KeycodeParam, 0);
    // With Ctrl down only the codes of this table survive. Ctrl+B, for example, becomes 0 and ends
    // at the test below without reaching a view.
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
    // Code 0 stands for no key: either "keycode" was missing or Ctrl was held with a code outside
    // the table.
    if (!translated && (code == 0 || code == KeyReserved1 || code == KeyReserved2))
        return 0;
    CView* view = sharedData->getFocusedView();
    if (!view)
        return 0;
    // The view gets a new map with the translated code but the modifiers as they were pressed, so
    // a KeyRedo made from Ctrl+Shift+Z still arrives with "is-ctrl" and "is-shift" set. Other
    // entries of the window's event are not passed on.
    CAttributeMap keyParams;
    keyParams.insertNode(CString(IsAltParam))->value.setInt(alt ? 1 : 0);
    keyParams.insertNode(CString(IsCtrlParam))->value.setInt(ctrl ? 1 : 0);
    keyParams.insertNode(CString(IsShiftParam))->value.setInt(shift ? 1 : 0);
    keyParams.insertNode(CString(KeycodeParam))->value.setInt(code);
    // A disabled view swallows the key; no parent is tried in its place.
    if (view->getIsDisabled())
        return 0;
    if (const unsigned long error = view->runEvent(CString(isPress ? KeyPressEvent : KeyReleaseEvent), keyParams))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onChangeKeyFocus(CAttributeMap& params)
{
    const CString path = stringParam(params, KeyFocusViewParam);
    // An empty path, a path that finds nothing and an object that is not a view all end as null,
    // and the request then goes out with no view, as onFocusLost does to take the focus away.
    CView* view = path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObjectInternal(path));
    if (const unsigned long error = sharedData->setFocusedView(this, view, boolParam(params, IsTabParam)))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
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
    // The position of the last event is kept apart because updateFromCurrentState can rewrite x
    // and y between events; pollPointer relies on that to notice motion.
    pointer.eventX = pointer.x;
    pointer.eventY = pointer.y;
}

CWindow* CWindow::findViewWindow(const CView* view) const
{
    auto* window = dynamic_cast<CWindow*>(findObjectInternal(view->getWindowPath()));
    // Null for a blocked window is what keeps pointer events from its views: deliverButton,
    // onMouseMove and onAutoClickTimer all give up on it.
    if (!window || window->blocked)
        return nullptr;
    // setViewPosition subtracts the stored origin, so a stale one would shift the coordinates
    // after the window has moved. A failure is only logged and the event still goes out.
    if (unsigned long error = window->updateWindowOrigin()) {
        error = TUL_WINDOW_PASS_ERROR(error, getFullName());
        CSystem::echoErrorCodeInfo(error);
    }
    return window;
}

void CWindow::setViewPosition(CAttributeMap& params, const CView* view, const CWindow* window, double x, double y)
{
    const CRectangle& total = view->getArea()->getTotalArea();
    // With x at 500, a content origin of 300 and the area starting at 50, the view gets 150. An
    // intercepting view also gets moves from outside itself, so values can be negative: x at 320
    // gives -30.
    params.insertNode(CString(XParam))->value.setDouble(x - window->contentOriginX - total.x);
    params.insertNode(CString(YParam))->value.setDouble(y - window->contentOriginY - total.y);
}

namespace {

bool isSelfOrInside(const CObject* object, const CObject* container)
{
    // Null on either side gives false, which lets callers pass the opener, the pop-up view or a
    // hit without testing it first. An object counts as inside itself.
    return object && container && object->descendsFromOrEqual(container->getFullName());
}

// The nearest of the view and its parents that is not click-through.
CView* skipClickThrough(CView* view)
{
    // The result is null when the whole chain up to the root is click-through; a press there is
    // treated like one that hit nothing.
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
    // A name absent from the source stays absent in the target instead of turning into 0.
    if (const auto* node = from.findNode(CString(name)))
        to.insertNode(CString(name))->value = node->value;
}

} // namespace

// Takes a button event through four stages: the shared state is brought up to date, acceptButton
// checks it against the held button, a target is chosen, and a release is tested for belonging to
// the press it ends. Each stage can end the event quietly with 0. What remains goes to one view
// through deliverButton.
unsigned long CWindow::onMouseButton(CAttributeMap& params)
{
    readPointerEvent(params);
    // May change from 'L' to 'R' below. If 'R' has been held since the press, an unconverted 'L'
    // would not match in acceptButton and the button would stay held.
    int button = intParam(params, ButtonParam, 0);
    const bool down = boolParam(params, IsButtonDownParam);
    // The platform reports the release of a Control-click as primary.
    if (down)
        sharedData->setSimulatedRightClick(boolParam(params, IsRightClickSimulatedParam));
    else if (button == 'L' && sharedData->isSimulatedRightClick())
        button = 'R';
    if (const unsigned long error = updateWindowOrigin())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    const double x = doubleParam(params, XParam);
    const double y = doubleParam(params, YParam);
    if (!acceptButton(button, down))
        return 0;

    CView* hit = sharedData->getViewAt(x, y, false);
    CView* intercepting = sharedData->getPressedView();
    // Kept in a local because the release branch clears the shared value, while the delivery tests
    // further down still compare the target with the view pressed.
    CView* pressed = sharedData->getLastPressedView();
    CObject* opener = sharedData->getPopupOpener();
    CObject* popupView = sharedData->getPopupView();
    CView* target = nullptr;
    if (!intercepting) {
        target = skipClickThrough(hit);
        // A press that hits nothing closes an open pop-up and ends here. A release that hits
        // nothing goes on, since the pressed view must still get its cancel event.
        if (down && !target) {
            if (popupView)
                if (const unsigned long error = popupView->runEvent(CString(CloseWindowEvent)))
                    return TUL_WINDOW_PASS_ERROR(error, getFullName());
            return 0;
        }
    } else {
        target = intercepting;
        // An interceptor that allows children gives way to a hit inside itself and keeps a hit
        // outside. With no hit at all the target becomes null, so the event is delivered to
        // nobody, though a release still cancels the pressed view.
        if (intercepting->getIsInterceptingAllowChilds() && (!hit || isSelfOrInside(hit, intercepting)))
            target = hit;
    }
    if (!down) {
        // Interception ends with the release, whichever view receives it; the target was chosen
        // above and is not affected.
        if (intercepting)
            sharedData->setPressedView(nullptr);
        if (pressed) {
            // Press on the opener, drag into its pop-up, release on an item: the opener is spared
            // the cancel event, because this release completes the gesture instead of abandoning
            // it.
            const bool dropDown = popupView && opener == pressed && isSelfOrInside(target, popupView);
            if (pressed != target && !pressed->getIsDisabled() && !dropDown)
                if (const unsigned long error =
                        pressed->runEvent(CString(button == 'L' ? MouseCancelEvent : MouseCancelREvent)))
                    return TUL_WINDOW_PASS_ERROR(error, getFullName());
            sharedData->setLastPressedView(nullptr);
        }
        // A release on the opener of an open pop-up reaches nobody.
        if (popupView && opener && opener == target && !optionalBool(opener, IsDropDownBehaviorDisabledAttr))
            return 0;
    }
    if (!target)
        return 0;
    if (!down) {
        // A release needs a link to its press: the same view, a child of the pressed view, or a
        // drag from the opener into its pop-up. Without one it is dropped.
        bool delivered = target == pressed;
        // A release over a child goes back to the pressed view, so pressing a container and
        // letting go over its label still counts for the container. Equal window paths are
        // required because a descendant may be shown in another window, as a pop-up is under its
        // opener.
        if (!delivered && !popupView && pressed && isSelfOrInside(target, pressed) &&
            pressed->getWindowPath() == target->getWindowPath()) {
            target = pressed;
            delivered = true;
        }
        // Here the target stays the view in the pop-up, which gets a release although the press
        // went to the opener's side.
        if (!delivered && popupView && opener && pressed && isSelfOrInside(pressed, opener) &&
            isSelfOrInside(target, popupView))
            delivered = true;
        if (!delivered)
            return 0;
    }
    // The press carries on to its target after the close, so one click both closes the pop-up and
    // reaches what was clicked. A press on the opener counts as outside as well.
    if (down && popupView && opener && !isSelfOrInside(target, popupView))
        if (const unsigned long error = popupView->runEvent(CString(CloseWindowEvent)))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = deliverButton(params, target, button, down, x, y))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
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
        // The held code can be pressed again only if its release was not seen. Treating the button
        // as idle then keeps one lost release from locking out every later press.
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
    // Has to happen here, because the false returned below makes onMouseButton stop before it
    // reaches its own clearing of the interceptor.
    if (held == '?')
        sharedData->setPressedView(nullptr);
    return false;
}

unsigned long CWindow::deliverButton(const CAttributeMap& params, CView* target, int button, bool down, double x,
                                     double y)
{
    // Looked up before any state changes, so a press on a view of a blocked window neither becomes
    // the last press nor moves the focus.
    const CWindow* targetWindow = findViewWindow(target);
    if (!targetWindow)
        return 0;
    CAttributeMap viewParams;
    setViewPosition(viewParams, target, targetWindow, x, y);
    if (down) {
        // Recorded before the disabled test further down: a press on a disabled view still counts
        // as the last press, so its release matches it and ends at the same test.
        sharedData->setLastPressedView(target);
        if (button == 'L' || (button == 'R' && !target->getIsSecondaryPressKeepingFocus())) {
            // A press in a helper window leaves the focused view alone, so that the helper can
            // type into it. The window is still recorded as the real focused one, which
            // onFocusLost checks while the button is held.
            if (!helperWindow)
                if (const unsigned long error = sharedData->setFocusedView(this, target, false))
                    return TUL_WINDOW_PASS_ERROR(error, getFullName());
            sharedData->setRealFocusedWindow(this);
        }
        // From here until the release, onMouseMove sends moves to this view even when the pointer
        // leaves it, except where it allows children.
        if (target->getIsIntercepting())
            sharedData->setPressedView(target);
        // Only a press carries modifiers and the double-click flag; a release reaches the view
        // with just its position.
        for (const char* name : {IsAltParam, IsCtrlParam, IsShiftParam, IsDoubleClickParam})
            copyParam(viewParams, params, name);
    }
    const char* event = button == 'L' ? (down ? MousePressEvent : MouseReleaseEvent)
                                      : (down ? MousePressREvent : MouseReleaseREvent);
    if (target->getIsDisabled())
        return 0;
    if (const unsigned long error = target->runEvent(CString(event), viewParams))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    // Runs between the handler and the hit tests below, so that operations the handler left
    // delayed on the target's area are carried out before the hover view is looked up.
    if (unsigned long error = target->getArea()->updateDelayedOperations()) {
        error = createErrorCode(error, CString("UI/CViewBasePlacement"), __LINE__, target->getFullName(),
                                CString::EmptyString);
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    }
    // A handler may have moved the pointer.
    const CHIDInfo& pointer = sharedData->getHIDInfo();
    CView* hover = sharedData->getViewAt(pointer.x, pointer.y, false);
    if (hover != target)
        if (const unsigned long error = sharedData->setHoverView(hover))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    CView* hint = sharedData->getViewAt(x, y, true);
    if (hint != target)
        if (const unsigned long error = sharedData->setHintView(hint))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

// Serves moves and wheel steps alike: the target is chosen the same way, and a nonzero "delta"
// only changes the event the view gets. Hover and hint are brought in line with the target
// afterwards.
unsigned long CWindow::onMouseMove(CAttributeMap& params)
{
    readPointerEvent(params);
    if (const unsigned long error = updateWindowOrigin())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    const double x = doubleParam(params, XParam);
    const double y = doubleParam(params, YParam);
    CView* intercepting = sharedData->getPressedView();
    CView* hover = sharedData->getViewAt(x, y, false);
    CView* hint = sharedData->getViewAt(x, y, true);
    // Only an intercepting view captures a move; one that allows children
    // lets them have it.
    CView* target = hover;
    CView* hintTarget = hint;
    // An interceptor that refuses children takes everything, even with nothing under the pointer.
    // One that allows them takes only moves over views outside itself: over its own child the
    // child gets the move, and over nothing the target stays null and the move ends as an exit.
    if (intercepting && (!intercepting->getIsInterceptingAllowChilds() || (hover && !isSelfOrInside(hover, intercepting))))
        target = hintTarget = intercepting;
    if (target == hover && !hover) {
        if (const unsigned long error = onMouseExit())
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
        return 0;
    }
    // Decorative views never receive the event or the hover; the nearest parent that is not
    // decorative stands in. If there is none, the move ends with hover and hint unchanged.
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
    // Views of the pop-up itself and of its opener are left out: for them the hover changes once,
    // after the event.
    if (popup && targetWindow != popup && !isSelfOrInside(target, opener))
        if (const unsigned long error = updateHoverAndHint(target, hintTarget))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    // A disabled view gets no event but still becomes the hover view below.
    if (!target->getIsDisabled()) {
        CAttributeMap viewParams;
        // Taken from the shared state and not from the event, so the view sees '?' while no press
        // is held.
        viewParams.insertNode(CString(ButtonParam))->value.setInt(sharedData->getPressedButton());
        for (const char* name : {IsButtonLParam, IsButtonRParam, IsAltParam, IsCtrlParam, IsShiftParam})
            copyParam(viewParams, params, name);
        setViewPosition(viewParams, target, targetWindow, x, y);
        const int delta = intParam(params, DeltaParam, 0);
        // Only the direction is kept: a delta of -120 arrives as -1 and one of 3 as 1.
        if (delta != 0)
            viewParams.insertNode(CString(DeltaParam))->value.setInt(delta < 0 ? -1 : 1);
        if (const unsigned long error =
                target->runEvent(CString(delta != 0 ? MouseWheelEvent : MouseMoveEvent), viewParams))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    }
    if (const unsigned long error = updateHoverAndHint(target, hintTarget))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::updateHoverAndHint(CView* hover, CView* hint)
{
    if (const unsigned long error = sharedData->setHoverView(hover))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = sharedData->setHintView(hint))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onMouseWheel(CAttributeMap& params)
{
    // The wheel needs no path of its own, as onMouseMove reads "delta" itself. An event without it
    // runs as a plain move.
    if (const unsigned long error = onMouseMove(params))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onMouseExit()
{
    // Hover and hint live in the shared data, so an exit from a blocked window leaves alone what
    // another window may have set.
    if (blocked)
        return 0;
    if (const unsigned long error = updateHoverAndHint(nullptr, nullptr))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onMouseButtonReset() { return 0; }

// In a host window that does not composite, an embedded window hears of no
// pointer motion over it: the render pass reads the pointer and makes a
// change a move.
unsigned long CWindow::pollPointer()
{
    // A reference to the shared state, which the update below overwrites; the old position must
    // therefore be copied first.
    CHIDInfo& pointer = sharedData->getHIDInfo();
    const double oldX = pointer.x;
    const double oldY = pointer.y;
    pointer.updateFromCurrentState(true, false);
    // Without this test every polled render pass would send a move. A change of buttons or
    // modifiers alone does not count as motion.
    if (std::fabs(pointer.x - oldX) <= DBL_EPSILON && std::fabs(pointer.y - oldY) <= DBL_EPSILON)
        return 0;
    CAttributeMap params;
    putPointerState(params, pointer);
    if (const unsigned long error = onMouseMove(params))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

void CWindow::handleMouseWheel(bool down)
{
    CHIDInfo& pointer = sharedData->getHIDInfo();
    // The caller supplies only the direction, so position, buttons and modifiers come from the
    // pointer state, refreshed just before they are copied into the event.
    pointer.updateFromCurrentState(false, false);
    CAttributeMap params;
    params.insertNode(CString(DeltaParam))->value.setInt(down ? -1 : 1);
    putPointerState(params, pointer);
    // Goes through the event and not straight to onMouseWheel, so other handlers of the window's
    // event can run too. Nothing is returned to the caller, hence the logging here.
    if (unsigned long error = runEvent(CString(MouseWheelEvent), params)) {
        error = TUL_WINDOW_PASS_ERROR(error, getFullName());
        CSystem::echoErrorCodeInfo(error);
    }
}

double CWindow::autoClickTimeout() const
{
    // The root view must be set, as it is used unchecked. With a timeout of 0 the due time
    // computed from this is simply the current time.
    return rootView->getDoubleAttribute(CString(AutoClickTimeoutAttr), 0.0);
}

unsigned long CWindow::onAutoClickTimer()
{
    // The first run only arms. With a timeout of 1.5, a run at 20.0 sets 21.5, one at 21.0 does
    // nothing, and one at 21.6 clicks and sets 23.1.
    if (nextAutoClickTime < NeverArmedTime) {
        nextAutoClickTime = CViewBaseState::Time + autoClickTimeout();
        return 0;
    }
    if (nextAutoClickTime > CViewBaseState::Time)
        return 0;
    // Set before the click is attempted, so a run that finds no suitable view also waits a full
    // timeout. Counting from now and not from the old due time keeps late runs from piling up
    // clicks.
    nextAutoClickTime = CViewBaseState::Time + autoClickTimeout();
    const CHIDInfo& pointer = sharedData->getHIDInfo();
    CView* view = skipClickThrough(sharedData->getViewAt(pointer.x, pointer.y, false));
    // The pointer state is shared, so another window's timer can find the same view; only the
    // window that shows it may click. The call also refreshes this window's origin, which
    // setViewPosition needs below, and a blocked window drops out here because it gives null.
    if (!view || view->getIsDisabled() || findViewWindow(view) != this)
        return 0;
    CAttributeMap params;
    setViewPosition(params, view, this, pointer.x, pointer.y);
    if (const unsigned long error = view->runEvent(CString(AutoClickEvent), params))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onResetAutoClick()
{
    // Pushes the next click a full timeout away from now, whether or not one was already due.
    nextAutoClickTime = CViewBaseState::Time + autoClickTimeout();
    return 0;
}

} // namespace tul
