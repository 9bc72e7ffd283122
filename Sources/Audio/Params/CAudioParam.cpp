/*
 * Carries writes to a live parameter as change records: each is queued as an event for the render
 * side, stored, and then told to the enum registry, the bridge listeners and the attached filters.
 * Resets, fills, item writes and one-group imports build their record with recordOf and pass
 * through setElements, while an import of all groups loads the storage at once and distributes
 * afterwards. Nested operations share the region lock of the outermost CAudioParamSync, where host
 * notifications wait until the region is left. The last part handles preset blocks, a name
 * followed by the storage stream.
 */
#include "Audio/Params/CAudioParam.h"

#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/ParamFilters/CAudioParamFilter.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace tul {

// Sync.

CAudioParamSync::CAudioParamSync(CAudioParamSync* outerSync, CSyncObject& object) : syncObject(&object)
{
    // A nested sync takes no lock and links straight to the outermost one: when C is made from B
    // and B from A, C.outer is A. The region must therefore be held already, and the outermost
    // sync must outlive the nested ones.
    if (outerSync) {
        outer = outerSync->outer ? outerSync->outer : outerSync;
        return;
    }
    outer = nullptr;
    syncObject->lock();
}

CAudioParamSync::~CAudioParamSync()
{
    if (outer)
        return;
    // The region is left before the host is called, so the bridge can take locks of its own or
    // read the parameter without this one being held. The calls go out in the order in which they
    // were deferred.
    syncObject->unlock();
    for (int i = 0; i < deferredCount; ++i)
        deferred[i].target->setAutomationValue(deferred[i].index, deferred[i].value);
}

void CAudioParamSync::defer(CAudioExtParamHostBridge* target, int index, double value)
{
    CAudioParamSync& holder = outer ? *outer : *this;
    if (holder.deferredCount == holder.deferred.getSize())
        holder.deferred.realloc(holder.deferredCount * 2 + 2);
    holder.deferred[holder.deferredCount++] = {target, index, value};
}

// If index 3 is reported with 0.2 and then 0.7 in one operation, the host hears 0.7 once, at the
// place of the first report.
void CAudioParamSync::deferLatest(CAudioExtParamHostBridge* target, int index, double value)
{
    CAudioParamSync& holder = outer ? *outer : *this;
    for (int i = 0; i < holder.deferredCount; ++i)
        if (holder.deferred[i].target == target && holder.deferred[i].index == index) {
            holder.deferred[i].value = value;
            return;
        }
    holder.defer(target, index, value);
}

// Parameter.

CAudioParam::~CAudioParam()
{
    for (int i = 0; i < subscriberChunks.getCount(); ++i)
        freemem(subscriberChunks[i]);
}

// The record only points at the values and items, so both must stay alive until the call that
// takes it returns. shape must be the storage whose items the values refer to, since for item
// types a value is an id within those items. With element size 2 and count 3, values must hold six
// doubles. The source is this parameter unless the caller overwrites it.
CAudioParamChangeData CAudioParam::recordOf(int group, int element, int count, bool isReplacing,
                                            const double* values, const CAudioParamStorage& shape) const
{
    CAudioParamChangeData record;
    record.group = group;
    record.element = element;
    record.count = count;
    record.isReplacing = isReplacing;
    record.source = this;
    record.elementSize = shape.getInfo().elementSize;
    record.dataType = shape.getInfo().dataType;
    record.revision = shape.getInfo().revision;
    record.values = count > 0 ? values : nullptr;
    record.items = &shape.getItems();
    return record;
}

const double* CAudioParam::defaultElement(int element) const { return storage.getElement(-1, element); }

