// The parameter intake of the control surface: parameter values into points.

#include "UI/Surface/CControlSurfaceBase.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "UI/ParamUI/CMinMax.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

// An absolute tolerance, not a relative one: it is the same for values near 0 and for large
// display values.
bool isSame(double a, double b) { return std::fabs(a - b) <= CControlSurfaceStructs::Epsilon; }

} // namespace

// One parameter becoming active is not enough to activate the group: all those listed are asked
// again, and a single inactive one keeps the group inactive. The count and selection parameters
// have no say.
void CControlSurfaceBase::activateParam(int group, CUIParam*)
{
    CCSGroupStruct& entry = groups[group];
    entry.isInactive = false;
    for (CUIParam* param : {entry.uiParamXY, entry.uiParamX, entry.uiParamY, entry.uiParamBw, entry.uiParamDyn,
                            entry.uiParamFilterMode, entry.uiParamPrevFilterMode})
        if (param && !param->checkActiveState()) {
            entry.isInactive = true;
            break;
        }
    queueLayout();
}

// The counterpart of activateParam needs no survey, since one inactive parameter is enough to make
// the group inactive.
void CControlSurfaceBase::deactivateParam(int group, CUIParam*)
{
    groups[group].isInactive = true;
    queueLayout();
}

// A scale power of 0 or less (the attribute's absence) counts as 1. Bounds
// that cannot be mapped (equal, or not positive where a logarithm is taken)
// give the value unchanged, and so does any result that is not finite.
double CControlSurfaceBase::applyMinMax(bool isY, int group, double value, bool toParam)
{
    // With toParam false the value goes from the parameter's 0 to 1 scale to the position on the
    // plane, with true the other way. The result is not limited to 0 to 1 here; the callers that
    // store it as a position pass it through limit01.
    const CCSGroupStruct& entry = groups[group];
    CUIParam* param = nullptr;
    int element = 0;
    // In this mode a single parameter carries both coordinates, x as element 0 and y as element 1.
    if (isSimpleXYParamMode) {
        param = entry.uiParamXY;
        element = isY ? 1 : 0;
    } else {
        param = isY ? entry.uiParamY : entry.uiParamX;
    }
    const CMinMax* range = isY ? entry.minMaxY : entry.minMaxX;
    if (!range || !param)
        return value;
    const double mMin = range->getMin();
    const double mMax = range->getMax();
    const double pMin = param->getDisplayValue(0.0, element);
    const double pMax = param->getDisplayValue(1.0, element);
    const double power = range->getScalePower() > 0.0 ? range->getScalePower() : 1.0;
    const bool powered = std::fabs(power - 1.0) > Epsilon;
    if (isSame(mMin, mMax) || isSame(pMin, pMax))
        return value;
    double result = 0.0;
    if (isY) {
        // Linear about the centre of the plane.
        const double ratio = toParam ? (mMax - mMin) / (pMax - pMin) : (pMax - pMin) / (mMax - mMin);
        // The value 0.5 maps to itself, so this relies on both ranges having the same centre. With
        // a plane of -12 to 12 and a parameter of -24 to 24 the ratio towards the plane is 2: the
        // parameter value 0.75, which is 12, becomes 1.0, the top.
        result = (value - 0.5) * ratio + 0.5;
    } else {
        // The parameter's display values grow geometrically (a frequency).
        if (pMin <= 0.0 || pMax <= 0.0 || (range->getIsLog() && (mMin <= 0.0 || mMax <= 0.0)))
            return value;
        if (!toParam) {
            // With a parameter of 20 to 20000 and a logarithmic plane of 20 to 2000, the value 1/3
            // displays as 200 and lands at 0.5, before any scale power.
            const double display = std::exp(value * std::log(pMax / pMin) + std::log(pMin));
            result = range->getIsLog() ? (std::log(display) - std::log(mMin)) / std::log(mMax / mMin)
                                       : (display - mMin) / (mMax - mMin);
            if (powered)
                result = result < 0.0 ? 0.0 : std::pow(result, power);
        } else {
            // Undoes the power of the other direction: with a power of 2, the position 0.5 was
            // stored as 0.25, and the root of 0.25 is 0.5 again.
            const double v = powered ? std::pow(value, 1.0 / power) : value;
            const double display = range->getIsLog() ? std::exp(v * std::log(mMax / mMin) + std::log(mMin))
                                                      : (mMax - mMin) * v + mMin;
            result = (std::log(display) - std::log(pMin)) / std::log(pMax / pMin);
        }
    }
    return std::isfinite(result) ? result : value;
}

