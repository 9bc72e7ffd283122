#pragma once

#include "Audio/Params/CAudioParamStorageP.h"
#include "Core/CCheckedObject.h"

namespace tul {

class CAudioProcessBypassStateDef;

// A composite's run-time bypass state: its own copies of the condition
// parameters' values, kept by the composite's events, and the condition
// evaluated on them. Stepped on the thread that runs the composite.
struct CAudioProcessBypassState : CCheckedObject {
    // Offers a change of the first parameter (the second with isAnd); true
    // when the state took it: a change of its group, of group 0 with either
    // group-0 flag, or a re-initialisation.
    bool update(const CAudioParamChangeData& change, bool isAnd);
    // The condition for one parameter element (element 0 unless the
    // definition is multiband).
    bool isEnabled(int element) const;

    int32_t group = 0;
    const CAudioProcessBypassStateDef* def = nullptr;
    CAudioParamStorageP storage;
    CAudioParamStorageP andStorage;
};

} // namespace tul