// A frozen parameter, or a change that does not start within its group, leaves everything as it
// was without an error. Passing local on lets host calls raised by listeners collect in the
// outermost sync.
void CAudioParam::setElements(const CAudioParamChangeData& change, CAudioParamSync* sync,
                              const CAudioParamDist& dist)
{
    CAudioParamSync local(sync, region);
    if (isFrozen)
        return;
    if (!startsWithinGroup(change))
        return;
    if (dist.undoData)
        dist.undoData->storeOriginalData(name, change.group, storage, false);
    // Queued before the storage takes it: a change whose event finds no
    // memory leaves the parameter as it was, so that the change made again
    // is not taken for no change (by a filter that compares its
    // destination's value) and lost.
    queue(change, dist);
    storage.setElements(change);
    if (dist.undoData)
        dist.undoData->storeNewData(name, change.group, storage, false);
    // Comes last because listeners may read the storage: CAudioExtParam::updateAutomationValue
    // takes its value from there, not from the record.
    spread(change, local, dist, true);
}

void CAudioParam::setElement(int group, int element, double value, bool isReplacing, const void* source,
                             CAudioParamSync* sync, const CAudioParamDist& dist)
{
    CAudioParamSync local(sync, region);
    // The record points at the single double value, so an element of more doubles would be read
    // past its end.
    if (storage.getInfo().elementSize != 1)
        return;
    CAudioParamChangeData record = recordOf(group, element, 1, isReplacing, &value, storage);
    record.source = source;
    setElements(record, &local, dist);
}

// For a storage that already holds the change, as in importAllGroups: nothing is stored here. The
// caller holds the region through sync.
void CAudioParam::distribute(const CAudioParamChangeData& change, CAudioParamSync& sync,
                             const CAudioParamDist& dist, bool reachEnumRegistry)
{
    queue(change, dist);
    spread(change, sync, dist, reachEnumRegistry);
}

void CAudioParam::spread(const CAudioParamChangeData& change, CAudioParamSync& sync, const CAudioParamDist& dist,
                         bool reachEnumRegistry)
{
    if (enumRegistry && reachEnumRegistry)
        enumRegistry->updateEnumPresets(change, dist);
    announce(change, sync);
    for (int i = 0; i < filters.getCount(); ++i)
        filters[i]->onSourceChange(this, change, dist);
}

void CAudioParam::queue(const CAudioParamChangeData& change, const CAudioParamDist& dist)
{
    // An event list given by the caller takes the place of the collector, and isDirect then has no
    // effect. With neither, no event is made.
    if (dist.eventList)
        dist.eventList->addEvent(this, change, dist.time);
    else if (collector)
        collector->addEvent(this, change, dist.isDirect, dist.time);
}

void CAudioParam::announce(const CAudioParamChangeData& change, CAudioParamSync& sync)
{
    if (!collector)
        return;
    // The event lives on this stack frame and points at the caller's record and sync, so a
    // listener must not keep any of them. The filter is the parameter's address, the same pointer
    // CAudioExtParam::init passes to setBridgeBase.
    CAudioParamEventData data;
    data.sender = const_cast<void*>(change.source);
    data.filter = reinterpret_cast<uintptr_t>(this);
    data.param = this;
    data.change = &change;
    data.sync = &sync;
    collector->sendBridgeEvent(&data);
}

void CAudioParam::resetToDefaults(int group, int element, CAudioParamSync* sync, const CAudioParamDist& dist)
{
    // A negative group resets all groups, a negative element one whole group. Group 0 gets the
    // stored defaults, even when the storage has no groups yet; a later group gets an empty
    // replacing change, which removes its elements.
    CAudioParamSync local(sync, region);
    auto resetGroup = [&](int g) {
        const bool isFirst = g == 0;
        setElements(recordOf(g, 0, isFirst ? storage.getDefElementCount() : 0, true,
                             isFirst ? storage.getDefElements() : nullptr, storage),
                    &local, dist);
    };
    if (group < 0) {
        const int groupCount = std::max(storage.getGroupCount(), 1);
        for (int g = 0; g < groupCount; ++g)
            resetGroup(g);
    } else if (element < 0) {
        resetGroup(group);
    } else if (const double* first = defaultElement(0)) {
        setElements(recordOf(group, element, 1, false, first, storage), &local, dist);
    }
}

