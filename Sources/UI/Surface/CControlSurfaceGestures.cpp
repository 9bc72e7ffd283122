// The left-button gestures of the control surface: the press chooses what
// is grabbed (a point, a segment, a slider bar or empty space) and starts a
// drag, each move drags the grabbed points or widens a selection area, and
// the release settles the selection and closes the gesture as one undo
// record.

#include "UI/Surface/CControlSurfaceEvents.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "Core/EventParams.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;
using EventParams::readBool;
using EventParams::readDouble;
using EventParams::readInt;

namespace {

// A pointer closer than this (pixels) to the press point has not moved.
constexpr double MinDragDistance = 1.0;
// A selection area narrower or lower than this is a click.
constexpr double MinAreaExtent = 0.00001;
// Images of the selection frame, counted from the start of the view's
// image-set range: a corner and an edge piece.
constexpr int SelectCornerImage = 50;
constexpr int SelectEdgeImage = 60;

} // namespace

// Press ------------------------------------------------------------------------------

unsigned long CControlSurfaceEvents::onMousePress(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(cs::MousePressEvent), &params))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    const double x = readDouble(params, cs::XParam, 0.0);
    const double y = readDouble(params, cs::YParam, 0.0);
    const bool isDoubleClick = readBool(params, cs::IsDoubleClickParam, false);
    const bool ctrl = readBool(params, cs::IsCtrlParam, false);
    const bool shift = readBool(params, cs::IsShiftParam, false);

    if (isDoubleClick && isSliderMode) {
        resetSliderAt(x, y, ctrl);
        return 0;
    }
    if (isDoubleClick) {
        if (ctrl) {
            for (int i = 0; i < selectedPoints.getCount(); ++i)
                if (isValid(selectedPoints[i]))
                    if (CUIParam* yParam = groups[selectedPoints[i].group].uiParamY)
                        yParam->reset(selectedPoints[i].point, true, false);
            isDblClickDone = true;
            return 0;
        }
        const int hit = getNearestDrawPoint(x, y, false);
        if (hit >= 0) {
            const CCSPointIndex index = drawPoints[hit].index;
            if (index.isSet()) {
                if (!isSimpleXYParamMode) {
                    togglePointFilterMode(index, false);
                    return 0;
                }
                if (const unsigned long error = deletePoint(index, false, -1))
                    return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
                return 0;
            }
        } else if (isDblClickAddPoint && !groups.isEmpty()) {
            int count = 0;
            int maxCount = 0;
            if (const unsigned long error = getPointCount(0, count, maxCount, -1))
                return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
            if (count >= maxCount)
                return 0;
            CPoint onSegment;
            if (CCSSegmentStruct* segment = getEditableSegmentAt(x, y, onSegment)) {
                if (const unsigned long error = insertPointOnSegment(segment, onSegment))
                    return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
                return 0;
            }
            CCSPointIndex inserted;
            if (const unsigned long error = insertPointAt(0, x, y, inserted, false, -1))
                return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
            if (!(inserted == noPoint))
                return 0;
        }
    }

    // The selection.
    isSelectionAtPress = !selectedPoints.isEmpty();
    isSelectionAreaPending = false;
    if (!findSelectedPointsAt(x, y)) {
        const int before = selectedPoints.getCount();
        if (!shift) {
            pressSelection = selectedPoints;
            if (getNearestSegment(x, y, true) == -1)
                clearSelection();
        }
        if (const unsigned long error = selectPointAt(x, y, shift, true))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        if (shift && selectedPoints.getCount() == before)
            isSelectionAreaPending = true;
    } else if (shift) {
        if (const unsigned long error = selectPointAt(x, y, true, true))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    } else {
        // On one of several selected points the selection stays.
        if (selectedPoints.getCount() <= 1)
            clearSelection();
        if (const unsigned long error = selectPointAt(x, y, false, true))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    }

    holdEditableGroups();
    isPressed = true;
    isShiftAtPress = shift;

    if (selectedPoints.isEmpty()) {
        isSelectionAreaPending = true;
        if (ctrl && !isSliderMode && !isSimpleXYParamMode)
            if (const unsigned long error = placeTempPoints(x, y))
                return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    }

    selectArea = {};
    pressPos = {x, y};
    clearClipRegion(selectAreaClip);
    // No drag: the moves until the release leave the points alone (the
    // point drag reads only a started record).
    if (isSelectionAreaPending && !isSelectionAreaEnabled) {
        isSelectionAreaPending = false;
        return 0;
    }

    if (const unsigned long error = dragInfo.start(this, nullptr, isVerticalLayout, true, false))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    isDragMoved = false;
    dragStartPositions.clear();

    dragElement = getNearestDrawPoint(x, y, true);
    isDragSegment = false;
    if (dragElement == -1) {
        isDragSegment = true;
        dragElement = getNearestSegment(x, y, true);
    }
    pressOffset = {0.0, 0.0};
    CPoint grabbed;
    if (dragElement != -1 && getDragElementCoords(grabbed))
        pressOffset = {x - grabbed.x, y - grabbed.y};

    limitDragToGraph();
    hoverPoints = selectedPoints;
    isPressWithoutArea = !isSelectionAreaPending;
    if (updateTimer)
        listenObject(updateTimer->getFullName(), CString(cs::TickEvent), CString(cs::UpdateTimerName));
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

