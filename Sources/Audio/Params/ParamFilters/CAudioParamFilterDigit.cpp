/*
 * Combines a group of digits in a source parameter into one number for the first destination. init
 * fixes the factor once. Each change then recomputes the whole group from the source's storage,
 * not from the values reported with the change.
 */
#include "Audio/Params/ParamFilters/CAudioParamFilterDigit.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/ParamFilters/CAudioParamFilterDef.h"
#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char InvalidDecimals[] =
    "@tulstr_CAudioParamFilterDigit_init_InvalidDecimals Invalid 'decimals' attribute '%1' defined.";
constexpr char DecimalsAttr[] = "decimals";
constexpr char MultiplierAttr[] = "multiplier";

// The digits of the group combined, element 0 the least significant; 0 for
// a missing or empty group.
double combineDigits(const CAudioParamStorage& storage, int group)
{
    if (!storage.isInitialised() || group < 0 || group >= storage.getGroupCount())
        return 0;
    const int count = storage.getElementCount(group);
    if (count < 1)
        return 0;
    const int elementSize = storage.getInfo().elementSize;
    const double* digits = storage.getGroupValues(group);
    double sum = digits[0];
    double power = 10.0;
    for (int i = 1; i < count; ++i) {
        // The stride skips all but the first component of each element. Digits 3, 2, 1 give 3 + 20
        // + 100 = 123.
        sum = sum + power * digits[i * elementSize];
        power = power * 10.0;
    }
    return sum;
}

} // namespace

unsigned long CAudioParamFilterDigit::init(const CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                           const CStructArray<CString>& sourceNames,
                                           const CStructArray<CString>& destinationNames)
{
    if (const unsigned long error = CAudioParamFilter::init(def, paramCollector, sourceNames, destinationNames))
        return TUL_PASS_ERROR(error, def->getFullName());
    const int decimals = def->getIntAttribute(CString(DecimalsAttr), 0);
    if (decimals < 0 || decimals > MaxDecimals)
        return TUL_NEW_ERROR(def->getFullName(), InvalidDecimals, def->getStringAttribute(CString(DecimalsAttr)));
    factor = def->getDoubleAttribute(CString(MultiplierAttr), 1.0);
    // A multiplier of 2 with 2 decimals gives a factor of about 0.02, so digits combining to 123
    // come out near 2.46.
    for (int i = 0; i < decimals; ++i)
        factor = factor * 0.1;
    return 0;
}

void CAudioParamFilterDigit::onSourceChange(CAudioParam* source, const CAudioParamChangeData& change,
                                            const CAudioParamDist&)
{
    if (destinations.isEmpty())
        return;
    const int group = change.group;
    // The source's storage is read without locking here because the source calls this with its
    // region held.
    const double value = combineDigits(source->getStorage(), group) * factor;

    CAudioParam* destination = destinations[0];
    // The destination's region is held from the comparison through the write, so the element
    // cannot change in between.
    CAudioParamSync sync(nullptr, destination->getSyncObject());
    const CAudioParamStorage& target = destination->getStorage();
    if (!target.isInitialised())
        return;
    // The comparison is exact: equal digits give an equal product and stop here. A null element
    // has nothing to compare with and goes on.
    const double* current = target.getElement(group, 0);
    if (current && *current == value)
        return;
    if (target.getInfo().dataType != AudioParamDataType::Float)
        return;
    // The sync already held is handed on, and the destination is named as the source of its own
    // change.
    destination->setElement(group, 0, value, false, destination, &sync, {});
}

} // namespace tul