void CAudioParam::fillMissingElements(int group, int element, CAudioParamSync& sync, const CAudioParamDist& dist)
{
    if (group < 0)
        return;
    // Elements beyond what a group can hold are never written, so the fill
    // stops there however far element lies; the missing run goes out as one
    // change (see the header).
    const int start = storage.getElementCount(group);
    // end is exclusive, so element itself is left to the caller. For a group of 2 elements and
    // element 5, elements 2, 3 and 4 are filled; with an element size of 2 that takes a buffer of
    // 6 doubles, and element 3 goes to offset 2.
    const int end = std::min(element, storage.getMaxElementCount());
    const int elementSize = storage.getInfo().elementSize;
    if (start >= end || elementSize < 1)
        return;
    CBuffer<double, 16 * sizeof(double)> values;
    values.realloc((end - start) * elementSize);
    for (int missing = start; missing < end; ++missing) {
        const double* value = defaultElement(missing);
        if (!value) // no defaults at all: nothing to fill with
            return;
        std::copy(value, value + elementSize, values.getData() + (missing - start) * elementSize);
    }
    setElements(recordOf(group, start, end - start, false, values.getData(), storage), &sync, dist);
}

void CAudioParam::resetElement(int group, int element, CAudioParamSync* sync, const CAudioParamDist& dist,
                               bool fromFirstElement)
{
    CAudioParamSync local(sync, region);
    if (!info.valid || group >= storage.getGroupCount())
        return;
    auto resetGroup = [&](int g) {
        // A group missing from the reset storage gives count 0, so the replacing change empties
        // it. The reset storage is the record's shape because item ids in its values belong to its
        // own items.
        const bool hasGroup = resetStorage.isInitialised() && g < resetStorage.getGroupCount();
        const int count = hasGroup ? std::max(resetStorage.getElementCount(g), 0) : 0;
        setElements(recordOf(g, 0, count, true, count ? resetStorage.getGroupValues(g) : nullptr, resetStorage),
                    &local, dist);
    };
    if (group < 0) {
        // Covers the groups of both sides: with 1 group in the reset storage and 3 live ones,
        // group 0 is restored and groups 1 and 2 are emptied.
        const int groupCount = std::max(resetStorage.getGroupCount(), storage.getGroupCount());
        for (int g = 0; g < groupCount; ++g)
            resetGroup(g);
        return;
    }
    if (element < 0) {
        resetGroup(group);
        return;
    }
    fillMissingElements(group, element, local, dist);
    // fromFirstElement makes element 0 of group 0 the source for whichever element is reset. If
    // the reset storage does not reach the source element, that element's default is used.
    const int sourceGroup = fromFirstElement ? 0 : group;
    const int sourceElement = fromFirstElement ? 0 : element;
    if (resetStorage.isInitialised() && sourceElement < resetStorage.getElementCount(sourceGroup))
        setElements(recordOf(group, element, 1, false, resetStorage.getElement(sourceGroup, sourceElement),
                             resetStorage),
                    &local, dist);
    else if (const double* value = defaultElement(sourceElement))
        setElements(recordOf(group, element, 1, false, value, storage), &local, dist);
}

void CAudioParam::setItemElement(int group, int element, const CAudioParamData& items, int dataType,
                                 const void* source, CAudioParamUndoData* undoData, CAudioEventList* eventList)
{
    // The value of an item element is the id of its item. The queued event clones the item under
    // an id of its own, so the caller's items can be a local object, as in setStringElement.
    const double id = 1; // the only item of items
    CAudioParamSync local(nullptr, region);
    if (!info.valid || info.dataType != dataType)
        return;
    CAudioParamChangeData record = recordOf(group, element, 1, false, &id, storage);
    record.source = source;
    record.items = &items;
    setElements(record, &local, {undoData, eventList, false, 0});
}

void CAudioParam::setStringElement(int group, int element, const CString& text, const void* source,
                                   CAudioParamUndoData* undoData, CAudioEventList* eventList)
{
    CAudioParamData items;
    items.addString(text);
    setItemElement(group, element, items, AudioParamDataType::String, source, undoData, eventList);
}

