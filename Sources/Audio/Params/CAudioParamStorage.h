#pragma once

#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorageInfo.h"
#include "Core/CBuffer.h"

#include <algorithm>
#include <cstring>

namespace tul {

class CAudioParamInfo;
class CInputStream;
class COutputStream;

// The values of one parameter: groups (one per channel group) of elements of
// elementSize doubles. Every place where a parameter's values live holds
// one, and all changes arrive as change records through setElements, so
// copies that apply the same records in the same order hold the same
// values. A group may hold fewer elements than defined and a group index may
// lie beyond the group count: readers take the default element of that
// index, or default element 0 beyond the defaults (getElement).
//
// Invariant: for the item types every value, default elements included, is
// the id of an item of `items` that no other value refers to; replacing or
// dropping a value removes its item.
//
// Stream (int32 and doubles little-endian): version 1, elementSize,
// dataType, G; then float data: G times n and n * elementSize doubles; item
// types: an item collection of clones numbered 1, 2, ... in value order,
// then G times n and n item ids.
//
// No lock: the holder guards it (a live parameter's region, the render
// thread for a process's copy). setElements allocates only when a group
// grows beyond what it held before.
class CAudioParamStorage {
public:
    // Records reaching further are dropped: group indexes stay below the
    // re-initialisation marker, and a record reaches at most this many
    // values into a group (512 KiB; the product's groups hold one element),
    // so that a damaged record of a few bytes cannot drive a large
    // allocation and fill.
    static constexpr int MaxGroupValues = 1 << 16;

    CAudioParamStorage() = default;
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;
    ~CAudioParamStorage();

    // Empties the storage and takes the shape; from now on records of that
    // shape are applied.
    void setInfo(const CAudioParamStorageInfo& info);
    // Frees every group, the items and the default elements; the shape and
    // the initialised flag stay.
    void clear();
    // Adds empty groups, or drops the last groups with their items.
    void setGroupCount(int count);
    // Replaces the default elements with valueCount doubles; for the item
    // types each is an id of sourceItems, cloned into this storage's items.
    void setDefElements(const double* values, int valueCount, const CAudioParamData& sourceItems);
    // Applies a change record. Records of another shape, records sent before
    // the storage is initialised, and records with a negative group (other
    // than the re-initialisation), element or count, or reaching beyond
    // MaxGroupValues, are dropped.
    void setElements(const CAudioParamChangeData& record)
    {
        if (!rewriteInPlace(record))
            applyChange(record);
    }
    // Whether setElements applies the record, a re-initialisation aside
    // (false for one).
    bool acceptsChange(const CAudioParamChangeData& record) const;
    // The most elements a group of this shape can hold.
    int getMaxElementCount() const { return MaxGroupValues / std::max(info.elementSize, 1); }
    // Clamps every group value into the closed range between the
    // information's two limits of its component; a value that is not a
    // number becomes the lower limit.
    void clampValues(const CAudioParamInfo& info);
    // Initialises from the information's defaults: the default elements are
    // its default group 0, and each default group (only `group` unless -1)
    // is applied with its first element + 1 elements (all with -1).
    void copyParamInfo(const CAudioParamInfo& info, int group, int element);
    // Becomes a copy of other, items cloned.
    void copy(const CAudioParamStorage& other);

    // Writes every group (group -1) or only that group, as group 0.
    [[nodiscard]] unsigned long store(COutputStream& stream, int group) const;
    // Replaces the groups with the stream's, all or nothing: a stream that
    // fails to read (a wrong version or shape, negative or oversized counts,
    // unknown item ids) leaves the storage as it was. The shape must equal
    // the storage's; revision and the initialised flag are not stored.
    [[nodiscard]] unsigned long load(CInputStream& stream);

    const CAudioParamStorageInfo& getInfo() const { return info; }
    bool isInitialised() const { return initialised; }
    int getGroupCount() const { return groupCount; }
    // 0 for a group beyond the group count.
    int getElementCount(int group) const;
    // The group's values, elementCount * elementSize doubles.
    const double* getGroupValues(int group) const;
    int getDefElementCount() const;
    const double* getDefElements() const { return defElements.getData(); }
    // The element's elementSize values: the group's own, else the default
    // element of that index, else default element 0; null without defaults.
    const double* getElement(int group, int element) const;
    const CAudioParamData& getItems() const { return items; }
    // A replacing record of the whole group as it stands (count 0 and no
    // values for an empty one), from source; valid while the group is.
    CAudioParamChangeData groupRecord(int group, const void* source) const;

private:
    struct CGroup {
        double* values;
        int32_t count;    // elements held
        int32_t capacity; // elements the allocation holds
    };

    bool isItemType() const { return info.dataType != AudioParamDataType::Float; }
    bool sameShape(const CAudioParamChangeData& record) const
    {
        return record.elementSize == info.elementSize && record.revision == info.revision
               && record.dataType == info.dataType;
    }
    // The render side's common change, inline: float values rewritten
    // within the elements a group holds (nothing grows, no item moves).
    // False, and nothing done, for every other record.
    bool rewriteInPlace(const CAudioParamChangeData& record)
    {
        // Unsigned compares: a negative group fails with one beyond the
        // count, a negative element or empty count with the end test.
        if (!initialised || info.dataType != AudioParamDataType::Float || !sameShape(record)
            || uint32_t(record.group) >= uint32_t(groupCount) || record.group == CAudioParamChangeData::ReinitGroup)
            return false;
        CGroup& group = groups[record.group];
        const uint32_t end = uint32_t(record.element) + uint32_t(record.count);
        if (record.element < 0 || record.count <= 0 || end > uint32_t(group.count) || !record.values)
            return false;
        double* target = group.values + (long long)record.element * info.elementSize;
        const int valueCount = record.count * info.elementSize;
        // The record may point into this very group.
        if (valueCount == 1)
            *target = *record.values;
        else
            std::memmove(target, record.values, size_t(valueCount) * sizeof(double));
        if (record.isReplacing)
            group.count = int32_t(end);
        return true;
    }
    void applyChange(const CAudioParamChangeData& record);
    void reinitialise(const CAudioParamChangeData& record);
    // setElements after its checks: group exists, the run fits.
    void applyRecord(int group, int element, int count, bool isReplacing, const double* values,
                     const CAudioParamData* sourceItems);
    bool pointsInto(const double* values, const CGroup& group) const;
    void reserve(CGroup& group, int elements);
    void fillDefaultElement(CGroup& group, int element);
    void removeElementItems(const CGroup& group, int from, int to);
    void freeGroup(CGroup& group);
    [[nodiscard]] unsigned long storeItemGroups(COutputStream& stream, int first, int last) const;
    [[nodiscard]] unsigned long loadGroups(CInputStream& stream, CAudioParamStorage& loaded) const;

    // What every change reads comes first, within one cache line: the
    // shape, the group count and the group table (one group inline, the
    // product's parameters have one; more take a pooled table).
    CAudioParamStorageInfo info;
    int32_t groupCount = 0;
    bool initialised = false;
    CBuffer<CGroup, sizeof(CGroup)> groups;
    CAudioParamData items;
    CBuffer<double, 16 * sizeof(double)> defElements;
};

} // namespace tul
