/*
 * Decodes one editor message at a time and carries it out on the interface base. processClientData
 * takes the lock, reads the type and hands over to performClientMessage, which reads the fields,
 * checks that the ids among them belong to the writer and only then calls the base. Messages about
 * a preset registry go on to performRegistryMessage or replyRegistryData, which find the registry
 * through the writer's own listener id. Requests for preset, bank or visualization data are
 * answered from here; the other replies come from the base. The base pointer is shared state under
 * sync, and until setBaseObject supplies one every message is refused.
 */
#include "Audio/Link/CAudioInterfaceBaseConnector.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceWrapper.h"
#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/NumberFormat.h"

namespace tul {

using namespace AudioInterface;

namespace {

constexpr char NoBaseObject[] =
    "@tulstr_CAudioInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.";
constexpr char InvalidType[] =
    "@tulstr_CAudioInterfaceBaseConnector_processClientData_InvalidType Invalid data type %1.";
// The places are filled in argument order by refuse: message type, writer, then the offending id.
constexpr char ForeignId[] =
    "@tulstr_CAudioInterfaceBaseConnector_processClientData_ForeignId Message %1 from client %2 names id %3 of "
    "another client.";
constexpr char NoParamRegistry[] =
    "@tulstr_CAudioInterfaceBaseConnector_getRegistry_NoParamRegistry No param registry object '%1' found.";

// The sender check. The transport names each message's writer; a message
// may only name the writer's own client id (types 3, 23 to 28) and listener
// and undo-data ids of the writer's half (id >> 16), and for a change or a
// reset the undo-data id -1 (no record). Editors only ever use their own.
class CSenderCheck {
public:
    CSenderCheck(int type, int writerId) : type(type), writerId(writerId) {}

    // The test for a non-negative writer matters because the base takes client id -1 as every
    // client. Without it, a message from writer -1 naming client -1 would pass and its reply would
    // go to all editors.
    unsigned long clientId(int id) const { return id == writerId && writerId >= 0 ? 0 : refuse(id); }
    // The high half of an id is its client. With writer 3, id 196613 (3 * 65536 + 5) gives 196613
    // >> 16 = 3 and passes; the same id from writer 2 is refused.
    unsigned long ownId(int id) const { return clientOfId(id) == writerId && writerId >= 0 ? 0 : refuse(id); }
    // -1 has to be let through before ownId sees it: its high half is -1 too, which no accepted
    // writer matches.
    unsigned long undoIdOrNone(int id) const { return id == -1 ? 0 : ownId(id); }

private:
    unsigned long refuse(int id) const
    {
        return TUL_NEW_ERROR(CString::EmptyString, ForeignId, convertIntToString(type), convertIntToString(writerId),
                             convertIntToString(id));
    }

