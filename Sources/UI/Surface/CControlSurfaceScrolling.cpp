// The wheel, the update rate and scrolling of the control surface. Up to two
// scrollable base views ("scroller-base-view-x", "-y") move the surface; a
// scroll to points records where they are, computes target offsets that
// bring the points 20 pixels inside their visible parts, and the
// auto-scroll timer moves each base view 15 percent of the remaining way
// per tick until nothing moves.

#include "UI/Surface/CControlSurfaceEvents.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "Core/EventParams.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

// Points are kept this far (pixels) inside the visible part.
constexpr double ScrollMargin = 20.0;
// Each tick moves this share of the remaining way.
constexpr double ScrollStep = 0.15;
// A content or surface smaller than this (pixels) does not scroll.
constexpr double MinScrollExtent = 0.1;

// One axis of a base view's scroll state; an area that does not scroll
// shows all of its content from offset 0.
struct CScrollAxis {
    double offset = 0.0;
    double ratio = 1.0;
    double content = 0.0;
};

CScrollAxis scrollAxis(const CView* view, int axis)
{
    CScrollAxis state;
    const CViewArea* area = view->getArea();
    if (!area)
        return state;
    state.content = axis == 0 ? area->getTotalArea().width : area->getTotalArea().height;
    if (area->getIsScrollable()) {
        state.offset = area->getValue(axis == 0 ? CViewArea::VarOffsetX : CViewArea::VarOffsetY);
        state.ratio = area->getValue(axis == 0 ? CViewArea::VarRatioX : CViewArea::VarRatioY);
    }
    return state;
}

} // namespace

// Scrolling -----------------------------------------------------------------------

void CControlSurfaceEvents::scrollToPoint(double x, double y, bool isFromCurrent)
{
    CView* const bases[] = {scrollerBaseViewX, scrollerBaseViewY};
    double* const targets[] = {&scrollStart.x, &scrollStart.y};
    const double coordinates[] = {x, 1.0 - y};
    for (int axis = 0; axis < 2; ++axis) {
        if (!bases[axis])
            continue;
        const CScrollAxis state = scrollAxis(bases[axis], axis);
        const double size = state.content;
        if (size < MinScrollExtent)
            continue;
        const double offset = isFromCurrent ? state.offset : *targets[axis];
        const double pos = coordinates[axis] * size;
        const double start = offset * size;
        const double visible = state.ratio * size;
        double target = 0.0;
        if (pos > start + visible - ScrollMargin)
            target = offset + (pos + ScrollMargin - visible - start) / size;
        else if (pos < start + ScrollMargin)
            target = offset + (pos - ScrollMargin - start) / size;
        else
            continue;
        target = std::max(target, 0.0);
        if (target + state.ratio > 1.0)
            target = 1.0 - state.ratio;
        *targets[axis] = target;
    }
}

// Only on a fully loaded surface.
void CControlSurfaceEvents::scrollToPointStart()
{
    if (getState() < StateLoaded)
        return;
    scrollStart.x = scrollerBaseViewX ? scrollAxis(scrollerBaseViewX, 0).offset : 0.0;
    scrollStart.y = scrollerBaseViewY ? scrollAxis(scrollerBaseViewY, 1).offset : 0.0;
    isScrollingToPoint = true;
}

unsigned long CControlSurfaceEvents::scrollToPointAdvance()
{
    CView* const bases[] = {scrollerBaseViewX, scrollerBaseViewY};
    const double targets[] = {scrollStart.x, scrollStart.y};
    const char* const attrs[] = {cs::OffsetXAttr, cs::OffsetYAttr};
    bool moved = false;
    for (int axis = 0; axis < 2; ++axis) {
        CView* base = bases[axis];
        if (!base)
            continue;
        const double next = (1.0 - ScrollStep) * scrollAxis(base, axis).offset + ScrollStep * targets[axis];
        const double old = base->getDoubleAttribute(CString(attrs[axis]), 0.0);
        if (std::fabs(old - next) <= Epsilon)
            continue;
        if (const unsigned long error = base->setAttribute(CString(attrs[axis]), next, true))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        moved = true;
    }
    if (!moved)
        isScrollingToPoint = false;
    return 0;
}

