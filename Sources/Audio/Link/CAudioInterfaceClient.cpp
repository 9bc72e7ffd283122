/*
 * Turns the calls of editor components into messages for the audio side and hands the messages
 * that come back to the listeners registered here. Outgoing calls go through send and sendBuffer
 * to the connector, which init must have found first; without it they are dropped. The listen
 * methods take an id from nextId, keep a record under it and register it with the audio side, and
 * the receivers later use that id to find the listener. Counts, sample rate and undo history are
 * mirrored in members, with an event sent after they change. A built-in parameter listener keeps
 * the values from which getGroupName makes its text.
 */
#include "Audio/Link/CAudioInterfaceClient.h"

#include "Audio/Link/CAudioInterfaceClientConnector.h"
#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"

namespace tul {

using namespace AudioInterface;

namespace {

constexpr char ClientConnectorAttr[] = "client-connector";
// An empty value of this attribute means that no parameter is followed; getGroupName then falls
// back to numbers.
constexpr char GroupNamesParamAttr[] = "group-names-param";
constexpr char ImportChannelLabelsEvent[] = "import-channel-labels";
constexpr char UpdateSampleRateEvent[] = "update-sample-rate";
constexpr char ClearEvent[] = "clear";

// %1 is the client id and %2 the counter as it stood before the failed attempt, so the text tells
// a client without an id from a spent counter.
constexpr char NoIdText[] = "@tulstr_CAudioInterfaceClient_nextId_NoId No listener id for client %1 (count %2).";

} // namespace

// The empty defaults let a listener override just the notifications it needs; onRegistryAttach is
// the one it must implement.
void CAudioInterfaceRegistryListener::onRegistryChange(bool, const CString&, const CStructArray<CString>&, int) {}
void CAudioInterfaceRegistryListener::onRegistryPresetData(int, const CAudioPreset&) {}
void CAudioInterfaceRegistryListener::onRegistryBankData(int, const CAudioPresetBank&) {}

namespace {

// Has the signature of CRecordWriter, so send can append a preset after the message's own fields.
// The cast checks nothing: the record passed along with this function must be a CAudioPreset.
unsigned long exportPreset(const void* preset, COutputStream& out)
{
    return static_cast<const CAudioPreset*>(preset)->exportData(out);
}

} // namespace

CObject* CAudioInterfaceClient::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioInterfaceClient>(handlers);
}

// Binds the import event to onImportChannelLabels, so raising the event on this object sends the
// same message as calling importChannelLabels directly.
void CAudioInterfaceClient::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString(ImportChannelLabelsEvent), &_onImportChannelLabels);
}

// The listener only stores the reference here, so it uses nothing of the client while the client
// is still being constructed.
CAudioInterfaceClient::CAudioInterfaceClient() : groupNamesListener(*this) {}

// Order matters: the connector comes first because sendBuffer drops messages without it, then the
// client id, which the requests carry and nextId builds on. When the connector is not found, init
// fails before anything is sent and clientId stays -1.
unsigned long CAudioInterfaceClient::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioInterfaceClientConnector*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(ClientConnectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    connector = found;
    {
        // The connector's drain holds this lock while it calls the receivers, so the client
        // pointer cannot change in the middle of a delivery.
        CSyncKeeper keeper(connector->getClientSync());
        connector->setClient(this);
        clientId = connector->getClientId();
    }
    // The defaults are set before the requests go out, so they can never overwrite an answer. They
    // hold until the audio side reports its own values.
    internalChannelCount = 2;
    groupCount = 2;
    inputChannelCount = 2;
    outputChannelCount = 2;
    sideChainChannelCount = 0;
    sampleRate = 44100.0;
    requestInternalChannelCount();
    requestGroupCount();
    requestIOChannelCounts();
    requestSampleRate();
    requestUndoHistory();
    // The returned id is not kept: the registration lasts until unregisterAllListeners finds it in
    // the map during releaseBridges.
    const CString& groupNamesParam = getStringAttribute(CString(GroupNamesParamAttr));
    if (!groupNamesParam.isEmpty())
        listenParam(groupNamesParam, &groupNamesListener);
    return 0;
}

