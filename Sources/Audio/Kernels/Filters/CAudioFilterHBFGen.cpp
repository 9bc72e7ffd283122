#include "Audio/Kernels/Filters/CAudioFilterHBFGen.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr const char* TypeAttr = "type";
constexpr const char* AAttr = "a";
constexpr const char* BAttr = "b";

constexpr const char* FilterTypeError =
    "@tulstr_CAudioFilterHBFGen_init_FilterTypeError Invalid filter type '%1' specified.";
constexpr const char* NoCoeffsA = "@tulstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients defined.";
constexpr const char* NoCoeffsB = "@tulstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients defined.";
constexpr const char* CoeffsCountError =
    "@tulstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count should match in 'a' and 'b' coefficient lists.";
// The half-band families stop at eight coefficients per list; a longer list
// would name a family beyond them.
constexpr const char* TooManyCoeffsA =
    "@tulstr_CAudioFilterHBFGen_init_TooManyCoeffsA Too many 'a' coefficients defined (at most 8).";

constexpr int HalfBandUnitGain = 0;
constexpr int AllPassChain = 1;
constexpr int HalfBandGainTwo = 2;

// Rows of the DSP context's filter-family table: the half-band family of one
// coefficient per list comes after this row, the all-pass chain is its own.
constexpr int HalfBandFamilyBase = 12;
constexpr int AllPassFamily = 23;
constexpr int AllPassCoeffs = 6;

// Pads list with zeros to count values; a longer list stays as it is.
void padWithZeros(CBuffer<double, 32>& list, int count)
{
    for (int i = list.getSize(); i < count; ++i) {
        list.realloc(i + 1);
        list[i] = 0.0;
    }
}

} // namespace

CObject* CAudioFilterHBFGen::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioFilterHBFGen>(handlers);
}

unsigned long CAudioFilterHBFGen::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());

    type = getIntAttribute(CString(TypeAttr), HalfBandUnitGain);
    if (type < HalfBandUnitGain || type > HalfBandGainTwo)
        return TUL_NEW_ERROR(getFullName(), FilterTypeError, getStringAttribute(CString(TypeAttr)));

    readCoefficients(AAttr, a);
    if (a.getSize() == 0)
        return TUL_NEW_ERROR(getFullName(), NoCoeffsA);
    readCoefficients(BAttr, b);
    if (type == HalfBandUnitGain && b.getSize() == 0)
        return TUL_NEW_ERROR(getFullName(), NoCoeffsB);
    if (type == HalfBandUnitGain && a.getSize() != b.getSize())
        return TUL_NEW_ERROR(getFullName(), CoeffsCountError);
    if (type != AllPassChain && a.getSize() > MaxHalfBandCoeffs)
        return TUL_NEW_ERROR(getFullName(), TooManyCoeffsA);
    return 0;
}

// Comma-separated parts, empty ones dropped; a part that is not a number
// (one with a blank included) reads as 0. A missing attribute is an empty
// list and is not logged.
void CAudioFilterHBFGen::readCoefficients(const char* attrName, CBuffer<double, 32>& coeffs)
{
    const CString name(attrName);
    coeffs.clear();
    if (!findAttribute(name))
        return;
    CStructArray<CString, 32> parts;
    getStringAttribute(name).split(parts, ',', true);
    coeffs.realloc(parts.getCount());
    for (int i = 0; i < parts.getCount(); ++i)
        coeffs[i] = parts[i].getDouble(0.0);
}

void CAudioFilterHBFGen::generate(CAudioFilterStack& stack, double, const double*, int) const
{
    stack.clear();
    CAudioFilterStackItem& item = stack.addItem();
    item.delay = 0;
    item.a = a;
    item.b = b;
    if (type == AllPassChain) {
        item.type = AllPassFamily;
        item.gain = 1.0;
        padWithZeros(item.b, AllPassCoeffs - item.a.getSize());
    } else {
        item.type = HalfBandFamilyBase + a.getSize();
        item.gain = type == HalfBandUnitGain ? 0.5 : 1.0;
        padWithZeros(item.b, item.a.getSize());
    }
}

} // namespace tul
