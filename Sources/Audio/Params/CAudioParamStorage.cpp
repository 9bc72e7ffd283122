/*
 * Keeps the values of a parameter as groups of elements, each group one flat array of doubles with
 * info.elementSize values per element. For the item types those doubles are ids of entries in the
 * storage's own `items`, so a value and its item must be added and removed together. The shape has
 * to be set before ordinary changes are accepted. Changes come in as records through applyChange,
 * and applyRecord does the writing for them as well as for copy and load. Reads beyond a group's
 * elements fall back to the default elements.
 */
#include "Audio/Params/CAudioParamStorage.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryBlockPoolAllocator.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/COutputStream.h"
#include "Core/NumberFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tul {

namespace {

constexpr char VersionError[] = "@tulstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.";
constexpr char FormatError[] = "@tulstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, "
                               "dtype=%2; should be: esize=%3, dtype=%4).";

constexpr int StreamVersion = 1;

} // namespace

CAudioParamStorage::~CAudioParamStorage() { clear(); }

// Shape and groups.

void CAudioParamStorage::setInfo(const CAudioParamStorageInfo& newInfo)
{
    // The old info must still be in place here, because freeing item groups uses its element size
    // to find the ids.
    clear();
    info = newInfo;
    initialised = true;
}

void CAudioParamStorage::clear()
{
    // Groups go before items, since freeGroup removes its items by id and needs them to exist. The
    // shape itself stays, so the storage can be filled again.
    setGroupCount(0);
    items.clear();
    defElements.clear();
}

void CAudioParamStorage::freeGroup(CGroup& group)
{
    if (isItemType())
        removeElementItems(group, 0, group.count);
    freemem(group.values);
    group = CGroup{nullptr, 0, 0};
}

void CAudioParamStorage::setGroupCount(int count)
{
    // A negative count is ignored and does not empty the storage.
    if (count == groupCount || count < 0)
        return;
    if (count > groupCount) {
        groups.realloc(count);
        for (int g = groupCount; g < count; ++g)
            groups[g] = CGroup{nullptr, 0, 0};
    } else {
        // Each group is freed while its entry is still in the array, because shrinking drops the
        // pointers to the value blocks.
        for (int g = groupCount - 1; g >= count; --g)
            freeGroup(groups[g]);
        groups.realloc(count);
    }
    groupCount = count;
}

void CAudioParamStorage::setDefElements(const double* values, int valueCount, const CAudioParamData& sourceItems)
{
    // The ids of former item defaults are dropped without removing their items, so the callers
    // here empty `items` first. valueCount counts single values, not elements: two elements of
    // size 3 are passed as 6.
    defElements.clear();
    defElements.realloc(valueCount > 0 ? valueCount : 0);
    for (int i = 0; i < valueCount; ++i)
        defElements[i] = isItemType() ? items.copyItem(roundToInt(values[i]), sourceItems) : values[i];
}

int CAudioParamStorage::getDefElementCount() const
{
    return info.elementSize > 0 ? defElements.getSize() / info.elementSize : 0;
}

int CAudioParamStorage::getElementCount(int group) const
{
    return group >= 0 && group < groupCount ? groups[group].count : 0;
}

const double* CAudioParamStorage::getGroupValues(int group) const
{
    return group >= 0 && group < groupCount ? groups[group].values : nullptr;
}

// With one element in the group and three default elements, element 0 comes from the group,
// element 2 from default 2 and element 5 from default 0. An unknown group counts as empty and so
// reads the defaults too. The result is null for a negative element, or when neither the group nor
// the defaults can supply it.
const double* CAudioParamStorage::getElement(int group, int element) const
{
    if (element < 0)
        return nullptr;
    if (element < getElementCount(group))
        return groups[group].values + (long long)element * info.elementSize;
    const int defaults = getDefElementCount();
    if (defaults == 0)
        return nullptr;
    return defElements.getData() + (long long)(element < defaults ? element : 0) * info.elementSize;
}

// Changes.

void CAudioParamStorage::applyChange(const CAudioParamChangeData& record)
{
    // A reinit record brings its own shape, so it is handled before acceptsChange, which refuses a
    // shape different from the current one.
    if (record.group == CAudioParamChangeData::ReinitGroup) {
        reinitialise(record);
        return;
    }
    if (!acceptsChange(record))
        return;
    // Groups skipped over are created empty: a change of group 4 in a storage of two groups also
    // adds groups 2 and 3 without elements.
    if (record.group >= groupCount)
        setGroupCount(record.group + 1);
    applyRecord(record.group, record.element, record.count, record.isReplacing, record.values, record.items);
}

