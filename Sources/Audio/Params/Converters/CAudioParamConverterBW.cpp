/*
 * Turns bandwidth text and automation positions into values and back. Text typed by a user is held
 * to the component's range, while text from a definition is taken as written. The converter keeps
 * no state of its own here: the range comes in through info on each call, and the automation law
 * comes from the base class.
 */
#include "Audio/Params/Converters/CAudioParamConverterBW.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr double InitFallback = 0.001;

} // namespace

CObject* CAudioParamConverterBW::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterBW>(handlers);
}

double CAudioParamConverterBW::convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                                   bool* ok) const
{
    // The minimum doubles as the fallback: with a range of 0.1 to 4, rejected text gives 0.1 and
    // "9" gives 4.
    return clampToRange(info, component, text.getDouble(info.getMinValue(component), ok));
}

double CAudioParamConverterBW::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                       bool* ok) const
{
    // Neither reads the range nor clamps, so a value outside it comes back unchanged.
    return text.getDouble(InitFallback, ok);
}

CString CAudioParamConverterBW::convertRealToString(const CAudioParamInfo&, int, double value,
                                                    const CAudioParamData*, int) const
{
    return ftos(value, 2);
}

double CAudioParamConverterBW::convertAutomationToReal(const CAudioParamInfo& info, int component,
                                                       double automation) const
{
    return squareAutomationToReal(info, component, automation);
}

double CAudioParamConverterBW::convertRealToAutomation(const CAudioParamInfo& info, int component,
                                                       double value) const
{
    return squareRealToAutomation(info, component, value);
}

} // namespace tul
