// Point editing of the control surface: adding, removing, sorting and
// re-typing points through the groups' UI parameters, and the hold of the
// editable groups' band parameters around a gesture.

#include "UI/Surface/CControlSurfaceBase.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "Core/CTimer.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

// Two points of a simple-XY group closer than this in x are never reordered
// against each other, and an insertion keeps this far inside the end points.
constexpr double XYSpacing = 0.001;
// The sort key of an x automation value: four decimals.
constexpr double SortKeyScale = 10000.0;

// The band parameters in the order insertion and deletion visit them; the
// held ones are all but the last.
constexpr int BandParamCount = 8;
constexpr int HeldParamCount = 7;
using CBandParams = std::array<CUIParam*, BandParamCount>;

CBandParams bandParams(const CControlSurfaceStructs::CCSGroupStruct& group)
{
    return {group.uiParamXY, group.uiParamX, group.uiParamY, group.uiParamBw, group.uiParamDyn,
            group.uiParamFilterMode, group.uiParamPrevFilterMode, group.uiParamCount};
}

// An element of a simple-XY group as the sort reads it.
struct CPointSortMapItem {
    int index = 0;
    double x = 0.0;
    double y = 0.0;
};

} // namespace

// Insertion and deletion ---------------------------------------------------------

unsigned long CControlSurfaceBase::insertPointAt(int group, double px, double py, CCSPointIndex& newPoint,
                                                 bool isTemporary, int audioGroup)
{
    newPoint = noPoint;
    if (group == -1)
        group = editableGroup;
    if (group == -1)
        return 0;
    CCSGroupStruct& entry = groups[group];
    if (!isSimpleXYParamMode && !entry.uiParamCount)
        return 0;
    clearHover();
    clearSelection();
    const double x = (px - actualArea.x) / actualArea.width;
    const double y = (actualArea.y - py) / actualArea.height + 1.0;

    int n = 0;
    if (isSimpleXYParamMode) {
        // The end points stay the ends.
        if (entry.pointCount < 2 || x < entry.getPoint(0).x + XYSpacing ||
            x > entry.getPoint(entry.pointCount - 1).x - XYSpacing)
            return 0;
        int maxCount = 0;
        if (const unsigned long error = getPointCount(group, n, maxCount, audioGroup))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    } else {
        n = int(std::lround(entry.uiParamCount->getRealValue(0, audioGroup)[0]));
    }

    const double paramX = applyMinMax(false, group, x, true);
    const double paramY = applyMinMax(true, group, y, true);
    for (CUIParam* param : bandParams(entry)) {
        if (!param)
            continue;
        if (!isTemporary)
            groupUndo.registerParamChange(param);
        if (param == entry.uiParamCount) {
            param->setRealValue(0, CSubDouble(param->getRealValue(0, audioGroup)[0] + 1.0), audioGroup);
        } else if (param == entry.uiParamXY) {
            CSubDouble value(limit01(paramX));
            value[1] = limit01(paramY);
            param->setAutomationValue(n, value, audioGroup);
        } else if (param == entry.uiParamX) {
            param->setAutomationValue(n, CSubDouble(limit01(paramX)), audioGroup);
        } else if (param == entry.uiParamY) {
            param->setAutomationValue(n, CSubDouble(limit01(paramY)), audioGroup);
        } else if (param == entry.uiParamFilterMode && entry.uiParamX) {
            const double type = isTemporary && tempPointFilterMode != -1 ? double(tempPointFilterMode)
                                                                          : getFilterAutoType(group, paramX);
            param->setRealValue(n, CSubDouble(type), audioGroup);
        } else if (param == entry.uiParamBw && isTemporary) {
            param->setRealValue(n, CSubDouble(tempPointBw), audioGroup);
        } else {
            param->setAutomationValue(n, CSubDouble(param->getDefAutomationValue(n, 0)), audioGroup);
        }
    }
    if (const unsigned long error = sortSimpleXYPoints(group, true, audioGroup))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    if (!isTemporary) {
        groupUndo.submit(CString(cs::BandAddUndo));
        if (entry.uiParamBw)
            entry.uiParamBw->reset(n, false, true);
    }
    if (entry.uiParamDyn)
        entry.uiParamDyn->reset(n, false, true);
    updateGroupPointsFromParams(group);
    requestActivePoint({group, n}, true);
    if (const unsigned long error = updateControlSurface())
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    newPoint = {group, n};
    return 0;
}