// The record borrows the group's values and this storage's items, so it holds only until the
// storage next changes. Since it is marked as replacing, applying it also cuts a longer target
// group to the same length.
CAudioParamChangeData CAudioParamStorage::groupRecord(int group, const void* source) const
{
    CAudioParamChangeData record;
    record.group = group;
    record.count = getElementCount(group);
    record.isReplacing = true;
    record.source = source;
    record.elementSize = info.elementSize;
    record.dataType = info.dataType;
    record.revision = info.revision;
    record.values = record.count > 0 ? getGroupValues(group) : nullptr;
    record.items = &items;
    return record;
}

bool CAudioParamStorage::acceptsChange(const CAudioParamChangeData& record) const
{
    // A shape without values per element (a description can carry one)
    // would let an element index alone size the fill of a group.
    if (!initialised || record.getStorageInfo() != info || info.elementSize < 1)
        return false;
    if (record.group < 0 || record.element < 0 || record.count < 0 || (record.count > 0 && !record.values))
        return false;
    // The sum is widened to 64 bits before adding, so large indexes cannot wrap below the limit.
    // The start index counts too, as skipped elements get filled: one element of size 2 at index
    // 1000 needs 2002 values.
    return record.group < CAudioParamChangeData::ReinitGroup &&
           ((long long)record.element + record.count) * info.elementSize <= MaxGroupValues;
}

// The record's values become the default elements and no group remains, so every read answers from
// the defaults until a change arrives. Its values and items must lie outside this storage, because
// the old contents are released before they are read. A malformed record changes nothing.
void CAudioParamStorage::reinitialise(const CAudioParamChangeData& record)
{
    if (record.count < 0 || record.elementSize < 1 || (record.count > 0 && !record.values) ||
        (long long)record.count * record.elementSize > MaxGroupValues)
        return;
    setGroupCount(0);
    items.clear();
    defElements.clear();
    info = record.getStorageInfo();
    initialised = true;
    const CAudioParamData noItems;
    setDefElements(record.values, record.count * record.elementSize, record.items ? *record.items : noItems);
}

// The record may point into this storage itself (its values into the group
// being changed, its items into `items`): the new values are taken, and new
// items cloned, before anything of the group moves or is removed.
void CAudioParamStorage::applyRecord(int groupIndex, int element, int count, bool isReplacing, const double* values,
                                     const CAudioParamData* sourceItems)
{
    // The group must already exist. The reference stays good because nothing below resizes the
    // groups array.
    CGroup& group = groups[groupIndex];
    const int elementSize = info.elementSize;
    const int valueCount = count * elementSize;
    CBuffer<double, 16 * sizeof(double)> incoming;
    if (isItemType()) {
        const CAudioParamData noItems;
        const CAudioParamData& source = sourceItems ? *sourceItems : noItems;
        incoming.realloc(valueCount);
        for (int i = 0; i < valueCount; ++i)
            incoming[i] = items.copyItem(roundToInt(values[i]), source);
        values = incoming.getData();
    } else if (valueCount > 0 && pointsInto(values, group)) {
        // Growing the group may move its block, which would leave values pointing at released
        // memory.
        incoming.assign(values, valueCount);
        values = incoming.getData();
    }
    // Elements skipped over receive default elements.
    if (element > group.count) {
        // With two elements present and a change at element 5, elements 2 to 4 are filled first.
        // The count is raised only afterwards.
        reserve(group, element);
        for (int e = group.count; e < element; ++e)
            fillDefaultElement(group, e);
        group.count = element;
    }
    const int end = element + count;
    // The items of the elements overwritten, and with isReplacing of those
    // cut off, go.
    if (isItemType())
        removeElementItems(group, element, isReplacing || end > group.count ? group.count : end);
    if (end > group.count) {
        reserve(group, end);
        group.count = end;
    } else if (isReplacing) {
        group.count = end;
    }
    // With nothing to copy the group may have no block at all, and memcpy must not be given a null
    // pointer.
    if (valueCount > 0)
        std::memcpy(group.values + (long long)element * elementSize, values, size_t(valueCount) * sizeof(double));
}

bool CAudioParamStorage::pointsInto(const double* values, const CGroup& group) const
{
    // Addresses are compared as integers, since ordering pointers into unrelated arrays has no
    // specified result in C++. The range covers the whole capacity, not just the counted elements.
    const auto address = reinterpret_cast<uintptr_t>(values);
    const auto start = reinterpret_cast<uintptr_t>(group.values);
    return group.values && address >= start &&
           address < start + size_t(group.capacity) * size_t(info.elementSize) * sizeof(double);
}

