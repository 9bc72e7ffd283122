/*
 * Sets up the model of the graph control and keeps its groups of points. init finds the objects
 * the control works with, reads its attributes and creates the auto-scroll timer; initChilds then
 * completes what follows the base class's child initialisation. Groups are addressed by the index
 * that addGroup returns. The group setters store a change and, where it matters, queue a layout or
 * rebuild the draw order, while the point queries check their indices through isValid.
 */
#include "UI/Surface/CControlSurfaceBase.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "UI/Controls/CRuler.h"
#include "UI/ParamUI/CMinMax.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Resources/CViewColors.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

// Grows the storage on demand and fills each new place with the group's template: with 2 points
// stored, asking for index 4 adds points 2, 3 and 4. The group's pointCount is left alone, so
// storing a point does not make it valid for isValid. The index must not be negative.
CControlSurfaceStructs::CCSPointStruct& CControlSurfaceStructs::CCSGroupStruct::getPoint(int index)
{
    const int stored = points.getCount();
    if (stored <= index) {
        points.setItemCount(index + 1);
        for (int i = stored; i <= index; ++i)
            points[i] = pointTemplate;
    }
    return points[index];
}

CControlSurfaceBase::~CControlSurfaceBase() = default;

// Construction ----------------------------------------------------------------

unsigned long CControlSurfaceBase::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    cptr<CGlobalSettings*> settings;
    if (const unsigned long error = findObjectChecked(settings, CString(cs::GlobalSettingsPath)))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    globalSettings = settings.get();
    cptr<CAudioInterfaceClient*> client;
    if (const unsigned long error = findObjectByAttr(client, CString(cs::InterfaceClientAttr), true))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    interfaceClient = client.get();
    groupUndo.setInterfaceClient(interfaceClient);

    CStructArray<CString, 32> paths;
    getStringAttribute(CString(cs::RulerAttr)).split(paths, ' ', true);
    // The cast yields null both for a null pointer and for an object of another type, so such a
    // path is skipped without an error and the remaining rulers are still added.
    for (int i = 0; i < paths.getCount(); ++i)
        if (auto* ruler = dynamic_cast<CRuler*>(findObjectInternal(paths[i])))
            rulers.add(ruler);

    controlPointsAlpha = getDoubleAttribute(CString(cs::ControlPointsAlphaAttr), 0.0);
    isDblClickAddPoint = getBoolAttribute(CString(cs::IsDblClickAddPointAttr), false);
    isExportX = getBoolAttribute(CString(cs::IsExportXAttr), false);
    isExportY = getBoolAttribute(CString(cs::IsExportYAttr), false);
    isExportBw = getBoolAttribute(CString(cs::IsExportBwAttr), false);
    isFreehandModeAllowed = getBoolAttribute(CString(cs::IsFreehandModeAllowedAttr), false);
    isGainShown = getBoolAttribute(CString(cs::IsGainShownAttr), false);
    isSelectionAreaEnabled = getBoolAttribute(CString(cs::IsSelectionAreaEnabledAttr), false);
    isSimpleXYParamMode = getBoolAttribute(CString(cs::IsSimpleXYParamModeAttr), false);
    maxPointNumberShown = getIntAttribute(CString(cs::MaxPointNumberShownAttr), 0);
    maxPointNumberShownGroups = getIntAttribute(CString(cs::MaxPointNumberShownGroupsAttr), 0);

    isCurPosDirty = true;
    tempPointBw = 0.5;
    // The default of 0 makes initChilds look up the list of audio groups; only the value -1 turns
    // that lookup off.
    tempPointFilterMode = getIntAttribute(CString(cs::TempPointFilterModeAttr), 0);

    // Starting values of the read-outs; their handlers wait.
    if (const unsigned long error = setAttribute(CString(cs::CurPosActiveColor), CString("Default"), false))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    if (const unsigned long error = setAttribute(CString(cs::CurPosAlignment), CString(cs::AlignBottom), false))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    if (const unsigned long error = setAttribute(CString(cs::CurPosBandSel), -1, false))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    for (const char* name : {cs::CurPosHideLabels, cs::CurPosHideSpectrum, cs::CurPosHideValues})
        if (const unsigned long error = setAttribute(CString(name), 1, false))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());

    actualArea.width = 0.001;
    actualArea.height = 0.001;
    selectAreaClip = addClipRegion();
    isUseMargins = getBoolAttribute(CString(cs::IsUseMarginsAttr), false);
    // The position in ColorSlots becomes the colour index that getColor takes, so reordering the
    // array changes which colour an index means. The array has to stay within the 64 entries that
    // setColorListEntry accepts.
    for (int slot = 0; slot < int(std::size(cs::ColorSlots)); ++slot)
        getColors()->setColorListEntry(slot, CString(cs::ColorSlots[slot]));
    parseAutoTypes();

    if (const unsigned long error = findScrollerBaseView(cs::ScrollerBaseViewXAttr, scrollerBaseViewX))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    if (const unsigned long error = findScrollerBaseView(cs::ScrollerBaseViewYAttr, scrollerBaseViewY))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());

    // The rate goes in with the creation attributes, so the timer has it from the start and needs
    // no later change.
    CAttributeMap timerAttrs;
    timerAttrs.insertNode(CString(cs::FpsAttr))->value.setInt(cs::AutoScrollFps);
    CTimer* timer = nullptr;
    if (const unsigned long error =
            createChild(timer, CString(cs::TimerTag), CString(cs::AutoScrollTimerName), false, &timerAttrs, nullptr))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    autoScrollTimer = timer;
    // Listening goes by the timer's full name, so the timer has to be created before this call.
    listenObject(autoScrollTimer->getFullName(), CString(cs::TickEvent), CString(cs::AutoScrollTimerName));
    return 0;
}