// Each audio group keeps its own selection. The current one must be saved before currentAudioGroup
// changes, or it would be filed under the new group. The restored selection is validated because
// points may have gone since it was saved.
void CControlSurfaceBase::switchAudioGroup(int audioGroup)
{
    savedSelections.insertNode(currentAudioGroup)->value = selectedPoints;
    currentAudioGroup = audioGroup;
    selectedPoints = savedSelections.insertNode(audioGroup)->value;
    validateSelectedPoints();
    queueLayout();
}

// A point placed beyond the reach of its parameter stays while the
// parameter reports the bound it cannot pass.
void CControlSurfaceBase::takeCoordinate(int group, CCSPointStruct& point, bool isY, double value)
{
    const double taken = limit01(applyMinMax(isY, group, value, false));
    const double low = applyMinMax(isY, group, 0.0, false);
    const double high = applyMinMax(isY, group, 1.0, false);
    double& old = isY ? point.y : point.x;
    // Example: the parameter's reach ends at 0.8 on the plane and the point was placed at 0.9. A
    // report of 0.8 leaves the point at 0.9, while a report of 0.7 moves it there.
    if ((old > high && isSame(taken, high)) || (old < low && isSame(taken, low)))
        return;
    old = taken;
}

// Carries a change of one parameter into the group. The count and selection parameters are handled
// on their own and return early; the others update the elements from first on. A count below 1
// means all elements, which is how updateGroupPointsFromParams calls it.
unsigned long CControlSurfaceBase::updateParamState(int group, CUIParam* param, int first, int count)
{
    CCSGroupStruct& entry = groups[group];
    // Only the editable group decides the current audio group. This comes first because the switch
    // replaces selectedPoints, to which updateActivePoint below may add.
    if (entry.isEditable && param->getCurrentGroup() != currentAudioGroup)
        switchAudioGroup(param->getCurrentGroup());
    if (param == entry.uiParamCount) {
        const int n = int(std::lround(param->getRealValue(0, -1)[0]));
        if (const unsigned long error = setGroupPointCount(group, n))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        return 0;
    }
    if (isSimpleXYParamMode) {
        // Here the number of points is asked from getPointCount on each change, before any
        // coordinate is read, so that the ranges below work with the current pointCount.
        int pointCount = 0;
        int maxCount = 0;
        if (const unsigned long error = getPointCount(group, pointCount, maxCount, -1))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        if (const unsigned long error = setGroupPointCount(group, pointCount))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    }
    if (param == entry.uiParamSel) {
        const int n = int(std::lround(param->getRealValue(0, -1)[0]));
        if (const unsigned long error = updateActivePoint({group, n - 1}))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        if (const unsigned long error = updateExportedReadouts())
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        if (const unsigned long error = updateCurrentGraphPointAttr(false))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        return 0;
    }
    // Unlike the two cases above, this one does not return: the loop below has nothing to copy for
    // it, but read-outs, order and layout are still refreshed.
    if (param == entry.uiParamFilterMode)
        if (const unsigned long error = updateCurrentGraphPointAttr(false))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());

    int from = 0;
    int to = -1;
    // With 5 points, first 3 and count 2 update elements 3 and 4. A count of 3 would end at 5,
    // past the last point, so the whole range 0 to 4 is updated instead.
    if (count >= 1 && first >= 0) {
        from = first;
        to = first + count - 1;
        if (to >= entry.pointCount) {
            from = 0;
            to = entry.pointCount - 1;
        }
    } else if (count >= 1) {
        to = entry.pointCount - 1;
    } else {
        // Takes the larger of both counts, so elements beyond the current pointCount are loaded
        // too.
        to = std::max(param->getElementCount(-1), entry.pointCount) - 1;
    }
    for (int i = from; i <= to; ++i) {
        CCSPointStruct& point = entry.getPoint(i);
        if (param == entry.uiParamXY) {
            const CSubDouble value = param->getAutomationValue(i, -1);
            point.x = limit01(applyMinMax(false, group, value[0], false));
            point.y = limit01(applyMinMax(true, group, value[1], false));
        } else if (param == entry.uiParamX || param == entry.uiParamY) {
            takeCoordinate(group, point, param == entry.uiParamY, param->getAutomationValue(i, -1)[0]);
        } else if (param == entry.uiParamBw) {
            point.bw = param->getAutomationValue(i, -1)[0];
        }
    }
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    calcWeakUpdates();
    reorderGroupPoints(group);
    queueLayout();
    scrollToPointStart();
    return 0;
}

// An unknown group or an unchanged count is a successful no-op. Growing from 3 to 5 reads only
// elements 3 and 4 from the parameters; shrinking reads nothing.
unsigned long CControlSurfaceBase::setGroupPointCount(int group, int count)
{
    if (group < 0 || group >= groups.getCount() || groups[group].pointCount == count)
        return 0;
    CCSGroupStruct& entry = groups[group];
    const int old = entry.pointCount;
    // Must be stored before the loop: in simple XY mode updateParamState calls back into this
    // method, and the recursion ends because the count is then found unchanged.
    entry.pointCount = count;
    if (count > old)
        for (CUIParam* param : {entry.uiParamXY, entry.uiParamX, entry.uiParamY, entry.uiParamBw, entry.uiParamDyn})
            if (param)
                if (const unsigned long error = updateParamState(group, param, old, count - old))
                    return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    reorderGroupPoints(group);
    queueLayout();
    return 0;
}

