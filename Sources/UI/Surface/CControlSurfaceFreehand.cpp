// The bandwidth and free-hand gestures of the control surface (graph mode):
// a left drag with both buttons or with Option changes the bandwidth of the
// selected points; a right drag paints values across the points of the
// editable groups, or, where free-hand drawing is not allowed, a right
// press opens the filter-type pop-up of the point under the pointer.

#include "UI/Surface/CControlSurfaceEvents.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CTimer.h"
#include "Core/EventParams.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Surface/CControlSurfaceNames.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;
using EventParams::readDouble;

namespace {

// A bandwidth this far past 0 or 1 makes the drag's position its limit.
constexpr double BandwidthOvershoot = 0.0001;
// The half-width of the cell of a point without a neighbour on that side.
constexpr double NoNeighbourHalfWidth = 0.5 * 1e10;

} // namespace

// Bandwidth ----------------------------------------------------------------------

// The mode is set only once the drag has started, so that a failed start
// leaves no later move computing bandwidths from another gesture's start
// values.
unsigned long CControlSurfaceEvents::startBandwidthMode()
{
    if (isBandwidthMode)
        return 0;
    if (const unsigned long error = bwDragInfo.start(this, nullptr, false, true, true))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    isBandwidthMode = true;
    bwStartValues.clear();
    for (int i = 0; i < selectedPoints.getCount(); ++i)
        if (const CCSPointStruct* point = getPointStruct(selectedPoints[i]))
            bwStartValues.add(point->bw);
    return 0;
}

unsigned long CControlSurfaceEvents::handleBandwidthMode(double x, double y, bool fine)
{
    if (!isBandwidthMode)
        if (const unsigned long error = startBandwidthMode())
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    bwDragInfo.update(fine);
    const CRectangle& total = area->getTotalArea();
    if (x < 0 || y < 0 || x > total.width || y > total.height)
        bwDragInfo.holdCursor();
    const double d = bwDragInfo.valueX / actualArea.width;
    int started = 0;
    for (int i = 0; i < selectedPoints.getCount(); ++i) {
        CCSPointStruct* point = getPointStruct(selectedPoints[i]);
        if (!point || started >= bwStartValues.getCount())
            continue;
        point->bw = bwStartValues[started++] + d;
        // Past an end, turning back changes the bandwidth at once instead of
        // first winding back the overshoot.
        if (point->bw < -BandwidthOvershoot || point->bw > 1.0 + BandwidthOvershoot)
            bwDragInfo.setMinMaxAuto();
        point->bw = limit01(point->bw);
        updateGroupPoint(selectedPoints[i]);
    }
    return 0;
}

// The point drag, which goes on, takes the cursor back to its own start.
void CControlSurfaceEvents::stopBandwidthMode()
{
    if (!isBandwidthMode)
        return;
    isBandwidthMode = false;
    bwDragInfo.stop();
    dragInfo.holdCursor();
}

// Free-hand drawing -------------------------------------------------------------

// The pointer moves from rightPressPos to (x, y); each editable point whose
// column (the draw position across its group's value axis) the pointer
// touches or crosses takes the pointer's value there, interpolated between
// the two positions.
void CControlSurfaceEvents::handleFreeHandMode(double x, double y)
{
    const CPoint previous = rightPressPos;
    rightPressPos = {x, y};

    CArray<int> candidates;
    for (int i = 0; i < drawPoints.getCount(); ++i) {
        const CCSGroupStruct& group = groups[drawPoints[i].index.group];
        if (group.isEditable && !group.isInactive && isValid(drawPoints[i].index))
            candidates.add(i);
    }
    for (int c = 0; c < candidates.getCount(); ++c) {
        const CCSDrawPoint& drawPoint = drawPoints[candidates[c]];
        const CCSPointIndex index = drawPoint.index;
        CCSGroupStruct& group = groups[index.group];
        const bool vertical = group.isVertical;
        const auto column = [vertical](const CPoint& p) { return vertical ? p.x : p.y; };
        const double own = column(drawPoint.pos);

        // The cell: half the distance to the nearest other column each way.
        double below = NoNeighbourHalfWidth;
        double above = NoNeighbourHalfWidth;
        for (int o = 0; o < candidates.getCount(); ++o) {
            const double other = column(drawPoints[candidates[o]].pos);
            if (other < own)
                below = std::min(below, 0.5 * (own - other));
            else if (other > own)
                above = std::min(above, 0.5 * (other - own));
        }
        const double q = column({x, y});
        const double pq = column(previous);
        double t = 0.0;
        if (own - below < q && q < own + above) {
            t = 1.0;
        } else if (std::min(pq, q) < own && own < std::max(pq, q)) {
            t = std::fabs(q - pq) <= Epsilon ? 1.0 : std::fabs((own - pq) / (q - pq));
            if (t <= 0.0)
                continue;
        } else {
            continue;
        }

        CCSPointStruct& point = group.getPoint(index.point);
        if (vertical)
            point.y = limit01(1.0 + (actualArea.y - previous.y - t * (y - previous.y)) / actualArea.height);
        else
            point.x = limit01((previous.x - actualArea.x + t * (x - previous.x)) / actualArea.width);
        if (index.isSet())
            togglePointFilterMode(index, true);
        updateGroupPoint(index);

        // The first changed point decides the parameter the undo record
        // follows.
        if (dragParams.isEmpty()) {
            CUIParam* written = group.uiParamXY ? group.uiParamXY : (vertical ? group.uiParamY : group.uiParamX);
            if (written) {
                groupUndo.registerParamChange(written);
                dragParams.add(written);
            }
        }
    }
}

// Right button ----------------------------------------------------------------------

unsigned long CControlSurfaceEvents::onMousePressR(CAttributeMap& params)
{
    const double x = readDouble(params, cs::XParam, 0.0);
    const double y = readDouble(params, cs::YParam, 0.0);
    if (const unsigned long error = runCommand(CString(cs::MousePressREvent), &params))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    holdEditableGroups();
    if (!isFreehandModeAllowed) {
        if (CWindowSharedData* shared = getWindowSharedData())
            shared->setPressedView(nullptr);
        if (const unsigned long error = unholdEditableGroups())
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        if (const unsigned long error = showPopupForPointAt(x, y))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    } else {
        rightPressPos = {x, y};
        clearHover();
        hoverSliderBar = noPoint;
        isFreehandDrawing = true;
        dragParams.clear();
        // The point under the pressed pointer takes its value at once.
        handleFreeHandMode(x, y);
    }
    if (updateTimer)
        listenObject(updateTimer->getFullName(), CString(cs::TickEvent), CString(cs::UpdateTimerName));
    queueLayout();
    return 0;
}

unsigned long CControlSurfaceEvents::onMouseReleaseR(CAttributeMap& params)
{
    if (const unsigned long error = sendGroupUpdates())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    groupUndo.submit(CString(cs::PositionChangeUndo));
    dragParams.clear();
    isFreehandDrawing = false;
    queueLayout();
    if (updateTimer)
        unlistenObject(updateTimer->getFullName(), CString(cs::TickEvent));
    if (const unsigned long error = unholdEditableGroups())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    if (isBandwidthMode)
        stopBandwidthMode();
    if (const unsigned long error = runCommand(CString(cs::MouseReleaseREvent), &params))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

} // namespace tul
