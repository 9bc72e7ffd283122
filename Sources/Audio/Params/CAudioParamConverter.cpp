/*
 * Maps real values to automation values and back. The linear law is the overridable default, while
 * the logarithmic and square laws are helpers for derived converters. Each conversion fetches the
 * component's limits anew, and only clampToRange confines its result.
 */
#include "Audio/Params/CAudioParamConverter.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

namespace tul {

namespace {

constexpr char LabelAttr[] = "label";
constexpr char DecimalsAttr[] = "decimals";
constexpr int MaxDecimals = 10;

} // namespace

unsigned long CAudioParamConverter::initChilds()
{
    // On failure the label keeps its previous value.
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    label = getStringAttribute(CString(LabelAttr));
    return 0;
}

double CAudioParamConverter::convertAutomationToReal(const CAudioParamInfo& info, int component,
                                                     double automation) const
{
    const double lo = info.getMinValue(component);
    const double hi = info.getMaxValue(component);
    // With limits -60 and 0, automation 0.25 gives -45.
    return lo + automation * (hi - lo);
}

double CAudioParamConverter::convertRealToAutomation(const CAudioParamInfo& info, int component, double value) const
{
    const double lo = info.getMinValue(component);
    const double hi = info.getMaxValue(component);
    // The limits must differ, but may be reversed: from 10 down to 0, the value 2.5 gives 0.75.
    return (value - lo) / (hi - lo);
}

double CAudioParamConverter::clampToRange(const CAudioParamInfo& info, int component, double value)
{
    const double lo = info.getMinValue(component);
    const double hi = info.getMaxValue(component);
    // Limits of 10 and 0 are swapped to 0 and 10, so 12 becomes 10.
    const double lower = hi >= lo ? lo : hi;
    const double upper = hi >= lo ? hi : lo;
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

double CAudioParamConverter::logRealToAutomation(const CAudioParamInfo& info, int component, double value)
{
    const double lo = info.getMinValue(component);
    const double hi = info.getMaxValue(component);
    // Needs both ratios positive. With limits 20 and 20000, the value 200 gives ln 10 / ln 1000,
    // one third.
    return std::log(value / lo) / std::log(hi / lo);
}

double CAudioParamConverter::logAutomationToReal(const CAudioParamInfo& info, int component, double automation)
{
    const double lo = info.getMinValue(component);
    const double hi = info.getMaxValue(component);
    // Adding ln(lo) in the exponent multiplies by lo, which must therefore be above 0 here.
    return std::exp(automation * std::log(hi / lo) + std::log(lo));
}

double CAudioParamConverter::squareRealToAutomation(const CAudioParamInfo& info, int component, double value)
{
    const double lo = info.getMinValue(component);
    const double hi = info.getMaxValue(component);
    // The absolute value keeps the root real below lo: with limits 0 and 100, both 25 and -25 give
    // 0.5.
    return std::sqrt(std::fabs((value - lo) / (hi - lo)));
}

double CAudioParamConverter::squareAutomationToReal(const CAudioParamInfo& info, int component, double automation)
{
    const double lo = info.getMinValue(component);
    const double hi = info.getMaxValue(component);
    // Squaring drops the sign, so -0.5 and 0.5 give the same value.
    return lo + automation * automation * (hi - lo);
}

bool CAudioParamConverter::readDecimals(int minimum, int& decimals) const
{
    // The number is stored even when the range test then fails; a missing attribute fails for any
    // minimum of 0 or more.
    decimals = getIntAttribute(CString(DecimalsAttr), -1);
    return decimals >= minimum && decimals <= MaxDecimals;
}

CString CAudioParamConverter::getDecimalsText() const
{
    const CAttribute* attribute = findAttribute(CString(DecimalsAttr));
    const CString* text = attribute ? attribute->getString() : nullptr;
    return text ? *text : CString();
}

} // namespace tul