// "from,to,type" triples; a part that is no number counts as 0, parts after
// the last complete triple are ignored.
void CControlSurfaceBase::parseAutoTypes()
{
    const CString& text = getStringAttribute(CString(cs::AddBandAutoTypesAttr));
    if (text.isEmpty())
        return;
    CStructArray<CString, 32> parts;
    text.split(parts, ',', true);
    if (parts.getCount() <= 2)
        return;
    // The bound i + 2 admits complete triples only: "0,3,1,4,7,2,9" has 7 parts, gives the entries
    // (0, 3, 1) and (4, 7, 2), and stops at i = 6 because 8 is not below 7.
    for (int i = 0; i + 2 < parts.getCount(); i += 3) {
        CCSAutoTypeStruct& entry = autoTypes.add();
        entry.from = parts[i].trim().getInt(0);
        entry.to = parts[i + 1].trim().getInt(0);
        entry.type = parts[i + 2].trim().getInt(0);
    }
}

// Shared by the two axes. The member passed as out is written only after a successful lookup and
// keeps its value on an error.
unsigned long CControlSurfaceBase::findScrollerBaseView(const char* attr, CView*& out)
{
    cptr<CView*> view;
    if (const unsigned long error = findObjectByAttr(view, CString(attr), false))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    out = view.get();
    return 0;
}

unsigned long CControlSurfaceBase::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    // With a filter mode of -1 the list is not looked up, and tempPointAudioGroupList keeps the
    // value it had.
    if (tempPointFilterMode != -1) {
        cptr<CValueList*> list;
        if (const unsigned long error = findObjectByAttr(list, CString(cs::TempPointAudioGroupsAttr), true))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
        tempPointAudioGroupList = list.get();
    }
    if (const unsigned long error = updateEditableGroup())
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

// Groups ------------------------------------------------------------------------

int CControlSurfaceBase::addGroup(const CString& name)
{
    groups.add().name = name;
    return groups.getCount() - 1;
}

// Without an area there is nothing to put on the update list; the changed setting is already
// stored in its group by then.
void CControlSurfaceBase::queueLayout()
{
    if (area)
        area->addToUpdateList();
}

// Like the other group setters, this one indexes the groups directly, so the caller must pass an
// existing group. An unchanged value returns early, which spares a layout when the same setting is
// applied again.
void CControlSurfaceBase::setGroupIsVisible(int group, bool value)
{
    if (groups[group].isVisible == value)
        return;
    groups[group].isVisible = value;
    queueLayout();
}

