#include "Audio/Params/AudioParamStreams.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"

#include <climits>
#include <cmath>

namespace tul {

namespace {

constexpr char InvalidCount[] = "@tulstr_AudioParamStreams_InvalidCount Invalid %1 %2 (%3 bytes left).";

} // namespace

unsigned long checkStreamCount(CInputStream& stream, long long count, long long itemBytes, const char* what)
{
    // A stream that cannot tell is bounded by the most that the chunks
    // which carry parameter data can hold.
    const long long left = stream.getRemainingBytes();
    const long long remaining = left >= 0 ? left : CInputStream::MaxChunkBytes;
    // Divided rather than multiplied: count may itself be a product.
    if (count >= 0 && count <= remaining / (itemBytes > 0 ? itemBytes : 1))
        return 0;
    return TUL_NEW_ERROR(CString::EmptyString, InvalidCount, CString(what), convertIntToString(count),
                         convertIntToString(remaining));
}

unsigned long readStreamCount(CInputStream& stream, int& count, long long itemBytes, const char* what)
{
    int value = 0;
    unsigned long error = stream.readInt32(value);
    if (!error)
        error = checkStreamCount(stream, value, itemBytes, what);
    if (!error)
        count = value;
    return error;
}

int roundToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded <= double(INT_MIN))
        return INT_MIN;
    if (rounded >= double(INT_MAX))
        return INT_MAX;
    return int(rounded);
}

} // namespace tul