// The listeners are unregistered first, while the client is still attached. The connector is then
// detached under its lock, so no receiver is running when the pointer is cleared. If init never
// found a connector, the unregister messages end in sendBuffer and the detaching is skipped.
void CAudioInterfaceClient::releaseBridges()
{
    unregisterAllListeners();
    if (connector) {
        CSyncKeeper keeper(connector->getClientSync());
        connector->setClient(nullptr);
    }
    CObject::releaseBridges();
}

// Returns 0 even when the message could not be sent, since importChannelLabels reports nothing.
unsigned long CAudioInterfaceClient::onImportChannelLabels()
{
    importChannelLabels();
    return 0;
}

// Requests are sent and forgotten: only activatePreset passes the
// transport's answer on.
bool CAudioInterfaceClient::sendBuffer(CMemoryWriteBuffer& buffer) const
{
    // Reached when init has not run or has failed; the message is dropped and the caller gets
    // false.
    if (!connector)
        return false;
    CBuffer<unsigned char> bytes;
    buffer.assignToBuffer(bytes, false);
    return connector->sendDataToBase(bytes);
}

// Builds the id from the client id in the upper bits and the next count in the lower 16. For
// client 3 with a counter at 0 this gives (3 << 16) + 1 = 196609, and the counter becomes 1. The
// counter moves only on success, so a failed call uses up no number and a later one fails the same
// way while the client id is unchanged.
int CAudioInterfaceClient::nextId(int& counter)
{
    const int id = makeId(clientId, counter + 1);
    if (id < 0) {
        unsigned long error =
            TUL_NEW_ERROR(getFullName(), NoIdText, convertIntToString(clientId), convertIntToString(counter));
        CSystem::echoErrorCodeInfo(error);
        return -1;
    }
    ++counter;
    return id;
}

// Receivers return nothing, so a failing event handler is logged here and goes no further; the
// value stored before the event stays.
void CAudioInterfaceClient::notify(const char* event)
{
    unsigned long error = sendEvent(CString(event), false);
    CSystem::echoErrorCodeInfo(error);
}

// The id is chosen on this side, so the caller has it at once, without waiting for an answer, and
// can pass it to changeParam, resetParam and submitUndoData. On -1 nothing was sent.
int CAudioInterfaceClient::createUndoData(const CString& name, bool combinable, int combineKey)
{
    const int undoId = nextId(undoCounter);
    if (undoId >= 0)
        send(CCreateUndoData{undoId, name, combinable, combineKey});
    return undoId;
}

void CAudioInterfaceClient::removeUndoData(int undoId) const { send(CRemoveUndoData{undoId}); }

void CAudioInterfaceClient::submitUndoData(int undoId, const CString& name) const
{
    send(CSubmitUndoData{undoId, name});
}

void CAudioInterfaceClient::requestUndoHistory() const { send(CRequestUndoHistory{clientId}); }

// Leaves the mirrored undoHistoryPosition as it is; updateUndoHistory sets it when the audio side
// sends a history.
void CAudioInterfaceClient::setUndoHistoryPos(int position) const { send(CSetUndoHistoryPos{position}); }

void CAudioInterfaceClient::changeParam(int listenerId, const CAudioParamChangeData& change, int undoId) const
{
    // The change is written behind the message's fields as an embedded record. The lambda captures
    // nothing, which is what lets it convert to the plain function pointer that send takes; the
    // change reaches it through the record argument.
    send(CChangeParam{listenerId, undoId}, &change, [](const void* record, COutputStream& out) {
        return static_cast<const CAudioParamChangeData*>(record)->store(out);
    });
}

void CAudioInterfaceClient::resetParam(int listenerId, int group, int element, int undoId, bool useFirstElement) const
{
    send(CResetParam{listenerId, group, element, undoId, useFirstElement});
}

void CAudioInterfaceClient::setCurrentProgram(int listenerId, int program) const
{
    send(CSetCurrentProgram{listenerId, program});
}

void CAudioInterfaceClient::renamePreset(int listenerId, int index, const CString& name) const
{
    send(CRenamePreset{listenerId, index, name});
}

void CAudioInterfaceClient::activateFactoryPreset(int listenerId, int index) const
{
    send(CActivateFactoryPreset{listenerId, index});
}

