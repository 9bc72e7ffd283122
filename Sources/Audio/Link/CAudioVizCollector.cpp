/*
 * Counts the readers of each named visualization, switches its enable parameter by that count and
 * carries its records to the requests that write them out. Reader changes and records are queued
 * under small locks; updateAttachments applies the former, and requestVizData takes and writes the
 * latter. When an export slot parameter is configured, groups are also bound to slots of one
 * manager shared by all collectors in the process, so one collector can write records that another
 * submitted. init must succeed before the rest is used, because it finds the environment and the
 * parameter collector.
 */
#include "Audio/Link/CAudioVizCollector.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Link/CAudioVizSlotManager.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/COutputStream.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"

#include <atomic>
#include <utility>

namespace tul {

// Guards the creation of the shared manager and the handing out of owner ids. constinit guarantees
// static initialization, so both variables are ready before any dynamic initializer can create a
// collector.
constinit CStaticInstance<CCriticalRegion> CAudioVizCollector::GlobalVizSlotManagerSync;
constinit CAudioVizSlotManager* CAudioVizCollector::GlobalVizSlotManager = nullptr;

namespace {

constexpr char EnableVizDefPath[] = "shared::audio.param-enable-viz";
constexpr char EnvAttr[] = "env";
constexpr char ParamCollectorAttr[] = "param-collector";
constexpr char ExportSlotParamAttr[] = "export-slot-param";
constexpr char GroupNamesParamName[] = "plugin.modMain.io-params.group-names";
constexpr char InstanceNameParamName[] = "plugin.modMain.instance-name";
constexpr char EnableSuffix[] = "-enable";
// The records' body buffer and the frames share the link's block size.
constexpr int FrameBlockSize = 2048;

constexpr char TooManyViz[] = "@tulstr_CAudioVizCollector_getViz_TooManyViz Visualization '%1' refused: %2 exist.";
constexpr char InvalidSlot[] = "@tulstr_CAudioVizCollector_attachExportViz_InvalidSlot Invalid export slot %1 for "
                               "visualization '%2'.";
constexpr char StoredEnableParam[] = "@tulstr_CAudioVizCollector_changeVizRefCount_StoredParam Parameter '%1' is "
                                     "stored and is not switched by a visualization.";

void logError(unsigned long error) { CSystem::echoErrorCodeInfo(error); }

// The pair of that slot, or -1.
int findSlotPair(const CAudioVizCollector::CSlotCounts& pairs, int slot)
{
    for (int i = 0; i < pairs.getCount(); ++i)
        if (pairs[i].first == slot)
            return i;
    return -1;
}

// Closes the gap by shifting later items down, which keeps their order: removing index 1 from {a,
// b, c} gives {a, c}. The index must be that of an existing item.
template <class A>
void removeAt(A& items, int index)
{
    for (int i = index + 1; i < items.getCount(); ++i)
        items[i - 1] = items[i];
    items.setItemCount(items.getCount() - 1);
}

} // namespace

// The render thread advances the time while editors' requests read it,
// without a lock.
double CAudioVizCollector::readRunningTime() const { return tul::readRunningTime(*env); }

// The listeners run inside the parameter collector's bridge event, which
// holds the changed parameter's lock and the bridge base's: taking the other
// parameters' locks there would invert the order of a change of those
// parameters (their lock, then the bridge base). They only mark the work,
// which the next updateAttachments does.
void CAudioVizCollector::CNameParamListener::onEvent(const CBridgeEventData*)
{
    CSyncKeeper keeper(collector.exportSlotsSync);
    collector.exportSlotNamesDirty = true;
}

void CAudioVizCollector::CExportSlotParamListener::onEvent(const CBridgeEventData*)
{
    CSyncKeeper keeper(collector.exportSlotsSync);
    collector.exportSlotsDirty = true;
    // A label contains the slot number and is filed under the slot, so a new slot choice also
    // makes the names out of date.
    collector.exportSlotNamesDirty = true;
}

CObject* CAudioVizCollector::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioVizCollector>(handlers);
}