// Returns at once unless a selection area is pending or a scroll to points
// is under way.
unsigned long CControlSurfaceEvents::onAutoScrollTimer()
{
    if (isSliderMode || isBandwidthMode || isFreehandDrawing)
        return 0;
    const CRectangle& total = area->getTotalArea();
    if (total.width < MinScrollExtent || total.height < MinScrollExtent)
        return 0;
    if (isSelectionAreaPending) {
        CPoint cursor;
        getCursorCoords(cursor, false);
        scrollToPointStart();
        scrollToPoint(cursor.x / total.width, 1.0 - cursor.y / total.height, true);
        if (const unsigned long error = scrollToPointAdvance())
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        if (const unsigned long error = handleSelectArea(cursor.x, cursor.y))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        return 0;
    }
    if (!isScrollingToPoint)
        return 0;
    // The first point against the current offsets, each later one against
    // the targets the points before it left, the active point last.
    bool first = true;
    const auto scrollTo = [this, &first](const CCSPointIndex& index) {
        if (const CCSPointStruct* point = getPointStruct(index)) {
            scrollToPoint(point->x, point->y, first);
            first = false;
        }
    };
    for (int i = 0; i < selectedPoints.getCount(); ++i)
        scrollTo(selectedPoints[i]);
    scrollTo(activePoint);
    if (const unsigned long error = scrollToPointAdvance())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

// Wheel -----------------------------------------------------------------------------

// In slider mode the hovered slider moves along its free axis; in graph mode
// the hovered point's bandwidth changes (while pressed, that of every
// selected point).
unsigned long CControlSurfaceEvents::onMouseWheel(CAttributeMap& params)
{
    const double delta = EventParams::readDouble(params, cs::DeltaParam, 0.0);
    const double fine = EventParams::readBool(params, cs::IsShiftParam, false) ? globalSettings->shiftFactor : 1.0;
    const double step = delta * fine * globalSettings->wheelFactor;
    if (isSliderMode) {
        if (!hoverSliderBar.isSet() || isPressed)
            return 0;
        CCSPointStruct* point = getPointStruct(hoverSliderBar);
        const CCSGroupStruct* group = point ? &groups[hoverSliderBar.group] : nullptr;
        if (point && group->isEditable && !group->isInactive) {
            groupUndo.startCombining();
            if (point->isFixedX)
                point->y = limit01(point->y + step);
            else
                point->x = limit01(point->x + step);
            updateGroupPoint(hoverSliderBar);
            if (const unsigned long error = sendGroupUpdates())
                return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
            calcWeakUpdates();
            groupUndo.submit(CString());
        }
    } else {
        if (!isPressed)
            groupUndo.startCombining();
        CPointIndexList targets;
        if (isPressed)
            targets = selectedPoints;
        else
            targets.add(hoverPoint);
        bool first = true;
        for (int i = 0; i < targets.getCount(); ++i) {
            const CCSPointIndex target = targets[i];
            CCSPointStruct* point = getPointStruct(target);
            if (!point)
                continue;
            point->bw = limit01(point->bw + step);
            updateGroupPoint(target);
            if (const unsigned long error = sendGroupUpdates())
                return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
            if (first && !isPressed) {
                // The wheeled point becomes the requested active point.
                clearSelection();
                requestActivePoint(target, true);
            }
            first = false;
        }
        if (!isPressed)
            groupUndo.submit(CString());
    }
    if (hoverPoint.isSet())
        if (const unsigned long error = updateExportedReadouts())
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

// Update rate -----------------------------------------------------------------------

// The timer ticks all the time; only a press listens to it.
unsigned long CControlSurfaceEvents::attrUpdateFPS()
{
    const int fps = getIntAttribute(CString(cs::UpdateFpsAttr), 0);
    if (fps < 1) {
        if (updateTimer) {
            updateTimer->releaseBridged();
            updateTimer = nullptr;
        }
        return 0;
    }
    if (!updateTimer) {
        CAttributeMap attrs;
        attrs.insertNode(CString(cs::FpsAttr))->value.setInt(fps);
        CTimer* timer = nullptr;
        if (const unsigned long error =
                createChild(timer, CString(cs::TimerTag), CString(cs::UpdateTimerName), false, &attrs, nullptr))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        updateTimer = timer;
        return 0;
    }
    if (const unsigned long error = updateTimer->setAttribute(CString(cs::FpsAttr), fps, true))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

} // namespace tul
