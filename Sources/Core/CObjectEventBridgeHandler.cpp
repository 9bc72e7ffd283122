/*
 * Runs a bridged event on the holder's side, using the routing entries that runEventBridged wrote
 * into the map. The listener travels as a path and an id, not as a pointer, so it is looked up
 * afresh here before its handler is run by name.
 */
#include "Core/CObjectEventBridgeHandler.h"

#include "Core/EventParams.h"

namespace tul {

using namespace EventParams;

namespace {

const CAttribute* findParam(const CObject::CAttributeMap& params, const char* key)
{
    const auto* entry = params.findNode(key);
    return entry ? &entry->value : nullptr;
}

} // namespace

unsigned long CObjectEventBridgeHandler::processBridgeEvent(CAttributeMap& params)
{
    const CAttribute* listenerName = findParam(params, ListenerParam);
    const CString* name = listenerName ? listenerName->getString() : nullptr;
    if (!name)
        return 0;
    // A root's full name is empty, which as a path leads nowhere.
    CObject* listener = name->isEmpty() ? getRoot() : findObjectInternal(*name);
    if (!listener)
        return 0;
    // The path alone is not enough: an event queued for id 7 is dropped, with 0 returned, when the
    // object now at that path has id 9.
    const CAttribute* listenerId = findParam(params, ListenerIdParam);
    if (!listenerId || listenerId->getInt(-1) != listener->getNotifyId())
        return 0;
    const CAttribute* proc = findParam(params, ListenerProcParam);
    const CString* procName = proc ? proc->getString() : nullptr;
    if (!procName)
        return 0;
    if (const unsigned long error = listener->runEvent(*procName, params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