void CAudioParamStorage::reserve(CGroup& group, int elements)
{
    // Capacity only grows here, and pointers taken from the group earlier may be stale after it
    // does. The added room is not initialised, so the caller has to fill it.
    if (elements <= group.capacity)
        return;
    const size_t bytes = size_t(elements) * size_t(info.elementSize) * sizeof(double);
    if (bytes > 0)
        group.values = static_cast<double*>(reallocmem(group.values, bytes));
    group.capacity = elements;
}

// Default element e when the defaults have one, else default element 0;
// without defaults zeros, or a new empty item for the item types.
void CAudioParamStorage::fillDefaultElement(CGroup& group, int element)
{
    const int elementSize = info.elementSize;
    double* target = group.values + (long long)element * elementSize;
    // Group -1 never exists, so getElement goes straight to the defaults. Default items are cloned
    // for each element, because removing an element also removes its item and a shared id would
    // take the default's item with it.
    const double* source = getElement(-1, element);
    for (int c = 0; c < elementSize; ++c) {
        if (!isItemType())
            target[c] = source ? source[c] : 0;
        else if (source)
            target[c] = items.copyItem(roundToInt(source[c]), items);
        else
            target[c] = info.dataType == AudioParamDataType::String ? items.addString(CString())
                                                                    : items.addEmptyRawData();
    }
}

void CAudioParamStorage::removeElementItems(const CGroup& group, int from, int to)
{
    // `to` is exclusive. The ids stay behind in the array, so the caller must overwrite them, cut
    // them off or free the block.
    const int elementSize = info.elementSize;
    for (long long i = (long long)from * elementSize; i < (long long)to * elementSize; ++i)
        items.removeItem(roundToInt(group.values[i]));
}

void CAudioParamStorage::clampValues(const CAudioParamInfo& limits)
{
    const int elementSize = info.elementSize;
    const int components =
        elementSize < limits.minValues.getCount() ? elementSize : limits.minValues.getCount();
    for (int g = 0; g < groupCount; ++g) {
        CGroup& group = groups[g];
        for (int e = 0; e < group.count; ++e) {
            double* element = group.values + (long long)e * elementSize;
            for (int k = 0; k < components && k < limits.maxValues.getCount(); ++k) {
                // Limits may be given in either order: 1 and 0 still clamp to the range 0 to 1.
                const double lo = std::fmin(limits.minValues[k], limits.maxValues[k]);
                const double hi = std::fmax(limits.minValues[k], limits.maxValues[k]);
                const double value = element[k];
                // NaN is tested first because its comparisons are all false and it would otherwise
                // pass through unchanged.
                element[k] = std::isnan(value) ? lo : value < lo ? lo : value > hi ? hi : value;
            }
        }
    }
}

// For group and element, -1 means all. The source's default group 0 also supplies the default
// elements, whichever group is chosen.
void CAudioParamStorage::copyParamInfo(const CAudioParamInfo& source, int group, int element)
{
    clear();
    info = source.getStorageInfo();
    initialised = true;
    if (source.getDefGroupCount() > 0)
        setDefElements(source.getDefGroup(0).getData(), source.getDefGroup(0).getSize(), source.items);
    if (info.elementSize < 1)
        return;
    for (int g = 0; g < source.getDefGroupCount(); ++g) {
        if (group != -1 && g != group)
            continue;
        const CAudioParamInfo::CGroupValues& defaults = source.getDefGroup(g);
        int count = defaults.getSize() / info.elementSize;
        // The group is cut only at its end, so the chosen element keeps its index: element 2 of
        // eight leaves elements 0 to 2.
        if (element != -1 && count > element + 1)
            count = element + 1;
        CAudioParamChangeData record;
        record.group = g;
        record.count = count;
        record.isReplacing = true;
        record.elementSize = info.elementSize;
        record.dataType = info.dataType;
        record.revision = info.revision;
        record.values = defaults.getData();
        record.items = &source.items;
        setElements(record);
    }
}

void CAudioParamStorage::copy(const CAudioParamStorage& other)
{
    // Clearing first would destroy the source of a self-copy.
    if (this == &other)
        return;
    clear();
    info = other.info;
    initialised = true;
    setDefElements(other.defElements.getData(), other.defElements.getSize(), other.items);
    setGroupCount(other.groupCount);
    // The shape was just taken over from the other storage, so the records skip acceptsChange.
    // Items are cloned into this storage, so neither depends on the other afterwards.
    for (int g = 0; g < groupCount; ++g)
        applyRecord(g, 0, other.groups[g].count, true, other.groups[g].values, &other.items);
}

// Stream.

