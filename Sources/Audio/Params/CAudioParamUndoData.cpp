/*
 * Captures the values of parameter groups before and after an edit and writes either side back as
 * whole-group changes. A group's original has to be stored first: it fixes the shape that the new
 * state must match, and a new state without one is ignored. Values that refer to items get private
 * clones in the record, so they do not depend on the items of the storage they came from. Two
 * records of matching layout can be merged, keeping the older original and the newer result.
 */
#include "Audio/Params/CAudioParamUndoData.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CPtrKeeper.h"

#include <cmath>

namespace tul {

const CAudioParamUndoData::CAudioParamUndoDataItem* CAudioParamUndoData::findGroup(const CUndoData& data, int group)
{
    for (int i = 0; i < data.items.getCount(); ++i)
        if (data.items[i].group == group)
            return &data.items[i];
    return nullptr;
}

CAudioParamUndoData::CAudioParamUndoDataItem* CAudioParamUndoData::findGroup(CUndoData& data, int group)
{
    // std::as_const picks the const overload, without which this would call itself; casting the
    // result back is sound because data is not const here.
    return const_cast<CAudioParamUndoDataItem*>(findGroup(std::as_const(data), group));
}

void CAudioParamUndoData::recordValues(CAudioParamUndoDataItem& item, const CAudioParamStorage& storage, int group,
                                       bool empty, int& count, CValues& values)
{
    // A group the storage does not have is recorded as one with zero elements, not treated as an
    // error. The source is then null, which copyValues never reads because its loop does not run.
    const bool hasGroup = !empty && storage.isInitialised() && group >= 0 && group < storage.getGroupCount();
    count = hasGroup ? std::max(storage.getElementCount(group), 0) : 0;
    copyValues(item, values, count, count > 0 ? storage.getGroupValues(group) : nullptr, storage.getItems());
}

void CAudioParamUndoData::storeOriginalData(const CString& paramName, int group, const CAudioParamStorage& storage,
                                            bool empty)
{
    CUndoData& data = params.insertNode(paramName)->value;
    // Later calls within the same edit may see values that have already changed, so the state
    // stored first has to stay.
    if (findGroup(data, group))
        return;
    CAudioParamUndoDataItem& item = data.items.add();
    item.group = group;
    // The shape goes in before the values: copyValues sizes the buffer by elementSize and chooses
    // between plain values and cloned items by dataType.
    item.elementSize = storage.getInfo().elementSize;
    item.dataType = storage.getInfo().dataType;
    item.revision = storage.getInfo().revision;
    recordValues(item, storage, group, empty, item.originalCount, item.originalValues);
}

void CAudioParamUndoData::storeNewData(const CString& paramName, int group, const CAudioParamStorage& storage,
                                       bool empty)
{
    auto* node = params.findNode(paramName);
    if (!node)
        return;
    CAudioParamUndoDataItem* item = findGroup(node->value, group);
    // Original and new values share one shape in the item, so a state of another element size,
    // type or revision cannot be kept beside the original.
    if (!item || !(storage.getInfo() == CAudioParamStorageInfo{item->elementSize, item->dataType, item->revision}))
        return;
    // Must come before recordValues, which overwrites the ids and the count that tell which clones
    // belong to the previous new state; those clones would otherwise stay behind with no value
    // referring to them.
    removeValueItems(*item, item->newValues, item->newCount);
    recordValues(*item, storage, group, empty, item->newCount, item->newValues);
}

const CAudioParamUndoData::CUndoData* CAudioParamUndoData::findParam(const CString& paramName) const
{
    const auto* node = params.findNode(paramName);
    return node ? &node->value : nullptr;
}

const CAudioParamUndoData::CAudioParamUndoDataItem* CAudioParamUndoData::findItem(const CString& paramName,
                                                                                  int group) const
{
    const CUndoData* data = findParam(paramName);
    return data ? findGroup(*data, group) : nullptr;
}

CAudioParamUndoData::CEditItems* CAudioParamUndoData::findEditItems(const CString& paramName)
{
    auto* node = params.findNode(paramName);
    return node ? &node->value.editItems : nullptr;
}

void CAudioParamUndoData::getAllEditItems(CArray<CEditItems*>& editItems)
{
    // The pointers lead into the map's nodes, so they are good only while this record keeps those
    // parameters.
    editItems.setItemCount(params.getCount());
    int i = 0;
    for (auto* node = params.firstNode(); node; node = params.nextNode(node))
        editItems[i++] = &node->value.editItems;
}

void CAudioParamUndoData::copy(const CAudioParamUndoData& other)
{
    if (this == &other)
        return;
    name = other.name;
    isCombining = other.isCombining;
    combineKey = other.combineKey;
    params.removeAll();
    for (const auto* node = other.params.firstNode(); node; node = other.params.nextNode(node)) {
        CUndoData& data = params.insertNode(node->key)->value;
        data.editItems = node->value.editItems;
        for (int i = 0; i < node->value.items.getCount(); ++i) {
            const CAudioParamUndoDataItem& from = node->value.items[i];
            CAudioParamUndoDataItem& to = data.items.add();
            to.group = from.group;
            to.elementSize = from.elementSize;
            to.dataType = from.dataType;
            to.revision = from.revision;
            to.originalCount = from.originalCount;
            to.newCount = from.newCount;
            to.originalValues = from.originalValues;
            to.newValues = from.newValues;
            // The same ids, so the copied values refer to the copied items.
            to.items.assign(from.items);
        }
    }
}

// Combining.

bool CAudioParamUndoData::matchesForCombining(const CUndoData& older, const CUndoData& newer)
{
    if (older.items.getCount() != newer.items.getCount())
        return false;
    // Groups are compared position by position, so records that touched the same groups in a
    // different order, such as 0, 1 and 1, 0, do not match. performCombining relies on this when
    // it pairs items by index.
    for (int i = 0; i < older.items.getCount(); ++i) {
        const CAudioParamUndoDataItem& a = older.items[i];
        const CAudioParamUndoDataItem& b = newer.items[i];
        if (a.group != b.group || a.newCount != b.newCount || a.elementSize != b.elementSize
            || a.dataType != b.dataType || a.revision != b.revision)
            return false;
    }
    return true;
}

void CAudioParamUndoData::removeValueItems(CAudioParamUndoDataItem& item, const CValues& values, int count)
{
    if (item.dataType == AudioParamDataType::Float)
        return;
    // The count is in elements: 3 elements of size 2 are 6 values. Ids are held as doubles, hence
    // the rounding back to int.
    for (int i = 0; i < count * item.elementSize; ++i)
        item.items.removeItem(int(std::lround(values[i])));
}

void CAudioParamUndoData::copyValues(CAudioParamUndoDataItem& item, CValues& values, int count,
                                     const double* source, const CAudioParamData& sourceItems)
{
    const int valueCount = count * item.elementSize;
    values.realloc(valueCount);
    // For the item types the stored value is the id that copyItem returns for the clone, which
    // need not equal the id in the source.
    for (int i = 0; i < valueCount; ++i)
        values[i] = item.dataType == AudioParamDataType::Float
                        ? source[i]
                        : item.items.copyItem(int(std::lround(source[i])), sourceItems);
}

bool CAudioParamUndoData::performCombining(const CAudioParamUndoData* next)
{
    // Merging a record with itself would remove the very items it is about to clone. Equal
    // parameter counts, with each name found in next, mean that both hold the same set of names,
    // as map keys are unique.
    if (!next || next == this || params.getCount() != next->params.getCount())
        return false;
    for (const auto* node = params.firstNode(); node; node = params.nextNode(node)) {
        const CUndoData* newer = next->findParam(node->key);
        if (!newer || !matchesForCombining(node->value, *newer))
            return false;
    }
    // Starts only after all parameters have matched, so a mismatch in the last one cannot leave a
    // half-merged record. Just the new side is replaced: 0.2 to 0.5 followed by 0.5 to 0.9 becomes
    // 0.2 to 0.9. newCount needs no update because the match required equal counts.
    for (auto* node = params.firstNode(); node; node = params.nextNode(node)) {
        const CUndoData& newer = *next->findParam(node->key);
        for (int i = 0; i < node->value.items.getCount(); ++i) {
            CAudioParamUndoDataItem& item = node->value.items[i];
            const CAudioParamUndoDataItem& from = newer.items[i];
            removeValueItems(item, item.newValues, item.newCount);
            copyValues(item, item.newValues, from.newCount, from.newValues.getData(), from.items);
        }
    }
    return true;
}

// Writing states back.

void CAudioParamUndoData::loadState(CAudioParamCollector* collector, bool original) const
{
    if (!collector)
        return;
    CPtrKeeper<CAudioEventList*> list(new CAudioEventList);
    const CAudioParamDist dist{nullptr, list.get(), false, 0};
    for (const auto* node = params.firstNode(); node; node = params.nextNode(node)) {
        CAudioParam* param = collector->getParam(node->key);
        for (int i = 0; i < node->value.items.getCount(); ++i) {
            const CAudioParamUndoDataItem& item = node->value.items[i];
            const CValues& values = original ? item.originalValues : item.newValues;
            CAudioParamChangeData change;
            change.group = item.group;
            // Starting at element 0 and replacing makes the recorded count the group's whole
            // length: a group that grew from 1 element to 3 goes back to 1 on undo.
            change.element = 0;
            change.count = original ? item.originalCount : item.newCount;
            change.isReplacing = true;
            change.source = this;
            // The recorded shape travels with the change, not the parameter's current one: a
            // storage ignores a change whose shape or revision differs from its own, so values
            // recorded under an older revision are not applied to it.
            change.elementSize = item.elementSize;
            change.dataType = item.dataType;
            change.revision = item.revision;
            change.values = change.count > 0 ? values.getData() : nullptr;
            change.items = &item.items;
            param->setElements(change, nullptr, dist);
        }
    }
    // A list the collector does not take goes with the keeper.
    collector->attachEventList(list);
}

void CAudioParamUndoData::loadOriginalState(CAudioParamCollector* collector) const { loadState(collector, true); }

void CAudioParamUndoData::loadNewState(CAudioParamCollector* collector) const { loadState(collector, false); }

} // namespace tul
