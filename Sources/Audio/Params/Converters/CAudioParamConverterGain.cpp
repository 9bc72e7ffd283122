/*
 * Keeps gain as a linear factor and uses decibels only in text: reading goes through exp, showing
 * through log, with two constants that are each other's inverse. Automation works on the factor
 * itself. init has to succeed before values are shown, because decimals starts at -1 and gets its
 * real value there.
 */
#include "Audio/Params/Converters/CAudioParamConverterGain.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/NumberFormat.h"

#include <cmath>

namespace tul {

namespace {

constexpr char InvalidDecimals[] =
    "@tulstr_CAudioParamConverterGain_init_InvalidDecimals Invalid decimals %1 specified.";

// 20 / ln 10: decibels per natural-log unit of a gain factor, and its
// inverse.
constexpr double DecibelsPerNeper = 8.685889638065037;
constexpr double NepersPerDecibel = 0.11512925464970228;

} // namespace

CObject* CAudioParamConverterGain::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterGain>(handlers);
}

unsigned long CAudioParamConverterGain::init()
{
    if (const unsigned long error = CAudioParamConverter::init())
        return TUL_PASS_ERROR(error, getFullName());
    // The first argument is the lowest number of decimals accepted; 0 is fine here, as nothing is
    // subtracted from it later.
    if (!readDecimals(0, decimals))
        return TUL_NEW_ERROR(getFullName(), InvalidDecimals, getDecimalsText());
    return 0;
}

double CAudioParamConverterGain::convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                                     bool* ok) const
{
    bool accepted = false;
    const double decibels = text.getDouble(0, &accepted);
    if (ok)
        *ok = accepted;
    // The minimum is returned directly. As a fallback for getDouble it would be taken for decibels
    // and go through exp, though it is a factor.
    if (!accepted)
        return info.getMinValue(component);
    // Clamping comes after the conversion because the range is in factors: "-6" gives exp(-0.691),
    // about 0.501.
    return clampToRange(info, component, std::exp(decibels * NepersPerDecibel));
}

double CAudioParamConverterGain::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                         bool* ok) const
{
    bool accepted = false;
    const double decibels = text.getDouble(0, &accepted);
    if (ok)
        *ok = accepted;
    // Rejected text gives a factor of 1, which is 0 dB. The range is not applied.
    return accepted ? std::exp(decibels * NepersPerDecibel) : 1.0;
}

CString CAudioParamConverterGain::convertRealToString(const CAudioParamInfo&, int, double value,
                                                      const CAudioParamData*, int format) const
{
    // A factor of 0.5 is -6.02 dB, shown as "-6.0" with one decimal and as "-6" in the compact
    // format.
    return ftos(std::log(value) * DecibelsPerNeper, format == AudioStringFormat::Compact ? 0 : decimals);
}

double CAudioParamConverterGain::convertAutomationToReal(const CAudioParamInfo& info, int component,
                                                         double automation) const
{
    return logAutomationToReal(info, component, automation);
}

double CAudioParamConverterGain::convertRealToAutomation(const CAudioParamInfo& info, int component,
                                                         double value) const
{
    return logRealToAutomation(info, component, value);
}

} // namespace tul