unsigned long CAudioParamStorage::store(COutputStream& stream, int group) const
{
    // A single group is written as a stream of one group, so loading it fills group 0 whatever its
    // index was. A group that does not exist is written as one with no elements.
    const int first = group == -1 ? 0 : group;
    const int last = group == -1 ? groupCount : group + 1;
    unsigned long error = 0;
    for (const int value : {StreamVersion, info.elementSize, info.dataType, last - first})
        if (!error)
            error = stream.writeInt32(value);
    if (!error && isItemType())
        error = storeItemGroups(stream, first, last);
    for (int g = first; g < last && !error && !isItemType(); ++g) {
        const int count = getElementCount(g);
        error = stream.writeInt32(count);
        for (long long i = 0; i < (long long)count * info.elementSize && !error; ++i)
            error = stream.writeDouble(groups[g].values[i]);
    }
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// The collection comes first, so the group lists are written to memory
// while the clones are numbered.
unsigned long CAudioParamStorage::storeItemGroups(COutputStream& stream, int first, int last) const
{
    // Only items used by the written groups are cloned, which keeps default items and those of
    // other groups out of the stream. The ids written are those of the clones, not of `items`.
    CAudioParamData clones;
    CMemoryWriteBuffer lists;
    unsigned long error = 0;
    for (int g = first; g < last && !error; ++g) {
        const int count = getElementCount(g);
        error = lists.writeInt32(count);
        for (long long i = 0; i < (long long)count * info.elementSize && !error; ++i)
            error = lists.writeInt32(clones.copyItem(roundToInt(groups[g].values[i]), items));
    }
    if (!error)
        error = clones.store(stream);
    if (!error)
        error = lists.exportToResource(stream);
    return error;
}

unsigned long CAudioParamStorage::load(CInputStream& stream)
{
    int version = 0;
    int elementSize = 0;
    int dataType = 0;
    unsigned long error = stream.readInt32(version);
    if (!error && version != StreamVersion)
        error = TUL_NEW_ERROR(CString::EmptyString, VersionError, convertIntToString(version));
    if (!error)
        error = stream.readInt32(elementSize);
    if (!error)
        error = stream.readInt32(dataType);
    // The stream cannot change the shape: it must match the element size and data type already set
    // here.
    if (!error && (elementSize != info.elementSize || dataType != info.dataType))
        error = TUL_NEW_ERROR(CString::EmptyString, FormatError, convertIntToString(elementSize),
                              convertIntToString(dataType), convertIntToString(info.elementSize),
                              convertIntToString(info.dataType));
    // Read aside, then taken over only when the whole stream was read.
    CAudioParamStorage loaded;
    loaded.setInfo(info);
    if (!error)
        error = loadGroups(stream, loaded);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Emptying the groups removes just their own items. `items` is not cleared as a whole, because
    // the default elements, which loading leaves alone, keep their items there too.
    setGroupCount(0);
    setGroupCount(loaded.groupCount);
    for (int g = 0; g < groupCount; ++g)
        applyRecord(g, 0, loaded.groups[g].count, true, loaded.groups[g].values, &loaded.items);
    return 0;
}

// Counts are checked as if every element took at least one value, so that
// a storage of element size 0 cannot be given a huge count either. Each
// group counts its elements as they are read, so that a failure leaves no
// value without its item for the destructor to remove.
unsigned long CAudioParamStorage::loadGroups(CInputStream& stream, CAudioParamStorage& loaded) const
{
    const int elementSize = info.elementSize;
    const long long valueBytes = isItemType() ? 4 : sizeof(double);
    // Three strings per element take at least 12 bytes in the stream, three doubles 24.
    const long long elementBytes = (elementSize > 1 ? elementSize : 1) * valueBytes;
    CAudioParamData stored;
    int count = 0;
    // Each group starts with its int32 element count, hence at least 4 bytes per group.
    unsigned long error = readStreamCount(stream, count, 4, "group count");
    if (!error && isItemType())
        error = stored.load(stream);
    if (!error)
        loaded.setGroupCount(count);
    for (int g = 0; g < loaded.groupCount && !error; ++g) {
        error = readStreamCount(stream, count, elementBytes, "element count");
        if (error)
            break;
        CGroup& group = loaded.groups[g];
        // Only capacity is set up here. The count stays 0 until whole elements have been read.
        loaded.reserve(group, count);
        for (long long i = 0; i < (long long)count * elementSize && !error; ++i) {
            if (isItemType()) {
                int id = 0;
                error = stream.readInt32(id);
                if (!error)
                    error = loaded.items.copyStoredItem(id, stored, group.values[i]);
            } else {
                error = stream.readDouble(group.values[i]);
            }
            // With two values per element, the count becomes 1 after i = 1 and 2 after i = 3. For
            // element size 0 the loop body never runs, so there is no division by zero.
            if (!error && (i + 1) % elementSize == 0)
                group.count = int((i + 1) / elementSize);
        }
    }
    return error;
}

} // namespace tul
