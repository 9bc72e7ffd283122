#pragma once

#include "UI/CViewBasePlacement.h"

namespace tul {

// The values of one view state: its name, colour state and image-set range.
struct CMorphState {
    int32_t value = 0;
    CString name;
    CString colorState;
    CString imageSetRange;
};

// A morph between states: the first record holds the values now in force.
struct CMorphTransition {
    int32_t value = 0;
    CMorphState states[3];
    double start = 0.0;
    double duration = 0.0;
};

struct CSimpleTransition {
    CString attribute;
    double start = 0.0;
    double duration = 0.0;
};

struct CSimpleTransitions {
    CSimpleTransition transitions[3];
};

// The second view layer: named view states, view commands and transitions.
// Its handlers, runCommand, setState and unsetState succeed without effect
// until the state machinery is built.
class CViewBaseState : public CViewBasePlacement {
public:
    // The render time in seconds: the window sets it in every frame, just
    // after its "render" event.
    static double Time;

    [[nodiscard]] unsigned long init() override;

    [[nodiscard]] virtual unsigned long onSetState(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onTimer();
    [[nodiscard]] virtual unsigned long onUnsetState(CAttributeMap& params);
    TUL_EVENT_PARAMS_THUNK(CViewBaseState, SetState)
    TUL_EVENT_THUNK(CViewBaseState, Timer)
    TUL_EVENT_PARAMS_THUNK(CViewBaseState, UnsetState)

    // Runs the view command of that name (none registered is no error).
    [[nodiscard]] unsigned long runCommand(const CString& name);
    [[nodiscard]] unsigned long setState(const CString& name);
    [[nodiscard]] unsigned long unsetState(const CString& name);

    const CMorphState& getBaseState() const { return baseState; }

protected:
    CViewBaseState() = default;

    CMap<CString, CArray<CObject*, 4 * sizeof(CObject*)>> commands;
    CMap<CString, bool> activeStates;
    CMorphState baseState;
    CAttributeMap stateAttributes;
    bool morphRunning = false;
    bool simpleTransitionsRunning = false;
    CMorphTransition morphTransition;
    CSimpleTransitions simpleTransitions;
    CMap<CString, CObject*> viewStates;
};

} // namespace tul
