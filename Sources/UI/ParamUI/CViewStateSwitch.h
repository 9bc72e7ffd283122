#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

namespace tul {

class CUIParam;

// "ui:view-state-switch": follows one UI parameter child and puts target
// objects ("target": paths separated by spaces) into one of two states.
// State 0 (active) while the parameter's value, to the nearest integer
// (halves away from zero), is one of "value" (integers separated by spaces),
// else state 1. A state either sets its attribute set on every target
// ("active-attrs" for 0, "inactive-attrs" for 1: "name=value" entries
// separated by spaces; names in ascending order, each on every target in
// turn, its handler run at once) or, in template mode ("tag1" for 0,
// "tag0" for 1), replaces each target's child "view-state-switch-object" by
// one made from that run-time template (an empty tag leaves none). Every
// value update applies the whole state again.
//
// With "union" (and a non-zero "union-id") the switch reports its state to
// the union object ("view-state-switch-update") instead of applying it, and
// applies what the union object decides when it runs "union-update" on the
// switch ("state": true for 1).
//
// The targets and the union object are kept by full name and resolved at
// each use: a target that is gone is skipped and logged, and so is a union
// object that is gone. Attributes are read once, in initChilds.
//
// Main thread of the editor only.
class CViewStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr char Tag[] = "ui:view-state-switch";
    static constexpr char UnionUpdateEvent[] = "union-update";
    static constexpr char RegisterEvent[] = "view-state-switch-register";
    static constexpr char UpdateEvent[] = "view-state-switch-update";
    static constexpr char UnregisterEvent[] = "view-state-switch-unregister";
    static constexpr char IdParam[] = "id";
    static constexpr char FullNameParam[] = "full-name";
    static constexpr char StateParam[] = "state";
    // The child that template mode makes under every target.
    static constexpr char ObjectName[] = "view-state-switch-object";
    static constexpr char NoUnionObjectText[] =
        "@tulstr_CViewStateSwitch_initChilds_NoUnionObject View disabler union object not found.";
    static constexpr char InvalidIDText[] = "@tulstr_CViewStateSwitch_initChilds_InvalidID Invalid ID of view disabler.";
    static constexpr char NoTargetsText[] = "@tulstr_CViewStateSwitch_initChilds_NoTargets No target views specified.";
    static constexpr char NoTargetViewText[] =
        "@tulstr_CViewStateSwitch_initChilds_NoTargetView Unable to locate target view.";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_PARAMS_THUNK(CViewStateSwitch, UnionUpdate)

    // Reads the attributes, registers with the union object, resolves the
    // targets and applies (or reports) the first state.
    [[nodiscard]] unsigned long initChilds() override;
    // Unregisters from the union object (an error is logged), then releases
    // the object's own bridges.
    void releaseBridges() override;

    // Evaluates the parameter and applies the state, or reports it to the
    // union object; nothing without targets or UI parameter.
    [[nodiscard]] unsigned long updateActivity();
    // Applies state 0 (false) or 1 (true) to the targets.
    [[nodiscard]] unsigned long setState(bool state);
    // The union object's decision.
    [[nodiscard]] virtual unsigned long onUnionUpdate(CAttributeMap& params);

    const CArray<int>& getValues() const { return values; }
    const CAttributeMap& getActiveSet() const { return activeSet; }
    const CAttributeMap& getInactiveSet() const { return inactiveSet; }
    const CStructArray<CString>& getTargetNames() const { return targetNames; }
    bool getIsTemplateMode() const { return templateMode; }

protected:
    // The UI parameter that registered last is the one followed.
    void registerParam(CUIParam* param) override;
    [[nodiscard]] unsigned long updateParamState(CUIParam* param, int elementOffset, int elementCount) override;
    void unregisterParam(CUIParam* param) override;

private:
    // Steps of initChilds.
    void readValues();
    [[nodiscard]] unsigned long registerWithUnion();
    [[nodiscard]] unsigned long resolveTargets();
    // Parses "name=value" entries into set; a piece that is not exactly a
    // name and a value is logged and skipped.
    void parseSet(const char* attrName, CAttributeMap& set);

    // The union object, or null (logged) when it is gone.
    CObject* findUnion() const;
    // The target, or null (logged) when it is gone.
    CObject* findTarget(int index) const;
    [[nodiscard]] unsigned long runOnUnion(CObject* unionObject, const char* event, CAttributeMap& params) const;
    [[nodiscard]] unsigned long applyTemplate(const CString& tag);
    [[nodiscard]] unsigned long applySet(const CAttributeMap& set);

    CAttributeMap activeSet;
    CString activeTag;
    CArray<int> values;
    CAttributeMap inactiveSet;
    CString inactiveTag;
    bool templateMode = false;
    CStructArray<CString> targetNames;
    // Not owned; null until one registers.
    CUIParam* uiParam = nullptr;
    // Empty without a union object.
    CString unionName;
    int unionId = 0;
};

} // namespace tul
