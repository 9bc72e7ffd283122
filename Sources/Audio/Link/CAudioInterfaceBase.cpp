/*
 * Serves the editors of one audio instance: it registers their listeners, applies their parameter
 * edits and sends them messages about parameters, registries, undo history and channel layout. The
 * upper half of a listener or undo id names the client, which decides both where a reply goes and
 * whose room a listener or open record is charged to. Listeners, rooms and open records are shared
 * state, worked on under the undo lock. An edit may name an open record, which gathers its
 * gestures until the record is submitted to the history or removed. init has to succeed before
 * listeners are added, since they attach to the collectors it finds.
 */
#include "Audio/Link/CAudioInterfaceBase.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceBaseConnector.h"
#include "Audio/Link/CAudioInterfaceWrapper.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/NumberFormat.h"

#include <algorithm>

namespace tul {

using namespace AudioInterface;

namespace {

constexpr char BaseConnectorAttr[] = "base-connector";
constexpr char ParamCollectorAttr[] = "param-collector";
constexpr char VizCollectorAttr[] = "viz-collector";
constexpr char TooManyListeners[] =
    "@tulstr_CAudioInterfaceBase_reserveListener_TooManyListeners Client %1 may hold no more than %2 %3 listeners.";
constexpr char TooManyRecords[] =
    "@tulstr_CAudioInterfaceBase_reserveRecord_TooManyRecords Client %1 may keep no more than %2 undo records open.";
// The kinds of listener, as refusals name them.
constexpr char ParamKind[] = "parameter";
constexpr char RegistryKind[] = "registry";
constexpr char VizKind[] = "visualization";

} // namespace

CObject* CAudioInterfaceBase::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioInterfaceBase>(handlers);
}

CAudioInterfaceBase::CAudioInterfaceBase() = default;

// The listeners detach themselves; open records go without ending their
// gestures (the wrapper is gone by now).
CAudioInterfaceBase::~CAudioInterfaceBase() = default;

