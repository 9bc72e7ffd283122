#pragma once

#include "Audio/Params/ParamFilters/CAudioParamFilter.h"

namespace tul {

// Combines the digits of its source's group (element 0 the least
// significant) into element 0 of the same group of its first destination:
// (d0 + 10 d1 + 100 d2 + ...) * factor, factor being "multiplier" scaled by
// 0.1 once per "decimals" (0 to 32). Digits are used as stored. The
// destination is written only when the combined value changes, without
// undo, through the collector's queue.
class CAudioParamFilterDigit : public CAudioParamFilter {
public:
    static constexpr int MaxDecimals = 32;

    [[nodiscard]] unsigned long init(const CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                     const CStructArray<CString>& sourceNames,
                                     const CStructArray<CString>& destinationNames) override;
    void onSourceChange(CAudioParam* source, const CAudioParamChangeData& change,
                        const CAudioParamDist& dist) override;

    double getFactor() const { return factor; }

private:
    double factor = 1.0;
};

} // namespace tul
