#pragma once

#include "Audio/Params/CAudioParamStorageP.h"
#include "Core/CCheckedObject.h"

namespace tul {

class CAudioProcessLinkStateDef;

// A composite's run-time link state: the state its parameter selects for
// the composite's channel group. Stepped on the thread that runs the
// composite.
struct CAudioProcessLinkState : CCheckedObject {
    static constexpr int NoState = -99999;

    // Applies a change of the state's group (or a re-initialisation) to the
    // slot; true when the rounded value, element 0, changed the state.
    bool update(const CAudioParamChangeData& change);

    int32_t group = 0;
    int32_t state = NoState;
    const CAudioProcessLinkStateDef* def = nullptr;
    CAudioParamStorageP slot;
};

} // namespace tul
