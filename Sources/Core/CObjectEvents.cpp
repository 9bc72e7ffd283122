/*
 * Sends object events through the dispatcher, records what an object listens to and runs handlers
 * looked up by name. For a bridged delivery, runEventBridged finds the nearest bridge holder, adds
 * routing entries to the map and queues it; processBridgeEvent later unpacks it and calls runEvent
 * on the listener. releaseBridged takes the same path to have the parent release a child. Without
 * a dispatcher, sends return 0 without effect and listens are only recorded.
 */
#include "Core/CConsole.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectMessages.h"
#include "Core/CSystem.h"

namespace tul {

using namespace ObjectTexts;

// Sending.

unsigned long CObject::sendEvent(const CString& event, CAttributeMap& params, bool alwaysBridged)
{
    if (!notifyServer)
        return 0;
    if (const unsigned long error = notifyServer->sendEvent(fullName, event, params, alwaysBridged))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::sendEvent(const CString& event, bool alwaysBridged)
{
    CAttributeMap params;
    return sendEvent(event, params, alwaysBridged);
}

// Listening. A listen lives in two places, changed together: the object's
// own record of what it declared, and the dispatcher's registry of what is
// delivered.

void CObject::listenObject(const CString& sender, const CString& event, const CString& procName)
{
    const auto* handler = eventHandlers ? eventHandlers->findNode(procName) : nullptr;
    if (!handler) {
        echoMessage(fullName, TUL_LOG_EVENT_HANDLER_NOT_FOUND, procName.convertToASCII().getChars());
        return;
    }
    auto& senderEvents = listenedEvents.insertNode(sender)->value;
    // A sender and event pair keeps its first handler: listening again with another procName
    // changes nothing until unlistenObject has removed the pair.
    if (senderEvents.findNode(event))
        return;
    senderEvents.insertNode(event)->value = handler->value;
    if (notifyServer)
        notifyServer->registerListener(this, handler->value, procName, sender, event);
}

void CObject::unlistenObject(const CString& sender, const CString& event)
{
    // The dispatcher is told only when the pair was really on record, so a repeated unlisten does
    // nothing. An inner map that becomes empty is removed with its sender.
    auto* senderEvents = listenedEvents.findNode(sender);
    if (!senderEvents || !senderEvents->value.deleteKey(event))
        return;
    if (senderEvents->value.isEmpty())
        listenedEvents.deleteNode(senderEvents);
    if (notifyServer)
        notifyServer->unregisterListener(this, sender, event);
}

void CObject::unlistenAll()
{
    // The loops read the sender and event keys out of the record, so it may be cleared only after
    // they are done.
    if (notifyServer)
        for (auto* sender = listenedEvents.firstNode(); sender; sender = listenedEvents.nextNode(sender))
            for (auto* event = sender->value.firstNode(); event; event = sender->value.nextNode(event))
                notifyServer->unregisterListener(this, sender->key, event->key);
    listenedEvents.removeAll();
}

// -1, which no dispatcher has, for an object without one.
int CObject::getNotifyServerId() const { return notifyServer ? notifyServer->getId() : -1; }

// Running handlers.

unsigned long CObject::runEvent(const CString& procName, CAttributeMap& params)
{
    const auto* entry = eventHandlers ? eventHandlers->findNode(procName) : nullptr;
    // An unknown name is not an error, so a result of 0 does not prove that a handler ran.
    if (!entry)
        return 0;
    const CEventHandler& handler = entry->value;
    const unsigned long error = handler.takesParams ? handler.paramHandler(this, params) : handler.plainHandler(this);
    if (error)
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::runEvent(const CString& procName)
{
    CAttributeMap params;
    return runEvent(procName, params);
}

// Event bridges.

CObject* CObject::locateEventBridge(unsigned long& thread, CObjectEventBridge*& bridge) const
{
    // The search starts at the object itself and goes up, so the nearest holder wins. When none is
    // found, thread and bridge keep the caller's values.
    for (const CObject* object = this; object; object = object->parent)
        if (!object->notBridgeHandler) {
            thread = object->bridgeThread;
            bridge = object->eventBridge;
            return const_cast<CObject*>(object);
        }
    return nullptr;
}

void CObject::runEventBridged(const CString& sender, const CString& procName, CAttributeMap& params)
{
    unsigned long thread = 0;
    CObjectEventBridge* bridge = nullptr;
    if (!locateEventBridge(thread, bridge))
        return;
    // These entries go into the caller's own map and replace any values already filed under the
    // same keys.
    params.insertNode(SenderParam)->value.setString(sender);
    params.insertNode(ListenerParam)->value.setString(fullName);
    params.insertNode(ListenerIdParam)->value.setInt(notifyId);
    params.insertNode(ListenerProcParam)->value.setString(procName);
    // There is no return value to carry a failure to queue, so it is reported here and goes no
    // further.
    if (unsigned long error = bridge->bridgeEvent(params)) {
        error = TUL_OBJECT_PASS_ERROR(error, fullName);
        CSystem::echoErrorCodeInfo(error);
    }
}

void CObject::releaseBridged()
{
    if (!parent)
        return;
    CAttributeMap params;
    // The parent is the listener of this event, so ListenerIdParam will hold the parent's id. The
    // child's own id needs this separate entry, which onReleaseChildBridged compares with the
    // object it finds.
    params.insertNode(SenderIdParam)->value.setInt(notifyId);
    parent->runEventBridged(fullName, CString(ReleaseChildBridgedEvent), params);
}

unsigned long CObject::onReleaseChildBridged(CAttributeMap& params)
{
    const auto* sender = params.findNode(SenderParam);
    const CString* path = sender ? sender->value.getString() : nullptr;
    CObject* target = path ? findObjectInternal(*path) : nullptr;
    if (!target)
        return 0;
    // The object that asked may have been released and its name taken by a
    // newer object before this runs; that one is not meant.
    if (const auto* senderId = params.findNode(SenderIdParam))
        if (senderId->value.getInt(-1) != target->notifyId)
            return 0;
    // Only a descendant is released: releasing this object or an ancestor
    // from inside its own event handler would pull the object from under
    // the running dispatch.
    for (const CObject* above = target->parent; above; above = above->parent)
        if (above == this) {
            target->release();
            break;
        }
    return 0;
}

} // namespace tul
