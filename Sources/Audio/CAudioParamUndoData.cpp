/*
 * Keeps the before and after values of parameter groups for one undo record. storeOriginalData
 * must come first for a group, because storeNewData only completes an entry that already exists;
 * both copy through recordValues. Entries are found by parameter name and then by a linear search
 * over the touched groups.
 */
#include "Audio/CAudioParamUndoData.h"

#include "Audio/CAudioParamStorage.h"

#include <cmath>

namespace tul {

CAudioParamUndoData::CAudioParamUndoDataItem* CAudioParamUndoData::findGroup(CUndoData& data, int group)
{
    for (int i = 0; i < data.items.getCount(); ++i)
        if (data.items[i].group == group)
            return &data.items[i];
    return nullptr;
}

void CAudioParamUndoData::recordValues(CAudioParamUndoDataItem& item, const CAudioParamStorage& storage, int group,
                                       bool empty, int& count, CValues& values)
{
    // An uninitialised storage or a group out of range is recorded like an empty group, with a
    // count of 0.
    const bool hasGroup = !empty && storage.isInitialised() && group >= 0 && group < storage.getGroupCount();
    count = hasGroup ? std::max(storage.getElementCount(group), 0) : 0;
    // Counts are in elements, buffers in doubles: 3 elements of size 2 take 6 values.
    const int valueCount = count * item.elementSize;
    values.realloc(valueCount);
    const double* source = valueCount > 0 ? storage.getGroupValues(group) : nullptr;
    // Float values are copied as they are. For the item types a value is an id held in a double,
    // so it is rounded to an integer, the item is copied into the record, and the copy's id is
    // stored instead.
    for (int i = 0; i < valueCount; ++i)
        values[i] = item.dataType == AudioParamDataType::Float
                        ? source[i]
                        : item.items.copyItem(int(std::lround(source[i])), storage.getItems());
}

void CAudioParamUndoData::storeOriginalData(const CString& paramName, int group, const CAudioParamStorage& storage,
                                            bool empty)
{
    CUndoData& data = params.insertNode(paramName)->value;
    if (findGroup(data, group))
        return;
    CAudioParamUndoDataItem& item = data.items.add();
    item.group = group;
    // The shape must be set before recordValues, which reads elementSize and dataType from the
    // entry.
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
    // Both value sets share one shape and revision in the entry, so values of another shape could
    // not be read back with it.
    if (!item || !(storage.getInfo() == CAudioParamStorageInfo{item->elementSize, item->dataType, item->revision}))
        return;
    // Items copied by the previous call are removed while newValues still holds their ids. The
    // originals live in the same container, so it can't simply be emptied. On the first call
    // newCount is 0 and nothing is removed.
    if (item->dataType != AudioParamDataType::Float)
        for (int i = 0; i < item->newCount * item->elementSize; ++i)
            item->items.removeItem(int(std::lround(item->newValues[i])));
    recordValues(*item, storage, group, empty, item->newCount, item->newValues);
}

const CAudioParamUndoData::CUndoData* CAudioParamUndoData::findParam(const CString& paramName) const
{
    const auto* node = params.findNode(paramName);
    return node ? &node->value : nullptr;
}

// Null stands for both an unknown parameter and a group not touched in this record.
const CAudioParamUndoData::CAudioParamUndoDataItem* CAudioParamUndoData::findItem(const CString& paramName,
                                                                                  int group) const
{
    const CUndoData* data = findParam(paramName);
    if (!data)
        return nullptr;
    for (int i = 0; i < data->items.getCount(); ++i)
        if (data->items[i].group == group)
            return &data->items[i];
    return nullptr;
}

} // namespace tul
