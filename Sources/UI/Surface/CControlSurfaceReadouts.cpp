// The exported read-outs of the control surface: what a value read-out
// beside the graph shows, as attributes of the surface's own object.

#include "UI/Surface/CControlSurfaceBase.h"

#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CValueConverter.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"
#include "UI/ParamUI/CMinMax.h"
#include "UI/ParamUI/CParamBridge.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Surface/CControlSurfaceNames.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace cs = ControlSurfaceNames;

namespace {

// A read-out sits on the other side of the reported y within this many
// pixels of the visible edge it faces.
constexpr double AlignmentMargin = 30.0;
// The smallest extent by which a pointer position is normalised.
constexpr double MinExtent = 1.1;

// A UI parameter that can turn values into text.
bool hasBridge(const CUIParam* param) { return param && param->getBridge(); }

} // namespace

// v (0..1) through a range object: the scale power (1 when 0 or less), then
// the logarithmic or linear range; a range that cannot map it (a
// logarithm of a bound that is not positive) gives the value itself.
double CControlSurfaceBase::mapThroughRange(const CMinMax* range, double value)
{
    // With a scale power of 2, 0.25 first becomes 0.5, which a linear range of 0 to 10 maps to 5.
    // A logarithmic range of 20 to 20000 maps 0.5 to about 632, the geometric middle.
    const double power = range->getScalePower() > 0.0 ? range->getScalePower() : 1.0;
    const double v = std::fabs(power - 1.0) > Epsilon ? std::pow(value, 1.0 / power) : value;
    const double lo = range->getMin();
    const double hi = range->getMax();
    const double mapped = range->getIsLog() ? std::exp(v * std::log(hi / lo) + std::log(lo)) : lo + v * (hi - lo);
    // The test also catches a negative value under a fractional exponent, where pow gives NaN; a
    // pointer outside the graph can produce one. The result is then the original value, not the
    // one after the power.
    return std::isfinite(mapped) ? mapped : value;
}

