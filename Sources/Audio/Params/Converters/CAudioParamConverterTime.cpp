/*
 * Converts between stored values and display units by dividing or multiplying by the scale, and
 * maps automation through one of three laws. init reads the four settings on which the const
 * methods depend. The two automation directions test the flags in the same order, so both use the
 * same law.
 */
#include "Audio/Params/Converters/CAudioParamConverterTime.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/NumberFormat.h"

#include <cmath>

namespace tul {

namespace {

constexpr char IsLogAttr[] = "is-log";
constexpr char ScaleAttr[] = "scale";
constexpr char IsExactAttr[] = "is-exact";
constexpr char IsPreciseAttr[] = "is-precise";
constexpr double DefaultScale = 0.001;

} // namespace

CObject* CAudioParamConverterTime::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterTime>(handlers);
}

unsigned long CAudioParamConverterTime::init()
{
    if (const unsigned long error = CAudioParamConverter::init())
        return TUL_PASS_ERROR(error, getFullName());
    isLog = getBoolAttribute(CString(IsLogAttr), false);
    // Typed text is multiplied by this and shown values are divided by it: at 0.001, text 250
    // becomes 0.25 and 0.25 is shown as 250.
    scale = getDoubleAttribute(CString(ScaleAttr), DefaultScale);
    isExact = getBoolAttribute(CString(IsExactAttr), false);
    // Kept as 0 or 1 because it is added straight to the decimal count.
    precise = getBoolAttribute(CString(IsPreciseAttr), false) ? 1 : 0;
    return 0;
}

double CAudioParamConverterTime::convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                                     bool* ok) const
{
    // The scale is applied before the clamp because the range is in stored units.
    return clampToRange(info, component, text.getDouble(info.getMinValue(component), ok) * scale);
}

double CAudioParamConverterTime::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                         bool* ok) const
{
    return text.getDouble(0, ok) * scale;
}

// The thresholds compare the rounded magnitude in display units, so 99.9 ms
// already counts as 100.
CString CAudioParamConverterTime::convertRealToString(const CAudioParamInfo&, int, double value,
                                                      const CAudioParamData*, int format) const
{
    const double display = value / scale;
    const double magnitude = std::round(std::fabs(display));
    if (format == AudioStringFormat::Compact) {
        if (magnitude <= 9)
            return ftos(display, 1);
        if (magnitude <= 99)
            return ftos(display, 0);
        // From 100 display units up, the compact form divides by a further 1000 and appends a
        // star: 1.5 at scale 0.001 is 1500 units and gives "1.5*".
        return ftos(value * 0.001 / scale, 1) + "*";
    }
    // Without precise, a magnitude of 5 gets 2 decimals, 50 gets 1 and 500 gets 0; precise adds
    // one to each.
    int decimals = precise;
    if (isExact || magnitude <= 9)
        decimals += 2;
    else if (magnitude <= 99)
        decimals += 1;
    return ftos(display, decimals);
}

double CAudioParamConverterTime::convertAutomationToReal(const CAudioParamInfo& info, int component,
                                                         double automation) const
{
    // With both flags set the logarithmic law is used, yet isExact still fixes the decimals in
    // convertRealToString.
    if (isLog)
        return logAutomationToReal(info, component, automation);
    if (isExact)
        return CAudioParamConverter::convertAutomationToReal(info, component, automation);
    return squareAutomationToReal(info, component, automation);
}

double CAudioParamConverterTime::convertRealToAutomation(const CAudioParamInfo& info, int component,
                                                         double value) const
{
    if (isLog)
        return logRealToAutomation(info, component, value);
    if (isExact)
        return CAudioParamConverter::convertRealToAutomation(info, component, value);
    return squareRealToAutomation(info, component, value);
}

} // namespace tul