bool CAudioInterfaceClient::activatePreset(int listenerId, const CAudioPreset& preset, int group) const
{
    return send(CActivatePreset{listenerId, group}, &preset, &exportPreset);
}

void CAudioInterfaceClient::setDefaultPreset(int listenerId, const CAudioPreset& preset) const
{
    send(CSetDefaultPreset{listenerId}, &preset, &exportPreset);
}

void CAudioInterfaceClient::requestPreset(int listenerId, int tag, bool fromFactory, int index, int group) const
{
    send(CRequestPreset{listenerId, tag, fromFactory, index, group});
}

void CAudioInterfaceClient::requestBank(int listenerId, int tag, bool fromFactory) const
{
    send(CRequestBank{listenerId, tag, fromFactory});
}

void CAudioInterfaceClient::activateDefaultPreset(int listenerId) const { send(CActivateDefaultPreset{listenerId}); }

void CAudioInterfaceClient::exchangeShadowPreset(int listenerId) const { send(CExchangeShadowPreset{listenerId}); }

void CAudioInterfaceClient::updateShadowPreset(int listenerId) const { send(CUpdateShadowPreset{listenerId}); }

void CAudioInterfaceClient::requestVizData() const { send(CRequestVizData{clientId}); }

void CAudioInterfaceClient::requestExportSlotNames() const { send(CRequestExportSlotNames{clientId}); }

// The request carries only the client id. The answer does not come back from this call:
// updateInternalChannelCount stores it when the connector delivers it, and the old count stands
// until then. The group, channel and sample rate requests below work the same way.
void CAudioInterfaceClient::requestInternalChannelCount() const { send(CRequestInternalChannelCount{clientId}); }

void CAudioInterfaceClient::requestGroupCount() const { send(CRequestGroupCount{clientId}); }

void CAudioInterfaceClient::requestIOChannelCounts() const { send(CRequestIOChannelCounts{clientId}); }

void CAudioInterfaceClient::requestSampleRate() const { send(CRequestSampleRate{clientId}); }

void CAudioInterfaceClient::importChannelLabels() const { send(CImportChannelLabels{}); }

// The listener is not owned and is later called without a null check, so it must be a valid object
// until unlistenParam removes it.
int CAudioInterfaceClient::listenParam(const CString& name, CAudioInterfaceParamListener* listener)
{
    const int listenerId = nextId(paramCounter);
    if (listenerId < 0)
        return -1;
    // The record is complete in the map before the registration is sent, so an answer to it finds
    // its listener however soon it arrives.
    CParamListener& record = paramListeners.insertNode(listenerId)->value;
    record.name = name;
    record.listener = listener;
    registerParamListener(record, listenerId);
    return listenerId;
}

// An unknown id, including the -1 of a failed registration, sends nothing. Once the record is
// gone, messages still on their way for this id find no entry and are dropped.
void CAudioInterfaceClient::unlistenParam(int listenerId)
{
    auto* entry = paramListeners.findNode(listenerId);
    if (!entry)
        return;
    unregisterParamListener(listenerId);
    paramListeners.deleteNode(entry);
}

void CAudioInterfaceClient::listenRegistry(const CString& name, CAudioInterfaceRegistryListener* listener,
                                           int& listenerId)
{
    // The id goes straight into the caller's variable before the registration is sent, so a
    // listener that keeps it there already knows it when its first notification arrives. On
    // failure the variable holds -1.
    listenerId = nextId(registryCounter);
    if (listenerId < 0)
        return;
    CRegistryListener& record = registryListeners.insertNode(listenerId)->value;
    record.name = name;
    record.listener = listener;
    registerRegistryListener(record, listenerId);
}

void CAudioInterfaceClient::unlistenRegistry(int listenerId)
{
    auto* entry = registryListeners.findNode(listenerId);
    if (!entry)
        return;
    unregisterRegistryListener(listenerId);
    registryListeners.deleteNode(entry);
}

// Takes no listener object: the record holds just the slot and the name, and no receiver here
// looks it up.
int CAudioInterfaceClient::listenViz(int slot, const CString& name)
{
    const int listenerId = nextId(vizCounter);
    if (listenerId < 0)
        return -1;
    CVizListener& record = vizListeners.insertNode(listenerId)->value;
    record.slot = slot;
    record.name = name;
    registerVizListener(record, listenerId);
    return listenerId;
}