void CAudioParam::setRawDataElement(int group, int element, const CAudioRawBytes& bytes, const void* source,
                                    CAudioParamUndoData* undoData, CAudioEventList* eventList)
{
    CAudioParamData items;
    items.addRawData(bytes);
    setItemElement(group, element, items, AudioParamDataType::Raw, source, undoData, eventList);
}

// Takes no lock itself: touchPresetNameParams calls it with the target's region held. The stored
// double is rounded to the nearest item id; a wrong type or a missing element gives an empty
// string.
CString CAudioParam::getStringElement(int group, int element) const
{
    if (!info.valid || info.dataType != AudioParamDataType::String || !storage.isInitialised())
        return CString();
    const double* id = storage.getElement(group, element);
    return id ? storage.getItems().getString(int(std::lround(*id))) : CString();
}

void CAudioParam::getRawDataElement(int group, int element, CAudioRawBytes& buffer) const
{
    // Emptied first so that an early exit does not leave the caller's former bytes in the buffer.
    buffer.realloc(0);
    if (!info.valid || info.dataType != AudioParamDataType::Raw || !storage.isInitialised())
        return;
    if (const double* id = storage.getElement(group, element))
        buffer = storage.getItems().getRawData(int(std::lround(*id)));
}

void CAudioParam::attachParamFilter(CAudioParamFilter* filter, double time)
{
    // A new filter is told the present state as one replacing change per group, so it need not
    // wait for the next change to catch up.
    filters.add(filter);
    const CAudioParamDist dist{nullptr, nullptr, true, time};
    for (int g = 0; g < storage.getGroupCount(); ++g) {
        const int count = storage.getElementCount(g);
        filter->onSourceChange(this, recordOf(g, 0, count, true, storage.getGroupValues(g), storage), dist);
    }
}

void CAudioParam::detachParamFilter(CAudioParamFilter* filter) { filters.removeFirst(filter); }

void CAudioParam::linkPresetNameParam(CAudioParam* presetNameParam)
{
    CSyncKeeper keeper(presetNameRegion);
    presetNameParams.addUnique(presetNameParam);
}

void CAudioParam::unlinkPresetNameParam(CAudioParam* presetNameParam)
{
    CSyncKeeper keeper(presetNameRegion);
    presetNameParams.removeFirst(presetNameParam);
}

void CAudioParam::touchPresetNameParams(int group, CAudioParamUndoData* undoData)
{
    static const CString User("User");
    // Locks are taken in the order preset name region, then the target's region, one target at a
    // time; code that needs both must keep this order or it can deadlock.
    CSyncKeeper keeper(presetNameRegion);
    for (int i = 0; i < presetNameParams.getCount(); ++i) {
        CAudioParam* target = presetNameParams[i];
        CAudioParamSync sync(nullptr, target->region);
        if (!target->info.valid || target->info.dataType != AudioParamDataType::String)
            continue;
        // A name that already reads User is left alone, so repeated edits add no further events or
        // undo data.
        if (target->getStringElement(group, 0) == User)
            continue;
        CAudioParamData items;
        items.addString(User);
        const double id = 1;
        CAudioParamChangeData record = target->recordOf(group, 0, 1, false, &id, target->storage);
        record.source = this;
        record.items = &items;
        target->setElements(record, &sync, {undoData, nullptr, false, 0});
    }
}

