// The parameter output of the control surface: pending point changes to the
// groups' UI parameters, and the redraws that follow changes of points.

#include "UI/Surface/CControlSurfaceBase.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

// Writes the collected values of one UI parameter, one call per run of
// consecutive elements, each registered with the gesture's undo record
// first.
void writeRuns(CUIParam* param, const CMap<int, CSubDouble>& elements, CUIParamGroupUndo& undo)
{
    CArray<CSubDouble> run;
    int runStart = 0;
    int next = 0;
    // Sends the collected run and empties it. The early return covers the first entry, when
    // nothing has been collected yet, and an empty map, where &run[0] would have no element to
    // refer to.
    const auto flush = [&]() {
        if (run.isEmpty())
            return;
        undo.registerParamChange(param);
        param->setAutomationValues(runStart, run.getCount(), &run[0], false, -1);
        run.clear();
    };
    for (const auto* entry = elements.firstNode(); entry; entry = elements.nextNode(entry)) {
        // A gap in the keys ends a run. Keys visited as 2, 3, 4, 7 give one call for three values
        // from element 2 and another for one value from element 7.
        if (run.isEmpty() || entry->key != next) {
            flush();
            runStart = entry->key;
        }
        run.add(entry->value);
        next = entry->key + 1;
    }
    // No gap follows the last run, so it has to be sent here.
    flush();
}

} // namespace