void CControlSurfaceBase::updateGroupPointsFromParams(int group)
{
    reorderGroupPoints(group);
    const CCSGroupStruct& entry = groups[group];
    // The count parameter comes first, so the parameters after it are read with the new
    // pointCount. The selection parameter is left out, so a reload does not change the active
    // point through it.
    for (CUIParam* param : {entry.uiParamCount, entry.uiParamXY, entry.uiParamX, entry.uiParamY, entry.uiParamBw,
                            entry.uiParamDyn, entry.uiParamFilterMode, entry.uiParamPrevFilterMode})
        if (param) {
            // Logged and dropped: the other parameters still deliver.
            unsigned long error = updateParamState(group, param, 0, 0);
            CSystem::echoErrorCodeInfo(error);
        }
    queueLayout();
}

// Installs a new point list but keeps the coordinates the points already had, except where the new
// point marks a coordinate as fixed. Going from 3 points to 5, the first three keep theirs and the
// last two come from the list. The parameters are read last and have the final word on what they
// deliver.
void CControlSurfaceBase::setGroupPoints(int group, const CPointList& list)
{
    CCSGroupStruct& entry = groups[group];
    const CPointList old = entry.points;
    entry.points = list;
    const int kept = std::min(old.getCount(), list.getCount());
    for (int i = 0; i < kept; ++i) {
        CCSPointStruct& point = entry.points[i];
        if (!point.isFixedX)
            point.x = old[i].x;
        if (!point.isFixedY)
            point.y = old[i].y;
    }
    clearHover();
    validateSelectedPoints();
    if (isValid(activePoint)) {
        selectedPoints.addUnique(activePoint);
    } else if (activePoint.isSet()) {
        // Lost by a shrink: requested again when the group grows back.
        requestedActivePoint = activePoint;
        // Passing false preserves the requestedActivePoint stored just above; true would erase it
        // at once.
        requestActivePoint(noPoint, false);
    } else if (isValid(requestedActivePoint)) {
        // The argument is the member itself, passed by reference, so clearRequested must be false:
        // true would overwrite it with noPoint before it is read.
        requestActivePoint(requestedActivePoint, false);
    }
    updateGroupPointsFromParams(group);
}

// A pending whole-group update covers every point of the group, so the single points noted so far
// are dropped.
void CControlSurfaceBase::updateGroup(int group)
{
    pendingGroups.insertNode(group)->value = true;
    pendingPoints.deleteKey(group);
}

// Ignored while the whole group is pending, which keeps a group out of both collections at once.
// Repeated requests for the same point collapse into one entry.
void CControlSurfaceBase::updateGroupPoint(const CCSPointIndex& index)
{
    if (pendingGroups.findNode(index.group))
        return;
    pendingPoints.insertNode(index.group)->value.insertNode(index.point)->value = true;
}

// Rebuilds the set from entries whose text ends in ";" and a number: an entry ending in ";3" gives
// audio group 2. Entries without a semicolon are skipped. Without a list the set stays empty, and
// the current audio group of the first group is not added either.
void CControlSurfaceBase::updateTempPointAudioGroups()
{
    tempPointAudioGroups.clear();
    if (!tempPointAudioGroupList)
        return;
    const auto& strings = tempPointAudioGroupList->getValues();
    for (int i = 0; i < strings.getCount(); ++i) {
        const int separator = strings[i].findLastChar(';');
        if (separator < 0)
            continue;
        // The list counts audio groups from 1; no number gives -1.
        tempPointAudioGroups.addUnique(strings[i].substr(separator + 1, -1).getInt(0) - 1);
    }
    if (groups.getCount() > 0 && groups[0].uiParamCount)
        tempPointAudioGroups.addUnique(groups[0].uiParamCount->getCurrentGroup());
}

unsigned long CControlSurfaceBase::updateEditableGroup()
{
    // The attribute holds a group's name, not its index. An empty name gives -1, with which
    // getEditablePointAt and getEditableSegmentAt find nothing.
    const CString& name = getStringAttribute(CString(cs::EditableGroupAttr), CString::EmptyString);
    if (name.isEmpty()) {
        editableGroup = -1;
        return 0;
    }
    for (int i = 0; i < groups.getCount(); ++i)
        if (groups[i].name.compare(name) == 0)
            editableGroup = i;
    return 0;
}

} // namespace tul