CAudioVizCollector::CAudioVizCollector() = default;

CAudioVizCollector::~CAudioVizCollector() { detachListeners(); }

// The listeners hold a reference to this collector, so they must be unhooked before it goes away.
// Both releaseBridges and the destructor call this; the pointers are null when joinSlotManager
// never ran.
void CAudioVizCollector::detachListeners()
{
    for (CBridge* listener :
         {static_cast<CBridge*>(exportSlotParamListener.get()), static_cast<CBridge*>(groupNamesListener.get()),
          static_cast<CBridge*>(instanceNameListener.get())})
        if (listener)
            listener->setBridgeBase(nullptr, nullptr);
}

unsigned long CAudioVizCollector::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioParamDef*> def;
    if (const unsigned long error = findObjectChecked(def, CString(EnableVizDefPath)))
        return TUL_PASS_ERROR(error, getFullName());
    enableVizDef = def;
    cptr<CAudioEnv*> foundEnv;
    if (const unsigned long error = findObjectByAttr(foundEnv, CString(EnvAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    env = foundEnv;
    cptr<CAudioParamCollector*> foundCollector;
    if (const unsigned long error = findObjectByAttr(foundCollector, CString(ParamCollectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    paramCollector = foundCollector;
    const CString exportSlotParamName = getStringAttribute(CString(ExportSlotParamAttr));
    // Without this attribute the collector serves its own visualizations only: slotManager stays
    // null, and the export paths test for that or for acquired slots before they use it.
    if (exportSlotParamName.isEmpty())
        return 0;
    if (const unsigned long error = joinSlotManager(exportSlotParamName))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CAudioVizCollector::joinSlotManager(const CString& exportSlotParamName)
{
    {
        CCriticalRegionKeeper keeper(*GlobalVizSlotManagerSync);
        if (!GlobalVizSlotManager)
            GlobalVizSlotManager = new CAudioVizSlotManager;
        slotManager = GlobalVizSlotManager;
        // Raised under the global lock, so no two collectors get the same id. Slots use it to
        // remember which collector has already been given a record.
        ownerId = ++slotManager->ownerCounter;
    }
    // A start value that differs from any version counted from 0 upwards, so the first request
    // then reports the names as changed.
    lastNamesVersion = -1;
    exportSlotParam = paramCollector->getParam(exportSlotParamName);
    exportSlotParamListener = new CExportSlotParamListener(*this);
    // The listener is hooked up before updateExportSlots reads the value below, so a change made
    // in between is marked as dirty and not missed.
    exportSlotParamListener->setBridgeBase(&paramCollector->getBridgeBase(), exportSlotParam);
    groupNamesParam = paramCollector->getParam(CString(GroupNamesParamName));
    instanceNameParam = paramCollector->getParam(CString(InstanceNameParamName));
    groupNamesListener = new CNameParamListener(*this);
    groupNamesListener->setBridgeBase(&paramCollector->getBridgeBase(), groupNamesParam);
    instanceNameListener = new CNameParamListener(*this);
    instanceNameListener->setBridgeBase(&paramCollector->getBridgeBase(), instanceNameParam);
    updateExportSlots();
    return 0;
}

// Listeners go first, so no parameter change can mark new work during the teardown. Then each held
// slot has its name emptied and is released, and the base class releases its own bridges last.
void CAudioVizCollector::releaseBridges()
{
    detachListeners();
    if (acquiredSlotCount > 0)
        for (int group = 0; group < GroupCount; ++group)
            if (CAudioVizSlot* slot = groupSlots[group]) {
                static_cast<void>(slotManager->changeSlotName(groupSlotIndex[group], CString::EmptyString, -1));
                slot->release();
                groupSlots[group] = nullptr;
                --acquiredSlotCount;
            }
    CObject::releaseBridges();
}

// Finds or creates the entry for a name. Callers keep the returned pointer, and the entry's name
// points at the map's own key, so entries must stay where they are; nothing here removes one. The
// result is null once MaxVizCount names exist and the name is new, which queueReaderChange and
// changeVizRefCount accept.
CAudioViz* CAudioVizCollector::getViz(const CString& name)
{
    CSyncKeeper keeper(vizMapSync);
    if (auto* entry = vizMap.findNode(name))
        return &entry->value;
    if (vizMap.getCount() >= MaxVizCount) {
        logError(TUL_NEW_ERROR(getFullName(), TooManyViz, name, convertIntToString(vizMap.getCount())));
        return nullptr;
    }
    auto* entry = vizMap.insertNode(name);
    entry->value.collector = this;
    entry->value.name = &entry->key;
    return &entry->value;
}

void CAudioVizCollector::attachViz(CAudioViz* viz) { queueReaderChange(viz, 1); }

void CAudioVizCollector::detachViz(CAudioViz* viz) { queueReaderChange(viz, -1); }

// One pair per visualization, in the order of first queuing; a pair whose
// change returns to 0 stays.
void CAudioVizCollector::queueReaderChange(CAudioViz* viz, int delta)
{
    if (!viz)
        return;
    CSyncKeeper keeper(vizAttachSync);
    if (!pendingVizAttachments)
        pendingVizAttachments = new CVizAttachments;
    for (int i = 0; i < pendingVizAttachments->getCount(); ++i)
        if ((*pendingVizAttachments)[i].first == viz) {
            (*pendingVizAttachments)[i].second += delta;
            return;
        }
    pendingVizAttachments->add({viz, delta});
}

// Applies everything that was only marked or queued since the last call. Slots come first, so that
// labels and slot readers are handled for the groups' current slots; the changes from attachViz
// and detachViz come last.
void CAudioVizCollector::updateAttachments()
{
    if (slotManager) {
        bool slotsDirty = false;
        bool namesDirty = false;
        {
            CSyncKeeper keeper(exportSlotsSync);
            // The flags are read and reset in one locked step and the work is done after the lock
            // is released, since it takes parameter locks. A listener that fires meanwhile sets
            // its flag again for the next call.
            slotsDirty = std::exchange(exportSlotsDirty, false);
            namesDirty = std::exchange(exportSlotNamesDirty, false);
        }
        if (slotsDirty)
            updateExportSlots();
        // Editors learn of new labels from the names version at their next
        // poll; nothing is sent from the render path.
        if (namesDirty)
            static_cast<void>(publishExportSlotNames());
        if (acquiredSlotCount > 0)
            for (int group = 0; group < GroupCount; ++group)
                if (CAudioVizSlot* slot = groupSlots[group]) {
                    slot->cleanup(readRunningTime());
                    applySlotAttachments(group, *slot);
                }
    }
    CPtrKeeper<CVizAttachments*> taken;
    {
        CSyncKeeper keeper(vizAttachSync);
        taken = pendingVizAttachments.release();
    }
    if (!taken)
        return;
    // The -1 marks readers that belong to no group, so only the total count changes, not the
    // export counts.
    for (int i = 0; i < taken->getCount(); ++i)
        changeVizRefCount((*taken)[i].first, (*taken)[i].second, -1);
}

// Moves the reader changes queued in the slot into its applied totals and into this collector's
// counts. The totals are kept so that changeSlotReaders can later add or take back the same
// amounts when the group changes slots.
void CAudioVizCollector::applySlotAttachments(int group, CAudioVizSlot& slot)
{
    CPtrKeeper<CAudioVizSlot::CCountMap*> taken(slot.takePendingAttachments());
    if (!taken)
        return;
    if (!slot.attachments)
        slot.attachments = new CAudioVizSlot::CCountMap;
    for (const auto* entry = taken->firstNode(); entry; entry = taken->nextNode(entry)) {
        if (auto* applied = slot.attachments->findNode(entry->key)) {
            applied->value += entry->value;
            // A total of 0 drops the name: 2 applied readers and a change of -2 remove the entry.
            if (applied->value == 0)
                slot.attachments->deleteNode(applied);
        } else {
            slot.attachments->insertNode(entry->key)->value = entry->value;
        }
        changeVizRefCount(getViz(entry->key), entry->value, group);
    }
}

// The enable parameter is touched only when the total leaves 0 or lands on it: 0 + 2 switches on,
// 2 - 1 changes nothing, 1 - 1 switches off. Local and export readers share this total, so either
// kind keeps the visualization running.
void CAudioVizCollector::changeVizRefCount(CAudioViz* viz, int delta, int group)
{
    if (!viz)
        return;
    const int old = viz->refCount;
    const bool switchOn = old == 0 && delta > 0;
    const bool switchOff = !switchOn && delta != 0 && old + delta == 0;
    viz->refCount += delta;
    // A valid group means export readers. submitVizData later checks these two counts to decide
    // whether a copy for the slot is worth making.
    if (group >= 0 && group < GroupCount) {
        viz->exportRefCount += delta;
        viz->groupRefCounts[group] += delta;
    }
    if (viz->refCount < 0)
        viz->refCount = 0;
    if (switchOn || switchOff)
        switchEnableParam(viz, switchOn ? 1.0 : 0.0);
}

// The parameter is found by name alone: a visualization "scope" is switched through
// "scope-enable".
void CAudioVizCollector::switchEnableParam(const CAudioViz* viz, double target)
{
    CAudioParam* param = paramCollector->getParam(*viz->name + CString(EnableSuffix));
    CAudioParamSync sync(nullptr, param->getSyncObject());
    // A parameter without valid info gets the shared enable definition first, as the storable
    // check and the new value below depend on it. Its lock is held from here to the end.
    if (!param->getInfo().valid)
        param->assignParamInfo(enableVizDef->getParamInfo(), &sync, {});
    // A visualization's name is the editor's choice and this change bypasses
    // undo: a stored parameter that happens to carry the name is left alone.
    if (param->getInfo().isStorable) {
        logError(TUL_NEW_ERROR(getFullName(), StoredEnableParam, param->getName()));
        return;
    }
    param->setElement(0, 0, target, true, this, &sync, {});
}

// Queues the record for this collector's own requests and, if the record's group has export
// readers and a slot, sends a copy there. The queue takes over the record.
void CAudioVizCollector::submitVizData(CAudioViz* viz, CAudioVizData* record)
{
    const int group = record->group;
    const bool validGroup = group >= 0 && group < GroupCount;
    CPtrKeeper<CAudioVizData*> exported;
    if (validGroup && viz->exportRefCount > 0 && viz->groupRefCounts[group] > 0 && groupSlots[group]) {
        // Copied before the record is queued: once it is in pendingData, a request on another
        // thread may take and free it.
        exported = CAudioVizData::copy(record);
        exported->exportSlot = groupSlotIndex[group];
        exported->displayTime = 0.0;
    }
    {
        CSyncKeeper keeper(pendingDataSync);
        if (!pendingData)
            pendingData = new CPendingData;
        CRecords& records = pendingData->insertNode(viz)->value;
        // When no request collects the records, the oldest is dropped to make room, so the list
        // holds the latest MaxPendingRecords and never grows past that.
        if (records.getCount() >= MaxPendingRecords) {
            for (int i = 1; i < records.getCount(); ++i)
                records[i - 1] = std::move(records[i]);
            records.setItemCount(records.getCount() - 1);
        }
        records.add() = record;
        record->exportSlot = -1;
    }
    if (exported)
        groupSlots[group]->submitVizData(*viz->name, exported.release(), readRunningTime(),
                                         viz->groupRefCounts[group]);
}

// Writes the running time, then batches of count, name and frames, and a closing 0. A queued list
// has at least one record, so a count of 0 can only be the end. The queue is taken whole, so
// records are not offered again if writing fails.
unsigned long CAudioVizCollector::requestVizData(COutputStream& out)
{
    CPtrKeeper<CPendingData*> taken;
    {
        CSyncKeeper keeper(pendingDataSync);
        taken = pendingData.release();
    }
    if (const unsigned long error = out.writeDouble(readRunningTime()))
        return TUL_PASS_ERROR(error, getFullName());
    if (taken)
        for (const auto* entry = taken->firstNode(); entry; entry = taken->nextNode(entry))
            if (const unsigned long error = storeVizDataItems(out, *entry->key->name, entry->value))
                return TUL_PASS_ERROR(error, getFullName());
    if (slotManager)
        if (const unsigned long error = requestExportData(out))
            return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = out.writeInt32(0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CAudioVizCollector::requestExportData(COutputStream& out)
{
    {
        CSyncKeeper keeper(slotManager->sync);
        // Compares versions so that the names event goes out once per change seen, however many
        // requests follow.
        if (slotManager->namesVersion != lastNamesVersion) {
            lastNamesVersion = slotManager->namesVersion;
            sendNamesChanged();
        }
    }
    CPtrKeeper<CExportAttachments*> taken;
    {
        CSyncKeeper keeper(exportAttachSync);
        taken = pendingExportAttachments.release();
    }
    // Attach changes are merged before the slots are read, so a name attached since the last
    // request is already served in this one.
    if (taken)
        mergeExportAttachments(*taken);
    for (const auto* entry = exportAttachments.firstNode(); entry; entry = exportAttachments.nextNode(entry))
        for (int i = 0; i < entry->value.getCount(); ++i)
            if (CAudioVizSlot* slot = slotManager->getSlot(entry->value[i].first))
                if (const unsigned long error = deliverSlotRecords(out, entry->key, *slot))
                    return error;
    return 0;
}

// Adds the queued changes to the applied counts per name and slot. A count of 1 with a change of
// -1 removes the pair, and a decrease for a slot that is not listed is ignored.
void CAudioVizCollector::mergeExportAttachments(CExportAttachments& taken)
{
    for (const auto* entry = taken.firstNode(); entry; entry = taken.nextNode(entry)) {
        auto* applied = exportAttachments.insertNode(entry->key);
        CSlotCounts& pairs = applied->value;
        for (int i = 0; i < entry->value.getCount(); ++i) {
            const auto [slot, change] = entry->value[i];
            if (change == 0)
                continue;
            const int found = findSlotPair(pairs, slot);
            if (found >= 0) {
                pairs[found].second += change;
                if (pairs[found].second <= 0)
                    removeAt(pairs, found);
            } else if (change > 0) {
                pairs.add({slot, change});
            }
        }
        // Names without slots are removed, so they neither cost a lookup per request nor count
        // towards the limit in acceptsExportName.
        if (pairs.isEmpty())
            exportAttachments.deleteNode(applied);
    }
}

// Writes the slot's records of that name that this collector has not had yet. The walk starts at
// the tail and follows prev; the first record already marked with ownerId ends it, on the rule
// that everything before it was delivered as well.
unsigned long CAudioVizCollector::deliverSlotRecords(COutputStream& out, const CString& name, CAudioVizSlot& slot)
{
    CSyncKeeper keeper(slot.dataSync);
    if (!slot.dataLists)
        return 0;
    auto* list = slot.dataLists->findNode(name);
    if (!list)
        return 0;
    for (CAudioVizSlot::CDataItem* item = list->value.tail; item;) {
        // Fetched now because the item may be deleted below.
        CAudioVizSlot::CDataItem* older = item->prev;
        bool delivered = false;
        for (int i = 0; i < item->readers.getCount() && !delivered; ++i)
            delivered = item->readers[i] == ownerId;
        if (delivered)
            break;
        if (const unsigned long error = storeVizData(out, name, item->data))
            return error;
        // The last expected reader deletes the record instead of marking it. With expectedReaders
        // 2, the first collector adds its id; the second finds 1 + 1 == 2 and frees it.
        if (item->readers.getCount() + 1 == item->expectedReaders) {
            list->value.unlink(item);
            delete item;
        } else {
            item->readers.add(ownerId);
        }
        item = older;
    }
    return 0;
}

// Writes kind, size and body. The size precedes the body but is known only after the record has
// been stored, hence the detour through the memory buffer.
unsigned long CAudioVizCollector::storeFrame(COutputStream& out, CMemoryWriteBuffer& body, const CAudioVizData& record)
{
    // The buffer is reused for all frames of a batch, so the previous record's bytes must go first
    // or they would be written again.
    body.disposeBufferList();
    unsigned long error = record.store(body);
    long long size = 0;
    if (!error)
        error = body.getSize(size);
    if (!error)
        error = out.writeInt32(record.getKind());
    if (!error)
        error = out.writeInt32(int(size));
    if (!error)
        error = body.exportToResource(out);
    return error;
}

unsigned long CAudioVizCollector::storeVizDataItems(COutputStream& out, const CString& name, const CRecords& records)
{
    unsigned long error = out.writeInt32(records.getCount());
    if (!error)
        error = out.writeString(name);
    CMemoryWriteBuffer body(FrameBlockSize);
    for (int i = 0; i < records.getCount() && !error; ++i)
        error = storeFrame(out, body, *records[i]);
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CAudioVizCollector::storeVizData(COutputStream& out, const CString& name,
                                               const CPtrKeeper<CAudioVizData*>& record)
{
    // Has the same layout as a batch from storeVizDataItems with a count of 1, so one reading loop
    // handles both.
    unsigned long error = out.writeInt32(1);
    if (!error)
        error = out.writeString(name);
    CMemoryWriteBuffer body(FrameBlockSize);
    if (!error)
        error = storeFrame(out, body, *record);
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Drops undelivered records, here and in the held slots. The slot lists are shared, so other
// collectors reading those slots lose them too. The slot lock is taken inside the pending-data
// lock; the other methods here take one without the other.
void CAudioVizCollector::clear()
{
    CSyncKeeper keeper(pendingDataSync);
    pendingData.clear();
    if (acquiredSlotCount > 0)
        for (CAudioVizSlot* slot : groupSlots)
            if (slot) {
                CSyncKeeper slotKeeper(slot->dataSync);
                slot->dataLists.clear();
            }
}

unsigned long CAudioVizCollector::requestExportSlotNames(COutputStream& out)
{
    const unsigned long error = slotManager ? slotManager->requestExportSlotNames(out) : out.writeInt32(0);
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Fills every entry, with -1 for a group that has no slot, whether the parameter is absent, its
// storage is empty or its value is out of range. The parameter's lock is held only while reading.
void CAudioVizCollector::readSlotIndices(int (&indices)[GroupCount])
{
    for (int& index : indices)
        index = -1;
    if (!exportSlotParam)
        return;
    CSyncKeeper keeper(exportSlotParam->getSyncObject());
    const CAudioParamStorage& storage = exportSlotParam->getStorage();
    if (storage.getGroupCount() == 0)
        return;
    for (int group = 0; group < GroupCount; ++group) {
        const double* value = storage.getElement(group, 0);
        // 0 is no slot, 1 to 48 are slots 0 to 47; anything else is no slot.
        const int index = value ? roundToInt(*value) - 1 : -1;
        indices[group] = slotManager && CAudioVizSlotManager::isValidSlot(index) ? index : -1;
    }
}

// Replays all of the slot's applied readers on this collector's counts, with sign 1 when a group
// takes the slot and -1 when it leaves. With 2 readers on a name, leaving lowers the group's count
// for it by 2.
void CAudioVizCollector::changeSlotReaders(int group, CAudioVizSlot& slot, int sign)
{
    if (!slot.attachments)
        return;
    for (const auto* entry = slot.attachments->firstNode(); entry; entry = slot.attachments->nextNode(entry))
        changeVizRefCount(getViz(entry->key), sign * entry->value, group);
}

// Compares the wanted slot of each group with the recorded one and swaps only those that differ.
void CAudioVizCollector::updateExportSlots()
{
    int indices[GroupCount];
    readSlotIndices(indices);
    for (int group = 0; group < GroupCount; ++group) {
        if (indices[group] == groupSlotIndex[group])
            continue;
        if (CAudioVizSlot* slot = groupSlots[group]) {
            --acquiredSlotCount;
            // Taken back before the release, while the slot and its attachments are still held by
            // this group.
            changeSlotReaders(group, *slot, -1);
            slot->release();
            groupSlots[group] = nullptr;
        }
        groupSlotIndex[group] = indices[group];
        if (indices[group] == -1)
            continue;
        groupSlots[group] = slotManager->acquireExportSlot(indices[group], ownerId);
        if (CAudioVizSlot* slot = groupSlots[group]) {
            ++acquiredSlotCount;
            changeSlotReaders(group, *slot, 1);
        }
    }
}

void CAudioVizCollector::updateExportSlotNames()
{
    if (publishExportSlotNames())
        sendNamesChanged();
}

// Builds the labels of the slots chosen here and hands them to the manager; the result tells
// updateExportSlotNames whether to send the event. The three parameter locks are taken one after
// another, never nested, so no order between them is needed.
bool CAudioVizCollector::publishExportSlotNames()
{
    if (!slotManager)
        return false;
    int indices[GroupCount];
    readSlotIndices(indices);
    CString instanceName;
    {
        CSyncKeeper keeper(instanceNameParam->getSyncObject());
        instanceName = instanceNameParam->getStringElement(0, 0);
    }
    CMap<int, CString> labels;
    {
        CSyncKeeper keeper(groupNamesParam->getSyncObject());
        for (int group = 0; group < GroupCount; ++group)
            if (indices[group] != -1)
                labels.insertNode(indices[group])->value = convertIntToString(indices[group] + 1) + ": "
                                                           + instanceName + " ("
                                                           + groupNamesParam->getStringElement(0, group) + ")";
    }
    return slotManager->updateSlotNames(labels, ownerId);
}

void CAudioVizCollector::sendNamesChanged() { bridgeBase.sendBridgeEvent(nullptr); }

bool CAudioVizCollector::acceptsExportName(const CString& name) const
{
    // A name already in use passes even at the limit, so its further attaches and its detaches are
    // not refused.
    if (exportAttachments.findNode(name) || (pendingExportAttachments && pendingExportAttachments->findNode(name)))
        return true;
    const int pendingNames = pendingExportAttachments ? pendingExportAttachments->getCount() : 0;
    return exportAttachments.getCount() + pendingNames < MaxVizCount;
}

void CAudioVizCollector::attachExportViz(int slot, const CString& name) { changeExportAttachment(slot, name, 1); }

void CAudioVizCollector::detachExportViz(int slot, const CString& name) { changeExportAttachment(slot, name, -1); }

// Tells the manager at once, so the submitting side can learn of the reader, and queues the same
// change for this collector's next request, where mergeExportAttachments applies it. The slot is
// validated first, so no invalid index reaches either.
void CAudioVizCollector::changeExportAttachment(int slot, const CString& name, int delta)
{
    if (!CAudioVizSlotManager::isValidSlot(slot)) {
        logError(TUL_NEW_ERROR(getFullName(), InvalidSlot, convertIntToString(slot), name));
        return;
    }
    {
        CSyncKeeper keeper(exportAttachSync);
        if (!acceptsExportName(name)) {
            logError(TUL_NEW_ERROR(getFullName(), TooManyViz, name, convertIntToString(MaxVizCount)));
            return;
        }
    }
    // The manager is called with exportAttachSync released, so that lock is never held while the
    // manager works.
    if (slotManager) {
        if (delta > 0)
            slotManager->attachViz(slot, name);
        else
            slotManager->detachViz(slot, name);
    }
    CSyncKeeper keeper(exportAttachSync);
    if (!pendingExportAttachments)
        pendingExportAttachments = new CExportAttachments;
    CSlotCounts& pairs = pendingExportAttachments->insertNode(name)->value;
    const int found = findSlotPair(pairs, slot);
    if (found >= 0)
        pairs[found].second += delta;
    else
        pairs.add({slot, delta});
}

} // namespace tul
