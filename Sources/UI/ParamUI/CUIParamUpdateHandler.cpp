/*
 * Routes what a UI parameter reports (registration, activity, updates, release) in one of two
 * ways. Without named slots, each perform method forwards to the matching virtual hook. Once
 * registerUIParam has named a slot, UI parameters are bound to slots by their full name, and
 * updates go to handleUIParam with the slot's id, but only while every slot is bound and active.
 * checkUIParamActivity recomputes that condition on each such report except a release, and can
 * also disable the view.
 */
#include "UI/ParamUI/CUIParamUpdateHandler.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/Views/CView.h"

namespace tul {

// The hooks default to doing nothing and reporting success, so a subclass overrides just those its
// mode uses: handleUIParam with named slots, the others without.
void CUIParamUpdateHandler::registerParam(CUIParam*) {}
void CUIParamUpdateHandler::activateParam(CUIParam*) {}
void CUIParamUpdateHandler::deactivateParam(CUIParam*) {}
unsigned long CUIParamUpdateHandler::updateParamState(CUIParam*, int, int) { return 0; }
void CUIParamUpdateHandler::unregisterParam(CUIParam*) {}
unsigned long CUIParamUpdateHandler::handleUIParam(const CUIParamChangeData&) { return 0; }

// A cast across to CObject, which works when the concrete class derives from both; otherwise the
// result is null, and callers test for it.
CObject* CUIParamUpdateHandler::getObject() { return dynamic_cast<CObject*>(this); }

CUIParam* CUIParamUpdateHandler::getSlotParam(int id) const
{
    const auto* slot = slots.findNode(id);
    return slot ? slot->value.param : nullptr;
}

void CUIParamUpdateHandler::registerUIParam(int id, const CString& name)
{
    // From here on the perform methods bypass the plain hooks, so slots have to be named before
    // the UI parameters register; one that registered earlier was not matched to a slot.
    namedSlots = true;
    slots.insertNode(id)->value.name = name;
    if (logging)
        echoMessage(CString::EmptyString, "registerUIParam %i %s", id, name.convertToASCII().getChars());
}

unsigned long CUIParamUpdateHandler::performRegisterParam(CUIParam* param)
{
    if (!namedSlots) {
        registerParam(param);
        return 0;
    }
    const CObject* object = getObject();
    if (!object)
        return TUL_NEW_ERROR(CString::EmptyString, NotObjectText);
    for (auto* slot = slots.firstNode(); slot; slot = slots.nextNode(slot)) {
        // The slot's name is first expanded by the object, because the UI parameter is known by
        // its full name. The first match ends the walk, so one registration fills one slot.
        if (object->buildObjectName(slot->value.name) != param->getFullName())
            continue;
        // Bound before the check below, which would otherwise still count this slot as unbound.
        slot->value.param = param;
        if (logging)
            echoMessage(CString::EmptyString, "performRegisterUIParam %i %s %p", slot->key,
                        slot->value.name.convertToASCII().getChars(), static_cast<void*>(param));
        if (const unsigned long error = checkUIParamActivity())
            return TUL_PASS_ERROR(error, CString::EmptyString);
        return 0;
    }
    if (logging)
        echoMessage(CString::EmptyString, "performRegisterUIParam NOT HANDLED %s",
                    param->getFullName().convertToASCII().getChars());
    // A UI parameter that matches no slot is not an error; it is left unbound.
    return 0;
}

unsigned long CUIParamUpdateHandler::performActivateParam(CUIParam* param)
{
    if (!namedSlots) {
        activateParam(param);
        return 0;
    }
    // The whole slot set is evaluated again, since one UI parameter's change can open or close the
    // gate for all of them.
    if (const unsigned long error = checkUIParamActivity())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CUIParamUpdateHandler::performDeactivateParam(CUIParam* param)
{
    if (!namedSlots) {
        deactivateParam(param);
        return 0;
    }
    if (const unsigned long error = checkUIParamActivity())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CUIParamUpdateHandler::performUpdateParamState(CUIParam* param, int elementOffset, int elementCount)
{
    if (!namedSlots) {
        if (const unsigned long error = updateParamState(param, elementOffset, elementCount))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        return 0;
    }
    // Run before the gate is read, so that the decision rests on the present activity of the slots
    // and not on the last report.
    if (const unsigned long error = checkUIParamActivity())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (logging)
        echoMessage(CString::EmptyString, "handleUIParam active=%i", int(slotsActive));
    // Nothing reaches the handler while a slot is unbound or inactive.
    if (!slotsActive)
        return 0;
    for (const auto* slot = slots.firstNode(); slot; slot = slots.nextNode(slot)) {
        if (slot->value.param != param)
            continue;
        // The slot's key goes along as the id, which lets the handler tell its UI parameters apart
        // without comparing pointers.
        if (const unsigned long error = handleUIParam({elementOffset, elementCount, param, slot->key}))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        return 0;
    }
    return 0;
}

void CUIParamUpdateHandler::performUnregisterParam(CUIParam* param)
{
    if (!namedSlots) {
        unregisterParam(param);
        return;
    }
    // A slot that loses its UI parameter is unbound: no update passes until
    // a new one registers. The view's disabled state follows at the next
    // check.
    for (auto* slot = slots.firstNode(); slot; slot = slots.nextNode(slot))
        if (slot->value.param == param) {
            slot->value.param = nullptr;
            slotsActive = false;
        }
}

// The two flags choose which conditions count. With unbound true and inactive false, an empty slot
// is unusable while a bound but inactive one passes; with the flags swapped, the empty slot
// passes.
bool CUIParamUpdateHandler::slotUnusable(const CUIParamHandlerStruct& slot, bool unbound, bool inactive)
{
    if (!slot.param)
        return unbound;
    // The activity is recomputed only when it counts, as checkActiveState may report a change back
    // to this handler.
    return inactive && !slot.param->checkActiveState();
}

unsigned long CUIParamUpdateHandler::checkUIParamActivity()
{
    // A UI parameter whose activity changed reports it through this handler,
    // which runs the check once more inside the walk; the inner run
    // completes first and the walk goes on with the same slots.
    slotsActive = true;
    for (const auto* slot = slots.firstNode(); slot; slot = slots.nextNode(slot))
        if (slotUnusable(slot->value, true, true)) {
            slotsActive = false;
            // One unusable slot settles the result: if the second of three is unbound, the third
            // is not asked for its activity.
            break;
        }
    // With both options off, the view's disabled state is left as it is.
    if (!disableWhenUnbound && !disableWhenInactive)
        return 0;
    // Kept apart from slotsActive because the options can be narrower. With only
    // disableWhenUnbound set, a bound but inactive slot stops the updates yet leaves the view
    // enabled.
    bool disable = false;
    for (const auto* slot = slots.firstNode(); slot; slot = slots.nextNode(slot))
        if (slotUnusable(slot->value, disableWhenUnbound, disableWhenInactive)) {
            disable = true;
            break;
        }
    if (logging)
        echoMessage(CString::EmptyString, "checkUIParamActivity active=%i disable=%i", int(slotsActive), int(disable));
    auto* view = dynamic_cast<CView*>(getObject());
    if (!view)
        return 0;
    // Also called with false, which enables the view again once no slot counts as unusable.
    if (const unsigned long error = view->setIsDisabled(disable))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
