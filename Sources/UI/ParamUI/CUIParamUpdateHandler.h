#pragma once

#include "Core/CMap.h"
#include "Core/CString.h"

namespace tul {

class CObject;
class CUIParam;

// The interface of every object that owns UI parameters (a UI parameter's
// parent must implement it), a second base beside CObject or a view class.
// The UI parameters report through the perform entry points; the handler
// works in one of two modes:
//
// - Direct (the default): each entry point calls the matching virtual
//   operation (registerParam, activateParam, deactivateParam,
//   updateParamState, unregisterParam), which the deriving class overrides.
// - Named slots: the deriving class declares numbered slots in its init
//   (registerUIParam), each with the path of the UI parameter child that
//   fills it, relative to the object. A UI parameter takes the first slot
//   whose path names it. The handler keeps one activity flag for all slots,
//   disables its view while a slot is unbound or inactive (as the two
//   disable flags say), and hands value updates to handleUIParam with the
//   slot id only while every slot holds an active UI parameter.
//
// A UI parameter released before its handler tells it
// (performUnregisterParam): a slot forgets it, a direct handler hears
// unregisterParam. The UI parameters are never owned.
//
// Main thread of the editor only.
class CUIParamUpdateHandler {
public:
    // One slot: the path of its UI parameter relative to the handler's
    // object (".ui-param-group") and the UI parameter, null until one
    // registers.
    struct CUIParamHandlerStruct {
        CString name;
        CUIParam* param = nullptr;
    };
    // What handleUIParam receives: the first changed element and the count
    // as the UI parameter reported them (0 = the whole parameter), the UI
    // parameter and its slot.
    struct CUIParamChangeData {
        int elementOffset = 0;
        int elementCount = 0;
        CUIParam* param = nullptr;
        int slotId = 0;
    };

    static constexpr char NotObjectText[] = "@tulstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.";

    CUIParamUpdateHandler() = default;
    CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
    CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;
    virtual ~CUIParamUpdateHandler() = default;

    // Declares or renames slot id and switches to named slots; a UI
    // parameter already in the slot stays.
    void registerUIParam(int id, const CString& name);

    // The entry points of the UI parameters. Register: once bound, from its
    // init. Activate, deactivate: on every change of its activity and once
    // from its init. Update: on every change of values (count 0 = the whole
    // parameter). Unregister: when it is released.
    [[nodiscard]] unsigned long performRegisterParam(CUIParam* param);
    [[nodiscard]] unsigned long performActivateParam(CUIParam* param);
    [[nodiscard]] unsigned long performDeactivateParam(CUIParam* param);
    [[nodiscard]] unsigned long performUpdateParamState(CUIParam* param, int elementOffset, int elementCount);
    void performUnregisterParam(CUIParam* param);

    // Re-evaluates the slots: the activity flag, then the disabled state of
    // a view handler.
    [[nodiscard]] unsigned long checkUIParamActivity();

    bool areSlotsActive() const { return slotsActive; }
    bool hasNamedSlots() const { return namedSlots; }
    const CMap<int, CUIParamHandlerStruct>& getSlots() const { return slots; }
    // The UI parameter in slot id, or null.
    CUIParam* getSlotParam(int id) const;

    // Whether a view handler is disabled while a slot holds no UI
    // parameter, and while a slot's UI parameter is inactive; both true at
    // construction.
    void setDisableWhenUnbound(bool disable) { disableWhenUnbound = disable; }
    void setDisableWhenInactive(bool disable) { disableWhenInactive = disable; }
    // Trace lines of the slot work to the log; off unless set.
    void setLogging(bool on) { logging = on; }

protected:
    // Direct mode; the defaults do nothing.
    virtual void registerParam(CUIParam* param);
    virtual void activateParam(CUIParam* param);
    virtual void deactivateParam(CUIParam* param);
    [[nodiscard]] virtual unsigned long updateParamState(CUIParam* param, int elementOffset, int elementCount);
    virtual void unregisterParam(CUIParam* param);
    // Named slots; the default does nothing.
    [[nodiscard]] virtual unsigned long handleUIParam(const CUIParamChangeData& change);

private:
    // The object that derives from the handler; null when there is none.
    CObject* getObject();
    // Whether a slot lacks its UI parameter, or holds an inactive one (its
    // activity checked again).
    bool slotUnusable(const CUIParamHandlerStruct& slot, bool unbound, bool inactive);

    bool slotsActive = false;
    bool logging = false;
    bool disableWhenUnbound = true;
    bool disableWhenInactive = true;
    bool namedSlots = false;
    CMap<int, CUIParamHandlerStruct> slots;
};

} // namespace tul
