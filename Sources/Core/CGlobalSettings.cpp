/*
 * Turns the attributes of one settings object into plain fields that other objects read.
 * registerHandlers ties each attribute name to a handler, which reads its own attribute and
 * recomputes the one field that depends on it, so the handlers need no order among themselves.
 * Flags and the level are stored as read, while the three precisions go through an exponential.
 * The handlers all return 0.
 */
#include "Core/CGlobalSettings.h"

#include <cmath>

namespace tul {

namespace {

constexpr const char* BuiltinRefreshAttr = "builtin-refresh";
constexpr const char* DragPrecisionAttr = "drag-precision";
constexpr const char* MouseWheelPrecisionAttr = "mouse-wheel-precision";
constexpr const char* OversamplingLevelAttr = "oversampling-level";
constexpr const char* RadialKnobModeAttr = "radial-knob-mode";
constexpr const char* ShiftKeyPrecisionAttr = "shift-key-precision";
constexpr const char* ShowKnobLabelsAttr = "show-knob-labels";
constexpr const char* ShowVirtualKeyboardAttr = "show-virtual-keyboard";
constexpr const char* TabletModeAttr = "tablet-mode";

} // namespace

CObject* CGlobalSettings::create(const CObjectHandlers* handlers) { return createBound<CGlobalSettings>(handlers); }

void CGlobalSettings::registerHandlers(CObjectHandlers& handlers)
{
    // Brings in the handlers of CObject; the calls below add only the nine names of this class.
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(BuiltinRefreshAttr), &_attrBuiltinRefresh);
    handlers.regAttr(CString(DragPrecisionAttr), &_attrDragPrecision);
    handlers.regAttr(CString(MouseWheelPrecisionAttr), &_attrMouseWheelPrecision);
    handlers.regAttr(CString(OversamplingLevelAttr), &_attrOversamplingLevel);
    handlers.regAttr(CString(RadialKnobModeAttr), &_attrRadialKnobMode);
    handlers.regAttr(CString(ShiftKeyPrecisionAttr), &_attrShiftKeyPrecision);
    handlers.regAttr(CString(ShowKnobLabelsAttr), &_attrShowKnobLabels);
    handlers.regAttr(CString(ShowVirtualKeyboardAttr), &_attrShowVirtualKeyboard);
    handlers.regAttr(CString(TabletModeAttr), &_attrTabletMode);
}

unsigned long CGlobalSettings::attrBuiltinRefresh()
{
    builtinRefresh = getBoolAttribute(CString(BuiltinRefreshAttr), false);
    return 0;
}

// 0.05 × 0.02^p, computed as the exponential of the logarithms.
unsigned long CGlobalSettings::attrDragPrecision()
{
    const double precision = getDoubleAttribute(CString(DragPrecisionAttr), 0.0);
    // p is not limited here: 0.5 gives 0.05 × 0.1414, about 0.0071, and 2 would give 0.00002.
    dragFactor = std::exp(precision * std::log(0.02) + std::log(0.05));
    return 0;
}

// 0.2 × 0.025^p.
unsigned long CGlobalSettings::attrMouseWheelPrecision()
{
    const double precision = getDoubleAttribute(CString(MouseWheelPrecisionAttr), 0.0);
    // Adding logarithms multiplies the factors: p = 0.5 gives 0.2 × 0.1581, about 0.0316.
    wheelFactor = std::exp(precision * std::log(0.025) + std::log(0.2));
    return 0;
}

unsigned long CGlobalSettings::attrOversamplingLevel()
{
    // Kept as read, with no range applied.
    oversamplingLevel = getIntAttribute(CString(OversamplingLevelAttr), 0);
    return 0;
}

unsigned long CGlobalSettings::attrRadialKnobMode()
{
    radialKnobMode = getBoolAttribute(CString(RadialKnobModeAttr), false);
    return 0;
}

// (2/3) × 0.15^p, the reciprocal of 1.5 × (20/3)^p.
unsigned long CGlobalSettings::attrShiftKeyPrecision()
{
    const double precision = getDoubleAttribute(CString(ShiftKeyPrecisionAttr), 0.0);
    // The minus sign takes the reciprocal: p = 0.5 gives 1.5 × 2.582 = 3.873, and so a factor of
    // about 0.258.
    shiftFactor = std::exp(-(precision * std::log(20.0 / 3.0) + std::log(1.5)));
    return 0;
}

unsigned long CGlobalSettings::attrShowKnobLabels()
{
    // The fallback here is false, while the field starts as true; the starting value lasts only
    // until this handler first runs.
    showKnobLabels = getBoolAttribute(CString(ShowKnobLabelsAttr), false);
    return 0;
}

unsigned long CGlobalSettings::attrShowVirtualKeyboard()
{
    showVirtualKeyboard = getBoolAttribute(CString(ShowVirtualKeyboardAttr), false);
    return 0;
}

unsigned long CGlobalSettings::attrTabletMode()
{
    tabletMode = getBoolAttribute(CString(TabletModeAttr), false);
    return 0;
}

} // namespace tul