void CControlSurfaceBase::setGroupIsEditable(int group, bool value)
{
    if (groups[group].isEditable == value)
        return;
    groups[group].isEditable = value;
    queueLayout();
}

void CControlSurfaceBase::setGroupIsDragSegments(int group, bool value)
{
    if (groups[group].isDragSegments == value)
        return;
    groups[group].isDragSegments = value;
    queueLayout();
}

void CControlSurfaceBase::setGroupIsVertical(int group, bool value)
{
    if (groups[group].isVertical == value)
        return;
    groups[group].isVertical = value;
    // The orientation chooses the sort coordinate, y for a vertical group and x otherwise, so a
    // sorted group needs a new order. An unsorted group is drawn in index order, which does not
    // depend on it.
    if (groups[group].isSorted)
        reorderGroupPoints(group);
}

void CControlSurfaceBase::setGroupIsSorted(int group, bool value)
{
    if (groups[group].isSorted == value)
        return;
    groups[group].isSorted = value;
    if (value)
        reorderGroupPoints(group);
}

void CControlSurfaceBase::setGroupColorSwatch(int group, CColorSwatch* swatch)
{
    // Only the pointer is compared, so passing the same swatch again queues no layout, whatever
    // has changed inside it.
    if (groups[group].colorSwatch == swatch)
        return;
    groups[group].colorSwatch = swatch;
    queueLayout();
}

void CControlSurfaceBase::setGroupMinMaxX(int group, CMinMax* range)
{
    CMinMax*& held = groups[group].minMaxX;
    // The old range is still needed for its full name, so listening to it ends before the pointer
    // is replaced. Passing null just ends the listening, and passing the same range again removes
    // and renews its registration.
    if (held)
        unlistenObject(held->getFullName(), CString(CMinMax::MinMaxUpdateEvent));
    held = range;
    if (range)
        listenObject(range->getFullName(), CString(CMinMax::MinMaxUpdateEvent), CString(CMinMax::MinMaxUpdateEvent));
}

void CControlSurfaceBase::setGroupMinMaxY(int group, CMinMax* range)
{
    CMinMax*& held = groups[group].minMaxY;
    // The same exchange as in setGroupMinMaxX, with the same event names, so those names do not
    // tell which axis has changed.
    if (held)
        unlistenObject(held->getFullName(), CString(CMinMax::MinMaxUpdateEvent));
    held = range;
    if (range)
        listenObject(range->getFullName(), CString(CMinMax::MinMaxUpdateEvent), CString(CMinMax::MinMaxUpdateEvent));
}

void CControlSurfaceBase::setGroupLinkedGroup(int group, const CString& name)
{
    // Reset first, so that a name matching no group removes an existing link. The name is looked
    // up only now and kept as an index, so the target group must already have been added.
    groups[group].linkedGroup = -1;
    for (int i = 0; i < groups.getCount(); ++i)
        if (groups[i].name.compare(name) == 0) {
            groups[group].linkedGroup = i;
            return;
        }
}

// Chooses the parameter that stands for the group when its audio group is asked for: X before Y
// before the combined XY. The result is null for a group with none of the three, which callers
// have to check.
CUIParam* CControlSurfaceBase::firstCoordinateParam(const CCSGroupStruct& group)
{
    if (group.uiParamX)
        return group.uiParamX;
    if (group.uiParamY)
        return group.uiParamY;
    return group.uiParamXY;
}

// Answers -1 both for a group index out of range and for a group without a coordinate parameter,
// so callers cannot tell the two apart.
int CControlSurfaceBase::getAudioGroup(int group) const
{
    if (group < 0 || group >= groups.getCount())
        return -1;
    const CUIParam* param = firstCoordinateParam(groups[group]);
    return param ? param->getCurrentGroup() : -1;
}

bool CControlSurfaceBase::isValid(const CCSPointIndex& index) const
{
    // The point is checked against pointCount and not against the stored points, which may be
    // fewer. With a pointCount of 5 and 3 points stored, index 4 is valid.
    return index.group >= 0 && index.group < groups.getCount() && index.point >= 0 &&
           index.point < groups[index.group].pointCount;
}