// One temporary point per audio group of the list; the selection ends with
// the last one alone.
unsigned long CControlSurfaceEvents::placeTempPoints(double x, double y)
{
    isSelectionAreaPending = false;
    tempPoints.removeAll();
    tempPoint = noPoint;
    updateTempPointAudioGroups();
    const int current = getAudioGroup(0);
    for (int i = 0; i < tempPointAudioGroups.getCount(); ++i) {
        const int audioGroup = tempPointAudioGroups[i];
        CCSPointIndex index;
        if (const unsigned long error = insertPointAt(0, x, y, index, true, audioGroup))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        if (index == noPoint)
            continue;
        clearSelection();
        selectedPoints.add(index);
        tempPoints.insertNode(audioGroup)->value = index;
        if (audioGroup == current)
            tempPoint = index;
    }
    return 0;
}

// The selected points move as a block that stays inside the graph. The
// drag record's clamping limits keep the item it is given overlapping the
// container; an item spanning from the block's far corner back to its near
// one (negative extents) turns that into the block staying inside. With
// nothing selected the drag may go the graph's full size either way.
void CControlSurfaceEvents::limitDragToGraph()
{
    double smallestX = 1.0;
    double largestX = 0.0;
    double smallestY = 1.0;
    double largestY = 0.0;
    for (int i = 0; i < selectedPoints.getCount(); ++i) {
        const CCSPointStruct* point = getPointStruct(selectedPoints[i]);
        if (!point)
            continue;
        dragStartPositions.add({point->x, point->y});
        smallestX = std::min(smallestX, point->x);
        largestX = std::max(largestX, point->x);
        smallestY = std::min(smallestY, 1.0 - point->y);
        largestY = std::max(largestY, 1.0 - point->y);
    }
    const CRectangle block{actualArea.x + largestX * actualArea.width, actualArea.y + largestY * actualArea.height,
                           (smallestX - largestX) * actualArea.width, (smallestY - largestY) * actualArea.height};
    dragInfo.setMinMaxFromRect(actualArea, block);
}

// Move -------------------------------------------------------------------------------

