#pragma once

#include "UI/Views/CViewBasePlacement.h"

namespace tul {

// The second view layer: named view states, the view commands and the
// transitions between states.
//
// Any number of states may be active at once; each change recomputes the
// view's attributes from its own values (taken when a state object
// registers) and the overrides of the active states in key order, then
// applies them: "opacity", "width" and "height" glide (simple transitions),
// "color-state" and "image-set-range" cross-fade the picture (the morph),
// everything else is set at once. Transitions advance on the "render" event
// of the view's window, which the view listens to only while one runs; when
// all have ended the view runs its "state-ready" commands.
//
// The tables refer to their state and command objects without owning them;
// the objects, children of the view, remove themselves when released. Main
// thread only.
class CViewBaseState : public CViewBasePlacement {
public:
    // One appearance: the active state names joined by blanks (empty for
    // the view's own state), a colour-state suffix and an image-set range.
    struct CMorphState {
        int32_t value = 0;
        CString stateNames;
        CString colorState;
        CString imageSetRange;
    };

    // The cross-fade from the appearance drawn (from) to the end of the
    // current step (to); target is the latest request, played after it.
    struct CMorphTransition {
        CMorphState from;
        // Eased position, 0 to 1.
        double progress = 0.0;
        CMorphState to;
        CMorphState target;
        // Seconds per step.
        double duration = 0.0;
        // Clock seconds of the current step.
        double startTime = 0.0;
        double endTime = 0.0;
    };

    // One gliding attribute; the unit follows the current value's "%".
    struct CSimpleTransition {
        CString attribute;
        double value = 0.0;
        bool done = true;
        bool fromIsPercent = false;
        bool toIsPercent = false;
        double from = 0.0;
        double to = 0.0;
        double startTime = 0.0;
        double endTime = 0.0;
    };

    struct CSimpleTransitions {
        CSimpleTransition opacity;
        CSimpleTransition width;
        CSimpleTransition height;
    };

    // The editor clock in seconds: the window sets it in every frame, just
    // after its "render" event, so what that event triggers sees the time of
    // the previous frame. Shared by all editors of the process.
    static double Time;

    // Reads the view's own colour state and image-set range into the base
    // appearance and all three morph states.
    [[nodiscard]] unsigned long init() override;
    // The children have registered their states and commands: applies the
    // states in force once.
    [[nodiscard]] unsigned long initChilds() override;

    [[nodiscard]] virtual unsigned long onSetState(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onTimer();
    [[nodiscard]] virtual unsigned long onUnsetState(CAttributeMap& params);
    TUL_EVENT_PARAMS_THUNK(CViewBaseState, SetState)
    TUL_EVENT_THUNK(CViewBaseState, Timer)
    TUL_EVENT_PARAMS_THUNK(CViewBaseState, UnsetState)

    // names is a blank-separated list; immediate skips the transitions.
    [[nodiscard]] unsigned long setState(const CString& names, bool immediate = false);
    [[nodiscard]] unsigned long unsetState(const CString& names, bool immediate = false);
    // name is one key: an absent key is set (as a list), a present one unset.
    [[nodiscard]] unsigned long toggleState(const CString& name, bool immediate = false);
    bool isStateActive(const CString& name) const { return activeStates.findNode(name) != nullptr; }
    // Recomputes the combined attributes and applies them.
    [[nodiscard]] unsigned long parseState(bool immediate);

    // The state object registered under name; a newer one replaces it. Takes
    // the view's own value of every attribute the object overrides.
    void addViewState(const CString& name, CObject* state);
    // Forgets the entry of name only while it is this object, so that
    // releasing a replaced object leaves its successor registered.
    void removeViewState(const CString& name, const CObject* state);
    const CObject* findViewState(const CString& name) const;

    void addViewCommand(const CString& event, CObject* command);
    void removeViewCommand(const CString& event, CObject* command);
    int getViewCommandCount(const CString& event) const;
    // Runs the commands registered for the event, in registration order
    // (none is no error). The walk goes over a copy of the list and skips a
    // command that an earlier one removed, so an effect may change the list
    // or release commands.
    [[nodiscard]] unsigned long runCommand(const CString& event, const CAttributeMap* params = nullptr);

    [[nodiscard]] unsigned long startSimpleTransition(CSimpleTransition& transition, const CString& attribute,
                                                      const CString& value, double duration);
    [[nodiscard]] unsigned long advanceSimpleTransition(CSimpleTransition& transition, bool& running);
    [[nodiscard]] unsigned long advanceSimpleTransitions();
    [[nodiscard]] unsigned long startMorphTransition(const CMorphState& state, double duration);
    void advanceMorphTransition();

    const CMorphState& getBaseState() const { return baseState; }
    const CMorphTransition& getMorphTransition() const { return morph; }
    const CSimpleTransitions& getSimpleTransitions() const { return simpleTransitions; }
    bool getIsMorphRunning() const { return morphRunning; }
    bool getIsSimpleTransitionsRunning() const { return simpleTransitionsRunning; }
    // Whether any transition of the view runs.
    bool getIsAnimating() const { return morphRunning || simpleTransitionsRunning; }
    // The path of the view's window object: its root view's "window".
    CString getWindowPath() const;

protected:
    CViewBaseState() = default;

    // The morph and its running flag, which drawing reads (and controls may
    // set up themselves).
    CMorphTransition morph;
    bool morphRunning = false;

private:
    // The view waits for the window's render ticks, or runs "state-ready"
    // when nothing is left to wait for.
    [[nodiscard]] unsigned long awaitTransitions(bool running);
    [[nodiscard]] unsigned long writeSimpleValue(const CSimpleTransition& transition);
    [[nodiscard]] unsigned long runOneCommand(CObject* command, const CAttributeMap* params);
    [[nodiscard]] unsigned long runCommandEvent(CObject* command, const CAttributeMap* params);
    [[nodiscard]] unsigned long runCommandStates(CObject* command);
    [[nodiscard]] unsigned long runCommandToggleAttr(CObject* command);
    [[nodiscard]] unsigned long runCommandResetShared(CObject* command);

    using CCommandList = CArray<CObject*, 4 * sizeof(CObject*)>;

    CMap<CString, CCommandList> commands;
    CMap<CString, bool> activeStates;
    CMorphState baseState;
    CAttributeMap baseAttributes;
    bool simpleTransitionsRunning = false;
    CSimpleTransitions simpleTransitions;
    CMap<CString, const CObject*> stateTable;
};

} // namespace tul
