#pragma once

#include "Core/CCheckedObject.h"

namespace tul {

class CAudioParam;
struct CAudioParamChangeData;
struct CAudioParamDist;

// A filter recomputes destination parameters when a source parameter
// changes. The source calls onSourceChange inside its own region after every
// change, and once per group when the filter is attached.
class CAudioParamFilter : public CCheckedObject {
public:
    virtual ~CAudioParamFilter() = default;
    virtual void onSourceChange(CAudioParam* source, const CAudioParamChangeData& change,
                                const CAudioParamDist& dist) = 0;
};

} // namespace tul