void CAudioParam::assignParamInfo(const CAudioParamInfo& newInfo, CAudioParamSync* sync, const CAudioParamDist& dist)
{
    CAudioParamSync local(sync, region);
    if (info.valid && info.name == newInfo.name && info.elementSize == newInfo.elementSize
        && info.dataType == newInfo.dataType)
        return;
    // The parameter goes on with its own count instead of taking that of newInfo. Records made
    // from here on carry the new revision, and CAudioEvent::combine refuses to merge them with
    // events of an earlier one.
    const int revision = info.revision + 1;
    info.copyFields(newInfo);
    info.revision = revision;
    info.valid = true;

    const int defCount = info.getDefGroupCount();
    const double* firstDefaults = defCount ? info.getDefGroup(0).getData() : nullptr;
    const int firstDefaultsSize = defCount ? info.getDefGroup(0).getSize() : 0;
    for (CAudioParamStorage* target : {&storage, &resetStorage}) {
        target->setInfo(info.getStorageInfo());
        target->setDefElements(firstDefaults, firstDefaultsSize, info.items);
    }

    enumRegistry = nullptr;
    if (!info.registryName.isEmpty() && info.elementSize == 1 && info.dataType == AudioParamDataType::Float
        && collector)
        enumRegistry = dynamic_cast<CAudioParamRegistry*>(collector->findObjectInternal(info.registryName));

    // Every copy re-initialises from this record, then takes the default
    // groups; no undo, registry or filter hears of the re-initialisation.
    const int elementSize = std::max(info.elementSize, 1);
    // Six default doubles with an element size of 2 make 3 elements. The record is queued ahead of
    // the default groups, so that a copy has been re-initialised before their values arrive.
    CAudioParamChangeData reinit = recordOf(CAudioParamChangeData::ReinitGroup, 0, firstDefaultsSize / elementSize,
                                            true, firstDefaults, storage);
    // Item ids in the defaults refer to the description's items, not to those of the storage that
    // recordOf put in.
    reinit.items = &info.items;
    queue(reinit, dist);
    announce(reinit, local);

    CAudioParamDist withoutUndo = dist;
    withoutUndo.undoData = nullptr;
    for (int g = 0; g < defCount; ++g) {
        const auto& values = info.getDefGroup(g);
        CAudioParamChangeData record =
            recordOf(g, 0, values.getSize() / elementSize, true, values.getData(), storage);
        record.items = &info.items;
        record.source = &info;
        setElements(record, &local, withoutUndo);
        // resetStorage takes the record directly, without an event, so that a later resetElement
        // returns to these defaults.
        resetStorage.setElements(record);
    }
}

} // namespace tul

// Preset item blocks.