void CAudioInterfaceClient::unlistenViz(int listenerId)
{
    auto* entry = vizListeners.findNode(listenerId);
    if (!entry)
        return;
    unregisterVizListener(listenerId);
    vizListeners.deleteNode(entry);
}

// Sends the record without touching the map, so a kept record can be registered again under its
// old id. The registry and visualization versions below do the same.
void CAudioInterfaceClient::registerParamListener(const CParamListener& record, int listenerId) const
{
    send(CRegisterParamListener{record.name, listenerId});
}

void CAudioInterfaceClient::registerRegistryListener(const CRegistryListener& record, int listenerId) const
{
    send(CRegisterRegistryListener{record.name, listenerId});
}

void CAudioInterfaceClient::registerVizListener(const CVizListener& record, int listenerId) const
{
    send(CRegisterVizListener{record.slot, record.name, listenerId});
}

void CAudioInterfaceClient::unregisterParamListener(int listenerId) const
{
    send(CUnregisterParamListener{listenerId});
}

void CAudioInterfaceClient::unregisterRegistryListener(int listenerId) const
{
    send(CUnregisterRegistryListener{listenerId});
}

void CAudioInterfaceClient::unregisterVizListener(int listenerId) const { send(CUnregisterVizListener{listenerId}); }

// Only messages are sent and no entry is removed, so the maps can be walked directly while
// sending.
void CAudioInterfaceClient::unregisterAllListeners() const
{
    for (const auto* entry = paramListeners.firstNode(); entry; entry = paramListeners.nextNode(entry))
        unregisterParamListener(entry->key);
    for (const auto* entry = registryListeners.firstNode(); entry; entry = registryListeners.nextNode(entry))
        unregisterRegistryListener(entry->key);
    for (const auto* entry = vizListeners.firstNode(); entry; entry = vizListeners.nextNode(entry))
        unregisterVizListener(entry->key);
}

void CAudioInterfaceClient::updateUndoHistory(CInputStream& stream)
{
    // Names and position are taken over before the error is looked at. If reading fails after two
    // names, the history ends up with three entries, the last one empty, and position 0. The event
    // is sent in both cases, so components refresh after a failure too.
    CUpdateUndoHistory message;
    const unsigned long error = readMessage(stream, message);
    undoHistory = message.names;
    undoHistoryPosition = message.position;
    if (error) {
        // What was read stays, closed by one empty name, at position 0.
        isError(error);
        undoHistory.add();
        undoHistoryPosition = 0;
    }
    notify(UndoHistoryChangedEvent);
}

// The description is passed on unread: the listener must load it from the stream during the call.
// For an unknown id the stream is left untouched.
void CAudioInterfaceClient::updateParamInfo(int listenerId, CInputStream& stream)
{
    if (const auto* entry = paramListeners.findNode(listenerId))
        entry->value.listener->onParamInfoChange(stream);
}

void CAudioInterfaceClient::updateParam(int listenerId, CInputStream& stream)
{
    const auto* entry = paramListeners.findNode(listenerId);
    if (!entry)
        return;
    CAudioParamChangeData change;
    CAudioParamChangeData::CLoader loader;
    // A record that does not read is dropped, as the editor never answers.
    if (isError(loader.load(stream, change)))
        return;
    // The change is a local object, so the listener must copy whatever it wants to keep after
    // returning.
    entry->value.listener->onParamChange(change);
}

void CAudioInterfaceClient::updateRegistry(int listenerId, CInputStream& stream)
{
    const auto* entry = registryListeners.findNode(listenerId);
    if (!entry)
        return;
    CRegistryList list;
    if (isError(readMessage(stream, list)))
        return;
    entry->value.listener->onRegistryChange(list.factoryList, list.registryId, list.names, list.currentIndex);
}

// Changes no mirrored value and no listener record; reacting is left to the handlers of the event.
void CAudioInterfaceClient::clearClient() { notify(ClearEvent); }

void CAudioInterfaceClient::updateInternalChannelCount(int count)
{
    internalChannelCount = count;
    notify(UpdateInternalChannelCountEvent);
}

