#include "UI/Surface/CControlSurfaceEvents.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Surface/CControlSurfaceNames.h"

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

constexpr char MouseMoveEvent[] = "mouse-move";
constexpr char XParam[] = "x";
constexpr char YParam[] = "y";

double doubleParam(const CObject::CAttributeMap& params, const char* name)
{
    const auto* entry = params.findNode(CString(name));
    return entry ? entry->value.getDouble(0.0) : 0.0;
}

} // namespace

void CControlSurfaceEvents::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(cs::ColorSwatchAttr), &_attrColorSwatch);
    handlers.regAttr(CString(cs::EditableGroupAttr), &_attrEditableGroup);
    handlers.regAttr(CString(cs::IsSliderModeAttr), &_attrIsSliderMode);
    handlers.regAttr(CString(cs::UpdateFpsAttr), &_attrUpdateFPS);
    handlers.regEvent(CString(cs::AutoScrollTimerName), &_onAutoScrollTimer);
    handlers.regEvent(CString("copy-group"), &_onCopyGroup);
    handlers.regEvent(CString("min-max-update"), &_onMinMaxUpdate);
    handlers.regEvent(CString("reset"), &_onReset);
    handlers.regEvent(CString("sel-next"), &_onSelNext);
    handlers.regEvent(CString("sel-prev"), &_onSelPrev);
    handlers.regEvent(CString("unhold-timer"), &_onUnholdTimer);
    handlers.regEvent(CString("update-timer"), &_onUpdateTimer);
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
    hoverPoints.clear();
    hoverPoint = noPoint;
    isCurPosDirty = true;
    redrawAll();
    isMouseOutside = true;
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR(error, getFullName());
    calcWeakUpdates();
    return 0;
}

// Without a press the pointer only hovers; the gestures that a press or a
// held modifier starts are the editing layer's.
unsigned long CControlSurfaceEvents::onMouseMove(CAttributeMap& params)
{
    if (const unsigned long error = runCommand(CString(MouseMoveEvent), &params))
        return TUL_PASS_ERROR(error, getFullName());
    if (!isPressed && !isBandwidthMode && !isFreehandDrawing && !isSelectionAreaPending)
        hoverAt(doubleParam(params, XParam), doubleParam(params, YParam));
    if (const unsigned long error = updateExportedReadouts())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The editing layer's.
unsigned long CControlSurfaceEvents::attrUpdateFPS() { return 0; }
unsigned long CControlSurfaceEvents::onAutoScrollTimer() { return 0; }
unsigned long CControlSurfaceEvents::onCopyGroup(CAttributeMap&) { return 0; }
unsigned long CControlSurfaceEvents::onMinMaxUpdate(CAttributeMap&) { return 0; }
unsigned long CControlSurfaceEvents::onReset() { return 0; }
unsigned long CControlSurfaceEvents::onSelNext() { return 0; }
unsigned long CControlSurfaceEvents::onSelPrev() { return 0; }
unsigned long CControlSurfaceEvents::onUnholdTimer() { return 0; }
unsigned long CControlSurfaceEvents::onUpdateTimer() { return 0; }

} // namespace tul