CControlSurfaceStructs::CCSPointStruct* CControlSurfaceBase::getPointStruct(const CCSPointIndex& index)
{
    // A valid point that is not stored yet is created from the template by getPoint, so this
    // lookup can grow the group's storage.
    return isValid(index) ? &groups[index.group].getPoint(index.point) : nullptr;
}

// Answers the number to show at a point, counted from 1, or 0 for no number.
int CControlSurfaceBase::getPointNumber(const CCSPointIndex& index) const
{
    // Temporary points are ruled out first, so one of them gets no number even when its index is
    // valid.
    for (const auto* entry = tempPoints.firstNode(); entry; entry = tempPoints.nextNode(entry))
        if (entry->value == index)
            return 0;
    if (!isValid(index))
        return 0;
    const CUIParam* param = firstCoordinateParam(groups[index.group]);
    // Both limits are exclusive and are compared with indices from 0. With
    // maxPointNumberShownGroups 1 and maxPointNumberShown 8, point 7 of audio group 0 gets number
    // 8, while point 8, or a point of audio group 1, gets none. The default limits of 0 show no
    // numbers.
    if (!param || param->getCurrentGroup() < 0 || param->getCurrentGroup() >= maxPointNumberShownGroups)
        return 0;
    if (index.point >= maxPointNumberShown)
        return 0;
    return index.point + 1;
}

unsigned long CControlSurfaceBase::getPointCount(int group, int& count, int& maxCount, int audioGroup)
{
    // An unknown group counts as empty and is no error, unlike a known group without a count
    // parameter in the normal mode below.
    if (group < 0 || group >= groups.getCount()) {
        count = 0;
        maxCount = 0;
        return 0;
    }
    const CCSGroupStruct& entry = groups[group];
    if (!isSimpleXYParamMode) {
        if (!entry.uiParamCount)
            return TUL_NEW_ERROR_AT(cs::BaseSource, getFullName(), CString(NoUIParamCountText));
        // The parameter's value is a floating-point number, so it is rounded to the nearest
        // integer; plain truncation would turn 2.9999 into 2 points instead of 3.
        count = int(std::lround(entry.uiParamCount->getRealValue(0, audioGroup)[0]));
        maxCount = int(std::lround(entry.uiParamCount->getMaxValue(0)));
        return 0;
    }
    // In the simple mode the points are the elements of the XY parameter itself, so no count
    // parameter is needed and the maximum is a constant. Without an XY parameter the group is
    // empty.
    if (entry.uiParamXY) {
        count = entry.uiParamXY->getElementCount(audioGroup);
        maxCount = cs::SimpleXYMaxPoints;
    } else {
        count = 0;
        maxCount = 0;
    }
    return 0;
}

void CControlSurfaceBase::reorderGroupPoints(int group)
{
    CCSGroupStruct& entry = groups[group];
    // The order is rebuilt from scratch as 0 to pointCount - 1, which is already the result for an
    // unsorted group.
    entry.drawOrder.clear();
    for (int i = 0; i < entry.pointCount; ++i)
        entry.drawOrder.add(i);
    // Fewer than two points need no sorting, and returning here also keeps the address of element
    // 0 below from being taken on an empty array.
    if (!entry.isSorted || entry.pointCount < 2)
        return;
    // Stable: equal coordinates keep ascending index order. Points not
    // stored yet read as the template without growing the storage, which
    // a rebuild's points would otherwise take their free coordinates from.
    const auto coordinate = [&entry](int i) {
        const CCSPointStruct& point = i < entry.points.getCount() ? entry.points[i] : entry.pointTemplate;
        return entry.isVertical ? point.y : point.x;
    };
    // Only the indices are sorted and the points stay where they are, so point indices held
    // elsewhere keep their meaning. Coordinates 0.5, 0.2 and 0.5 give the draw order 1, 0, 2.
    int* order = &entry.drawOrder[0];
    std::stable_sort(order, order + entry.drawOrder.getCount(),
                     [&coordinate](int a, int b) { return coordinate(a) < coordinate(b); });
}

} // namespace tul