// The new point's count goes out with it: the count parameter (or, in the
// simple-XY mode, the whole list of x-y elements) is written before the
// send, so that the bands after the insertion move up one element and the
// last one keeps a place among the parameters.
unsigned long CControlSurfaceBase::insertPointOnSegment(CCSSegmentStruct* segment, const CPoint& pos)
{
    const int group = editableGroup;
    CCSGroupStruct& entry = groups[group];
    const int k = segment->end.point;
    const int s = segment->start.point;

    // The storage holds every counted point and one more; entries from k on
    // move up one place.
    const int last = std::max(entry.pointCount, k);
    entry.getPoint(last);
    for (int i = last; i > k; --i)
        entry.points[i] = entry.points[i - 1];
    CCSPointStruct inserted;
    if (s < entry.pointCount) {
        const CCSPointStruct& start = entry.points[s];
        inserted.bw = start.bw;
        inserted.color = start.color;
        inserted.kind = start.kind;
        inserted.isFixedX = start.isFixedX;
        inserted.isFixedY = start.isFixedY;
        inserted.x = (pos.x - actualArea.x) / actualArea.width;
        inserted.y = (actualArea.y - pos.y) / actualArea.height + 1.0;
    }
    entry.points[k] = inserted;

    ++entry.pointCount;
    if (!isSimpleXYParamMode && entry.uiParamCount) {
        groupUndo.registerParamChange(entry.uiParamCount);
        entry.uiParamCount->setRealValue(0, CSubDouble(double(entry.pointCount)), -1);
    } else if (isSimpleXYParamMode && entry.uiParamXY) {
        CArray<CSubDouble> values;
        for (int i = 0; i < entry.pointCount; ++i) {
            CSubDouble& value = values.add();
            value[0] = applyMinMax(false, group, entry.points[i].x, true);
            value[1] = applyMinMax(true, group, entry.points[i].y, true);
        }
        groupUndo.registerParamChange(entry.uiParamXY);
        entry.uiParamXY->setAutomationValues(0, values.getCount(), &values[0], true, -1);
    }

    reorderGroupPoints(group);
    updateGroup(group);
    if (const unsigned long error = sendGroupUpdates())
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    queueLayout();
    return 0;
}

unsigned long CControlSurfaceBase::deletePoint(const CCSPointIndex& index, bool isTemporary, int audioGroup)
{
    CCSGroupStruct& entry = groups[index.group];
    const int p = index.point;
    if (!isSimpleXYParamMode && !entry.uiParamCount)
        return 0;
    clearHover();
    clearSelection();

    int count = 0;
    if (isSimpleXYParamMode) {
        // The end points stay.
        if (p == 0 || p == entry.pointCount - 1)
            return 0;
        int maxCount = 0;
        if (const unsigned long error = getPointCount(index.group, count, maxCount, audioGroup))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    } else {
        count = int(std::lround(entry.uiParamCount->getRealValue(0, audioGroup)[0]));
    }
    // A temporary band whose mode the user changed stays.
    if (isTemporary && tempPointFilterMode != -1 && entry.uiParamFilterMode &&
        std::lround(entry.uiParamFilterMode->getRealValue(p, audioGroup)[0]) != tempPointFilterMode)
        return 0;

    for (CUIParam* param : bandParams(entry)) {
        if (!param)
            continue;
        if (!isTemporary)
            groupUndo.registerParamChange(param);
        if (isSimpleXYParamMode) {
            CArray<CSubDouble> values;
            for (int i = 0; i < count; ++i)
                if (i != p)
                    values.add(param->getAutomationValue(i, audioGroup));
            if (!values.isEmpty())
                param->setAutomationValues(0, values.getCount(), &values[0], true, audioGroup);
        } else if (param == entry.uiParamCount) {
            const double remaining = param->getRealValue(0, audioGroup)[0] - 1.0;
            param->setRealValue(0, CSubDouble(remaining > 0.0 ? remaining : 0.0), audioGroup);
        } else {
            // The last point takes the place of the deleted one.
            param->setAutomationValue(p, param->getAutomationValue(count - 1, audioGroup), audioGroup);
        }
    }
    if (!isTemporary)
        groupUndo.submit(CString(cs::BandRemoveUndo));
    updateGroupPointsFromParams(index.group);
    return 0;
}