// Looks up the connector and both collectors before storing any of them, so a failed lookup leaves
// these members as they were. The export slot listener comes last because it attaches to the
// visualization collector.
unsigned long CAudioInterfaceBase::init()
{
    if (const unsigned long error = CAudioParamUndo::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioInterfaceBaseConnector*> foundConnector;
    if (const unsigned long error = findObjectByAttr(foundConnector, CString(BaseConnectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioParamCollector*> foundCollector;
    if (const unsigned long error = findObjectByAttr(foundCollector, CString(ParamCollectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioVizCollector*> foundViz;
    if (const unsigned long error = findObjectByAttr(foundViz, CString(VizCollectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    connector = foundConnector;
    setCollector(foundCollector);
    vizCollector = foundViz;
    auto* listener = new CExportSlotNameListener;
    // The owner is set before the bridge is attached, because an event may arrive from then on and
    // onEvent uses the owner without a check.
    listener->owner = this;
    exportSlotNameListener.set(listener);
    listener->setBridgeBase(&vizCollector->getBridgeBase(), nullptr);
    return 0;
}

// Cuts the ties to the collectors first, under the undo lock, and leaves that lock before calling
// the connector. The listener nodes and the counts in the rooms stay as they are; only the
// connections go.
void CAudioInterfaceBase::releaseBridges()
{
    {
        CSyncKeeper keeper(getUndoLock());
        detachAll();
    }
    // The connector's lock comes before the base's.
    if (connector && wrapper)
        connector->setBaseObject(nullptr);
    CAudioParamUndo::releaseBridges();
}

// The caller holds the undo lock, which keeps the three lists from changing during the walk.
void CAudioInterfaceBase::detachAll()
{
    if (exportSlotNameListener)
        exportSlotNameListener->setBridgeBase(nullptr, nullptr);
    for (auto* node = paramListeners.firstNode(); node; node = paramListeners.nextNode(node))
        node->value.setBridgeBase(nullptr, nullptr);
    for (auto* node = registryListeners.firstNode(); node; node = registryListeners.nextNode(node))
        node->value.setBridgeBase(nullptr, nullptr);
    for (auto* node = vizListeners.firstNode(); node; node = vizListeners.nextNode(node)) {
        CVizListener& listener = node->value;
        // Mirrors listenViz: slot -1 stands for a visualization held by pointer, which is null if
        // the collector gave none, and any other slot for one known by slot and name.
        if (listener.exportSlot == -1) {
            if (listener.viz)
                vizCollector->detachViz(listener.viz);
        } else {
            vizCollector->detachExportViz(listener.exportSlot, listener.name);
        }
    }
}

void CAudioInterfaceBase::setWrapper(CAudioInterfaceWrapper* newWrapper)
{
    // Stored before the connector learns of this object, so that a request coming in through the
    // connector already finds the wrapper.
    wrapper = newWrapper;
    if (connector)
        connector->setBaseObject(this);
}

// Replies.

void CAudioInterfaceBase::send(int clientId, CMemoryWriteBuffer& message)
{
    // Without a connector the message is dropped silently. A client id of -1 addresses every
    // client.
    if (!connector)
        return;
    CBuffer<unsigned char> bytes;
    message.assignToBuffer(bytes, false);
    connector->sendDataToClient(clientId, bytes);
}

// The listener id serves twice, as the first field of the message and, through its upper half, as
// the destination: id 131077 goes to client 2. The description is stored after it because an
// embedded record has to be the last field.
void CAudioInterfaceBase::sendParamInfoChange(int listenerId, const CAudioParamInfo& info)
{
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, CUpdateParamInfo{listenerId});
    logWriteError(info.store(message));
    send(clientOfId(listenerId), message);
}

void CAudioInterfaceBase::sendParamChange(int listenerId, const CAudioParamChangeData& change)
{
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, CUpdateParam{listenerId});
    logWriteError(change.store(message));
    send(clientOfId(listenerId), message);
}

void CAudioInterfaceBase::sendRegistryChange(int listenerId, CAudioParamRegistry* registry, bool factoryList)
{
    // A null registry is accepted and sends nothing, so listenRegistry can pass on a failed
    // lookup. The factory list goes out for a master registry alone, which lets callers ask for
    // both lists without checking.
    if (!registry || (factoryList && !registry->isMasterRegistry()))
        return;
    CUpdateRegistry reply;
    reply.listenerId = listenerId;
    reply.list.factoryList = factoryList;
    reply.list.registryId = registry->getId();
    registry->getPresetNames(factoryList, reply.list.names, reply.list.currentIndex);
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, reply);
    send(clientOfId(listenerId), message);
}

void CAudioInterfaceBase::clearClient()
{
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, CClearClient{});
    send(-1, message);
}

void CAudioInterfaceBase::updateExportSlotNames(int clientId)
{
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, CExportSlotNames{});
    logWriteError(vizCollector->requestExportSlotNames(message));
    send(clientId, message);
}

void CAudioInterfaceBase::updateInternalChannelCount(int clientId)
{
    // With no wrapper there is no reply at all, rather than a count of 0 that a client could take
    // for real. The other replies that read the wrapper do the same.
    if (!wrapper)
        return;
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, CUpdateInternalChannelCount{wrapper->getIntChannelCount()});
    send(clientId, message);
}

void CAudioInterfaceBase::updateGroupCount(int clientId)
{
    if (!wrapper)
        return;
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, CUpdateGroupCount{wrapper->getGroupCount()});
    send(clientId, message);
}

void CAudioInterfaceBase::updateIOChannelCounts(int clientId)
{
    if (!wrapper)
        return;
    CUpdateIOChannelCounts counts;
    counts.inputs = wrapper->readInputChannelCount();
    counts.outputs = wrapper->readOutputChannelCount();
    counts.sideChainInputs = wrapper->readSidechainChannelCount();
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, counts);
    send(clientId, message);
}

void CAudioInterfaceBase::updateSampleRate(int clientId)
{
    if (!wrapper)
        return;
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, CUpdateSampleRate{wrapper->readSampleRate()});
    send(clientId, message);
}

void CAudioInterfaceBase::updateUndoHistory(int clientId)
{
    // Names and position come from one call and travel in one message, so a client gets them
    // together. reportUndoChange sends the same reply to every client.
    CUpdateUndoHistory reply;
    getUndoHistory(reply.names, reply.position);
    CMemoryWriteBuffer message(MessageBlockSize);
    writeMessage(message, reply);
    send(clientId, message);
}

void CAudioInterfaceBase::reportUndoChange() { updateUndoHistory(-1); }

// Client rooms.

unsigned long CAudioInterfaceBase::refuse(CClientRoom& room, unsigned long error)
{
    // The flag is one per room, shared by listener and record refusals, and release does not reset
    // it. A client that keeps asking therefore logs one refusal, while each later one is still
    // returned to the caller.
    if (!room.isRefusalLogged) {
        room.isRefusalLogged = true;
        errorInfo(error)->echoLines();
    }
    return error;
}

// Gives the number of listeners of one kind that a client may hold: 200 parameters and 4 groups
// allow 800, and no parameters with 4 groups still allow 4. The value is worked out once a wrapper
// is set and then kept, so parameters added later do not raise it. Until then nothing is stored
// and INT_MAX is returned. The listen methods already hold the undo lock when they get here, so
// that lock must allow the same thread to enter again.
int CAudioInterfaceBase::getListenerLimit()
{
    CSyncKeeper keeper(getUndoLock());
    if (!listenerLimit && wrapper) {
        const int paramCount = getCollector() ? getCollector()->getParamCount() : 0;
        listenerLimit = std::max(paramCount, 1) * wrapper->getGroupCount();
    }
    return listenerLimit ? listenerLimit : INT_MAX;
}

// Makes the room at the client's first use and finds the same one afterwards: ids 131073 and
// 131077 both lead to the room of client 2. The caller holds the undo lock.
CAudioInterfaceBase::CClientRoom& CAudioInterfaceBase::roomOf(int id)
{
    return clientRooms.insertNode(clientOfId(id))->value;
}

// The member pointer selects the counter, so each kind of listener is held against the limit
// separately. Callers first check that the id is new, or a repeated request would be counted
// twice, and each success must be matched by one release when the node goes.
unsigned long CAudioInterfaceBase::reserveListener(int listenerId, int32_t CClientRoom::*held, const char* kind)
{
    const int limit = getListenerLimit();
    CClientRoom& room = roomOf(listenerId);
    if (room.*held >= limit)
        return refuse(room, TUL_NEW_ERROR(getFullName(), TooManyListeners, convertIntToString(clientOfId(listenerId)),
                                          convertIntToString(limit), CString(kind)));
    ++(room.*held);
    return 0;
}

// Bounds the records a client keeps open by the same maximum that getUndoCountMax gives. Every
// record that is removed or submitted gives its place back through release.
unsigned long CAudioInterfaceBase::reserveRecord(int undoId)
{
    CClientRoom& room = roomOf(undoId);
    if (room.openRecords >= getUndoCountMax())
        return refuse(room, TUL_NEW_ERROR(getFullName(), TooManyRecords, convertIntToString(clientOfId(undoId)),
                                          convertIntToString(getUndoCountMax())));
    ++room.openRecords;
    return 0;
}

void CAudioInterfaceBase::release(int id, int32_t CClientRoom::*held)
{
    // Looks the room up without creating one. The room itself stays when its counts reach 0, and
    // with it the note that a refusal was logged.
    if (auto* node = clientRooms.findNode(clientOfId(id)))
        --(node->value.*held);
}

// Listeners.

unsigned long CAudioInterfaceBase::listenParam(const CString& name, int listenerId)
{
    CSyncKeeper keeper(getUndoLock());
    // An id already listening counts as success, but nothing is sent again and the name is not
    // compared with the earlier one.
    if (paramListeners.findNode(listenerId))
        return 0;
    if (const unsigned long error = reserveListener(listenerId, &CClientRoom::paramListeners, ParamKind))
        return error;
    CAudioParam* param = getCollector()->getParam(name);
    CParamListener& listener = paramListeners.insertNode(listenerId)->value;
    // The fields are filled in before setBridgeBase, since onEvent relies on all three as soon as
    // events can arrive.
    listener.owner = this;
    listener.param = param;
    listener.listenerId = listenerId;
    // Taken after the undo lock, the same order as in changeParam; the reverse order could
    // deadlock with it. It stays held while the description and the values are read, so they
    // belong to one state of the parameter.
    CSyncKeeper paramKeeper(param->getSyncObject());
    listener.setBridgeBase(&getCollector()->getBridgeBase(), param);
    const CAudioParamInfo& info = param->getInfo();
    sendParamInfoChange(listenerId, info);
    // An invalid parameter gets its description alone, with no values after it. The listener stays
    // attached, so a later reinit event sends the new description.
    if (!info.valid)
        return 0;
    const CAudioParamStorage& storage = param->getStorage();
    // Sends one change record per group, which gives the new listener the parameter's present
    // values without waiting for a change.
    for (int group = 0; group < storage.getGroupCount(); ++group)
        sendParamChange(listenerId, storage.groupRecord(group, this));
    return 0;
}

void CAudioInterfaceBase::unlistenParam(int listenerId)
{
    CSyncKeeper keeper(getUndoLock());
    // An unknown id is ignored and frees no place, which keeps the room's count in step with the
    // nodes. The bridge is cut before the node that holds the listener is deleted.
    if (auto* node = paramListeners.findNode(listenerId)) {
        node->value.setBridgeBase(nullptr, nullptr);
        paramListeners.deleteNode(node);
        release(listenerId, &CClientRoom::paramListeners);
    }
}

unsigned long CAudioInterfaceBase::listenRegistry(const CString& hierarchy, int listenerId)
{
    // Declared outside the locked block because the two sends below need it after the lock is
    // left.
    CAudioParamRegistry* registry = nullptr;
    {
        CSyncKeeper keeper(getUndoLock());
        if (registryListeners.findNode(listenerId))
            return 0;
        if (const unsigned long error = reserveListener(listenerId, &CClientRoom::registryListeners, RegistryKind))
            return error;
        registry = getCollector()->getRegistry(hierarchy);
        // The node is kept even when no registry was found, so the place reserved above is given
        // back by unlistenRegistry in the usual way.
        CRegistryListener& listener = registryListeners.insertNode(listenerId)->value;
        listener.owner = this;
        listener.registry = registry;
        listener.listenerId = listenerId;
        if (registry)
            listener.setBridgeBase(registry, nullptr);
    }
    // The names are read under the registry's programs lock, which registries
    // hold while they add undo records (programs, then the base): they are
    // sent after the base's lock is left.
    sendRegistryChange(listenerId, registry, false);
    // Sends nothing unless the registry is a master registry; sendRegistryChange makes that check.
    sendRegistryChange(listenerId, registry, true);
    return 0;
}

void CAudioInterfaceBase::unlistenRegistry(int listenerId)
{
    CSyncKeeper keeper(getUndoLock());
    if (auto* node = registryListeners.findNode(listenerId)) {
        node->value.setBridgeBase(nullptr, nullptr);
        registryListeners.deleteNode(node);
        release(listenerId, &CClientRoom::registryListeners);
    }
}

// Null stands for an unknown listener id as well as for a listener whose registry was not found.
// The lock covers the lookup alone, not the caller's use of the pointer.
CAudioParamRegistry* CAudioInterfaceBase::getRegistry(int listenerId)
{
    CSyncKeeper keeper(getUndoLock());
    const auto* node = registryListeners.findNode(listenerId);
    return node ? node->value.registry : nullptr;
}

unsigned long CAudioInterfaceBase::listenViz(int exportSlot, const CString& name, int listenerId)
{
    CSyncKeeper keeper(getUndoLock());
    if (vizListeners.findNode(listenerId))
        return 0;
    if (const unsigned long error = reserveListener(listenerId, &CClientRoom::vizListeners, VizKind))
        return error;
    CVizListener& listener = vizListeners.insertNode(listenerId)->value;
    listener.owner = this;
    listener.exportSlot = exportSlot;
    listener.listenerId = listenerId;
    // Slot -1 asks for a visualization by name and keeps the pointer for the later detach. Any
    // other slot keeps the name instead, because detachExportViz needs the slot and name together.
    if (exportSlot == -1) {
        // Null (logged by the collector) once it holds as many as it takes.
        listener.viz = vizCollector->getViz(name);
        if (listener.viz)
            vizCollector->attachViz(listener.viz);
    } else {
        listener.name = name;
        vizCollector->attachExportViz(exportSlot, name);
    }
    return 0;
}

void CAudioInterfaceBase::unlistenViz(int listenerId)
{
    CSyncKeeper keeper(getUndoLock());
    auto* node = vizListeners.findNode(listenerId);
    if (!node)
        return;
    // Refers into the node, so both detach paths must be done before deleteNode.
    const CVizListener& listener = node->value;
    if (listener.exportSlot == -1) {
        if (listener.viz)
            vizCollector->detachViz(listener.viz);
    } else {
        vizCollector->detachExportViz(listener.exportSlot, listener.name);
    }
    vizListeners.deleteNode(node);
    release(listenerId, &CClientRoom::vizListeners);
}

void CAudioInterfaceBase::CParamListener::onEvent(const CBridgeEventData* data)
{
    const auto* event = static_cast<const CAudioParamEventData*>(data);
    if (!event || !event->change)
        return;
    // ReinitGroup is a marker, not a real group: it tells that the description itself changed. The
    // new description is read under the parameter's lock, whereas an ordinary change is carried by
    // the event and can be forwarded as it is.
    if (event->change->group == CAudioParamChangeData::ReinitGroup) {
        CSyncKeeper keeper(param->getSyncObject());
        owner->sendParamInfoChange(listenerId, param->getInfo());
        return;
    }
    owner->sendParamChange(listenerId, *event->change);
}

void CAudioInterfaceBase::CRegistryListener::onEvent(const CBridgeEventData*)
{
    // Sends the list that is not the factory one; listenRegistry sends the factory list when the
    // listener is added.
    owner->sendRegistryChange(listenerId, registry, false);
}

void CAudioInterfaceBase::CExportSlotNameListener::onEvent(const CBridgeEventData*)
{
    owner->updateExportSlotNames(-1);
}

// Edits and undo records.

CAudioParam* CAudioInterfaceBase::findListenedParam(int listenerId)
{
    const auto* node = paramListeners.findNode(listenerId);
    return node ? node->value.param : nullptr;
}

// Null for an id with no open record. changeParam and resetParam accept that and pass it on, so an
// edit goes ahead without a record. The caller holds the undo lock.
CAudioParamUndoData* CAudioInterfaceBase::findOpenRecord(int undoId)
{
    auto* node = openRecords.findNode(undoId);
    return node ? node->value.get() : nullptr;
}

// Applies a client's edit in a fixed order: find the parameter, check the change, begin gestures,
// then set the values. The undo lock is held throughout, so neither the listener nor the record
// can go away midway. Edits from unknown listeners are dropped without a reply.
void CAudioInterfaceBase::changeParam(int listenerId, const CAudioParamChangeData& change, int undoId)
{
    CSyncKeeper keeper(getUndoLock());
    CAudioParam* param = findListenedParam(listenerId);
    if (!param)
        return;
    CAudioParamSync sync(nullptr, param->getSyncObject());
    const CAudioParamInfo& info = param->getInfo();
    // A change whose storage description differs from the parameter's present one, for instance
    // one sent before a reinit, is dropped, since its elements may no longer mean the same.
    if (!info.valid || change.getStorageInfo() != info.getStorageInfo())
        return;
    // What the storage would refuse begins no gesture (and a count from the
    // wire loops no further than a group can reach); edit keys hold groups
    // below MaxEditGroups.
    if (!param->acceptsChange(change) || change.group >= MaxEditGroups)
        return;
    // Gestures need a record to remember them until they are ended, so without one none is begun
    // and the values are still set.
    CAudioParamUndoData* record = findOpenRecord(undoId);
    if (record)
        beginParamEdits(*record, param, change);
    if (info.isStorable)
        param->touchPresetNameParams(change.group, record);
    param->setElements(change, &sync, {record, nullptr, false, 0});
}

// Begins one gesture per element the first time the record meets it. If a drag sends 50 changes of
// one element under the same undo id, the first begins the gesture and the other 49 find its key.
// The keys stay in the record, where finishParamEdits reads them to end the same gestures.
void CAudioInterfaceBase::beginParamEdits(CAudioParamUndoData& record, CAudioParam* param,
                                          const CAudioParamChangeData& change)
{
    CAudioParamUndoData::CEditItems& items = record.editItemsOf(param->getName());
    for (int i = 0; i < change.count; ++i) {
        const int element = change.element + i;
        const int key = editKey(change.group, element);
        if (items.findNode(key))
            continue;
        if (wrapper)
            wrapper->beginParamEdit(param, change.group, element);
        items.insertNode(key)->value = param;
    }
}

// Hands the reset to the parameter together with the open record, if there is one. Unlike
// changeParam it begins no gesture itself. The undo lock is again taken before the parameter's.
void CAudioInterfaceBase::resetParam(int listenerId, int group, int element, int undoId, bool useFirstElement)
{
    CSyncKeeper keeper(getUndoLock());
    CAudioParam* param = findListenedParam(listenerId);
    if (!param)
        return;
    CAudioParamSync sync(nullptr, param->getSyncObject());
    if (!param->getInfo().valid)
        return;
    param->resetElement(group, element, &sync, {findOpenRecord(undoId), nullptr, false, 0}, useFirstElement);
}

unsigned long CAudioInterfaceBase::createUndoData(int undoId, const CString& name, bool combinable, int combineKey)
{
    CSyncKeeper keeper(getUndoLock());
    // Only a new id takes a place in the client's room. Reusing an open id replaces the record in
    // its node, so the count must stay the same.
    if (!openRecords.findNode(undoId))
        if (const unsigned long error = reserveRecord(undoId))
            return error;
    CRecordKeeper& slot = openRecords.insertNode(undoId)->value;
    // A record still open under the id ends the gestures it began before it
    // goes.
    if (slot)
        finishParamEdits(slot.get());
    slot.set(new CAudioParamUndoData(name, combinable, combineKey));
    return 0;
}

// Drops the record without adding it to the history. Its gestures are ended first, because the
// record holds the only list of them used here.
void CAudioInterfaceBase::removeUndoData(int undoId)
{
    CSyncKeeper keeper(getUndoLock());
    auto* node = openRecords.findNode(undoId);
    if (!node)
        return;
    finishParamEdits(node->value.get());
    openRecords.deleteNode(node);
    release(undoId, &CClientRoom::openRecords);
}

void CAudioInterfaceBase::submitUndoData(int undoId, const CString& name)
{
    // Held across the history's work, so that reply 30 tells the state that
    // this submit made.
    CSyncKeeper keeper(getUndoLock());
    auto* node = openRecords.findNode(undoId);
    if (!node)
        return;
    finishParamEdits(node->value.get());
    // An empty name keeps the one given to createUndoData.
    if (!name.isEmpty())
        node->value->name = name;
    // Ownership leaves the keeper here; otherwise deleting the node would destroy the record
    // before addUndoData receives it. The client's place is freed as well, since the record is no
    // longer open.
    CAudioParamUndoData* record = node->value.release();
    openRecords.deleteNode(node);
    release(undoId, &CClientRoom::openRecords);
    addUndoData(record, &keeper);
}

// Ends each gesture the record has noted, and does nothing for a null record or without a wrapper.
// The items are not cleared, so a second call would end them again; callers therefore replace,
// delete or submit the record straight afterwards.
void CAudioInterfaceBase::finishParamEdits(CAudioParamUndoData* record)
{
    if (!record || !wrapper)
        return;
    CArray<CAudioParamUndoData::CEditItems*> entries;
    record->getAllEditItems(entries);
    // A key holds the group in its low 8 bits and the element above them: key 770 ends group 2
    // (770 & 255) of element 3 (770 >> 8). This is why changeParam refuses groups from
    // MaxEditGroups up.
    for (int i = 0; i < entries.getCount(); ++i)
        for (auto* item = entries[i]->firstNode(); item; item = entries[i]->nextNode(item))
            wrapper->endParamEdit(item->value, item->key & 255, item->key >> 8);
}

} // namespace tul
