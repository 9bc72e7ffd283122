#pragma once

#include "UI/ParamUI/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace tul {

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CUIParam;
class CUIParamController;

// "ui:knob": the rotary control. It shows one element ("element") of its UI
// parameter child "ui-param" as one frame of the image-set range in force
// (lround of the value times the frame count - 1), each layer tinted by
// one of three colour slots: 0 the view's colour, 1 "Indicator", 2 the
// colour that the swatch ("color-swatch") holds for "color-index".
//
// Gestures go through the controller child ".ui-param-controller": a press
// inside "inner-radius" (a fraction of the width, like "outer-radius")
// drags linearly; one on the ring up to "outer-radius" drags linearly too,
// or, with the global radial-knob mode, sets the value from the pointer's
// angle around the centre ("center-x", "center-y"), the zone running
// clockwise through the leftward direction from "zone-start" (value 0) to
// "zone-end" (value 1); a press farther out is ignored. A double click
// resets the element; the wheel steps it; Shift, or the other button held,
// is the fine mode. The knob named by "linked-knob" is dragged along while
// the right button or Command is held (with the right button and Command
// the opposite way, unless "is-link-inversed"), and stepped by the wheel
// with Command.
//
// Entering shows the knob labels (state "show" on ".knob-labels") when the
// global setting asks for them; leaving hides them. The knob runs no view
// commands of its own pointer events and sets no "hover" state itself.
//
// Disabled while the element is negative or the UI parameter inactive.
// Main thread only.
class CKnob : public CView, public CUIParamUpdateHandler {
public:
    static constexpr char NoParamControllerText[] =
        "@tulstr_CKnob_init_NoParamController Unable to locate UI parameter controller.";

    enum CDragMode : int32_t { DragNone = 0, DragLinear = 1, DragRadial = 2 };

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CKnob, Element)

    // The attributes, the swatch, the global settings and the colour slots.
    [[nodiscard]] unsigned long init() override;
    // The controller (required), the labels and the first activity check.
    [[nodiscard]] unsigned long initChilds() override;
    [[nodiscard]] unsigned long onMouseEnter() override;
    [[nodiscard]] unsigned long onMouseExit() override;
    [[nodiscard]] unsigned long onMouseMove(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMousePress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMousePressR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseReleaseR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseWheel(CAttributeMap& params) override;
    // The image's place, the centre, the radii and the frames.
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    void draw() override;

    // The rule of the parameter-bound controls that show one element (the
    // knob, the read-out): the view is disabled while the element is
    // negative or its UI parameter (when there is one) inactive, whose
    // activity is computed anew.
    [[nodiscard]] static unsigned long checkElementActivity(CView& view, CUIParam* param, int element);

    // A new element: the activity again, and its value shown.
    [[nodiscard]] virtual unsigned long attrElement();

    // The value of a point (view pixels) by the radial rule: its angle as
    // a fraction of a turn, a = atan2(dy, dx) / 2π + 0.5 (0.5 right of the
    // centre, 0.75 below), measured clockwise from zoneStart over the zone
    // 1 - zoneStart + zoneEnd; in the gap the nearer end.
    static double radialValue(double a, double zoneStart, double zoneEnd);
    // The radial value of the point with this knob's centre and zone.
    double calcRadialValue(double x, double y) const;
    // Sets the controller's value from a point by the radial rule and
    // returns it.
    double setOuterValue(double x, double y);

    // Gesture steps, also run by a knob that drags this one along (source,
    // else null).
    void startDrag(bool isInner, double x, double y, bool isReset, CKnob* source);
    void stopDrag();

    int getDragMode() const { return dragMode; }
    double getValue() const { return value; }
    int getElement() const { return element; }
    int getFirstFrame() const { return firstFrame; }
    int getLastFrame() const { return lastFrame; }
    // The frame of the range that the value shows; -1 without frames.
    int getShownFrame() const;
    const CPointInt& getImagePosition() const { return imagePosition; }
    double getCentreX() const { return centreX; }
    double getCentreY() const { return centreY; }
    double getInnerRadius() const { return innerRadius; }
    double getOuterRadius() const { return outerRadius; }
    bool getIsLinkedDragActive() const { return linkedDragActive; }
    bool getIsGestureInverted() const { return gestureInverted; }
    CKnob* getLinkedKnob() const { return linkedKnob; }
    CKnobLabels* getKnobLabels() const { return knobLabels; }
    CUIParam* getUIParam() const { return uiParam; }
    CUIParamController* getController() const { return controller; }

protected:
    void registerParam(CUIParam* param) override;
    void unregisterParam(CUIParam* param) override;
    void activateParam(CUIParam* param) override;
    void deactivateParam(CUIParam* param) override;
    [[nodiscard]] unsigned long updateParamState(CUIParam* param, int elementOffset, int elementCount) override;

private:
    // Disabled while the element is negative or the UI parameter inactive.
    [[nodiscard]] unsigned long checkActivity();
    // Looks up "linked-knob" while no linked knob is known.
    void updateLinkedKnob();
    // Starts or stops dragging the linked knob along.
    void checkLinkedKnob(bool wanted, double x, double y, bool isReset);
    // A left or right press: its zone, the knob's own gesture, then the
    // linked knob's.
    void press(CAttributeMap& params, bool linkWanted);
    // The first and last image of the range in force; 0 and -1 for none.
    void findFrames();

    double centreXFraction = 0.0;
    double centreYFraction = 0.0;
    int dragMode = DragNone;
    // Not owned.
    CColorSwatch* colorSwatch = nullptr;
    int colorIndex = 0;
    double value = 0.0;
    CPointInt imagePosition;
    double centreX = 0.0;
    double centreY = 0.0;
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    int firstFrame = 0;
    int lastFrame = -1;
    int element = 0;
    // Not owned.
    CGlobalSettings* globalSettings = nullptr;
    double innerRadiusFraction = 0.0;
    double outerRadiusFraction = 0.0;
    bool linkInversed = false;
    bool gestureInverted = false;
    bool linkedDragActive = false;
    // Not owned; the children and the linked knob belong to the tree.
    CKnobLabels* knobLabels = nullptr;
    CKnob* linkedKnob = nullptr;
    CUIParam* uiParam = nullptr;
    CUIParamController* controller = nullptr;
    double zoneStart = 0.0;
    double zoneEnd = 0.0;
};

} // namespace tul