unsigned long CControlSurfaceBase::deleteEditablePoint(const CCSPointIndex& index)
{
    if (editableGroup == -1 || !index.isSet() || index.group != editableGroup || !isValid(index) ||
        !groups[index.group].getPoint(index.point).isEraseable)
        return 0;
    if (const unsigned long error = deletePoint(index, false, -1))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

// Filter types ---------------------------------------------------------------------

double CControlSurfaceBase::getFilterAutoType(int group, double x)
{
    if (group < 0 || group >= groups.getCount() || autoTypes.isEmpty())
        return 0.0;
    CUIParam* param = isSimpleXYParamMode ? groups[group].uiParamXY : groups[group].uiParamX;
    if (!param)
        return 0.0;
    const long value = std::lround(param->getDisplayValue(x, 0));
    for (int i = 0; i < autoTypes.getCount(); ++i)
        if (autoTypes[i].from <= value && value <= autoTypes[i].to)
            return double(autoTypes[i].type);
    return 0.0;
}

void CControlSurfaceBase::togglePointFilterMode(const CCSPointIndex& index, bool isEnableOnly)
{
    CCSGroupStruct& entry = groups[index.group];
    CUIParam* mode = entry.uiParamFilterMode;
    CUIParam* previous = entry.uiParamPrevFilterMode;
    if (!mode || !previous)
        return;
    const int p = index.point;
    const long current = std::lround(mode->getRealValue(p, -1)[0]);
    const long before = std::lround(previous->getRealValue(p, -1)[0]);
    groupUndo.registerParamChange(mode);
    bool modeShown = false;
    if (current == 0 && before == 0) {
        // Never had a mode.
        const double x = applyMinMax(false, index.group, entry.getPoint(p).x, true);
        mode->setRealValue(p, CSubDouble(getFilterAutoType(index.group, x)), -1);
        modeShown = true;
    } else if (current != 0) {
        // Stays on within the surrounding gesture's undo entry.
        if (isEnableOnly)
            return;
        groupUndo.registerParamChange(previous);
        previous->setRealValue(p, CSubDouble(mode->getRealValue(p, -1)[0]), -1);
        mode->setRealValue(p, CSubDouble(0.0), -1);
    } else {
        mode->setRealValue(p, CSubDouble(previous->getRealValue(p, -1)[0]), -1);
        modeShown = true;
    }
    if (modeShown) {
        // Logged and dropped: the toggle reports nothing.
        unsigned long error = updateCurrentGraphPointAttr(true);
        CSystem::echoErrorCodeInfo(error);
    }
    groupUndo.submit(CString(cs::FilterTypeChangeUndo));
}

// Simple-XY order ------------------------------------------------------------------

unsigned long CControlSurfaceBase::sortSimpleXYPoints(int group, bool isEnabled, int audioGroup)
{
    CUIParam* xy = groups[group].uiParamXY;
    if (!isSimpleXYParamMode || !xy || !isEnabled)
        return 0;
    int count = 0;
    int maxCount = 0;
    if (const unsigned long error = getPointCount(group, count, maxCount, audioGroup))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());

    // Near-equal x values keep their index order: a taken key moves up.
    CMap<int, CPointSortMapItem> byX;
    for (int i = 0; i < count; ++i) {
        const CSubDouble value = xy->getAutomationValue(i, audioGroup);
        int key = int(std::lround(value[0] * SortKeyScale));
        while (byX.findNode(key))
            ++key;
        byX.insertNode(key)->value = {i, value[0], value[1]};
    }

    // The searches read the lists as they were, so an index is remapped once.
    CPointIndexList hovered = hoverPoints;
    CPointIndexList selected = selectedPoints;
    int newDragElement = dragElement;
    bool changed = false;
    CArray<CSubDouble> values;
    CCSGroupStruct& entry = groups[group];
    int j = 0;
    for (const auto* node = byX.firstNode(); node; node = byX.nextNode(node), ++j) {
        const CPointSortMapItem& item = node->value;
        CSubDouble& value = values.add();
        value[0] = item.x;
        value[1] = item.y;
        CCSPointStruct& point = entry.getPoint(j);
        point.x = applyMinMax(false, group, item.x, false);
        point.y = applyMinMax(true, group, item.y, false);
        if (item.index == j)
            continue;
        if (dragInfo.isActive && !isDragSegment && dragElement == item.index)
            newDragElement = j;
        const CCSPointIndex from{group, item.index};
        for (int i = 0; i < hoverPoints.getCount(); ++i)
            if (hoverPoints[i] == from) {
                hovered[i] = {group, j};
                break;
            }
        for (int i = 0; i < selectedPoints.getCount(); ++i)
            if (selectedPoints[i] == from) {
                selected[i] = {group, j};
                break;
            }
        changed = true;
    }
    if (!changed)
        return 0;
    xy->setAutomationValues(0, count, &values[0], true, audioGroup);
    dragElement = newDragElement;
    hoverPoints = hovered;
    selectedPoints = selected;
    return 0;
}