unsigned long CControlSurfaceEvents::onMouseMove(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(cs::MouseMoveEvent), &params))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    const double x = readDouble(params, cs::XParam, 0.0);
    const double y = readDouble(params, cs::YParam, 0.0);
    const bool leftButtonPress = readInt(params, cs::ButtonParam, 0) == cs::LeftButton;
    const bool buttonL = readBool(params, cs::IsButtonLParam, false);
    const bool buttonR = readBool(params, cs::IsButtonRParam, false);
    const bool alt = readBool(params, cs::IsAltParam, false);
    const bool ctrl = readBool(params, cs::IsCtrlParam, false);
    const bool shift = readBool(params, cs::IsShiftParam, false);

    // Command moves a slider's linked slider along; the right button during
    // a left drag of a slider is a fine drag as Shift is.
    const bool moveLinked = isSliderMode && ctrl;
    const bool fine = shift || (isSliderMode && leftButtonPress && buttonR);
    if (!isSliderMode && tempPoints.isEmpty())
        dragInfo.isLockedX = ctrl;
    if (isDragMoved && isDragSegment && dragElement != -1)
        dragInfo.isLockedX = !ctrl;
    else if (isSimpleXYParamMode && isDragMoved && selectedPoints.getCount() > 1)
        dragInfo.isLockedY = !ctrl;

    const bool bandwidthGesture = leftButtonPress && buttonL && (buttonR || (alt && !buttonR));
    if (isBandwidthMode && !bandwidthGesture)
        stopBandwidthMode();

    const bool wasPressed = isPressed;
    if (!isSliderMode && bandwidthGesture && !hoverPoints.isEmpty()) {
        if (const unsigned long error = handleBandwidthMode(x, y, shift))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    } else if (isBandwidthMode) {
    } else if (isFreehandDrawing) {
        handleFreeHandMode(x, y);
        calcWeakUpdates();
        return exportReadouts();
    } else if (isSelectionAreaPending) {
        if (const unsigned long error = handleSelectArea(x, y))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    } else if (!isPressed) {
        hoverAt(x, y);
        return exportReadouts();
    } else {
        CPoint cursor;
        const bool inside = getCursorCoords(cursor, true);
        handlePointDrag(x, y, moveLinked, fine, !inside);
    }
    if (wasPressed)
        calcWeakUpdates();
    return exportReadouts();
}