void CAudioInterfaceClient::updateGroupCount(int count)
{
    groupCount = count;
    notify(UpdateGroupCountEvent);
}

// All three counts are stored before the single event, so a handler never sees new inputs beside
// old outputs.
void CAudioInterfaceClient::updateIOChannelCounts(int inputs, int outputs, int sideChainInputs)
{
    inputChannelCount = inputs;
    outputChannelCount = outputs;
    sideChainChannelCount = sideChainInputs;
    notify(UpdateIOChannelCountsEvent);
}

void CAudioInterfaceClient::updateSampleRate(double rate)
{
    sampleRate = rate;
    notify(UpdateSampleRateEvent);
}

// The flag decides whether the stream is read as one preset or as a bank, so it must match what
// was written. The tag is handed on as it came, which lets a listener tell its requests apart.
// Preset and bank are locals, gone once the listener returns.
void CAudioInterfaceClient::processRegistryData(int listenerId, int tag, bool isPreset, CInputStream& stream)
{
    const auto* entry = registryListeners.findNode(listenerId);
    if (!entry)
        return;
    // A record that does not import is dropped.
    if (isPreset) {
        CAudioPreset preset;
        if (!isError(preset.importData(stream)))
            entry->value.listener->onRegistryPresetData(tag, preset);
    } else {
        CAudioPresetBank bank;
        if (!isError(bank.importData(stream)))
            entry->value.listener->onRegistryBankData(tag, bank);
    }
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamInfoChange(CInputStream& stream)
{
    // A description that does not read leaves the copy invalid; the groups
    // are then named by number.
    isError(client.groupNamesInfo.load(stream));
    if (!client.groupNamesInfo.valid)
        return;
    const CAudioParamInfo& info = client.groupNamesInfo;
    // The storage takes its layout from the description before any values go in. Only default
    // group 0 is copied, the one group that getGroupName reads.
    client.groupNamesValues.setInfo(info.getStorageInfo());
    if (info.getDefGroupCount() > 0)
        client.groupNamesValues.setDefElements(info.getDefGroup(0).getData(), info.getDefGroup(0).getSize(),
                                               info.items);
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamChange(const CAudioParamChangeData& change)
{
    // Values of another layout are ignored, because getGroupName finds them by the element size of
    // the description. This also drops changes that arrive before a valid description.
    if (!client.groupNamesInfo.valid || !(change.getStorageInfo() == client.groupNamesInfo.getStorageInfo()))
        return;
    client.groupNamesValues.setElements(change);
}

// Tries three sources in turn: the current value of the group's element, the parameter's default,
// and 0 when neither exists. The first converter turns the value into text. Just the first value
// of an element is used.
CString CAudioInterfaceClient::getGroupName(int group) const
{
    const CAudioParamInfo& info = groupNamesInfo;
    // The test for a positive element size also protects the division by it further down.
    const CAudioParamConverter* converter = info.valid && info.elementSize > 0 && info.converters.getCount() > 0
                                                ? info.getConverter(0)
                                                : nullptr;
    // Widened before adding, so the largest int does not overflow. Group 0 gives "1".
    if (!converter || group < 0)
        return convertIntToString((long long)group + 1);
    const int elementSize = info.elementSize;
    double value = 0;
    if (groupNamesValues.getGroupCount() > 0 && groupNamesValues.getElementCount(0) > group) {
        // Values lie element after element, so with an element size of 2, group 3 starts at index
        // 6.
        value = groupNamesValues.getGroupValues(0)[group * elementSize];
    } else if (info.getDefGroupCount() > 0 && info.getDefGroup(0).getSize() > 0) {
        const CAudioParamInfo::CGroupValues& defaults = info.getDefGroup(0);
        const int defaultCount = defaults.getSize() / elementSize;
        // A group beyond the defaults takes the first default. With six values and an element size
        // of 2 there are three defaults: group 2 reads index 4, group 3 reads index 0.
        value = defaults[defaultCount > group ? group * elementSize : 0];
    }
    return converter->convertRealToString(info, 0, value, &groupNamesValues.getItems(), AudioStringFormat::Normal);
}

} // namespace tul
