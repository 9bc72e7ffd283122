/*
 * Turns pointer gestures into parameter changes and shows the value as one frame of an image
 * range. A press goes through startDrag, which opens a gesture on the child controller in linear
 * or radial mode; moves feed it and stopDrag closes it. A linked knob is driven through the same
 * methods, and linkedDragActive records that this knob set it going. Values reported by the
 * parameter come back through updateParamState. init must run before initChilds, which supplies
 * the controller that the gestures need.
 */
#include "UI/Controls/CKnob.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CViewColors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tul {

namespace {

constexpr char CenterXAttr[] = "center-x";
constexpr char CenterYAttr[] = "center-y";
constexpr char InnerRadiusAttr[] = "inner-radius";
constexpr char OuterRadiusAttr[] = "outer-radius";
constexpr char ZoneStartAttr[] = "zone-start";
constexpr char ZoneEndAttr[] = "zone-end";
constexpr char ColorSwatchAttr[] = "color-swatch";
constexpr char ColorIndexAttr[] = "color-index";
constexpr char ElementAttr[] = "element";
constexpr char IsLinkInversedAttr[] = "is-link-inversed";
constexpr char LinkedKnobAttr[] = "linked-knob";
constexpr char NameAttr[] = "name";

constexpr char GlobalSettingsPath[] = "ui.global-settings";
constexpr char ControllerPath[] = ".ui-param-controller";
constexpr char KnobLabelsPath[] = ".knob-labels";
// The one UI parameter child the knob takes.
constexpr char UIParamName[] = "ui-param";
constexpr char ShowState[] = "show";

// Colour slot 1; slot 2 is an absolute name, the swatch's colour.
constexpr char IndicatorSlot[] = "Indicator";
constexpr char AbsoluteSlotPrefix[] = "/";

constexpr char ParamX[] = "x";
constexpr char ParamY[] = "y";
constexpr char ParamButton[] = "button";
constexpr char ParamIsButtonL[] = "is-button-l";
constexpr char ParamIsButtonR[] = "is-button-r";
constexpr char ParamIsShift[] = "is-shift";
constexpr char ParamIsCtrl[] = "is-ctrl";
constexpr char ParamIsDoubleClick[] = "is-double-click";
constexpr char ParamDelta[] = "delta";

// The "button" codes of pointer events.
constexpr int LeftButton = 76;
constexpr int RightButton = 82;

// Tiny against the value range of 0 to 1, so it filters out repeated reports of the same value
// rather than small changes.
constexpr double Epsilon = std::numeric_limits<double>::epsilon();

void logError(unsigned long error)
{
    if (error)
        CSystem::echoErrorCodeInfo(error);
}

} // namespace

CObject* CKnob::create(const CObjectHandlers* handlers) { return createBound<CKnob>(handlers); }

void CKnob::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regAttr(CString(ElementAttr), &_attrElement);
}

