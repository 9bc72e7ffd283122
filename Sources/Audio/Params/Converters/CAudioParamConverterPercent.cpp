/*
 * Scales between a stored fraction and a percentage at the text boundary only. Automation
 * conversion is not overridden and stays with the base class.
 */
#include "Audio/Params/Converters/CAudioParamConverterPercent.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/NumberFormat.h"

namespace tul {

CObject* CAudioParamConverterPercent::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterPercent>(handlers);
}

double CAudioParamConverterPercent::convertStringToReal(const CAudioParamInfo& info, int component,
                                                        const CString& text, bool* ok) const
{
    // The fallback is scaled up because the next line scales every result down: a minimum of 0.2
    // goes in as 20 and comes out as 0.2.
    const double percent = text.getDouble(info.getMinValue(component) * 100, ok);
    return clampToRange(info, component, percent * 0.01);
}

double CAudioParamConverterPercent::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                            bool* ok) const
{
    // Not clamped: "150" gives 1.5.
    return text.getDouble(0, ok) * 0.01;
}

CString CAudioParamConverterPercent::convertRealToString(const CAudioParamInfo&, int, double value,
                                                         const CAudioParamData*, int format) const
{
    // 0.256 gives "25.6", or "26" in the compact format; no percent sign is added.
    return ftos(value * 100, format == AudioStringFormat::Compact ? 0 : 1);
}

} // namespace tul
