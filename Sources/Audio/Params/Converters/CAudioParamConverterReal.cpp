/*
 * Converts float parameter values to and from plain decimal text without scaling them. The base
 * init runs first and the decimals are read after it, since formatting relies on a count that init
 * has accepted. convertStringToReal clamps to the component's range, while convertStringToRealInit
 * returns the parsed number as it stands.
 */
#include "Audio/Params/Converters/CAudioParamConverterReal.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr char InvalidDecimals[] =
    "@tulstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.";

} // namespace

CObject* CAudioParamConverterReal::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterReal>(handlers);
}

unsigned long CAudioParamConverterReal::init()
{
    if (const unsigned long error = CAudioParamConverter::init())
        return TUL_PASS_ERROR(error, getFullName());
    if (!readDecimals(0, decimals))
        return TUL_NEW_ERROR(getFullName(), InvalidDecimals, getDecimalsText());
    return 0;
}

double CAudioParamConverterReal::convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                                     bool* ok) const
{
    // The component's minimum is the parser's fallback, and the clamp runs on whatever comes back.
    return clampToRange(info, component, text.getDouble(info.getMinValue(component), ok));
}

double CAudioParamConverterReal::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                         bool* ok) const
{
    return text.getDouble(0, ok);
}

CString CAudioParamConverterReal::convertRealToString(const CAudioParamInfo&, int, double value,
                                                      const CAudioParamData*, int format) const
{
    // With 2 decimals, 1.5 is formatted with 2 in the normal case and with 0 in the compact one.
    return ftos(value, format == AudioStringFormat::Compact ? 0 : decimals);
}

} // namespace tul