unsigned long CKnob::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    gestureInverted = false;
    linkedDragActive = false;
    centreXFraction = getDoubleAttribute(CString(CenterXAttr), 0.0);
    centreYFraction = getDoubleAttribute(CString(CenterYAttr), 0.0);
    innerRadiusFraction = getDoubleAttribute(CString(InnerRadiusAttr), 0.0);
    outerRadiusFraction = getDoubleAttribute(CString(OuterRadiusAttr), 0.0);
    zoneStart = getDoubleAttribute(CString(ZoneStartAttr), 0.0);
    zoneEnd = getDoubleAttribute(CString(ZoneEndAttr), 0.0);
    colorIndex = getIntAttribute(CString(ColorIndexAttr), 0);
    element = getIntAttribute(CString(ElementAttr), 0);
    linkInversed = getBoolAttribute(CString(IsLinkInversedAttr), false);

    cptr<CColorSwatch*> swatch;
    // The swatch is required here, while the linked knob is looked up later and may be absent.
    if (const unsigned long error = findObjectByAttr(swatch, CString(ColorSwatchAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    colorSwatch = swatch.get();
    cptr<CGlobalSettings*> settings;
    if (const unsigned long error = findObjectChecked(settings, CString(GlobalSettingsPath)))
        return TUL_PASS_ERROR(error, getFullName());
    globalSettings = settings.get();

    // The setters mark the table for a rebuild only where a slot changes.
    CViewColors* colors = getColors();
    colors->setSlotListEntry(0, CString::EmptyString);
    colors->setSlotListEntry(1, CString(IndicatorSlot));
    // A swatch entry named Red would give the slot name /Red. The swatch fills its table in its
    // own initChilds, so the name is found only if that has already run; otherwise the slot is
    // just the prefix.
    colors->setSlotListEntry(2, CString(AbsoluteSlotPrefix) + colorSwatch->getColorName(colorIndex));
    return 0;
}

unsigned long CKnob::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    controller = dynamic_cast<CUIParamController*>(findObjectInternal(CString(ControllerPath)));
    // The controller is mandatory, but the labels found next are optional, which is why the hover
    // handlers test them for null.
    if (!controller)
        return TUL_NEW_ERROR(getFullName(), NoParamControllerText);
    knobLabels = dynamic_cast<CKnobLabels*>(findObjectInternal(CString(KnobLabelsPath)));
    if (const unsigned long error = checkActivity())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The UI parameter ---------------------------------------------------------------

void CKnob::registerParam(CUIParam* param)
{
    // Parameters with another name are ignored, so the later callbacks can simply compare
    // pointers.
    if (param->getStringAttribute(CString(NameAttr), CString::EmptyString).isWord(UIParamName))
        uiParam = param;
}

void CKnob::unregisterParam(CUIParam* param)
{
    // Clearing the pointer keeps the knob from using a parameter that has gone; the comparison
    // keeps other parameters from clearing it.
    if (param == uiParam)
        uiParam = nullptr;
}

// No caller to hand an error to: it is logged.
void CKnob::activateParam(CUIParam* param)
{
    if (param == uiParam)
        logError(checkActivity());
}

void CKnob::deactivateParam(CUIParam* param)
{
    if (param == uiParam)
        logError(checkActivity());
}

unsigned long CKnob::checkElementActivity(CView& view, CUIParam* param, int element)
{
    // A missing parameter does not count as inactive: the view is then disabled only by a negative
    // element.
    const bool inactive = param && !param->checkActiveState();
    if (const unsigned long error = view.setIsDisabled(element < 0 || inactive))
        return TUL_PASS_ERROR(error, view.getFullName());
    return 0;
}

unsigned long CKnob::checkActivity()
{
    if (const unsigned long error = checkElementActivity(*this, uiParam, element))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CKnob::updateParamState(CUIParam* param, int, int)
{
    // A negative element means that the knob controls nothing, and it must not reach
    // getAutomationValue as an index.
    if (!uiParam || param != uiParam || element < 0)
        return 0;
    const double reported = uiParam->getAutomationValue(element)[0];
    if (std::fabs(reported - value) > Epsilon) {
        value = reported;
        redrawAll();
    }
    return 0;
}

unsigned long CKnob::attrElement()
{
    const int changed = getIntAttribute(CString(ElementAttr), 0);
    if (changed == element)
        return 0;
    // The activity is checked even when the new element is negative, since that is what disables
    // the knob. The value is fetched again only for a usable element, because the old one belonged
    // to another element.
    element = changed;
    if (const unsigned long error = checkActivity())
        return TUL_PASS_ERROR(error, getFullName());
    if (element >= 0)
        if (const unsigned long error = updateParamState(uiParam, 0, 0))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Geometry and drawing --------------------------------------------------------

void CKnob::findFrames()
{
    // First above last marks an empty range, which getShownFrame reports as -1 and draw skips. It
    // stays so without an image set or when the range name is not found.
    firstFrame = 0;
    lastFrame = -1;
    const CImageSet* set = getImageSet();
    if (!set)
        return;
    // A range given by the current state takes precedence over the view's own.
    const CString& range = getStateImageSetRange().isEmpty() ? getImageSetRange() : getStateImageSetRange();
    if (const auto* found = set->getRanges().findNode(range)) {
        firstFrame = found->value.first;
        lastFrame = found->value.last;
    }
}

unsigned long CKnob::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    // The position is worked out for frame 0 of the range and reused for each frame drawn.
    getAlignedImageCoords(0, true, -1, -1, getOwnClipRegion(), imagePosition);
    centreX = centreXFraction * total.width;
    centreY = centreYFraction * total.height;
    // Both radii follow the width only.
    innerRadius = innerRadiusFraction * total.width;
    outerRadius = outerRadiusFraction * total.width;
    // The frame limits are refreshed together with the geometry.
    findFrames();
    return 0;
}

int CKnob::getShownFrame() const
{
    if (firstFrame > lastFrame)
        return -1;
    // With a range of 64 frames the factor is 63: value 0.5 gives 31.5, rounded to frame 32, and
    // value 1 gives 63. The clamp keeps a value outside 0 to 1 from selecting a frame beyond the
    // range.
    return int(std::lround(std::clamp(value, 0.0, 1.0) * (lastFrame - firstFrame)));
}

void CKnob::draw()
{
    const int frame = getShownFrame();
    if (frame < 0)
        return;
    // Relative to the range, which drawImage looks up again by name.
    drawImage(frame, true, imagePosition, getOwnClipRegion(), 1.0, false, false);
}

// The radial rule ---------------------------------------------------------------

double CKnob::radialValue(double a, double zs, double ze)
{
    // The gap between the end and the start of the zone has no value of its own, so it snaps to
    // the nearer end. With start 0.875 and end 0.625 the middle is 0.75: an angle of 0.8 gives 0
    // and 0.7 gives 1.
    if (ze < a && a < zs)
        return a > (zs + ze) / 2 ? 0.0 : 1.0;
    // The zone runs from zs up to 1, wraps to 0 and goes on to ze. For 0.875 and 0.625 its length
    // is 0.75.
    const double length = 1.0 - zs + ze;
    // Angles past the wrap get a full turn added before measuring. With the same zone, 0.25 gives
    // (0.25 + 1 - 0.875) / 0.75 = 0.5.
    return a >= zs ? (a - zs) / length : (a + 1.0 - zs) / length;
}

double CKnob::calcRadialValue(double x, double y) const
{
    // Converts the angle to a fraction of a turn that grows clockwise on screen, where y points
    // down: 0.25 is above the centre, 0.5 to its right and 0.75 below. The jump between 0 and 1
    // lies on the left.
    const double a = std::atan2(y - centreY, x - centreX) / (2 * std::numbers::pi) + 0.5;
    return radialValue(a, zoneStart, zoneEnd);
}

double CKnob::setOuterValue(double x, double y)
{
    const double radial = calcRadialValue(x, y);
    // Expects the gesture that startDrag opened with ChangeManual.
    controller->setValueManually(radial);
    return radial;
}

// Gestures ----------------------------------------------------------------------

void CKnob::startDrag(bool isInner, double x, double y, bool isReset, CKnob* source)
{
    if (element < 0 || !controller)
        return;
    if (isReset) {
        // A reset sets no drag mode, so it does not by itself make later moves change the value.
        controller->reset(element, 1);
    } else if (globalSettings->radialKnobMode && !isInner) {
        // Radial mode needs both the global setting and a press outside the inner circle;
        // otherwise the drag is linear.
        dragMode = DragRadial;
        controller->start(CUIParamController::ChangeManual, element, 1, nullptr);
        // The value jumps to the pointer's angle at the press, without waiting for a first move.
        setOuterValue(x, y);
    } else {
        dragMode = DragLinear;
        // When another knob started this drag, its controller is handed over; for a direct press
        // it is null.
        controller->start(CUIParamController::ChangeOffset, element, 1, source ? source->controller : nullptr);
    }
    gestureInverted = false;
    linkedDragActive = false;
    // Only looks the linked knob up. Starting it is left to the callers, so two knobs linked to
    // each other do not start one another endlessly.
    updateLinkedKnob();
}

void CKnob::stopDrag()
{
    // There is no test for a running drag, so finish can be called without a start before it.
    dragMode = DragNone;
    if (controller)
        controller->finish(false);
    // The parameter's own value, on its nearest step.
    logError(updateParamState(uiParam, 0, 0));
    // Stops the linked knob only if this one started it.
    if (linkedDragActive) {
        linkedKnob->stopDrag();
        linkedDragActive = false;
        gestureInverted = false;
    }
}

void CKnob::updateLinkedKnob()
{
    // The lookup is repeated until it finds a knob, then the result is kept.
    if (linkedKnob)
        return;
    cptr<CKnob*> found;
    if (unsigned long error = findObjectByAttr(found, CString(LinkedKnobAttr), false)) {
        error = TUL_PASS_ERROR(error, getFullName());
        logError(error);
        return;
    }
    // A knob linked to itself is refused; otherwise startDrag and stopDrag would be called on the
    // same object in the middle of its own gesture.
    if (found.get() != this)
        linkedKnob = found.get();
}

void CKnob::checkLinkedKnob(bool wanted, double x, double y, bool isReset)
{
    // Acts only when the wish and the current state differ, so it can be called on each move and
    // lets the link be switched on or off during a drag.
    if (wanted && linkedKnob && !linkedDragActive) {
        linkedDragActive = true;
        // Passing the linear mode as the inner flag makes the linked knob avoid radial mode when
        // this one is linear.
        linkedKnob->startDrag(dragMode == DragLinear, x, y, isReset, this);
    } else if (!wanted && linkedDragActive) {
        linkedKnob->stopDrag();
        linkedDragActive = false;
    }
}

void CKnob::press(CAttributeMap& params, bool linkWanted)
{
    using namespace EventParams;
    const double x = readDouble(params, ParamX, 0.0);
    const double y = readDouble(params, ParamY, 0.0);
    const bool isReset = readBool(params, ParamIsDoubleClick, false);
    // Squared distances avoid a square root. A press exactly on the outer radius is outside, one
    // exactly on the inner radius belongs to the ring, and with the default outer radius of 0 no
    // press is accepted.
    const double distance2 = (x - centreX) * (x - centreX) + (y - centreY) * (y - centreY);
    if (distance2 >= outerRadius * outerRadius)
        return;
    startDrag(distance2 < innerRadius * innerRadius, x, y, isReset, nullptr);
    checkLinkedKnob(linkWanted, x, y, isReset);
}

unsigned long CKnob::onMousePress(CAttributeMap& params)
{
    press(params, EventParams::readBool(params, ParamIsCtrl, false));
    return 0;
}

unsigned long CKnob::onMousePressR(CAttributeMap& params)
{
    // The right button asks for the linked knob without needing ctrl.
    press(params, true);
    return 0;
}

unsigned long CKnob::onMouseMove(CAttributeMap& params)
{
    using namespace EventParams;
    if (dragMode == DragNone)
        return 0;
    const int button = readInt(params, ParamButton, 0);
    // Holding the second of the two buttons during a drag has the same effect as shift: fine
    // movement.
    const bool otherButton = button == LeftButton    ? readBool(params, ParamIsButtonR, false)
                             : button == RightButton ? readBool(params, ParamIsButtonL, false)
                                                     : false;
    const bool fine = readBool(params, ParamIsShift, false) || otherButton;
    const bool ctrl = readBool(params, ParamIsCtrl, false);
    const bool linkWanted = button == RightButton || ctrl;
    // Only right-button drags can be inverted. With linkInversed false, ctrl turns the linked knob
    // the other way; with it true, the linked knob runs the other way until ctrl is held.
    const bool inverted = button == RightButton && ctrl != linkInversed;
    const double x = readDouble(params, ParamX, 0.0);
    const double y = readDouble(params, ParamY, 0.0);
    if (inverted != gestureInverted) {
        // The linked knob starts again from here, the other way.
        gestureInverted = inverted;
        if (linkedDragActive)
            linkedKnob->stopDrag();
        linkedDragActive = false;
        if (linkedKnob) {
            linkedKnob->startDrag(dragMode == DragLinear, x, y, false, this);
            linkedDragActive = true;
        }
    }
    // Comes after the inversion step, which may have started the linked knob, and stops it again
    // if the link is not wanted.
    checkLinkedKnob(linkWanted, x, y, false);
    if (dragMode == DragLinear) {
        // The drag stops at the ends only while no linked knob moves along.
        value = controller->move(fine, false, !linkedDragActive);
        redrawAll();
        // The linked knob's own value is not set here; it is refreshed when its parameter reports
        // the change.
        if (linkedDragActive)
            linkedKnob->controller->move(fine, gestureInverted, false);
    } else {
        // Fine movement and inversion play no part in radial mode: the pointer's angle sets the
        // value directly, and the linked knob measures the same point from its own centre.
        value = setOuterValue(x, y);
        redrawAll();
        if (linkedDragActive)
            linkedKnob->setOuterValue(x, y);
    }
    return 0;
}

unsigned long CKnob::onMouseRelease(CAttributeMap&)
{
    stopDrag();
    return 0;
}

unsigned long CKnob::onMouseReleaseR(CAttributeMap&)
{
    stopDrag();
    return 0;
}

unsigned long CKnob::onMouseWheel(CAttributeMap& params)
{
    using namespace EventParams;
    if (element < 0 || !controller)
        return 0;
    const double delta = readDouble(params, ParamDelta, 0.0);
    const bool fine = readBool(params, ParamIsShift, false);
    // The wheel opens no drag and leaves the shown value alone; the new one arrives through
    // updateParamState.
    controller->shift(delta, element, 1, fine);
    // The wheel can come before any press, so the linked knob may not have been looked up yet.
    updateLinkedKnob();
    if (readBool(params, ParamIsCtrl, false) && linkedKnob && linkedKnob->controller)
        linkedKnob->controller->shift(delta, element, 1, fine);
    return 0;
}

// Hover ---------------------------------------------------------------------------

unsigned long CKnob::onMouseEnter()
{
    updateLinkedKnob();
    // The setting is read at each entry, so a change to it takes effect the next time the pointer
    // enters.
    if (knobLabels && globalSettings->showKnobLabels)
        if (const unsigned long error = knobLabels->setState(CString(ShowState)))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CKnob::onMouseExit()
{
    updateLinkedKnob();
    // The setting is not consulted here: labels shown earlier must go away even if it was switched
    // off in the meantime.
    if (knobLabels)
        if (const unsigned long error = knobLabels->unsetState(CString(ShowState)))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
