// Placement: the window's alignment, bounds and origin, and its constraint to the screen.

#include "UI/Windows/CWindow.h"

#include "UI/Views/CView.h"
#include "UI/Windows/CWindowInternal.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cfloat>
#include <cmath>

namespace tul {

using namespace WindowCodes;
using namespace WindowInternal;

namespace {

// Attributes of the window object.
constexpr char ActualXAttr[] = "actual-x";
constexpr char ActualYAttr[] = "actual-y";
// Attributes of the root view.
constexpr char WindowAlignmentAttr[] = "window-alignment";
constexpr char IsWindowAlignmentAutoAttr[] = "is-window-alignment-auto";
// A parameter of "update-window-bounds".
constexpr char IsWinsizeParam[] = "is-winsize";

constexpr char MsgInvalidAlignment[] = "@tulstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'";

// An animated move of constrainWindowToScreen.
constexpr uint32_t ConstrainUseTransitionWindow = 16;

// The alignment modes of "window-alignment".
enum class EAlignment { Bottom, BottomCenter, BottomLocalCenter, Center, CenterOverlay, Left, Right, Cursor };
// Pairs an alignment name, as written in the attribute, with the mode that updateWindowAlignment
// switches on.
struct CAlignmentName {
    const char* name;
    EAlignment mode;
};
// Each mode has one entry here. A name found in no entry makes updateWindowAlignment raise
// MsgInvalidAlignment, so a new mode needs both an entry and its case in the switch.
constexpr CAlignmentName AlignmentNames[] = {
    {"bottom", EAlignment::Bottom},         {"bottom-center", EAlignment::BottomCenter},
    {"bottom-local-center", EAlignment::BottomLocalCenter}, {"center", EAlignment::Center},
    {"center-overlay", EAlignment::CenterOverlay},          {"left", EAlignment::Left},
    {"right", EAlignment::Right},                            {"cursor", EAlignment::Cursor}};

// The cursor mode's offset from the pointer.
constexpr double CursorOffsetX = 5.0;
constexpr double CursorOffsetY = 3.0;

} // namespace

// Takes the position from the x and y attributes, 0 where missing, and moves the window at once
// rather than leaving it to updateWindowBoundsReal.
unsigned long CWindow::attrOrigin()
{
    windowX = getIntAttribute(CString(XAttr), 0);
    windowY = getIntAttribute(CString(YAttr), 0);
    if (const unsigned long error = updateWindowBounds(true))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

// Keeps the fields and the attributes in step. The fields change first, so after a failed
// attribute they already hold the new position. The platform window does not move here;
// applyBounds does that later from the fields.
unsigned long CWindow::storePosition(double x, double y)
{
    windowX = x;
    windowY = y;
    if (const unsigned long error = setAttribute(CString(XAttr), x, false))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setAttribute(CString(YAttr), y, false))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::updateWindowAlignment()
{
    // A base point of (0, 0) means that none was taken yet. Once taken it stays, so repeated
    // alignments start from the same point instead of adding their offsets to the last result.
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
        return TUL_WINDOW_NEW_ERROR(getFullName(), MsgInvalidAlignment, name);
    const EAlignment mode = alignment->mode;
    // An axis that the mode does not set keeps its present value: bottom-center, for one, changes
    // only x.
    double x = windowX, y = windowY;
    // The cursor mode needs neither opener nor base point and skips the pop-up constraint below: a
    // pointer at (100, 200) gives (105, 203).
    if (mode == EAlignment::Cursor) {
        const CHIDInfo& pointer = sharedData->getHIDInfo();
        if (const unsigned long error = storePosition(pointer.x + CursorOffsetX, pointer.y + CursorOffsetY))
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
        return 0;
    }
    const CString openerPath =
        mode == EAlignment::Bottom ? CString::EmptyString
                                   : rootView->getStringAttribute(CString(OpenerAttr), CString::EmptyString);
    // A path that leads to no object, or to one that is not a view, gives null; the position then
    // stays as it was, apart from the pop-up constraint.
    const CView* opener =
        openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(rootView->findObjectInternal(openerPath));
    if (opener && opener->getRootCView()) {
        // a is this window's root view, o the opener, and r the root view of the opener's window.
        const CRectangle& a = rootView->getArea()->getTotalArea();
        const CRectangle& o = opener->getArea()->getTotalArea();
        const CRectangle& r = opener->getRootCView()->getArea()->getTotalArea();
        switch (mode) {
        case EAlignment::BottomCenter:
            // Taking o.x off the base point gives the left edge of the opener's window. With base
            // 300, o.x 100, r.width 800 and a.width 200, that edge is 200 and x becomes 200 + 400
            // - 100 = 500.
            x = basePointX + r.width * 0.5 - a.width * 0.5 - o.x;
            break;
        case EAlignment::BottomLocalCenter:
            x = basePointX + o.width * 0.5 - a.width * 0.5;
            break;
        case EAlignment::Center:
            x = basePointX + r.width * 0.5 - a.width * 0.5 - o.x;
            // The base y counts as the opener's bottom edge, so o.y and o.height come off to reach
            // the top of its window. With base 250, o.y 30, o.height 20, r.height 600 and a.height
            // 100, y is 200 + 300 - 50 = 450.
            y = basePointY - o.y - o.height + r.height * 0.5 - a.height * 0.5;
            break;
        case EAlignment::CenterOverlay:
            x = basePointX + o.width * 0.5 - a.width * 0.5;
            // Centres on a box of the opener's size that starts at the base point, so unlike the
            // center mode it takes off neither o.y nor o.height.
            y = basePointY + o.height * 0.5 - a.height * 0.5;
            break;
        case EAlignment::Left:
            // The window's right edge meets the left edge of the opener's window, with their tops
            // level.
            x = basePointX - o.x - a.width;
            y = basePointY - o.y - o.height;
            break;
        case EAlignment::Right:
            // The window's left edge meets the right edge of the opener's window: 300 + 800 - 100
            // = 1000 with the numbers above.
            x = basePointX + r.width - o.x;
            y = basePointY - o.y - o.height;
            break;
        default:
            break;
        }
    }
    // A negative constrainY means no constraint. Otherwise it fixes the bottom edge, whatever y
    // was computed above: constrainY 500 and height 120 give y 380.
    if (popupWindow && constrainY >= 0.0 && (mode == EAlignment::Bottom || mode == EAlignment::BottomLocalCenter))
        y = constrainY - height;
    if (const unsigned long error = storePosition(x, y))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::updateWindowBounds(bool immediate)
{
    double width = 0.0, height = 0.0;
    // Before the children are initialised, or without a drawable size, the call does nothing and
    // still succeeds.
    if (getState() < StateAfterInitChilds || !hasDrawableSize(width, height))
        return 0;
    // The sectors follow the new size even for an embedded window, which returns right after this.
    if (const unsigned long error = sectorMap->resize(rootView, width, height))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (embedded)
        return 0;
    if (popupWindow && constrainY >= 0.0) {
        // A pop-up whose height changed keeps its bottom edge at constrainY. Only the field is set
        // here; an automatic alignment then goes through storePosition, which writes the
        // attributes too.
        windowY = constrainY - height;
        if (rootView->readOptionalBool(IsWindowAlignmentAutoAttr, false))
            if (const unsigned long error = updateWindowAlignment())
                return TUL_WINDOW_PASS_ERROR(error, getFullName());
    }
    // Left set, the flag makes the next updateWindowBoundsReal move the window, so several
    // requests in between cost one platform call.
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
    // cut16 drops fractions toward zero, and right and bottom are summed from the already cut left
    // and top: windowX 10.7 and width 100.5 give left 10 and right 110.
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
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    const auto* winsize = params.findNode(CString(IsWinsizeParam));
    // The parameter forces the bounds out now and cancels the deferred move. It also reaches an
    // embedded window, for which updateWindowBounds returns before setting the flag.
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
    // The structure bounds include the frame, so its widths are added to reach the content: a
    // structure at left 100 with a 4 wide border gives windowX 104.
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
            return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::onUpdateWindowOrigin()
{
    if (const unsigned long error = updateWindowOrigin())
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWindow::constrainWindowToScreen(bool plain)
{
    if (embedded)
        return 0;
    CWindowRect bounds;
    // A nonzero result is a platform failure, which leaves the attributes alone and is not passed
    // on as an error.
    if (CWindowSystem::get().constrainWindowToScreen(platformWindow, ContentRegion,
                                                     plain ? 0 : ConstrainUseTransitionWindow, bounds))
        return 0;
    if (const unsigned long error = setAttribute(CString(XAttr), bounds.left, true))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    if (const unsigned long error = setAttribute(CString(YAttr), bounds.top, true))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

// The event form always asks for the animated move.
unsigned long CWindow::onConstrainWindow()
{
    if (const unsigned long error = constrainWindowToScreen(false))
        return TUL_WINDOW_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
