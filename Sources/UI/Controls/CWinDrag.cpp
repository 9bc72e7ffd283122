#include "UI/Controls/CWinDrag.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/Windows/CWindow.h"

namespace tul {

namespace {

constexpr char ActualXAttr[] = "actual-x";
constexpr char ActualYAttr[] = "actual-y";
constexpr char XAttr[] = "x";
constexpr char YAttr[] = "y";
constexpr char ConstrainWindowEvent[] = "constrain-window";
constexpr char MousePressCommand[] = "mouse-press";
constexpr char MouseMoveCommand[] = "mouse-move";
constexpr char MouseReleaseCommand[] = "mouse-release";

} // namespace

CObject* CWinDrag::create(const CObjectHandlers* handlers) { return createBound<CWinDrag>(handlers); }

unsigned long CWinDrag::init()
{
    if (const unsigned long error = CFrame::init())
        return TUL_PASS_ERROR(error, getFullName());
    isDragEnabled = getRootCView()->getIsWindowDraggable();
    return 0;
}

unsigned long CWinDrag::onMousePress(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(MousePressCommand), &params))
        return TUL_PASS_ERROR(error, getFullName());
    if (!isDragEnabled)
        return 0;
    const CString path = getWindowPath();
    window = path.isEmpty() ? nullptr : dynamic_cast<CWindow*>(findObjectInternal(path));
    if (!window)
        return 0;
    isDragging = true;
    startX = window->getDoubleAttribute(CString(ActualXAttr), 0.0);
    startY = window->getDoubleAttribute(CString(ActualYAttr), 0.0);
    if (const unsigned long error = dragInfo.start(this, nullptr, false, false, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The window moves once per pointer move, with both coordinates: "x" is
// only stored, "y" runs the window's handler of both.
unsigned long CWinDrag::onMouseMove(CAttributeMap& params)
{
    if (!isDragging || !isDragEnabled)
        return 0;
    if (const unsigned long error = runCommand(CString(MouseMoveCommand), &params))
        return TUL_PASS_ERROR(error, getFullName());
    dragInfo.update(false);
    if (!window)
        return 0;
    if (const unsigned long error = window->setAttribute(CString(XAttr), startX + dragInfo.valueX, false))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = window->setAttribute(CString(YAttr), startY + dragInfo.valueY, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWinDrag::onMouseRelease(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(MouseReleaseCommand), &params))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = endDrag())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// A press that the window cancels (released over another view) ends the
// drag as a release does, so that later moves no longer drag the window.
unsigned long CWinDrag::onMouseCancel()
{
    if (const unsigned long error = CFrame::onMouseCancel())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = endDrag())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CWinDrag::endDrag()
{
    if (!isDragEnabled)
        return 0;
    isDragging = false;
    dragInfo.stop();
    CWindow* moved = std::exchange(window, nullptr);
    if (moved)
        if (const unsigned long error = moved->runEvent(CString(ConstrainWindowEvent)))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
