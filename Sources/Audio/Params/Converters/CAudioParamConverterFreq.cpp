/*
 * Converts frequencies between hertz values, text with an optional kilohertz suffix, and
 * automation positions. Both text readers share parseFrequency and differ in that only the one for
 * typed values clamps to the range. Display goes through the static convertRealToStringS, which
 * needs no converter object, and automation is left to the base class's logarithmic helpers.
 */
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/NumberFormat.h"

#include <cmath>

namespace tul {

namespace {

// Reads hertz, or kilohertz with a trailing "k" or "K"; rejected text gives
// fallback (times 1000 with the suffix).
double parseFrequency(const CString& text, double fallback, bool* ok)
{
    const int length = text.getLength();
    // Empty text gives 0, which matches neither suffix, so no character is asked for at index -1.
    const int last = length > 0 ? text.getCharAt(length - 1) : 0;
    if (last == 'k' || last == 'K')
        return text.substr(0, length - 1).getDouble(fallback, ok) * 1000;
    return text.getDouble(fallback, ok);
}

} // namespace

CObject* CAudioParamConverterFreq::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterFreq>(handlers);
}

double CAudioParamConverterFreq::convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                                     bool* ok) const
{
    return clampToRange(info, component, parseFrequency(text, info.getMinValue(component), ok));
}

double CAudioParamConverterFreq::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                         bool* ok) const
{
    // The verdict goes into a local because ok may be null and the return value depends on it.
    bool accepted = false;
    const double value = parseFrequency(text, 0, &accepted);
    if (ok)
        *ok = accepted;
    return accepted ? value : 0;
}

CString CAudioParamConverterFreq::convertRealToString(const CAudioParamInfo&, int, double value,
                                                      const CAudioParamData*, int format) const
{
    return convertRealToStringS(value, format);
}

CString CAudioParamConverterFreq::convertRealToStringS(double value, int format)
{
    // The compact form drops decimals early: 440 gives "440", 1500 gives "1.5k" and 12000 gives
    // "12k".
    if (format == AudioStringFormat::Compact) {
        const double tenths = std::round(value * 10);
        if (tenths <= 9999)
            return ftos(value, 0);
        if (tenths <= 99999)
            return ftos(value * 0.001, 1) + "k";
        return ftos(value * 0.001, 0) + "k";
    }
    // Each limit is tested on the rounded value, so that rounding cannot add a digit: 99.96
    // becomes 1000 tenths, fails this test and is shown as "100", not "100.0".
    if (std::round(value * 10) <= 999)
        return ftos(value, 1);
    // 999.6 rounds to 1000 and moves on to be shown as "1.00k".
    if (std::round(value) <= 999)
        return ftos(value, 0);
    // Counts tens of hertz, the last digit shown with two decimals: 9990 gives "9.99k", while 9996
    // rounds to 1000 and gives "10.0k".
    if (std::round(value * 0.1) <= 999)
        return ftos(value * 0.001, 2) + "k";
    return ftos(value * 0.001, 1) + "k";
}

double CAudioParamConverterFreq::convertAutomationToReal(const CAudioParamInfo& info, int component,
                                                         double automation) const
{
    return logAutomationToReal(info, component, automation);
}

double CAudioParamConverterFreq::convertRealToAutomation(const CAudioParamInfo& info, int component,
                                                         double value) const
{
    return logRealToAutomation(info, component, value);
}

} // namespace tul
