/*
 * Translates drags, manual values, wheel steps and one-shot commands into automation values of one
 * UI parameter. A gesture runs through start, move or setValueManually, and finish; start records
 * the values that each later move is computed from. Gesture values pass through applyValue, which
 * either parks them in pendingValues for the timer or hands them to writeValue, where the change
 * is opened on demand. shift, scale and reset bypass that path and write at once. changeOpen and
 * gestureActive are separate states, since a gesture may run without having written anything.
 */
#include "UI/Controls/CUIParamController.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CSystem.h"
#include "Core/CTimer.h"
#include "Core/EventParams.h"
#include "UI/ParamUI/CParamBridge.h"
#include "UI/ParamUI/CUIParam.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

constexpr char UIParamAttr[] = "ui-param";
constexpr char UIParamCountAttr[] = "ui-param-count";
constexpr char IsAxisZeroAttr[] = "is-axis-zero";
constexpr char UseFirstElementResetAttr[] = "use-first-element-reset";
constexpr char UpdateFPSAttr[] = "update-fps";
constexpr char GlobalSettingsPath[] = "ui.global-settings";

constexpr char StartScaleEvent[] = "start-scale";
constexpr char ScaleEvent[] = "scale";
constexpr char AdvanceScaleEvent[] = "advance-scale";
constexpr char FinishScaleEvent[] = "finish-scale";
constexpr char UpdateTimerEvent[] = "update-timer";
constexpr char ElementParam[] = "element";
constexpr char ElementCountParam[] = "element-count";
constexpr char ScaleParam[] = "scale";
constexpr char IsShiftParam[] = "is-shift";

// The update timer: its template, name, rate and event.
constexpr char TimerTemplate[] = "core:timer";
constexpr char TimerName[] = "update-timer";
constexpr char TimerFPSAttr[] = "fps";
constexpr char TickEvent[] = "tick";

// A raw drag value this far outside 0..1 sets the drag's automatic limit.
constexpr double AutoLimitMargin = 0.0001;
// A wheel delta above this steps up, any other down.
constexpr double WheelUpThreshold = 0.01;

double limited(double value) { return std::clamp(value, 0.0, 1.0); }

} // namespace

CObject* CUIParamController::create(const CObjectHandlers* handlers)
{
    return createBound<CUIParamController>(handlers);
}

void CUIParamController::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(UpdateFPSAttr), &_attrUpdateFPS);
    handlers.regEvent(CString(StartScaleEvent), &_onStartScale);
    handlers.regEvent(CString(ScaleEvent), &_onScale);
    handlers.regEvent(CString(AdvanceScaleEvent), &_onAdvanceScale);
    handlers.regEvent(CString(FinishScaleEvent), &_onFinishScale);
    handlers.regEvent(CString(UpdateTimerEvent), &_onUpdateTimer);
}

// Life cycle.

unsigned long CUIParamController::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    isAxisZero = getBoolAttribute(CString(IsAxisZeroAttr), false);
    resetFromFirstElement = getBoolAttribute(CString(UseFirstElementResetAttr), false);
    cptr<CGlobalSettings*> found;
    if (const unsigned long error = findObjectChecked(found, CString(GlobalSettingsPath)))
        return TUL_PASS_ERROR(error, getFullName());
    // start and shift read their factors through this pointer without a null check, so init must
    // have succeeded before either is called.
    settings = found;
    return 0;
}

void CUIParamController::releaseBridges()
{
    // A UI parameter released before this controller (a later sibling goes
    // first) can close nothing: the gesture then only stops its drag.
    if (uiParam && findObjectInternal(getStringAttribute(CString(UIParamAttr))) != uiParam) {
        // With changeOpen cleared and no pending values left, the finish below cannot reach the
        // released parameter through finishChange or writeValue.
        uiParam = nullptr;
        changeOpen = false;
        pendingValues.removeAll();
    }
    if (gestureActive || changeOpen)
        finish(true);
    CView::releaseBridges();
}

void CUIParamController::updateUIParams()
{
    auto lookUp = [this](CUIParam*& param, const char* attr) {
        if (param)
            return;
        // A parameter once found is kept, so the later calls at the start of each operation cost
        // only a null check. The callers return no error code, so a failure is logged here and the
        // lookup is tried again next time.
        cptr<CUIParam*> found;
        unsigned long error = findObjectByAttr(found, CString(attr), false);
        if (error) {
            CSystem::echoErrorCodeInfo(error);
            return;
        }
        param = found;
    };
    const bool hadParam = uiParam != nullptr;
    lookUp(uiParam, UIParamAttr);
    // The element size is read once, at the moment the parameter is first found; subValue relies
    // on it from then on.
    if (!hadParam && uiParam)
        secondSubValue = uiParam->getElementSize() == 2;
    lookUp(countParam, UIParamCountAttr);
}

