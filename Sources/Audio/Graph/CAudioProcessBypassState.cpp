/*
 * Keeps copies of one or two parameters' values and evaluates a bypass condition on them. Changes
 * pass through update, which filters them by group and writes them to one of the two storages;
 * isEnabled reads the values back later and tests them. The def pointer has to be set before
 * isEnabled is called.
 */
#include "Audio/Graph/CAudioProcessBypassState.h"

#include "Audio/Graph/CAudioProcessBypassStateDef.h"

#include <cmath>

namespace tul {

namespace {

constexpr double ValueTolerance = 0.1;

// The value of group g, element e of a storage, its defaults beyond what it
// holds, 0 when it holds nothing.
double valueOf(const CAudioParamStorageP& storage, int group, int element)
{
    if (!storage.isInitialised())
        return 0.0;
    const double* value = storage.getElement(group, element);
    return value ? *value : 0.0;
}

bool holds(double value, const CAudioProcessBypassStateDef::CRange& range, double target)
{
    // A valid range replaces the target entirely. Without one, a target of 1.0 accepts 0.95 but
    // not 0.85.
    if (range.isValid)
        return range.contains(value);
    return std::fabs(value - target) <= ValueTolerance;
}

} // namespace

bool CAudioProcessBypassState::update(const CAudioParamChangeData& change, bool isAnd)
{
    const bool taken = change.group == group || change.group == CAudioParamChangeData::ReinitGroup ||
                       (change.group == 0 && (def->isGroup0() || def->isAndGroup0()));
    if (!taken)
        return false;
    (isAnd ? andStorage : storage).setElements(change);
    return true;
}

bool CAudioProcessBypassState::isEnabled(int element) const
{
    const int e = def->isMultiband() ? element : 0;
    const double x = valueOf(storage, def->isGroup0() ? 0 : group, e);
    bool condition = holds(x, def->getRange(), def->getValue());
    if (andStorage.param) {
        const double y = valueOf(andStorage, def->isAndGroup0() ? 0 : group, e);
        condition = condition && holds(y, def->getAndRange(), def->getAndValue());
    }
    // Inversion comes after both tests are joined, so an inverted two-parameter condition holds as
    // soon as either test fails.
    return def->isInverted() ? !condition : condition;
}

} // namespace tul