namespace tul {

namespace {

constexpr char TrailingBlockBytes[] =
    "@tulstr_CAudioParam_checkStorageBlock_TrailingBytes Preset item holds %1 bytes after its values.";

// Only plain dotted names reach the shared tree: no parent steps, root or
// shared-tree prefixes, or leading dot.
bool isPlainDefinitionName(const CString& name)
{
    if (name.isEmpty())
        return false;
    for (const char* pattern : {"*^*", "*/*", "*::*", ".*"})
        if (name.doPatternMatch(CString(pattern), 0, 0))
            return false;
    return true;
}

const CAudioParamDef* findDefinition(const CString& name, const CString& namePrefix)
{
    if (!CObject::SharedObject)
        return nullptr;
    // The name is tried as written, then with the prefix put straight before it: gain with the
    // prefix synth. is looked up as gain and then as synth.gain. An object of another type does
    // not end the search.
    for (const CString& candidate : {name, namePrefix + name})
        if (isPlainDefinitionName(candidate))
            if (auto* def = dynamic_cast<const CAudioParamDef*>(CObject::SharedObject->findObjectInternal(candidate)))
                return def;
    return nullptr;
}

// Loads the rest of the block into a scratch storage of that shape and
// rewinds: whether the live values would load, before anything changes.
[[nodiscard]] unsigned long checkBlock(CPosInputStream& reader, long long dataStart, const CAudioParamStorageInfo& shape)
{
    CAudioParamStorage scratch;
    scratch.setInfo(shape);
    if (const unsigned long error = scratch.load(reader))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = reader.setPosition(dataStart))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// checkStorageBlock for the shape of a live description, or, without one,
// that of the definition the block names.
[[nodiscard]] unsigned long checkItemBlock(const CBuffer<unsigned char>& block, const CAudioParamStorageInfo* liveShape,
                                           const CString& namePrefix)
{
    CMemoryReader reader(block.getData(), block.getSize());
    CString blockName;
    if (const unsigned long error = reader.readWellFormedString(blockName))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    CAudioParamStorage scratch;
    if (liveShape) {
        scratch.setInfo(*liveShape);
    } else {
        const CAudioParamDef* def = findDefinition(blockName, namePrefix);
        // An unknown or non-storable definition counts as no error, because importStorage loads no
        // values for it either.
        if (!def || !def->getParamInfo().isStorable)
            return 0;
        scratch.setInfo(def->getParamInfo().getStorageInfo());
    }
    if (const unsigned long error = scratch.load(reader))
        return TUL_PASS_ERROR(error, blockName);
    long long end = 0;
    if (const unsigned long error = reader.getPosition(end))
        return TUL_PASS_ERROR(error, blockName);
    // The values must end exactly where the block does: if a block of 40 bytes has been read up to
    // 36, the error names 4.
    if (end != block.getSize())
        return TUL_NEW_ERROR(blockName, TrailingBlockBytes, convertIntToString(block.getSize() - end));
    return 0;
}

// The block of exportStorage: the name without its first nameSkip
// characters, then the storage stream.
[[nodiscard]] unsigned long writeBlock(COutputStream& out, const CString& fullName, int nameSkip, const CAudioParamStorage& storage,
                         int group)
{
    // For synth.gain a nameSkip of 6 writes gain, 0 writes the full name, and 10 or more an empty
    // one. findDefinition can put the prefix back on import.
    const CString blockName = nameSkip < 1 ? fullName
                              : nameSkip < fullName.getLength()
                                  ? fullName.substr(nameSkip, fullName.getLength() - nameSkip)
                                  : CString();
    if (const unsigned long error = out.writeString(blockName))
        return TUL_PASS_ERROR(error, fullName);
    if (const unsigned long error = storage.store(out, group))
        return TUL_PASS_ERROR(error, fullName);
    return 0;
}

} // namespace

void CAudioParam::exportStorage(CBuffer<unsigned char>& block, CAudioParamSync* sync, int group, int nameSkip)
{
    CAudioParamSync local(sync, region);
    CMemoryWriteBuffer buffer(2048);
    // A failed write is logged; the block gets what was written.
    if (unsigned long error = writeBlock(buffer, info.name, nameSkip, storage, group))
        CSystem::echoErrorCodeInfo(error);
    buffer.assignToBuffer(block, false);
}

unsigned long CAudioParam::importStorage(const CBuffer<unsigned char>& block, CAudioParamSync* sync,
                                         bool toResetStorage, const CAudioParamDist& dist, int group, int element,
                                         const CString& namePrefix)
{
    CAudioParamSync local(sync, region);
    if (isFrozen)
        return 0;
    CMemoryReader reader(block.getData(), block.getSize());
    CString blockName;
    if (const unsigned long error = reader.readWellFormedString(blockName))
        return TUL_PASS_ERROR(error, name);
    long long dataStart = 0;
    if (const unsigned long error = reader.getPosition(dataStart))
        return TUL_PASS_ERROR(error, name);

    CAudioParamDist copied = dist;
    int previousCount = 0;
    if (!info.valid) {
        // Without information there is no former state that an undo could return to.
        copied.undoData = nullptr;
        const CAudioParamDef* def = findDefinition(blockName, namePrefix);
        if (!def)
            return 0;
        const CAudioParamInfo& defInfo = def->getParamInfo();
        // The block is tried against the definition's shape before assignParamInfo, so that one
        // that does not load leaves the parameter without information, as it was. checkBlock
        // rewinds to dataStart for the real load below.
        if (defInfo.isStorable)
            if (const unsigned long error = checkBlock(reader, dataStart, defInfo.getStorageInfo()))
                return TUL_PASS_ERROR(error, name);
        assignParamInfo(defInfo, &local, copied);
        if (!info.isStorable)
            return 0;
    } else {
        previousCount = storage.getGroupCount();
    }

    // Changes only what resetElement returns to: the loaded values cause no event, undo data or
    // notification.
    if (toResetStorage) {
        if (const unsigned long error = resetStorage.load(reader))
            return TUL_PASS_ERROR(error, name);
        resetStorage.clampValues(info);
        return 0;
    }
    if (group < 0) {
        if (const unsigned long error = importAllGroups(reader, dataStart, previousCount, local, copied))
            return TUL_PASS_ERROR(error, name);
    } else if (const unsigned long error = importOneGroup(reader, local, copied, group, element)) {
        return TUL_PASS_ERROR(error, name);
    }
    return 0;
}

unsigned long CAudioParam::checkStorageBlock(const CBuffer<unsigned char>& block, CAudioParam* param,
                                             const CString& namePrefix)
{
    if (!param)
        return checkItemBlock(block, nullptr, namePrefix);
    // The region stays held through the check, as the shape is passed as a pointer into the live
    // storage. A frozen parameter accepts its block, matching importStorage, which ignores it and
    // reports success.
    CSyncKeeper keeper(param->region);
    if (param->isFrozen)
        return 0;
    return checkItemBlock(block, param->info.valid ? &param->storage.getInfo() : nullptr, namePrefix);
}

unsigned long CAudioParam::importAllGroups(CPosInputStream& reader, long long dataStart, int previousCount,
                                           CAudioParamSync& sync, const CAudioParamDist& dist)
{
    // The undo originals are taken only once the block is known to load.
    if (const unsigned long error = checkBlock(reader, dataStart, storage.getInfo()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    CAudioParamUndoData* undo = dist.undoData;
    // Going from 3 groups to 1, originals 0 to 2 are saved before the load, then new data for
    // group 0, and groups 1 and 2 are noted with true, the flag used where that side lacks the
    // group. Going from 1 to 3, the originals of groups 1 and 2 get the flag instead.
    for (int g = 0; undo && g < previousCount; ++g)
        undo->storeOriginalData(name, g, storage, false);
    if (const unsigned long error = storage.load(reader))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Clamped before the new undo data and the events are made, so that both carry the values
    // actually kept.
    storage.clampValues(info);
    const int newCount = storage.getGroupCount();
    if (undo) {
        for (int g = previousCount; g < newCount; ++g)
            undo->storeOriginalData(name, g, storage, true);
        for (int g = 0; g < newCount; ++g)
            undo->storeNewData(name, g, storage, false);
        for (int g = newCount; g < previousCount; ++g)
            undo->storeNewData(name, g, storage, true);
    }
    // The storage already holds the new values, so distribute is used instead of setElements.
    // Groups that vanished follow as empty replacing changes, of which the enum registry is not
    // told.
    for (int g = 0; g < newCount; ++g)
        distribute(recordOf(g, 0, storage.getElementCount(g), true, storage.getGroupValues(g), storage), sync, dist,
                   true);
    // Every copy empties the groups the block lacks.
    for (int g = newCount; g < previousCount; ++g)
        distribute(recordOf(g, 0, 0, true, nullptr, storage), sync, dist, false);
    return 0;
}

unsigned long CAudioParam::importOneGroup(CInputStream& reader, CAudioParamSync& sync, const CAudioParamDist& dist,
                                          int group, int element)
{
    // Only group 0 of the block is used, whichever group it goes to. It is loaded into a storage
    // of its own, so a failing block leaves the live one untouched.
    CAudioParamStorage loaded;
    loaded.setInfo(info.getStorageInfo());
    if (const unsigned long error = loaded.load(reader))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    loaded.clampValues(info);
    const int count = loaded.getElementCount(0);
    // A block without elements in that group resets the target to its defaults.
    if (count < 1) {
        resetToDefaults(group, element, &sync, dist);
        return 0;
    }
    // Element -1 replaces the whole group. From element 2 with count 3, elements 2 to 4 are
    // written and later ones stay. loaded is the shape so that item ids resolve in its own items.
    setElements(recordOf(group, element < 0 ? 0 : element, count, element == -1, loaded.getGroupValues(0), loaded),
                &sync, dist);
    return 0;
}

} // namespace tul
