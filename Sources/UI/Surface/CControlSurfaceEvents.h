#pragma once

#include "UI/Surface/CControlSurfaceBase.h"

namespace tul {

// The event layer of the control surface: its handler table (the view's
// events and attributes, then the surface's own), the attribute handlers of
// the colour swatch, the editable group and the slider mode, the pointer
// entering and leaving the view, and the pointer moving without a press
// (hover and read-outs).
//
// Gestures with a press, the wheel, the update rate, auto-scrolling and the
// remaining events of the table answer nothing yet: the layer of point
// editing and gestures fills them.
//
// Main thread of the editor only.
class CControlSurfaceEvents : public CControlSurfaceBase {
public:
    static void registerHandlers(CObjectHandlers& handlers);

    [[nodiscard]] virtual unsigned long attrColorSwatch();
    [[nodiscard]] virtual unsigned long attrEditableGroup();
    [[nodiscard]] virtual unsigned long attrIsSliderMode();
    [[nodiscard]] virtual unsigned long attrUpdateFPS();
    [[nodiscard]] virtual unsigned long onAutoScrollTimer();
    [[nodiscard]] virtual unsigned long onCopyGroup(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onMinMaxUpdate(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onReset();
    [[nodiscard]] virtual unsigned long onSelNext();
    [[nodiscard]] virtual unsigned long onSelPrev();
    [[nodiscard]] virtual unsigned long onUnholdTimer();
    [[nodiscard]] virtual unsigned long onUpdateTimer();
    TUL_ATTR_THUNK(CControlSurfaceEvents, ColorSwatch)
    TUL_ATTR_THUNK(CControlSurfaceEvents, EditableGroup)
    TUL_ATTR_THUNK(CControlSurfaceEvents, IsSliderMode)
    TUL_ATTR_THUNK(CControlSurfaceEvents, UpdateFPS)
    TUL_EVENT_THUNK(CControlSurfaceEvents, AutoScrollTimer)
    TUL_EVENT_PARAMS_THUNK(CControlSurfaceEvents, CopyGroup)
    TUL_EVENT_PARAMS_THUNK(CControlSurfaceEvents, MinMaxUpdate)
    TUL_EVENT_THUNK(CControlSurfaceEvents, Reset)
    TUL_EVENT_THUNK(CControlSurfaceEvents, SelNext)
    TUL_EVENT_THUNK(CControlSurfaceEvents, SelPrev)
    TUL_EVENT_THUNK(CControlSurfaceEvents, UnholdTimer)
    TUL_EVENT_THUNK(CControlSurfaceEvents, UpdateTimer)

    [[nodiscard]] unsigned long onMouseEnter() override;
    [[nodiscard]] unsigned long onMouseExit() override;
    [[nodiscard]] unsigned long onMouseMove(CAttributeMap& params) override;

protected:
    CControlSurfaceEvents() = default;

    CDragInfo bwDragInfo;
    CPoint pressOffset;
    CArray<double> bwStartValues;
    CArray<CUIParam*> dragParams;
    bool isPressed = false;
    bool isShiftAtPress = false;
};

} // namespace tul