// Collects the new values per parameter and element first and writes them afterwards, so an
// element named by several pending lists is written once, with the value collected last. Moves
// come first, then whole groups, then single points. In slider mode the wheel handler calls this
// after updateGroupPoint, between startCombining and submit of the undo record.
unsigned long CControlSurfaceBase::sendGroupUpdates()
{
    CValueMap values;
    CMap<int, bool> groupsToSort;

    // Each target is the parameter's present value plus the delta. Nothing has been written yet at
    // this stage, so a second move of the same point replaces the first one's result for that
    // parameter instead of adding to it.
    for (int i = 0; i < pendingMoves.getCount(); ++i) {
        const CCSPointMoveStruct& move = pendingMoves[i];
        if (!isValid(move.index) || (!move.isXChanged && !move.isYChanged))
            continue;
        const CCSGroupStruct& entry = groups[move.index.group];
        const int p = move.index.point;
        // The XY parameter takes both deltas whatever the two flags say, so the delta of an
        // unchanged axis has to be 0. Results stay within 0..1: 0.95 moved by 0.1 gives 1.
        if (entry.uiParamXY) {
            CSubDouble value = entry.uiParamXY->getAutomationValue(p, -1);
            value[0] = limit01(value[0] + move.dx);
            value[1] = limit01(value[1] + move.dy);
            values.insertNode(entry.uiParamXY)->value.insertNode(p)->value = value;
        }
        if (move.isXChanged && entry.uiParamX)
            values.insertNode(entry.uiParamX)->value.insertNode(p)->value[0] =
                limit01(entry.uiParamX->getAutomationValue(p, -1)[0] + move.dx);
        if (move.isYChanged && entry.uiParamY)
            values.insertNode(entry.uiParamY)->value.insertNode(p)->value[0] =
                limit01(entry.uiParamY->getAutomationValue(p, -1)[0] + move.dy);
    }
    pendingMoves.clear();

    // A pending group sends all its points up to pointCount, not up to the size of its storage,
    // which may be larger. Keys outside the group list are skipped.
    for (const auto* group = pendingGroups.firstNode(); group; group = pendingGroups.nextNode(group))
        if (group->key >= 0 && group->key < groups.getCount())
            for (int p = 0; p < groups[group->key].pointCount; ++p)
                sendGroupUpdatesSinglePoint(group->key, p, values, groupsToSort);
    pendingGroups.removeAll();

    for (const auto* group = pendingPoints.firstNode(); group; group = pendingPoints.nextNode(group))
        if (group->key >= 0 && group->key < groups.getCount())
            for (const auto* point = group->value.firstNode(); point; point = group->value.nextNode(point))
                if (isValid({group->key, point->key}))
                    sendGroupUpdatesSinglePoint(group->key, point->key, values, groupsToSort);
    pendingPoints.removeAll();

    // The writes wait until all three lists are read, because the moves above start from the
    // parameters' values before this update.
    for (const auto* param = values.firstNode(); param; param = values.nextNode(param))
        writeRuns(param->key, param->value, groupUndo);

    // Sorting follows the writes. Relative moves mark no group for it; only
    // sendGroupUpdatesSinglePoint does. An error ends the loop with the values already written and
    // the remaining groups unsorted.
    if (isSimpleXYParamMode)
        for (const auto* group = groupsToSort.firstNode(); group; group = groupsToSort.nextNode(group))
            if (group->value)
                if (const unsigned long error = sortSimpleXYPoints(group->key, true, -1))
                    return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

// Puts one point's stored state into values for the caller to write, and marks the group for
// sorting when a parameter that carries x is involved. Only the temporary point's counterparts in
// other audio groups are written directly from here.
void CControlSurfaceBase::sendGroupUpdatesSinglePoint(int group, int point, CValueMap& values,
                                                      CMap<int, bool>& groupsToSort)
{
    const CCSGroupStruct& entry = groups[group];
    const CCSPointStruct& source = groups[group].getPoint(point);
    // The coordinates pass through the group's limits, while the bandwidth is sent as stored.
    const double x = applyMinMax(false, group, source.x, true);
    const double y = applyMinMax(true, group, source.y, true);
    const double bw = source.bw;
    // Finds or creates the element's slot. The XY case calls it twice for the same slot, so the
    // second insertNode has to return the existing node, or the x just stored would be lost.
    const auto subValue = [&values, point](CUIParam* param) -> CSubDouble& {
        return values.insertNode(param)->value.insertNode(point)->value;
    };
    if (entry.uiParamXY) {
        subValue(entry.uiParamXY)[0] = x;
        subValue(entry.uiParamXY)[1] = y;
        groupsToSort.insertNode(group)->value = true;
    }
    if (entry.uiParamX) {
        subValue(entry.uiParamX)[0] = x;
        groupsToSort.insertNode(group)->value = true;
    }
    // Neither y nor bandwidth marks the group for sorting.
    if (entry.uiParamY)
        subValue(entry.uiParamY)[0] = y;
    if (entry.uiParamBw)
        subValue(entry.uiParamBw)[0] = bw;

    if (!(tempPoint == CCSPointIndex{group, point}))
        return;
    // The points that stand for the temporary point in the other audio
    // groups take the same values at once, outside the undo record.
    const CUIParam* current = firstCoordinateParam(entry);
    // The current audio group is left out below because its element is already in values and gets
    // written with the undo record.
    const int currentGroup = current ? current->getCurrentGroup() : -1;
    for (const auto* other = tempPoints.firstNode(); other; other = tempPoints.nextNode(other)) {
        if (other->key == currentGroup)
            continue;
        // The counterpart has its own element index in each audio group, which may differ from
        // point.
        const int element = other->value.point;
        if (entry.uiParamXY) {
            CSubDouble value(x);
            value[1] = y;
            entry.uiParamXY->setAutomationValue(element, value, other->key);
            groupsToSort.insertNode(group)->value = true;
        }
        if (entry.uiParamX) {
            entry.uiParamX->setAutomationValue(element, CSubDouble(x), other->key);
            groupsToSort.insertNode(group)->value = true;
        }
        if (entry.uiParamY)
            entry.uiParamY->setAutomationValue(element, CSubDouble(y), other->key);
        if (entry.uiParamBw)
            entry.uiParamBw->setAutomationValue(element, CSubDouble(bw), other->key);
    }
}

// The bar that carries a changed point is the bar whose entry names that
// point (rather than the bar at the point's own position in the list), so
// that the right row redraws whatever the layout's order of bars.
CRectangle CControlSurfaceBase::sliderRow(int bar) const
{
    // Widens the bar's hit rectangle to the full length of its travel, so the knob's old and new
    // places are both redrawn. In a 300 by 200 area, a hit rectangle at 40, 50 sized 12 by 8
    // becomes 0, 50, 300 by 8 when horizontal, or 40, 0, 12 by 200 when vertical. A bar without a
    // valid group counts as horizontal.
    CRectangle row = sliderBars[bar].hitRect;
    const CRectangle& total = area->getTotalArea();
    const int group = sliderBars[bar].index.group;
    if (group >= 0 && group < groups.getCount() && groups[group].isVertical) {
        row.y = 0;
        row.height = total.height;
    } else {
        row.x = 0;
        row.width = total.width;
    }
    return row;
}

// Outside slider mode a full layout is queued. In slider mode each draw point is compared with its
// record, and only the rows of changed points are redrawn.
void CControlSurfaceBase::calcWeakUpdates()
{
    if (!isSliderMode) {
        queueLayout();
        return;
    }
    // A different number of draw points means the records no longer match, so they are rebuilt
    // from the present state and a full layout replaces the row redraws.
    if (weakUpdates.getCount() != drawPoints.getCount()) {
        weakUpdates.clear();
        for (int i = 0; i < drawPoints.getCount(); ++i) {
            CCSWeakUpdateStruct& record = weakUpdates.add();
            record.index = drawPoints[i].index;
            record.isHovered = contains(hoverPoints, record.index);
            record.isSelected = contains(selectedPoints, record.index);
            if (const CCSPointStruct* point = getPointStruct(record.index)) {
                record.x = point->x;
                record.y = point->y;
            }
        }
        queueLayout();
        return;
    }
    for (int i = 0; i < weakUpdates.getCount(); ++i) {
        CCSWeakUpdateStruct& record = weakUpdates[i];
        const CCSPointStruct* point = getPointStruct(record.index);
        if (!point)
            continue;
        const bool moved = std::fabs(point->x - record.x) > Epsilon || std::fabs(point->y - record.y) > Epsilon;
        const bool hovered = contains(hoverPoints, record.index);
        const bool selected = contains(selectedPoints, record.index);
        if (!moved && hovered == record.isHovered && selected == record.isSelected)
            continue;
        // The record changes only when a difference was found, so it keeps the state last acted on
        // and later calls compare against that.
        record.isHovered = hovered;
        record.isSelected = selected;
        record.x = point->x;
        record.y = point->y;
        // The record's position in the list says nothing about the bar's, so the bar is looked up
        // by point index. A point without a bar gets no redraw.
        for (int bar = 0; bar < sliderBarCount; ++bar)
            if (sliderBars[bar].index == record.index) {
                isLayoutDirty = true;
                redrawArea(sliderRow(bar));
                break;
            }
    }
}

} // namespace tul