// The update timer.

unsigned long CUIParamController::attrUpdateFPS()
{
    const int fps = getIntAttribute(CString(UpdateFPSAttr), 0);
    // The three branches are make, retune and drop. Going from 0 to 30 makes a timer, from 30 to
    // 60 changes the rate of the same one, and back to 0 releases it; a value below 1 without a
    // timer does nothing.
    if (fps >= 1 && !updateTimer) {
        CAttributeMap attrs;
        attrs.insertNode(CString(TimerFPSAttr))->value.setInt(fps);
        CTimer* timer = nullptr;
        if (const unsigned long error =
                createChild(timer, CString(TimerTemplate), CString(TimerName), true, &attrs, nullptr))
            return TUL_PASS_ERROR(error, getFullName());
        updateTimer = timer;
        listenObject(updateTimer->getFullName(), CString(TickEvent), CString(UpdateTimerEvent));
    } else if (fps >= 1) {
        if (const unsigned long error = updateTimer->setAttribute(CString(TimerFPSAttr), fps, true))
            return TUL_PASS_ERROR(error, getFullName());
    } else if (updateTimer) {
        // The listener is removed first, because the timer's full name is needed for that and the
        // timer is released on the next line.
        unlistenObject(updateTimer->getFullName(), CString(TickEvent));
        updateTimer->releaseBridged();
        updateTimer = nullptr;
    }
    return 0;
}

unsigned long CUIParamController::onUpdateTimer()
{
    // writeValue uses uiParam unchecked. That holds because values are collected only while a
    // parameter is present, and releaseBridges empties the map when it drops the parameter.
    for (const auto* entry = pendingValues.firstNode(); entry; entry = pendingValues.nextNode(entry))
        writeValue(entry->key, entry->value);
    pendingValues.removeAll();
    return 0;
}

// Gestures.

int CUIParamController::getUIElementCount()
{
    // The count parameter holds a real number, so it is rounded rather than cut: 15.9999 means 16
    // elements.
    if (countParam)
        return int(std::lround(countParam->getRealValue(0)[0]));
    return uiParam ? uiParam->getElementCount() : 0;
}

void CUIParamController::elementRange(int element, int count, int& first, int& length)
{
    // One -1 is enough to select all: element 3 with count -1 covers every element, while element
    // 2 with count 3 covers 2, 3 and 4.
    if (element == -1 || count == -1) {
        first = 0;
        length = getUIElementCount();
    } else {
        first = element;
        length = count;
    }
}

