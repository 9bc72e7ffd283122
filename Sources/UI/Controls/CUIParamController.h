#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "UI/ParamUI/CSubDouble.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CDragInfo.h"

namespace tul {

class CGlobalSettings;
class CTimer;
class CUIParam;

// "ui:ui-param-controller": turns the gestures of a control into changes of
// the automation values (0..1) of one UI parameter ("ui-param"): drags that
// offset the values or scale them about an axis, absolute values the control
// computes itself, wheel steps, one-shot scales and resets to the defaults.
// An invisible view inside its control, which calls it; it does not react to
// pointer events itself.
//
// A gesture (start, then move or setValueManually, then finish) keeps the
// values it started from, opens the UI parameter's change at its first
// write and closes it at finish, so that the gesture is one undo record; it
// hides the pointer and holds it near the press point during a drag, and
// snaps a discrete parameter to whole steps. Wheel steps, scales and resets
// open and close changes of their own.
//
// Each element's controlled sub-value is the second when the UI parameter's
// element size is 2, else the first. The elements of a gesture or step are
// element .. element + count - 1, or all of them when either is -1 (their
// number from "ui-param-count" when it names a UI parameter, else the UI
// parameter's count in its current group).
//
// With "update-fps" of 1 or more, drag and manual values are collected and
// written at the ticks of an update timer (made from the run-time template
// "core:timer") and at finish, without snapping.
//
// A controller released during a gesture ends it as finish does, so that its
// change is submitted rather than left open.
//
// Main thread of the editor only.
class CUIParamController : public CView {
public:
    enum CChangeMode : int32_t {
        // A drag scales the start values about the axis.
        ChangeScale = 0,
        // A drag adds the same offset to every start value.
        ChangeOffset = 1,
        // The owner sets values with setValueManually; the pointer is left
        // alone.
        ChangeManual = 2,
    };

    // A drag moves the pointer back to its start point once it is farther
    // than this (pixels).
    static constexpr double HoldDistance = 40.0;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CUIParamController, UpdateFPS)
    TUL_EVENT_PARAMS_THUNK(CUIParamController, AdvanceScale)
    TUL_EVENT_THUNK(CUIParamController, FinishScale)
    TUL_EVENT_PARAMS_THUNK(CUIParamController, Scale)
    TUL_EVENT_PARAMS_THUNK(CUIParamController, StartScale)
    TUL_EVENT_THUNK(CUIParamController, UpdateTimer)

    // Reads "is-axis-zero" and "use-first-element-reset" and finds the
    // global settings, which must exist. The UI parameters are looked up on
    // first use.
    [[nodiscard]] unsigned long init() override;
    // Ends a running gesture.
    void releaseBridges() override;

    // Makes, retunes or drops the update timer.
    [[nodiscard]] virtual unsigned long attrUpdateFPS();
    // "advance-scale": move ("is-shift" as fine).
    [[nodiscard]] virtual unsigned long onAdvanceScale(CAttributeMap& params);
    // "finish-scale": finish.
    [[nodiscard]] virtual unsigned long onFinishScale();
    // "scale": scale ("scale", "element", "element-count").
    [[nodiscard]] virtual unsigned long onScale(CAttributeMap& params);
    // "start-scale": start a scale gesture ("element", "element-count").
    [[nodiscard]] virtual unsigned long onStartScale(CAttributeMap& params);
    // The timer's tick: the pending values are written.
    [[nodiscard]] virtual unsigned long onUpdateTimer();

    // Begins a gesture; linked (may be null) is a controller whose drag this
    // one follows. Nothing without a UI parameter.
    void start(CChangeMode mode, int element, int count, CUIParamController* linked);
    // Applies the drag so far to every element of the gesture (fine: the
    // pointer's movement scaled by the shift factor; invert: upward lowers;
    // autoLimit: movement past either end is not accumulated). Returns the
    // gesture's first value; 0 outside an offset or scale gesture.
    double move(bool fine, bool invert, bool autoLimit);
    // In a manual gesture, every element of the gesture to one value.
    void setValueManually(double value);
    // One wheel step outside a drag that has written: a discrete parameter
    // by one real unit, another by the wheel factor (times the shift factor
    // when fine) in the direction of delta.
    void shift(double delta, int element, int count, bool fine);
    // Scales the elements about the axis at once.
    void scale(double factor, int element, int count);
    // Resets the elements to their defaults, one undo record each.
    void reset(int element, int count);
    // Ends the gesture: pending values written, the change closed, the
    // pointer shown and put back. The flag has no effect.
    void finish(bool flag);

    // Over every element: the middle between the smallest and the largest
    // value (within 0..1), or 0.5 with "is-axis-zero", without a UI
    // parameter or without elements.
    double calcAxis();
    int getUIElementCount();
    // Looks up the UI parameters not found yet; a failure is logged.
    void updateUIParams();

    // The controlled sub-value of an element in the current group, without
    // opening a change.
    double getParamAutomation(int element);
    void setParamAutomation(int element, double value);
    double getParamReal(int element);
    void setParamReal(int element, double value);

    CUIParam* getUIParam() const { return uiParam; }
    CTimer* getUpdateTimer() const { return updateTimer; }
    const CDragInfo& getDragInfo() const { return dragInfo; }
    bool isGestureActive() const { return gestureActive; }
    bool isChangeOpen() const { return changeOpen; }

private:
    // The sub-value index of the controlled sub-value.
    int subValue() const { return secondSubValue ? 1 : 0; }
    // The element range of start, scale and reset.
    void elementRange(int element, int count, int& first, int& length);
    // A drag or manual value: collected for the timer, or written at once
    // (snapped when asked); returns what was written or collected.
    double applyValue(int element, double value, bool snap);
    // Writes one value, opening the gesture's change first.
    void writeValue(int element, double value);
    // The controlled sub-value of an element's values as read, and written
    // back among them.
    double readSubValue(int element, CSubDouble (CUIParam::*read)(int, int));
    void writeSubValue(int element, double value, CSubDouble (CUIParam::*read)(int, int),
                       void (CUIParam::*write)(int, CSubDouble, int));
    // A discrete parameter's value on its nearest whole step.
    double snapToStep(double value);
    // One real unit of a discrete parameter as automation, signed as delta.
    double discreteStep(double delta);

    double dragFactor = 0.0;
    double axis = 0.0;
    CChangeMode changeMode = ChangeScale;
    CMap<int, double> pendingValues;
    CDragInfo dragInfo;
    CArray<double, 4 * sizeof(double)> startValues;
    int firstElement = 0;
    CGlobalSettings* settings = nullptr;
    bool isAxisZero = false;
    bool changeOpen = false;
    bool gestureActive = false;
    bool pointerHandling = false;
    bool secondSubValue = false;
    bool resetFromFirstElement = false;
    CUIParam* uiParam = nullptr;
    CUIParam* countParam = nullptr;
    CTimer* updateTimer = nullptr;
};

} // namespace tul
