// Hit testing, hover, selection and the active point of the control surface.
// Pointer positions are view pixels; segment ends are window pixels.

#include "UI/Surface/CControlSurfaceBase.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/ParamUI/CParamBridge.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

// Beyond every distance of a search.
constexpr double NoDistance = 1e10;
// The keys that order draw points by pixel column.
constexpr int ColumnKeyScale = 1000;

// The left and top edges belong to the rectangle, the right and bottom edges do not, so two
// rectangles that share an edge never both claim a pointer on it. With x = 10 and width = 5 the
// test accepts 10 up to just below 15; a width or height of zero accepts nothing.
bool inside(const CRectangle& r, double x, double y)
{
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

double distance(const CPoint& a, const CPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

// A draw point competes only if the pointer is inside its own hit rectangle; distance then decides
// among overlapping rectangles. The result is an index into drawPoints, or -1 when nothing is hit.
// Each draw point's group must exist, because groups is indexed here without a check.
int CControlSurfaceBase::getNearestDrawPoint(double x, double y, bool editableOnly) const
{
    int nearest = -1;
    double best = NoDistance;
    for (int i = drawPoints.getCount() - 1; i >= 0; --i) {
        const CCSDrawPoint& point = drawPoints[i];
        const CCSGroupStruct& group = groups[point.index.group];
        if (editableOnly && (!group.isEditable || group.isInactive))
            continue;
        if (!inside(point.hitRect, x, y))
            continue;
        // Less or equal while walking down: on a tie the lower index wins.
        const double d = distance(point.pos, {x, y});
        if (d <= best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

// Projects p onto the segment and returns the distance to it. A pointer closer than
// MinDistToSegmentVertex to either end gets NoDistance, which leaves the area around a vertex to
// the point tests. For a = (0, 0), b = (100, 0), p = (40, 30), with both ends far enough away, d
// is 4000, lengthSquared is 10000, q is (40, 0) and the result is 30. The optional out is written
// only when the projection falls strictly between the ends.
double CControlSurfaceBase::getDistancePointToSegment(const CPoint& p, const CPoint& a, const CPoint& b, CPoint* out)
{
    if (distance(p, a) < MinDistToSegmentVertex || distance(p, b) < MinDistToSegmentVertex)
        return NoDistance;
    const double d = (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
    // A dot product of zero or less puts the projection at or before a, so the end itself is the
    // closest place. A segment with a equal to b also leaves here, as d is then 0.
    if (d <= 0)
        return distance(p, a);
    const double lengthSquared = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    if (d >= lengthSquared)
        return distance(p, b);
    // Reached only with d between 0 and lengthSquared; it keeps the division below away from an
    // almost zero length.
    if (lengthSquared <= Epsilon)
        return NoDistance;
    const CPoint q{a.x + (b.x - a.x) * d / lengthSquared, a.y + (b.y - a.y) * d / lengthSquared};
    if (out)
        *out = q;
    return distance(p, q);
}

// The search starts at MaxDistToSegment instead of NoDistance, so a segment at that distance or
// farther is never returned. The comparison is strict while walking up, so on a tie the lower
// index wins, as it does in getNearestDrawPoint. The editable test looks at the group of the
// segment's start.
int CControlSurfaceBase::getNearestSegment(double x, double y, bool editableOnly) const
{
    const CRectangle& total = area->getTotalArea();
    // Segment ends are stored in window pixels, so the view position is shifted by the origin of
    // the total area before measuring.
    const CPoint p{x + total.x, y + total.y};
    double best = MaxDistToSegment;
    int nearest = -1;
    for (int i = 0; i < segments.getCount(); ++i) {
        const CCSSegmentStruct& segment = segments[i];
        const CCSGroupStruct& group = groups[segment.start.group];
        if (editableOnly && (!group.isEditable || group.isInactive))
            continue;
        const double d = getDistancePointToSegment(p, segment.linePoints[0], segment.linePoints[1], nullptr);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

// Returns the first segment of the editable group within MaxDistToSegment in list order, which
// need not be the nearest one. The pointer refers into segments, so it must not be kept once that
// list is rebuilt. On a null return out is left untouched.
CControlSurfaceStructs::CCSSegmentStruct* CControlSurfaceBase::getEditableSegmentAt(double x, double y, CPoint& out)
{
    if (editableGroup == -1 || segments.isEmpty())
        return nullptr;
    const CRectangle& total = area->getTotalArea();
    const CPoint p{x + total.x, y + total.y};
    for (int i = 0; i < segments.getCount(); ++i) {
        CCSSegmentStruct& segment = segments[i];
        if (segment.start.group != editableGroup)
            continue;
        CPoint projection;
        if (getDistancePointToSegment(p, segment.linePoints[0], segment.linePoints[1], &projection) <
            MaxDistToSegment) {
            out = {projection.x - total.x, projection.y - total.y};
            return &segment;
        }
    }
    return nullptr;
}

// Takes the first hit in list order without comparing distances. The result is a reference, either
// into drawPoints or to noPoint, so copy it before anything rebuilds the draw points.
const CControlSurfaceStructs::CCSPointIndex& CControlSurfaceBase::getEditablePointAt(double x, double y) const
{
    if (editableGroup == -1)
        return noPoint;
    for (int i = 0; i < drawPoints.getCount(); ++i)
        if (drawPoints[i].index.group == editableGroup && inside(drawPoints[i].hitRect, x, y))
            return drawPoints[i].index;
    return noPoint;
}

// Looks at every draw point under the pointer, not just the nearest: a selected point covered by
// an unselected one still counts.
bool CControlSurfaceBase::findSelectedPointsAt(double x, double y) const
{
    for (int i = 0; i < drawPoints.getCount(); ++i)
        if (inside(drawPoints[i].hitRect, x, y) && contains(selectedPoints, drawPoints[i].index))
            return true;
    return false;
}

// Adds to the selection and never clears it; a caller that wants a single point selected clears
// first, as showPopupForPointAt does. Draw points take precedence, and segments are tried only
// when no point was hit.
unsigned long CControlSurfaceBase::selectPointAt(double x, double y, bool toggle, bool editableOnly)
{
    isCurPosDirty = true;
    redrawAll();
    if (drawPoints.isEmpty())
        return 0;
    const int hit = getNearestDrawPoint(x, y, editableOnly);
    if (hit < 0) {
        selectedSegment = segments.isEmpty() ? -1 : getNearestSegment(x, y, editableOnly);
        if (selectedSegment >= 0) {
            // Selecting a segment means selecting both its ends. Neighbouring segments can share
            // an end, so addUnique prevents a duplicate entry.
            selectedPoints.addUnique(segments[selectedSegment].start);
            selectedPoints.addUnique(segments[selectedSegment].end);
        }
    } else {
        const CCSPointIndex index = drawPoints[hit].index;
        if (toggle && contains(selectedPoints, index)) {
            // A point toggled out of the selection also gives up being the active point, so the
            // active point is not left outside the selection.
            if (index == activePoint)
                requestActivePoint(noPoint, true);
            selectedPoints.removeFirst(index);
        } else {
            requestActivePoint(index, true);
            selectedPoints.addUnique(index);
        }
    }
    calcWeakUpdates();
    return 0;
}

// Replaces the whole selection with one point. An index that fails isValid changes nothing, so the
// previous selection and active point survive a bad request.
void CControlSurfaceBase::selectPoint(const CCSPointIndex& index)
{
    if (!isValid(index))
        return;
    selectedPoints.clear();
    selectedPoints.add(index);
    requestActivePoint(index, true);
}

// Steps through the draw points by pixel column and wraps at both ends. Without an active point
// the direction is ignored and the first point of the first group is requested; selectPoint drops
// that request if the point does not exist.
unsigned long CControlSurfaceBase::selectNextActivePoint(int direction)
{
    if (groups.isEmpty())
        return 0;
    if (!activePoint.isSet()) {
        selectPoint({0, 0});
        return 0;
    }
    // Left to right; equal columns in draw-point order.
    CMap<int, int> byColumn;
    for (int i = 0; i < drawPoints.getCount(); ++i) {
        // The scaling leaves room for points that share a column: two points at pixel 120 get the
        // keys 120000 and 120001, both below 121000 for the next column. The order holds for up to
        // 1000 points in one column.
        int key = drawPoints[i].pixelX * ColumnKeyScale;
        while (byColumn.findNode(key))
            ++key;
        byColumn.insertNode(key)->value = i;
    }
    CArray<int> order;
    for (const auto* entry = byColumn.firstNode(); entry; entry = byColumn.nextNode(entry))
        order.add(entry->value);
    CCSPointIndex candidate = activePoint;
    if (!order.isEmpty()) {
        // Stays -1 if the active point has no draw point. A step of +1 then gives 0, the leftmost
        // point, and a step of -1 gives -2, which wraps to the rightmost.
        int position = -1;
        for (int i = 0; i < order.getCount(); ++i)
            if (drawPoints[order[i]].index == activePoint)
                position = i;
        int next = position + direction;
        if (next < 0)
            next = order.getCount() - 1;
        else if (next >= order.getCount())
            next = 0;
        candidate = drawPoints[order[next]].index;
    }
    if (!isValid(candidate) && candidate.group >= 0 && candidate.group < groups.getCount())
        candidate.point = direction > 0 ? 0 : groups[0].pointCount - 1;
    selectPoint(candidate);
    return 0;
}

void CControlSurfaceBase::validateSelectedPoints()
{
    CPointIndexList kept;
    for (int i = 0; i < selectedPoints.getCount(); ++i)
        if (isValid(selectedPoints[i]))
            kept.add(selectedPoints[i]);
    selectedPoints = kept;
}

// Does not assign activePoint. It writes the selection parameter, and activePoint follows when
// updateParamState reads that parameter and calls updateActivePoint. The parameter counts from 1
// and keeps 0 for no point: point 2 is written as 3, and updateParamState turns 3 back into 2.
void CControlSurfaceBase::requestActivePoint(const CCSPointIndex& index, bool clearRequested)
{
    if (clearRequested)
        requestedActivePoint = noPoint;
    const auto selectionParam = [this](int group) -> CUIParam* {
        return group >= 0 && group < groups.getCount() ? groups[group].uiParamSel : nullptr;
    };
    CUIParam* old = selectionParam(activePoint.group);
    CUIParam* next = selectionParam(index.group);
    // The old group's parameter is set to 0 only if the new group does not use the same bridge.
    // With a shared bridge the write below already replaces the old value, and a 0 before it would
    // be a needless deselection.
    if (old && old->getBridge() && (!next || next->getBridge() != old->getBridge()))
        old->setRealValue(0, CSubDouble(0.0), -1);
    if (next)
        next->setRealValue(0, CSubDouble(double(index.point + 1)), -1);
}

// The receiving end of requestActivePoint. The new active point joins the selection without
// removing others, and a layout is queued only if the active point really changed.
unsigned long CControlSurfaceBase::updateActivePoint(const CCSPointIndex& index)
{
    const CCSPointIndex old = activePoint;
    if (isValid(index)) {
        activePoint = index;
        if (const unsigned long error = setAttribute(CString(cs::CurPosBandSel), index.point, true))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        selectedPoints.addUnique(activePoint);
    } else {
        // The attribute counts points from 0 and uses -1 for none, unlike the selection parameter,
        // which counts from 1.
        if (const unsigned long error = setAttribute(CString(cs::CurPosBandSel), -1, true))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        activePoint = noPoint;
    }
    if (!(activePoint == old))
        queueLayout();
    return 0;
}

// Leaves hoverSliderBar alone; a caller that wants the slider bar hover gone as well resets it
// itself, as resetSliderAt does.
void CControlSurfaceBase::clearHover()
{
    hoverPoints.clear();
    hoverPoint = noPoint;
    isCurPosDirty = true;
    redrawAll();
}

void CControlSurfaceBase::clearSelection()
{
    selectedPoints.clear();
    // Passing true also forgets a remembered requestedActivePoint, so setGroupPoints does not
    // bring an old active point back after the selection was cleared.
    requestActivePoint(noPoint, true);
    isCurPosDirty = true;
    redrawAll();
}

// Rebuilds the hover state from nothing on each call, so hoverPoints holds one point at most.
// Points and slider bars are tested independently and can both be hovered; among overlapping bars
// the first one wins.
void CControlSurfaceBase::hoverAt(double x, double y)
{
    hoverPoints.clear();
    hoverPoint = noPoint;
    const int hit = getNearestDrawPoint(x, y, true);
    if (hit >= 0) {
        hoverPoint = drawPoints[hit].index;
        hoverPoints.add(hoverPoint);
    }
    isCurPosDirty = true;
    redrawAll();
    hoverSliderBar = noPoint;
    for (int bar = 0; bar < sliderBarCount; ++bar)
        if (inside(sliderBars[bar].hitRect, x, y)) {
            hoverSliderBar = sliderBars[bar].index;
            break;
        }
}

// Resets only element index.point of each parameter present. The count and selection parameters
// are left out, so the number of points and the active point are not reset.
void CControlSurfaceBase::resetGroupPoint(const CCSPointIndex& index)
{
    if (!isValid(index))
        return;
    const CCSGroupStruct& group = groups[index.group];
    for (CUIParam* param : {group.uiParamXY, group.uiParamX, group.uiParamY, group.uiParamBw, group.uiParamDyn,
                            group.uiParamFilterMode, group.uiParamPrevFilterMode})
        if (param)
            param->reset(index.point, true, false);
}

void CControlSurfaceBase::resetSliderAt(double x, double y, bool alsoLinked)
{
    if (!isSliderMode)
        return;
    const int hit = getNearestDrawPoint(x, y, true);
    if (hit >= 0) {
        const CCSPointIndex index = drawPoints[hit].index;
        resetGroupPoint(index);
        // No test for a missing link is needed, because resetGroupPoint returns on an index that
        // isValid rejects.
        if (alsoLinked)
            resetGroupPoint({groups[index.group].linkedGroup, index.point});
    }
    clearHover();
    hoverSliderBar = noPoint;
}

// dragElement is an index into segments or into drawPoints, depending on isDragSegment, and a
// segment is represented by its start. It is checked against the current list each time, so an
// index past the end gives false and leaves out unchanged.
bool CControlSurfaceBase::getDragElementCoords(CPoint& out) const
{
    CCSPointIndex index;
    if (isDragSegment) {
        if (dragElement < 0 || dragElement >= segments.getCount())
            return false;
        index = segments[dragElement].start;
    } else {
        if (dragElement < 0 || dragElement >= drawPoints.getCount())
            return false;
        index = drawPoints[dragElement].index;
    }
    if (!isValid(index))
        return false;
    const CCSPointStruct& point = const_cast<CCSGroupStruct&>(groups[index.group]).getPoint(index.point);
    // Points are stored as fractions of the area with y pointing up, while pixels count down. In
    // an area at (10, 20) sized 400 by 200, the point (0.25, 0.75) lands at (110, 70).
    out.x = point.x * actualArea.width + actualArea.x;
    out.y = (1.0 - point.y) * actualArea.height + actualArea.y;
    return true;
}

unsigned long CControlSurfaceBase::showPopupForPointAt(double x, double y)
{
    if (isSliderMode || isSimpleXYParamMode)
        return 0;
    const int hit = getNearestDrawPoint(x, y, true);
    if (hit < 0)
        return 0;
    const CCSGroupStruct& hitGroup = groups[drawPoints[hit].index.group];
    if (hitGroup.filterModeListName.isEmpty())
        return 0;
    const CString listName = hitGroup.filterModeListName;
    // selectPointAt only adds, so the selection is emptied first; otherwise the count of 1 tested
    // below would fail after an earlier selection.
    clearSelection();
    if (const unsigned long error = selectPointAt(x, y, false, true))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());

    const CRectangle& total = area->getTotalArea();
    CAttributeMap params;
    params.insertNode(CString(cs::PopupTagParam))->value.setString(CString(cs::PopupListTag));
    params.insertNode(CString(cs::IsManualCoordsParam))->value.setInt(1);
    params.insertNode(CString(cs::IsAlwaysCreateParam))->value.setInt(1);
    // View pixels become window pixels by adding the area's origin, and the scale is then divided
    // out. With x = 60, an origin of 140 and a scale of 2 the value is 100.
    params.insertNode(CString(cs::ShiftXParam))->value.setDouble((x + total.x) / uiScale());
    params.insertNode(CString(cs::ShiftYParam))->value.setDouble((y + total.y) / uiScale());
    params.insertNode(CString(cs::PopupInnerBorderParam))->value.setString(CString(cs::PopupInnerBorder));
    params.insertNode(CString(cs::PopupTextSourceParam))->value.setString(listName);
    if (selectedPoints.getCount() == 1) {
        const CCSPointIndex& selected = selectedPoints[0];
        const CCSGroupStruct& group = groups[selected.group];
        auto* list = dynamic_cast<CValueList*>(findObjectInternal(group.filterModeListName));
        if (list && group.uiParamFilterMode) {
            const long mode = std::lround(group.uiParamFilterMode->getRealValue(selected.point, -1)[0]);
            // Fixed items come before the modes in the list, so mode 3 in a list with 2 fixed
            // items is item 5. If the list object or the mode parameter is missing, the event runs
            // without this entry.
            params.insertNode(CString(cs::SelectedItemParam))->value.setInt(int(mode) + list->getFixedItemCount());
        }
    }
    if (const unsigned long error = runEvent(CString(cs::PopupToggleEvent), params))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

} // namespace tul