// The error's place is added here, so callers return the error unchanged.
unsigned long CControlSurfaceBase::setExportedString(const char* name, const CString& value)
{
    if (const unsigned long error = setAttribute(CString(name), value, true))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

// Reports the given point's x, or the pointer's when point is null, as a value text, a note and a
// detune in cents. All three attributes are set even when empty, so no text of an earlier position
// remains.
unsigned long CControlSurfaceBase::exportX(const CCSPointStruct* point, double px)
{
    const CCSGroupStruct& group = groups[0];
    double x = 0.0;
    if (point) {
        x = point->x;
    } else {
        // Dividing by width - 1 makes the last pixel 1: with the area at 10 and 101 wide, px 60
        // gives 0.5. MinExtent keeps the divisor at 0.1 or more.
        const double width = std::max(actualArea.width, MinExtent);
        x = (px - actualArea.x) / (width - 1.0);
    }
    // Only a point's value is limited to 0..1; a pointer position beyond the graph stays beyond
    // it.
    double v = applyMinMax(false, 0, x, true);
    if (point)
        v = limit01(v);
    CString text;
    double frequency = 0.0;
    bool hasFrequency = true;
    // The XY parameter goes before the X parameter, and one without a bridge is passed over. The
    // range object is used only when neither can make text.
    if (CUIParam* param = hasBridge(group.uiParamXY) ? group.uiParamXY
                          : hasBridge(group.uiParamX) ? group.uiParamX
                                                      : nullptr) {
        text = param->getBridge()->convertAutomationToStringValue(v, 0, -1);
        frequency = param->getDisplayValue(v, 0);
    } else if (group.minMaxX) {
        frequency = mapThroughRange(group.minMaxX, v);
        text = CAudioParamConverterFreq::convertRealToStringS(frequency, 0);
    } else {
        hasFrequency = false;
    }
    // Without a frequency there is no note: both texts stay empty.
    CString note;
    CString detone;
    if (hasFrequency) {
        int cents = 0;
        CValueConverter::convertFreqToNote(frequency, note, cents);
        if (!note.isEmpty())
            detone = itos(cents);
    }
    if (const unsigned long error = setExportedString(cs::CurPosX, text))
        return error;
    if (const unsigned long error = setExportedString(cs::CurPosNote, note))
        return error;
    return setExportedString(cs::CurPosDetone, detone);
}

// Hands back y as it was before applyMinMax, because exportAlignment needs the position on screen,
// not the limited value.
unsigned long CControlSurfaceBase::exportY(const CCSPointStruct* point, double py, double& y)
{
    const CCSGroupStruct& group = groups[0];
    if (point) {
        y = point->y;
    } else {
        const double height = std::max(actualArea.height, MinExtent);
        // Pixels count downwards and y upwards, hence the inversion: with the area at 0 and 101
        // high, py 25 gives 0.75.
        y = 1.0 - (py - actualArea.y) / (height - 1.0);
    }
    double v = applyMinMax(true, 0, y, true);
    if (point)
        v = limit01(v);
    CString text;
    // In the XY parameter y is sub-value 1; in a separate Y parameter it is sub-value 0.
    if (hasBridge(group.uiParamXY))
        text = group.uiParamXY->getBridge()->convertAutomationToStringValue(v, 1, -1);
    else if (hasBridge(group.uiParamY))
        text = group.uiParamY->getBridge()->convertAutomationToStringValue(v, 0, -1);
    const CString alternative = group.minMaxYAlt ? ftos(mapThroughRange(group.minMaxYAlt, v), 1) : CString();
    // Holding Ctrl shows the y text even when the gain display is off. The alternative text does
    // not depend on this.
    const bool shown = isGainShown || getHIDInfo().isCtrl;
    if (const unsigned long error = setExportedString(cs::CurPosY, shown ? text : CString()))
        return error;
    if (const unsigned long error =
            setAttribute(CString(cs::CurPosYOpacity), shown && !text.isEmpty() ? 1.0 : 0.0, true))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return setExportedString(cs::CurPosYAlt, alternative);
}

unsigned long CControlSurfaceBase::exportBw(const CCSPointStruct* point)
{
    const CUIParam* param = groups[0].uiParamBw;
    // Bandwidth belongs to a point, so without one the text is empty and the opacity below becomes
    // 0.
    const CString text =
        point && hasBridge(param) ? param->getBridge()->convertAutomationToStringValue(point->bw, 0, -1) : CString();
    if (const unsigned long error = setExportedString(cs::CurPosBw, text))
        return error;
    if (const unsigned long error = setAttribute(CString(cs::CurPosBwOpacity), text.isEmpty() ? 0.0 : 1.0, true))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

// The read-out keeps its side until the reported y comes within the margin
// of the visible edge it faces.
unsigned long CControlSurfaceBase::exportAlignment(double y)
{
    // Any stored value other than AlignBottom counts as the top side.
    const bool atBottom = getStringAttribute(CString(cs::CurPosAlignment), CString::EmptyString) ==
                          CString(cs::AlignBottom);
    const CRectangle& total = area->getTotalArea();
    const CRectangle& visible = area->getClipArea();
    // With a total height of 400 from 0 and a visible part from 100 to 300, y 0.3 lies at pixel
    // 280. That is past 270, so a read-out at the bottom moves to the top, and it returns only
    // once the pixel falls below 130.
    const double pixelY = total.y + (1.0 - y) * total.height;
    if (atBottom && pixelY > visible.y + visible.height - AlignmentMargin)
        return setExportedString(cs::CurPosAlignment, CString(cs::AlignTop));
    if (!atBottom && pixelY < visible.y + AlignmentMargin)
        return setExportedString(cs::CurPosAlignment, CString(cs::AlignBottom));
    return 0;
}

// Does nothing unless a read-out is enabled and the surface has exactly one group, because the
// export methods read groups[0]. The first error ends the update, leaving the later attributes as
// they were.
unsigned long CControlSurfaceBase::updateExportedReadouts()
{
    if (!(isExportX || isExportY || isExportBw) || groups.getCount() != 1)
        return 0;
    CPoint pointer;
    // The first call may be skipped when the mouse is already known to be outside, so the second
    // call is the one that fills pointer for the code below.
    const bool outside = isMouseOutside || !getCursorCoords(pointer, true);
    getCursorCoords(pointer, false);

    const CCSPointStruct* point = nullptr;
    // The hovered point wins over the active one, which counts only during a drag. With neither,
    // point stays null and the read-outs follow the pointer.
    if (hoverPoint.point >= 0)
        point = &groups[0].getPoint(hoverPoint.point);
    else if (activePoint.isSet() && dragInfo.isActive && activePoint.point >= 0)
        point = &groups[0].getPoint(activePoint.point);

    // Once the pointer is outside, the value texts keep their last contents and only the hide
    // attributes below change.
    if (isExportX && !outside)
        if (const unsigned long error = exportX(point, pointer.x))
            return error;
    if (isExportY && !outside) {
        double y = 0.0;
        if (const unsigned long error = exportY(point, pointer.y, y))
            return error;
        if (const unsigned long error = exportAlignment(y))
            return error;
    }
    if (isExportBw && !outside)
        if (const unsigned long error = exportBw(point))
            return error;
    for (const char* name : {cs::CurPosHideLabels, cs::CurPosHideSpectrum})
        if (const unsigned long error = setAttribute(CString(name), outside ? 1 : 0, true))
            return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    if (const unsigned long error = setAttribute(CString(cs::CurPosHideValues), activePoint.isSet() ? 0 : 1, true))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    // The colour is updated only if the active point is among the draw points; otherwise the
    // attribute keeps its previous value.
    if (activePoint.isSet())
        for (int i = 0; i < drawPoints.getCount(); ++i)
            if (drawPoints[i].index == activePoint)
                return setExportedString(cs::CurPosActiveColor, drawPoints[i].colorName);
    return 0;
}

// Publishes the index within its group of the hovered point, or of the active one when none is
// hovered. The result is -1 if that point is not valid or its group has no filter mode parameter,
// even with force.
unsigned long CControlSurfaceBase::updateCurrentGraphPointAttr(bool force)
{
    const CCSPointIndex& candidate = hoverPoint.isSet() ? hoverPoint : activePoint;
    if (isValid(candidate))
        if (CUIParam* mode = groups[candidate.group].uiParamFilterMode) {
            const double value = mode->getRealValue(candidate.point, -1)[0];
            // The mode is rounded first, so 0.5 already counts as 1 and passes. A mode that rounds
            // to 0 or less needs force to be published.
            if (std::lround(value) >= 1 || force) {
                if (const unsigned long error = setAttribute(CString(cs::CurrentGraphPoint), candidate.point, true))
                    return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
                return 0;
            }
        }
    if (const unsigned long error = setAttribute(CString(cs::CurrentGraphPoint), -1, true))
        return TUL_PASS_ERROR_AT(cs::BaseSource, error, getFullName());
    return 0;
}

} // namespace tul
