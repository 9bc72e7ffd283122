/*
 * Shows a string parameter by rounding its value to an item id and asking the parameter data for
 * that item's string.
 */
#include "Audio/Params/Converters/CAudioParamConverterText.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Audio/Params/CAudioParamData.h"

namespace tul {

CObject* CAudioParamConverterText::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterText>(handlers);
}

// The text is ignored, so even "12" gives 0 with success; ok may be null.
double CAudioParamConverterText::convertStringToReal(const CAudioParamInfo&, int, const CString&, bool* ok) const
{
    if (ok)
        *ok = true;
    return 0;
}

double CAudioParamConverterText::convertStringToRealInit(const CAudioParamInfo&, int, const CString&,
                                                         bool* ok) const
{
    if (ok)
        *ok = true;
    return 0;
}

CString CAudioParamConverterText::convertRealToString(const CAudioParamInfo&, int, double value,
                                                      const CAudioParamData* data, int) const
{
    // A value of 2.9 looks up id 3; without data the text is empty.
    return data ? data->getString(roundToInt(value)) : CString();
}

} // namespace tul
