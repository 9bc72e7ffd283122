#pragma once

#include "UI/Surface/CControlSurfaceBase.h"

namespace tul {

// The event layer of the control surface: its handler table (the view's
// events and attributes, then the surface's own) with the handlers that are
// no gestures (CControlSurfaceEvents.cpp); the left-button gestures, point
// drags and selection areas (CControlSurfaceGestures.cpp); the bandwidth
// and free-hand gestures with the right button (CControlSurfaceFreehand.cpp);
// and the wheel, the update rate and scrolling points into view
// (CControlSurfaceScrolling.cpp).
//
// Gestures move points in the model and mark them pending; the values leave
// at the update timer's ticks, which the surface hears only from a press to
// its release, and once more at the release. One press makes one undo
// record.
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
    [[nodiscard]] unsigned long onMousePress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseMove(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    // The release went to another view: a gesture under way ends as the
    // release would end it, where the pointer is.
    [[nodiscard]] unsigned long onMouseCancel() override;
    [[nodiscard]] unsigned long onMousePressR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseReleaseR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseWheel(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onPopupResult(CAttributeMap& params) override;

    // Gestures (x, y view pixels).
    void handlePointDrag(double x, double y, bool moveLinked, bool fine, bool pointerOutside);
    [[nodiscard]] unsigned long handleSelectArea(double x, double y);
    [[nodiscard]] unsigned long startBandwidthMode();
    [[nodiscard]] unsigned long handleBandwidthMode(double x, double y, bool fine);
    void stopBandwidthMode();
    void handleFreeHandMode(double x, double y);

    // Scrolling the base views so that points lie 20 pixels inside their
    // visible parts (x, y normalised, y from the bottom).
    void scrollToPoint(double x, double y, bool isFromCurrent);
    void scrollToPointStart() override;
    [[nodiscard]] unsigned long scrollToPointAdvance();

    bool getIsPressed() const { return isPressed; }
    const CRectangle& getSelectArea() const { return selectArea; }
    const CDragInfo& getDragInfo() const { return dragInfo; }

protected:
    CControlSurfaceEvents() = default;

    // Parts of the press and the point drag.
    [[nodiscard]] unsigned long placeTempPoints(double x, double y);
    void limitDragToGraph();
    void beginPointDrag();
    // The release's steps before its command (x, y where the pointer is).
    [[nodiscard]] unsigned long endGesture(double x, double y);
    void addLinkedMove(const CCSPointIndex& index, const CCSPointStruct& point);
    [[nodiscard]] unsigned long exportReadouts();

    CDragInfo bwDragInfo;
    CPoint pressOffset;
    CArray<double> bwStartValues;
    CArray<CUIParam*> dragParams;
    bool isPressed = false;
    bool isShiftAtPress = false;
};

} // namespace tul