// Holding ---------------------------------------------------------------------------

CArray<CUIParam*> CControlSurfaceBase::heldParams() const
{
    CArray<CUIParam*> held;
    for (int g = 0; g < groups.getCount(); ++g) {
        if (!groups[g].isEditable)
            continue;
        const CBandParams params = bandParams(groups[g]);
        for (int i = 0; i < HeldParamCount; ++i)
            if (params[size_t(i)])
                held.add(params[size_t(i)]);
    }
    return held;
}

void CControlSurfaceBase::holdEditableGroups()
{
    const CArray<CUIParam*> held = heldParams();
    for (int i = 0; i < held.getCount(); ++i)
        held[i]->holdUpdates();
}

// A release while a hold is pending ends that hold at once and starts a new
// 0.2-second timer.
unsigned long CControlSurfaceBase::unholdEditableGroups()
{
    if (unholdTimer)
        if (const unsigned long error = doUnholdEditableGroups())
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    CAttributeMap attrs;
    attrs.insertNode(CString(cs::IntervalAttr))->value.setDouble(cs::UnholdDelay);
    CTimer* timer = nullptr;
    if (const unsigned long error =
            createChild(timer, CString(cs::TimerTag), CString(cs::UnholdTimerName), false, &attrs, nullptr))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    unholdTimer = timer;
    listenObject(unholdTimer->getFullName(), CString(cs::TickEvent), CString(cs::UnholdTimerName));
    return 0;
}

// The timer ticks once: it goes at its first tick, released later since
// its own tick may be running.
unsigned long CControlSurfaceBase::doUnholdEditableGroups()
{
    if (unholdTimer) {
        unlistenObject(unholdTimer->getFullName(), CString(cs::TickEvent));
        unholdTimer->releaseBridged();
        unholdTimer = nullptr;
    }
    // The first failure stops the walk.
    const CArray<CUIParam*> held = heldParams();
    for (int i = 0; i < held.getCount(); ++i)
        if (const unsigned long error = held[i]->unholdUpdates())
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

} // namespace tul