unsigned long CControlSurfaceEvents::exportReadouts()
{
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

// The drag follows the drag record, not the pointer position given; a
// record that no press started moves nothing.
void CControlSurfaceEvents::handlePointDrag(double, double, bool moveLinked, bool fine, bool pointerOutside)
{
    if (!dragInfo.isActive)
        return;
    dragInfo.update(fine);
    if (dragInfo.getCursorDistance() < MinDragDistance)
        return;
    if (pointerOutside)
        dragInfo.holdCursor();
    const double dx = dragInfo.valueX / actualArea.width;
    const double dy = dragInfo.valueY / actualArea.height;
    if (dragElement != -1 && !isDragMoved)
        beginPointDrag();

    int started = 0;
    for (int i = 0; i < selectedPoints.getCount(); ++i) {
        const CCSPointIndex index = selectedPoints[i];
        CCSPointStruct* point = getPointStruct(index);
        if (!point || started >= dragStartPositions.getCount())
            continue;
        const CPoint& start = dragStartPositions[started++];
        CCSGroupStruct& group = groups[index.group];
        const int n = group.pointCount;
        const int k = index.point;
        const bool limitNeighbours = group.minDistance > 0.0;
        // Neighbours keep minDistance along the group's main axis.
        const auto keepApart = [&group, k, n](double value, bool isY) {
            const auto coordinate = [&group, isY](int i) { return isY ? group.getPoint(i).y : group.getPoint(i).x; };
            if (k > 0)
                value = std::max(value, coordinate(k - 1) + group.minDistance);
            if (k + 1 < n)
                value = std::min(value, coordinate(k + 1) - group.minDistance);
            return value;
        };
        if (!point->isFixedX && (!isSimpleXYParamMode || (k != 0 && k != n - 1))) {
            double x = start.x + dx;
            if (isSimpleXYParamMode) {
                x = std::max(x, group.getPoint(0).x + 0.001);
                x = std::min(x, group.getPoint(n - 1).x - 0.001);
            }
            if (!group.isVertical && limitNeighbours)
                x = keepApart(x, false);
            point->x = limit01(x);
            updateGroupPoint(index);
        }
        if (!point->isFixedY) {
            double y = start.y - dy;
            if (group.isVertical && limitNeighbours)
                y = keepApart(y, true);
            point->y = limit01(y);
            updateGroupPoint(index);
        }
        if (moveLinked)
            addLinkedMove(index, *point);
    }
    for (const auto* group = pendingGroups.firstNode(); group; group = pendingGroups.nextNode(group))
        if (group->key >= 0 && group->key < groups.getCount())
            reorderGroupPoints(group->key);
    for (const auto* group = pendingPoints.firstNode(); group; group = pendingPoints.nextNode(group))
        if (group->key >= 0 && group->key < groups.getCount())
            reorderGroupPoints(group->key);
    scrollToPointStart();
}

// The first move a pixel away from the press: filters of the selected
// points switched on, and the grabbed group's coordinate and band
// parameters entered in the gesture's undo record.
void CControlSurfaceEvents::beginPointDrag()
{
    isDragMoved = true;
    for (int i = 0; i < selectedPoints.getCount(); ++i)
        if (selectedPoints[i].isSet() && isValid(selectedPoints[i]))
            togglePointFilterMode(selectedPoints[i], true);
    int group = -1;
    if (isDragSegment && dragElement < segments.getCount())
        group = segments[dragElement].start.group;
    else if (!isDragSegment && dragElement < drawPoints.getCount())
        group = drawPoints[dragElement].index.group;
    dragParams.clear();
    if (group < 0 || group >= groups.getCount())
        return;
    const CCSGroupStruct& entry = groups[group];
    for (CUIParam* param : {entry.uiParamXY, entry.uiParamX, entry.uiParamY, entry.uiParamBw, entry.uiParamDyn})
        if (param) {
            dragParams.add(param);
            groupUndo.registerParamChange(param);
        }
}

// The linked group's point follows in steps of automation values: the same
// way as the dragged point on y, the opposite way on x.
void CControlSurfaceEvents::addLinkedMove(const CCSPointIndex& index, const CCSPointStruct& point)
{
    const CCSPointIndex linked{groups[index.group].linkedGroup, index.point};
    CCSPointMoveStruct* move = nullptr;
    for (int i = 0; i < pendingMoves.getCount(); ++i)
        if (pendingMoves[i].index == linked)
            move = &pendingMoves[i];
    if (!move) {
        pendingMoves.add({0.0, 0.0, false, false, linked});
        move = &pendingMoves[pendingMoves.getCount() - 1];
    }
    move->isXChanged |= !point.isFixedX;
    move->isYChanged |= !point.isFixedY;
    move->dx -= dragInfo.dx / actualArea.width;
    move->dy -= dragInfo.dy / actualArea.height;
}

unsigned long CControlSurfaceEvents::handleSelectArea(double x, double y)
{
    selectArea = {std::min(x, pressPos.x), std::min(y, pressPos.y), std::fabs(x - pressPos.x),
                  std::fabs(y - pressPos.y)};
    changeClipRegion(selectAreaClip, selectArea);
    // -1 aligns to the left or top of the region, 1 to the right or bottom.
    getAlignedImageCoords(SelectCornerImage, true, -1, -1, selectAreaClip, selectAreaImageCoords[1]);
    getAlignedImageCoords(SelectEdgeImage, true, -1, -1, selectAreaClip, selectAreaImageCoords[0]);
    getAlignedImageCoords(SelectCornerImage, true, 1, 1, selectAreaClip, selectAreaImageCoords[3]);
    getAlignedImageCoords(SelectEdgeImage, true, 1, 1, selectAreaClip, selectAreaImageCoords[2]);
    return 0;
}

// Release ----------------------------------------------------------------------------

unsigned long CControlSurfaceEvents::onMouseRelease(CAttributeMap& params)
{
    if (isDblClickDone) {
        isDblClickDone = false;
        return 0;
    }
    const double x = readDouble(params, cs::XParam, 0.0);
    const double y = readDouble(params, cs::YParam, 0.0);
    if (const unsigned long error = endGesture(x, y))
        return error;
    if (const unsigned long error = runCommand(CString(cs::MouseReleaseEvent), &params))
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

// A surface that does not intercept hears of a release over another view
// only so; without its end the gesture would go on writing at the update
// timer's ticks until the next press, and submit no undo record.
unsigned long CControlSurfaceEvents::onMouseCancel()
{
    if (isDblClickDone) {
        isDblClickDone = false;
    } else if (isPressed) {
        CPoint pointer;
        getCursorCoords(pointer, false);
        if (const unsigned long error = endGesture(pointer.x, pointer.y))
            return error;
    }
    if (const unsigned long error = CControlSurfaceBase::onMouseCancel())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

unsigned long CControlSurfaceEvents::endGesture(double x, double y)
{
    // Where the pointer reappears: on the grabbed element where it was
    // grabbed.
    CPoint cursorReturn;
    const bool isReturnValid = !globalSettings->tabletMode && getDragElementCoords(cursorReturn);
    cursorReturn.x += pressOffset.x;
    cursorReturn.y += pressOffset.y;

    bool removedTempPoints = false;
    if (!tempPoints.isEmpty()) {
        for (const auto* entry = tempPoints.firstNode(); entry; entry = tempPoints.nextNode(entry)) {
            const CCSPointIndex index = entry->value;
            if (index.group < 0 || index.group >= groups.getCount())
                continue;
            CUIParam* bandwidth = groups[index.group].uiParamBw;
            if (index == tempPoint && bandwidth)
                tempPointBw = bandwidth->getRealValue(index.point, -1)[0];
            if (const unsigned long error = deletePoint(index, true, entry->key))
                return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        }
        tempPoints.removeAll();
        tempPoint = noPoint;
        removedTempPoints = true;
    }

    // A record that no press started has not moved.
    const double moved = dragInfo.isActive ? std::hypot(dragInfo.valueX, dragInfo.valueY) : 0.0;
    if (!isShiftAtPress && moved < MinDragDistance && !isBandwidthMode) {
        const int hit = getNearestDrawPoint(x, y, true);
        if (hit < 0 || hit >= drawPoints.getCount() || !contains(selectedPoints, drawPoints[hit].index))
            clearSelection();
        if (const unsigned long error = selectPointAt(x, y, false, true))
            return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
        // A click on empty space of a one-group surface resets.
        if (!isSelectionAtPress && (selectArea.width < MinAreaExtent || selectArea.height < MinAreaExtent) &&
            selectedPoints.isEmpty() && groups.getCount() == 1 && groups[0].uiParamReset)
            groups[0].uiParamReset->setRealValue(0, CSubDouble(0.0), -1);
    }
    isSelectionAtPress = false;

    if (isSelectionAreaPending) {
        for (int i = 0; i < drawPoints.getCount(); ++i) {
            const CCSDrawPoint& point = drawPoints[i];
            const CPoint& pos = point.pos;
            if (pos.x >= selectArea.x && pos.y >= selectArea.y && pos.x < selectArea.x + selectArea.width &&
                pos.y < selectArea.y + selectArea.height && groups[point.index.group].isEditable)
                selectedPoints.addUnique(point.index);
        }
        if (selectedPoints.getCount() == 1 && !activePoint.isSet())
            requestActivePoint(selectedPoints[0], true);
    }
    // A press on a segment selected its ends for the drag only.
    if (selectedSegment != -1) {
        selectedPoints = pressSelection;
        selectedSegment = -1;
    }

    const int selectedCount = selectedPoints.getCount();
    if (isSliderMode)
        clearSelection();
    if (removedTempPoints)
        groupUndo.submitCancelled();
    else
        groupUndo.submit(CString(selectedCount >= 2 ? cs::GroupPositionChangeUndo : cs::PositionChangeUndo));

    dragParams.clear();
    dragInfo.stop();
    if (isBandwidthMode)
        stopBandwidthMode();
    isPressed = false;
    isShiftAtPress = false;
    isSelectionAreaPending = false;

    if (const unsigned long error = resetFocus())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    if (const unsigned long error = sendGroupUpdates())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    if (isPressWithoutArea) {
        isPressWithoutArea = false;
        if (isReturnValid)
            moveCursorInView(cursorReturn, false);
        dragElement = -1;
    }
    if (updateTimer)
        unlistenObject(updateTimer->getFullName(), CString(cs::TickEvent));
    if (const unsigned long error = unholdEditableGroups())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    calcWeakUpdates();
    if (isSimpleXYParamMode)
        for (int g = 0; g < groups.getCount(); ++g)
            if (const unsigned long error = sortSimpleXYPoints(g, true, -1))
                return TUL_PASS_ERROR_AT(cs::EventsSource, error, getFullName());
    return 0;
}

} // namespace tul