double CUIParamController::calcAxis()
{
    const int count = uiParam ? getUIElementCount() : 0;
    if (isAxisZero || count < 1)
        return 0.5;
    // The bounds start at the opposite ends of the range, so that the first value replaces both.
    // The values 0.2, 0.3 and 0.6 give 0.4, which is the middle of the extremes and not the mean.
    double low = 1.0;
    double high = 0.0;
    for (int e = 0; e < count; ++e) {
        const double value = getParamAutomation(e);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return (low + high) / 2.0;
}

void CUIParamController::start(CChangeMode mode, int element, int count, CUIParamController* linked)
{
    updateUIParams();
    if (!uiParam)
        return;
    // Copied once, so that the whole drag uses one factor even if the setting changes meanwhile.
    dragFactor = settings->dragFactor;
    changeMode = mode;
    int length = 0;
    elementRange(element, count, firstElement, length);
    startValues.setItemCount(std::max(length, 0));
    for (int i = 0; i < startValues.getCount(); ++i)
        startValues[i] = getParamAutomation(firstElement + i);
    // The axis is fixed here for the whole drag. Recomputing it during move would let it wander
    // with the values being scaled. It covers all elements, even when the gesture covers only
    // some.
    axis = calcAxis();
    pointerHandling = mode != ChangeManual;
    unsigned long error = dragInfo.start(this, linked ? &linked->dragInfo : nullptr, true, pointerHandling,
                                         pointerHandling);
    CSystem::echoErrorCodeInfo(error);
    // No change is opened yet; writeValue does that. A gesture that never writes therefore leaves
    // finish nothing to close.
    changeOpen = false;
    gestureActive = true;
}

double CUIParamController::move(bool fine, bool invert, bool autoLimit)
{
    if (!gestureActive || changeMode == ChangeManual || !uiParam)
        return 0.0;
    dragInfo.update(fine);
    if (pointerHandling && dragInfo.getCursorDistance() > HoldDistance)
        dragInfo.holdCursor();
    // Pixels, growing downward: moving up makes the drag negative.
    const double drag = invert ? -dragInfo.valueY : dragInfo.valueY;
    double result = 0.0;
    // Each value is computed from its start value and not from the last result, so elements that
    // were limited at an end regain their spacing when the drag returns. With a drag of -50 and a
    // factor of 0.005, an offset turns 0.5 into 0.75, and scaling about an axis of 0.5 turns 0.8
    // into 0.3 * 1.25 + 0.5 = 0.875. In scaling, a product of 1 puts every element on the axis,
    // and a larger one mirrors them about it.
    for (int i = 0; i < startValues.getCount(); ++i) {
        const double raw = changeMode == ChangeOffset ? startValues[i] - drag * dragFactor
                                                      : (startValues[i] - axis) * (1.0 - drag * dragFactor) + axis;
        if (autoLimit && (raw < -AutoLimitMargin || raw > 1.0 + AutoLimitMargin))
            dragInfo.setMinMaxAuto();
        const double value = applyValue(firstElement + i, limited(raw), true);
        if (i == 0)
            result = value;
    }
    return result;
}

void CUIParamController::setValueManually(double value)
{
    updateUIParams();
    if (!uiParam || !gestureActive || changeMode != ChangeManual)
        return;
    // All elements receive the same value, so the start values serve here only for their number.
    for (int i = 0; i < startValues.getCount(); ++i)
        applyValue(firstElement + i, limited(value), false);
}

void CUIParamController::finish(bool)
{
    // Pending values go first, because writing them may open the change that is closed below. In
    // the reverse order that change would stay open after the gesture.
    if (updateTimer)
        if (unsigned long error = onUpdateTimer()) {
            error = TUL_PASS_ERROR(error, getFullName());
            CSystem::echoErrorCodeInfo(error);
        }
    if (changeOpen) {
        uiParam->finishChange();
        changeOpen = false;
    }
    if (gestureActive)
        dragInfo.stop();
    // Emptying the start values also keeps a later shift from adjusting those of a finished
    // gesture.
    startValues.clear();
    gestureActive = false;
}

double CUIParamController::applyValue(int element, double value, bool snap)
{
    // With a timer the value is returned as given, limited but not snapped, and the parameter does
    // not change until the next tick or finish.
    if (updateTimer) {
        pendingValues.insertNode(element)->value = value;
        return value;
    }
    if (snap)
        value = snapToStep(value);
    writeValue(element, value);
    return value;
}

void CUIParamController::writeValue(int element, double value)
{
    // The change must be open before the first value is written, and later writes of the same
    // gesture join it.
    if (!changeOpen) {
        uiParam->startChange(false, -1);
        changeOpen = true;
    }
    setParamAutomation(element, value);
}

double CUIParamController::snapToStep(double value)
{
    CParamBridge* bridge = uiParam->getBridge();
    if (!uiParam->checkActiveState() || !bridge || !bridge->isDiscrete())
        return value;
    // Rounding happens in real units, where the steps are whole numbers. On a linear range of 0 to
    // 4, an automation value of 0.3 is 1.2, rounds to 1 and comes back as 0.25.
    const double real = std::round(bridge->convertAutomationToRealValue(value, subValue()));
    return bridge->convertRealToAutomationValue(real, subValue());
}

// Stand-alone steps.

double CUIParamController::discreteStep(double delta)
{
    // One real unit measured from the minimum, so that a parameter whose
    // minimum is not 0 steps the right way.
    CParamBridge* bridge = uiParam->getBridge();
    const int k = subValue();
    const double minimum = bridge->getMinValue(k);
    const double unit =
        bridge->convertRealToAutomationValue(minimum + 1.0, k) - bridge->convertRealToAutomationValue(minimum, k);
    // On a linear range of 1 to 5 the unit is 0.25. The caller must have checked that a bridge
    // exists, and a delta of exactly 0 steps down.
    return delta > WheelUpThreshold ? unit : -unit;
}

void CUIParamController::shift(double delta, int element, int count, bool fine)
{
    updateUIParams();
    // While a gesture's change is open, a wheel step is ignored, so it cannot open a second change
    // inside the first.
    if (changeOpen || !uiParam)
        return;
    const CParamBridge* bridge = uiParam->getBridge();
    const bool discrete = uiParam->checkActiveState() && bridge && bridge->isDiscrete();
    // A discrete step takes only the direction from delta, so neither its size nor fine matters.
    // Otherwise a delta of 2, a wheel factor of 0.05 and a shift factor of 0.1 give 0.1, or 0.01
    // when fine.
    const double step =
        discrete ? discreteStep(delta) : settings->wheelFactor * delta * (fine ? settings->shiftFactor : 1.0);
    uiParam->startChange(true, count == 1 ? element : -1);
    // Each element is limited on its own, so a group that reaches an end is pressed together
    // there.
    for (int e = element; e < element + count; ++e)
        setParamAutomation(e, limited(getParamAutomation(e) + step));
    uiParam->finishChange();
    // A drag that has not written yet goes on from the shifted values.
    for (int i = 0; i < startValues.getCount(); ++i)
        if (firstElement + i >= element && firstElement + i < element + count)
            startValues[i] += step;
}

void CUIParamController::scale(double factor, int element, int count)
{
    updateUIParams();
    if (!uiParam)
        return;
    // Taken once before the first write, since every written value could move the axis for the
    // elements after it.
    const double scaleAxis = calcAxis();
    int first = 0;
    int length = 0;
    elementRange(element, count, first, length);
    uiParam->startChange(false, -1);
    // A factor of 0.5 about an axis of 0.5 turns 0.2 into 0.35 and 0.8 into 0.65; a factor of 0
    // puts every element on the axis.
    for (int e = first; e < first + length; ++e)
        setParamAutomation(e, limited((getParamAutomation(e) - scaleAxis) * factor + scaleAxis));
    uiParam->finishChange();
}

void CUIParamController::reset(int element, int count)
{
    updateUIParams();
    if (!uiParam)
        return;
    int first = 0;
    int length = 0;
    elementRange(element, count, first, length);
    // No change is opened around this loop, unlike in scale, because each reset makes its own.
    for (int e = first; e < first + length; ++e)
        uiParam->reset(e, true, resetFromFirstElement);
}

// Events.

unsigned long CUIParamController::onStartScale(CAttributeMap& params)
{
    // Missing parameters become -1, so an event without them scales all elements.
    start(ChangeScale, EventParams::readInt(params, ElementParam, -1),
          EventParams::readInt(params, ElementCountParam, -1), nullptr);
    return 0;
}

unsigned long CUIParamController::onScale(CAttributeMap& params)
{
    // A missing "scale" is read as 0.0, which gathers the elements on the axis rather than leaving
    // them as they are.
    scale(EventParams::readDouble(params, ScaleParam, 0.0), EventParams::readInt(params, ElementParam, -1),
          EventParams::readInt(params, ElementCountParam, -1));
    return 0;
}

unsigned long CUIParamController::onAdvanceScale(CAttributeMap& params)
{
    // Without the automatic limit, a drag beyond an end keeps adding up, and the pointer has to
    // come back by the same distance before the value moves again.
    move(EventParams::readBool(params, IsShiftParam, false), false, false);
    return 0;
}

unsigned long CUIParamController::onFinishScale()
{
    finish(true);
    return 0;
}

// Accessors of the controlled sub-value.

double CUIParamController::readSubValue(int element, CSubDouble (CUIParam::*read)(int, int))
{
    return uiParam ? (uiParam->*read)(element, -1)[subValue()] : 0.0;
}

void CUIParamController::writeSubValue(int element, double value, CSubDouble (CUIParam::*read)(int, int),
                                       void (CUIParam::*write)(int, CSubDouble, int))
{
    if (!uiParam)
        return;
    // The whole element is read, one sub-value replaced and the whole written back, so the other
    // sub-value keeps its value. read and write must therefore use the same unit, both automation
    // or both real.
    CSubDouble values = (uiParam->*read)(element, -1);
    values[subValue()] = value;
    (uiParam->*write)(element, values, -1);
}

double CUIParamController::getParamAutomation(int element)
{
    return readSubValue(element, &CUIParam::getAutomationValue);
}

void CUIParamController::setParamAutomation(int element, double value)
{
    writeSubValue(element, value, &CUIParam::getAutomationValue, &CUIParam::setAutomationValue);
}

double CUIParamController::getParamReal(int element) { return readSubValue(element, &CUIParam::getRealValue); }

void CUIParamController::setParamReal(int element, double value)
{
    writeSubValue(element, value, &CUIParam::getRealValue, &CUIParam::setRealValue);
}

} // namespace tul