    int type;
    int writerId;
};

// Reads the message's fields, then checks the ids among them.
template <class M, class C>
unsigned long readChecked(CMemoryReader& reader, M& message, C&& check)
{
    // A failed read returns before the check, since the fields may then be only partly filled.
    // Callers must not use the message unless the result is 0.
    if (const unsigned long error = readMessage(reader, message))
        return error;
    return check(message);
}

} // namespace

void CAudioInterfaceBaseConnector::setBaseObject(CAudioInterfaceBase* base)
{
    // Waits for a message that another thread is performing, so once this returns no other thread
    // is still working on the previous base through the connector.
    CSyncKeeper keeper(sync);
    baseObject = base;
}

unsigned long CAudioInterfaceBaseConnector::getRegistry(int listenerId, CAudioParamRegistry*& registry)
{
    // Takes no lock itself: both callers run inside processClientData, which holds sync. An
    // unknown listener id and a listener whose hierarchy had no registry both give null, and so
    // the same error.
    registry = baseObject ? baseObject->getRegistry(listenerId) : nullptr;
    if (!registry)
        return TUL_NEW_ERROR(getFullName(), NoParamRegistry, convertIntToString(listenerId));
    return 0;
}

unsigned long CAudioInterfaceBaseConnector::processClientData(CMemoryReader& reader, int writerId)
{
    // Held until the message is done, so the base cannot be replaced halfway. The base's own lock
    // is taken inside this one, never the other way round.
    CSyncKeeper keeper(sync);
    if (!baseObject)
        return TUL_NEW_ERROR(getFullName(), NoBaseObject);
    int type = -1;
    if (const unsigned long error = reader.readInt32(type))
        return TUL_PASS_ERROR(error, getFullName());
    // This range is what lets performClientMessage treat each type without a case of its own as a
    // registry message.
    if (type < FirstClientType || type > LastClientType)
        return TUL_NEW_ERROR(getFullName(), InvalidType, convertIntToString(type));
    if (const unsigned long error = performClientMessage(type, reader, writerId))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CAudioInterfaceBaseConnector::performClientMessage(int type, CMemoryReader& reader, int writerId)
{
    // Not null here: processClientData has checked it and still holds the lock.
    CAudioInterfaceBase& base = *baseObject;
    const CSenderCheck check(type, writerId);
    const auto ownListener = [&](const auto& m) { return check.ownId(m.listenerId); };
    const auto ownValue = [&](const auto& m) { return check.ownId(m.value); };
    const auto ownClient = [&](const auto& m) { return check.clientId(m.value); };
    switch (type) {
    case CreateUndoData: {
        CCreateUndoData m;
        if (const unsigned long error =
                readChecked(reader, m, [&](const auto& r) { return check.ownId(r.undoId); }))
            return error;
        // The result is returned because the base refuses a record beyond the client's room, and
        // that refusal becomes the message's failure.
        return base.createUndoData(m.undoId, m.name, m.combinable, m.combineKey);
    }
    case RemoveUndoData: {
        CRemoveUndoData m;
        const unsigned long error = readChecked(reader, m, ownValue);
        if (!error)
            base.removeUndoData(m.value);
        // Returns the read or check error, or 0 once the base has been called; removal itself
        // reports nothing. The other cases of this shape work the same way.
        return error;
    }
    case SubmitUndoData: {
        CSubmitUndoData m;
        const unsigned long error = readChecked(reader, m, [&](const auto& r) { return check.ownId(r.undoId); });
        if (!error)
            base.submitUndoData(m.undoId, m.name);
        return error;
    }
    case RequestUndoHistory: {
        CRequestUndoHistory m;
        const unsigned long error = readChecked(reader, m, ownClient);
        if (!error)
            base.updateUndoHistory(m.value);
        return error;
    }
    case SetUndoHistoryPos: {
        CSetUndoHistoryPos m;
        // Read without a sender check, as the message holds a position and no id. The history
        // belongs to the instance, not to one client.
        const unsigned long error = readMessage(reader, m);
        if (!error)
            base.setUndoHistoryPos(m.value, true);
        return error;
    }
    case RegisterParamListener: {
        CRegisterParamListener m;
        if (const unsigned long error = readChecked(reader, m, ownListener))
            return error;
        return base.listenParam(m.name, m.listenerId);
    }
    case UnregisterParamListener: {
        CUnregisterParamListener m;
        const unsigned long error = readChecked(reader, m, ownValue);
        if (!error)
            base.unlistenParam(m.value);
        return error;
    }
    case ChangeParam: {
        // The head is read and checked before the change that follows it in the same reader, so a
        // foreign id is refused before the change is decoded.
        CChangeParam head; // listener id, undo-data id
        if (const unsigned long error = readChecked(reader, head, [&](const auto& r) {
                const unsigned long foreign = check.ownId(r.first);
                // The undo-data id is checked only when the listener id passed, so at most one
                // error is created.
                return foreign ? foreign : check.undoIdOrNone(r.second);
            }))
            return error;
        CAudioParamChangeData change;
        CAudioParamChangeData::CLoader loader;
        if (const unsigned long error = loader.load(reader, change))
            return error;
        // Reached only with a completely loaded change. A change that the base drops still counts
        // as success here.
        base.changeParam(head.first, change, head.second);
        return 0;
    }
    case ResetParam: {
        CResetParam m;
        const unsigned long error = readChecked(reader, m, [&](const auto& r) {
            const unsigned long foreign = check.ownId(r.listenerId);
            return foreign ? foreign : check.undoIdOrNone(r.undoId);
        });
        if (!error)
            base.resetParam(m.listenerId, m.group, m.element, m.undoId, m.useFirstElement);
        return error;
    }
    case RegisterRegistryListener: {
        CRegisterRegistryListener m;
        if (const unsigned long error = readChecked(reader, m, ownListener))
            return error;
        return base.listenRegistry(m.name, m.listenerId);
    }
    case UnregisterRegistryListener: {
        CUnregisterRegistryListener m;
        const unsigned long error = readChecked(reader, m, ownValue);
        if (!error)
            base.unlistenRegistry(m.value);
        return error;
    }
    case RequestPreset:
    case RequestBank:
        return replyRegistryData(type, reader, writerId);
    case RegisterVizListener: {
        CRegisterVizListener m;
        if (const unsigned long error = readChecked(reader, m, ownListener))
            return error;
        return base.listenViz(m.slot, m.name, m.listenerId);
    }
    case UnregisterVizListener: {
        CUnregisterVizListener m;
        const unsigned long error = readChecked(reader, m, ownValue);
        if (!error)
            base.unlistenViz(m.value);
        return error;
    }
    case RequestVizData:
    case RequestExportSlotNames:
    case RequestInternalChannelCount:
    case RequestGroupCount:
    case RequestIOChannelCounts:
    case RequestSampleRate: {
        // One type serves all six requests, as each carries just a client id. After the check that
        // id is the writer's own, so the base's form for every client (-1) cannot be reached from
        // a message.
        CInt<0> m; // the client id
        if (const unsigned long error = readChecked(reader, m, ownClient))
            return error;
        switch (type) {
        case RequestVizData: return replyVizData(m.value);
        case RequestExportSlotNames: base.updateExportSlotNames(m.value); break;
        case RequestInternalChannelCount: base.updateInternalChannelCount(m.value); break;
        case RequestGroupCount: base.updateGroupCount(m.value); break;
        case RequestIOChannelCounts: base.updateIOChannelCounts(m.value); break;
        default: base.updateSampleRate(m.value); break;
        }
        return 0;
    }
    case ImportChannelLabels:
        // Carries no fields, so there is nothing to read or check. Without a wrapper the message
        // succeeds and does nothing.
        if (CAudioInterfaceWrapper* wrapper = base.getWrapper())
            wrapper->importChannelLabels();
        return 0;
    // A new type inside the client range needs its own case above; otherwise its first field is
    // read as a registry listener id.
    default:
        // 11 to 14 and 17 to 20.
        return performRegistryMessage(type, reader, writerId);
    }
}

// The registry listener id comes first and is resolved before the further
// fields are read.
unsigned long CAudioInterfaceBaseConnector::performRegistryMessage(int type, CMemoryReader& reader, int writerId)
{
    CInt<0> listener;
    if (const unsigned long error = readChecked(reader, listener,
                                                [&](const auto& r) { return CSenderCheck(type, writerId).ownId(r.value); }))
        return error;
    CAudioParamRegistry* registry = nullptr;
    if (const unsigned long error = getRegistry(listener.value, registry))
        return error;
    switch (type) {
    case SetCurrentProgram:
    case ActivateFactoryPreset:
    case ActivatePreset: {
        CInt<0> value; // program, preset index or group
        if (const unsigned long error = readMessage(reader, value))
            return error;
        // The three messages share the integer read above. For ActivatePreset it is the group, and
        // the registry reads the preset itself from what is left in the reader; only this call's
        // result is returned.
        if (type == SetCurrentProgram)
            registry->setCurrentProgram(value.value, this);
        else if (type == ActivateFactoryPreset)
            registry->activateFactoryPreset(value.value);
        else
            return registry->activatePreset(reader, false, value.value);
        return 0;
    }
    case RenamePreset: {
        // The listener id at the front of this message has already been consumed, so reading it
        // whole with readMessage would take the index for the id. The two remaining fields are
        // read singly, in their order in the message.
        CRenamePreset rest;
        CFieldReader fields(reader);
        fields(rest.index);
        fields(rest.name);
        if (const unsigned long error = fields.takeError())
            return error;
        registry->setPresetName(rest.index, rest.name, this);
        return 0;
    }
    case SetDefaultPreset: registry->setDefaultPreset(reader); return 0;
    case ActivateDefaultPreset: registry->activateDefaultPreset(); return 0;
    case ExchangeShadowPreset: registry->exchangeShadowPreset(); return 0;
    // Takes whatever type is left, so a registry message added without a case would update the
    // shadow preset.
    default: registry->updateShadowPreset(); return 0;
    }
}

unsigned long CAudioInterfaceBaseConnector::replyRegistryData(int type, CMemoryReader& reader, int writerId)
{
    const CSenderCheck check(type, writerId);
    CRegistryData head;
    bool fromFactory = false;
    int index = 0;
    int group = 0;
    if (type == RequestPreset) {
        CRequestPreset m;
        if (const unsigned long error = readChecked(reader, m, [&](const auto& r) { return check.ownId(r.listenerId); }))
            return error;
        // The listener id and tag go back unchanged in the reply's head; the last member records
        // whether a preset or a bank follows.
        head = {m.listenerId, m.tag, true};
        fromFactory = m.fromFactory;
        index = m.index;
        group = m.group;
    } else {
        // A bank request has no index or group; both stay 0 and are not used for it.
        CRequestBank m;
        if (const unsigned long error = readChecked(reader, m, [&](const auto& r) { return check.ownId(r.listenerId); }))
            return error;
        head = {m.listenerId, m.tag, false};
        fromFactory = m.fromFactory;
    }
    CAudioParamRegistry* registry = nullptr;
    if (const unsigned long error = getRegistry(head.listenerId, registry))
        return error;
    // The reply is built completely before it is sent: head first, then the data the registry
    // appends. If the registry fails, the buffer is dropped and the editor receives no partial
    // reply.
    CMemoryWriteBuffer reply(MessageBlockSize);
    writeMessage(reply, head);
    const unsigned long error = head.isPreset ? registry->acquirePreset(fromFactory, index, group, reply, false)
                                              : registry->acquireBank(fromFactory, reply, false);
    if (error)
        return error;
    CBuffer<unsigned char> bytes;
    reply.assignToBuffer(bytes, false);
    // ownId has passed for this listener id, so its client is the writer and the reply returns to
    // the editor that asked.
    sendDataToClient(clientOfId(head.listenerId), bytes);
    return 0;
}

unsigned long CAudioInterfaceBaseConnector::replyVizData(int clientId)
{
    CMemoryWriteBuffer reply(MessageBlockSize);
    writeMessage(reply, CVizData{});
    // The collector appends its data after the empty head. An error leaves before sending, as in
    // replyRegistryData.
    if (const unsigned long error = baseObject->getVizCollector()->requestVizData(reply))
        return error;
    CBuffer<unsigned char> bytes;
    reply.assignToBuffer(bytes, false);
    sendDataToClient(clientId, bytes);
    return 0;
}

} // namespace tul
