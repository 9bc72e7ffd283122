/*
 * Converts ratios between text such as "4:1" and a stored number, the right side divided by the
 * left. Both text readers go through the static convertRatio, and convertRealToString turns the
 * number back into whichever form keeps one side at 1. Automation runs evenly along the arctangent
 * of the ratio. init must succeed before values are shown, since it reads the number of decimals.
 */
#include "Audio/Params/Converters/CAudioParamConverterRatio.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/NumberFormat.h"

#include <cmath>

namespace tul {

namespace {

constexpr char InvalidDecimals[] =
    "@tulstr_CAudioParamConverterRatio_init_InvalidDecimals Invalid decimals %1 specified.";

// At least 1, because convertRealToString shows larger numbers with one decimal fewer, and 0 would
// become -1 there.
constexpr int MinDecimals = 1;
constexpr double InitFallback = 0.5;
// Ratios this close to 1 are shown as 1.0:1 rather than 1:1.0.
constexpr double UnityTolerance = 0.001;
// Just far enough below 1 to pick the other form: 1000 / 0.999 rounds to 1001, which is above 1000
// and shown as "1.0:1", while exactly 1 would give "1:1.0".
constexpr double NearUnity = 0.999;

bool parseNumber(const CString& text, double& value)
{
    bool ok = false;
    // Trimming each side lets "4 : 1" pass.
    value = text.trim().getDouble(0, &ok);
    return ok;
}

} // namespace

CObject* CAudioParamConverterRatio::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterRatio>(handlers);
}

unsigned long CAudioParamConverterRatio::init()
{
    if (const unsigned long error = CAudioParamConverter::init())
        return TUL_PASS_ERROR(error, getFullName());
    if (!readDecimals(MinDecimals, decimals))
        return TUL_NEW_ERROR(getFullName(), InvalidDecimals, getDecimalsText());
    return 0;
}

// The left side divides the right: "4:1" gives 0.25 and "1:2" gives 2. A lone "4" means "4:1",
// since the right side starts as 1. On failure result is left untouched.
bool CAudioParamConverterRatio::convertRatio(const CString& text, double& result)
{
    CStructArray<CString> parts;
    text.split(parts, ':', true);
    if (parts.getCount() < 1 || parts.getCount() > 2)
        return false;
    double numerator = 1.0;
    double denominator = 0;
    if (!parseNumber(parts[0], denominator))
        return false;
    if (parts.getCount() == 2 && !parseNumber(parts[1], numerator))
        return false;
    if (denominator == 0)
        return false;
    const double ratio = numerator / denominator;
    result = std::fabs(ratio - 1) < UnityTolerance ? NearUnity : ratio;
    return true;
}

double CAudioParamConverterRatio::convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                                      bool* ok) const
{
    double ratio = 0;
    const bool accepted = convertRatio(text, ratio);
    if (ok)
        *ok = accepted;
    // The minimum is also what rejected text gives, so the result stays usable even if the caller
    // passes no ok.
    return accepted ? clampToRange(info, component, ratio) : info.getMinValue(component);
}

double CAudioParamConverterRatio::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                          bool* ok) const
{
    double ratio = 0;
    const bool accepted = convertRatio(text, ratio);
    if (ok)
        *ok = accepted;
    return accepted ? ratio : InitFallback;
}

// "1:r" for ratios of about 1 and above, "1/r:1" below. A ratio of 0, or
// one that is not finite, has no reciprocal to show: it is written "1:0"
// with the usual decimals.
CString CAudioParamConverterRatio::convertRealToString(const CAudioParamInfo&, int, double value,
                                                       const CAudioParamData*, int format) const
{
    const int d = format == AudioStringFormat::Compact ? 1 : decimals;
    if (value == 0 || !std::isfinite(value))
        return CString("1:") + ftos(0, d);
    // The reciprocal in rounded thousandths, which decides the form and the decimals. With one
    // decimal, 0.25 gives 4000 and "4.0:1", 0.05 gives 20000 and "20:1", and 2 gives 500 and
    // "1:2.0".
    const double k = std::round(1000 / value);
    if (k <= 1000)
        return CString("1:") + ftos(value, std::round(value * 10) <= 99 ? d : d - 1);
    if (k <= 9999)
        return ftos(1 / value, d) + ":1";
    return ftos(1 / value, d - 1) + ":1";
}

double CAudioParamConverterRatio::convertAutomationToReal(const CAudioParamInfo& info, int component,
                                                          double automation) const
{
    const double lo = std::atan(info.getMinValue(component));
    const double hi = std::atan(info.getMaxValue(component));
    // Equal automation steps are equal steps of the angle, which spreads out small ratios and
    // squeezes large ones. In a range of 0 to 1, automation 0.5 gives tan(0.393), about 0.414.
    return std::tan(lo + automation * (hi - lo));
}

double CAudioParamConverterRatio::convertRealToAutomation(const CAudioParamInfo& info, int component,
                                                          double value) const
{
    const double lo = std::atan(info.getMinValue(component));
    const double hi = std::atan(info.getMaxValue(component));
    // The exact inverse of convertAutomationToReal, so both must use the same bounds. The maximum
    // has to differ from the minimum, as their angles' difference is the divisor.
    return (std::atan(value) - lo) / (hi - lo);
}

} // namespace tul
