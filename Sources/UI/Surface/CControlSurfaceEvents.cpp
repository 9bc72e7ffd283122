#include "UI/Surface/CControlSurfaceEvents.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/EventParams.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/ParamUI/CMinMax.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <array>

namespace tul {

namespace cs = ControlSurfaceNames;

void CControlSurfaceEvents::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(cs::ColorSwatchAttr), &_attrColorSwatch);
    handlers.regAttr(CString(cs::EditableGroupAttr), &_attrEditableGroup);
    handlers.regAttr(CString(cs::IsSliderModeAttr), &_attrIsSliderMode);
    handlers.regAttr(CString(cs::UpdateFpsAttr), &_attrUpdateFPS);
    handlers.regEvent(CString(cs::AutoScrollTimerName), &_onAutoScrollTimer);
    handlers.regEvent(CString(cs::CopyGroupEvent), &_onCopyGroup);
    handlers.regEvent(CString(cs::MinMaxUpdateEvent), &_onMinMaxUpdate);
    handlers.regEvent(CString(cs::ResetEvent), &_onReset);
    handlers.regEvent(CString(cs::SelNextEvent), &_onSelNext);
    handlers.regEvent(CString(cs::SelPrevEvent), &_onSelPrev);
    handlers.regEvent(CString(cs::UnholdTimerName), &_onUnholdTimer);
    handlers.regEvent(CString(cs::UpdateTimerName), &_onUpdateTimer);
}

unsigned long CControlSurfaceEvents::attrColorSwatch()
{
    cptr<CColorSwatch*> swatch;
    if (const unsigned long error = findObjectByAttr(swatch, CString(cs::ColorSwatchAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    if (swatch.get() != colorSwatch) {
        colorSwatch = swatch.get();
        queueLayout();
    }
    return 0;
}

unsigned long CControlSurfaceEvents::attrEditableGroup()
{
    if (const unsigned long error = updateEditableGroup())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CControlSurfaceEvents::attrIsSliderMode()
{
    const bool value = getBoolAttribute(CString(cs::IsSliderModeAttr), false);
    if (value != isSliderMode) {
        isSliderMode = value;
        queueLayout();
    }
    return 0;
}

unsigned long CControlSurfaceEvents::onMouseEnter()
{
    isMouseOutside = false;
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The hovered slider bar keeps its value.
unsigned long CControlSurfaceEvents::onMouseExit()
{
    clearHover();
    isMouseOutside = true;
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR(error, getFullName());
    calcWeakUpdates();
    return 0;
}

unsigned long CControlSurfaceEvents::onUpdateTimer()
{
    if (const unsigned long error = sendGroupUpdates())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CControlSurfaceEvents::onUnholdTimer()
{
    if (const unsigned long error = doUnholdEditableGroups())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CControlSurfaceEvents::onSelNext()
{
    if (isSimpleXYParamMode)
        return 0;
    if (const unsigned long error = selectNextActivePoint(1))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CControlSurfaceEvents::onSelPrev()
{
    if (isSimpleXYParamMode)
        return 0;
    if (const unsigned long error = selectNextActivePoint(-1))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Every element of every bound parameter of the active groups, with undo.
unsigned long CControlSurfaceEvents::onReset()
{
    for (int g = 0; g < groups.getCount(); ++g) {
        const CCSGroupStruct& group = groups[g];
        if (group.isInactive)
            continue;
        for (CUIParam* param : {group.uiParamXY, group.uiParamX, group.uiParamY, group.uiParamBw, group.uiParamDyn,
                                group.uiParamFilterMode, group.uiParamPrevFilterMode, group.uiParamCount})
            if (param)
                param->reset(-1, true, false);
    }
    return 0;
}

// "text" is a group number counted from 1; the first bound parameter of
// each editable, active group copies all its elements there.
unsigned long CControlSurfaceEvents::onCopyGroup(CAttributeMap& params)
{
    // A text that is no number counts as 0: the target is -1.
    const int target = EventParams::readInt(params, cs::TextParam, 0) - 1;
    for (int g = 0; g < groups.getCount(); ++g) {
        const CCSGroupStruct& group = groups[g];
        if (!group.isEditable || group.isInactive)
            continue;
        for (CUIParam* param : {group.uiParamCount, group.uiParamXY, group.uiParamX, group.uiParamY, group.uiParamBw,
                                group.uiParamDyn, group.uiParamFilterMode, group.uiParamPrevFilterMode})
            if (param) {
                param->copyToGroup(target);
                break;
            }
    }
    return 0;
}

// The points of the groups whose x or y range changed follow the
// parameters under the new range; the alternative y range is not one of
// them.
unsigned long CControlSurfaceEvents::onMinMaxUpdate(CAttributeMap& params)
{
    const auto* path = params.findNode(CString(CMinMax::MinMaxParam));
    const CString* name = path ? path->value.getString() : nullptr;
    const CMinMax* range = name ? dynamic_cast<CMinMax*>(findObjectInternal(*name)) : nullptr;
    if (!range)
        return 0;
    for (int g = 0; g < groups.getCount(); ++g) {
        const CCSGroupStruct& group = groups[g];
        const bool isX = range == group.minMaxX;
        const bool isY = range == group.minMaxY;
        std::array<CUIParam*, 3> changed{};
        if (isX || isY)
            changed[0] = group.uiParamXY;
        if (isX)
            changed[1] = group.uiParamX;
        if (isY)
            changed[2] = group.uiParamY;
        for (CUIParam* param : changed)
            if (param)
                if (const unsigned long error = updateParamState(g, param, 0, 0))
                    return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

// The filter-type pop-up's choice for each selected point: the entry before
// the list's values deletes the point (two before them outside the
// simple-XY mode), a value sets the point's filter mode, one undo record
// each. With nothing selected the pop-up named no point (it opens only on
// one), and the result is ignored.
unsigned long CControlSurfaceEvents::onPopupResult(CAttributeMap& params)
{
    if (const unsigned long error = CView::onPopupResult(params))
        return TUL_PASS_ERROR(error, getFullName());
    // The view's own handling hands the result to the view itself once more,
    // marked with its name as the source; the first delivery acts on it.
    if (const auto* source = params.findNode(CString(cs::SourceParam)))
        if (source->value.getString() && *source->value.getString() == getFullName())
            return 0;
    const int index = EventParams::readInt(params, cs::IndexParam, 0);
    const CPointIndexList selection = selectedPoints;
    for (int i = 0; i < selection.getCount(); ++i) {
        const CCSPointIndex entry = selection[i];
        if (!getPointStruct(entry))
            continue;
        const CCSGroupStruct& group = groups[entry.group];
        auto* list = dynamic_cast<CValueList*>(findObjectInternal(group.filterModeListName));
        if (!list)
            continue;
        const int value = index - list->getFixedItemCount();
        if (value == (isSimpleXYParamMode ? -1 : -2)) {
            if (const unsigned long error = deletePoint(entry, false, -1))
                return TUL_PASS_ERROR(error, getFullName());
            return 0;
        }
        if (value >= 0 && group.uiParamFilterMode) {
            groupUndo.registerParamChange(group.uiParamFilterMode);
            group.uiParamFilterMode->setRealValue(entry.point, CSubDouble(double(value)), -1);
            groupUndo.submit(CString());
        }
    }
    return 0;
}

} // namespace tul
