#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorageInfo.h"
#include "Core/CBuffer.h"

namespace tul {

class CInputStream;
class COutputStream;

// One change of one parameter's values: a run of count elements from
// element on in group, and whether the group ends after them. Group
// ReinitGroup re-initialises a storage: it takes the record's shape and its
// values become the default elements.
//
// The record owns nothing: values (count * elementSize doubles; item ids for
// the item types) and items point into the sender's data, which outlives
// every synchronous use; holders that keep a record copy it.
//
// Record stream (int32 and doubles little-endian): group, element, count,
// isReplacing (any non-zero value is set), elementSize, dataType, revision;
// then float data: count * elementSize doubles; item types: count item ids,
// then an item collection holding a clone of each referenced item under ids
// 1 to count in value order.
struct CAudioParamChangeData {
    static constexpr int ReinitGroup = 9999;

    int32_t group = 0;
    int32_t element = 0;
    int32_t count = 0;
    bool isReplacing = false;
    // The originator; storages ignore it. Not part of the stream.
    const void* source = nullptr;
    int32_t elementSize = 0;
    int32_t dataType = 0;
    int32_t revision = 0;
    const double* values = nullptr;
    const CAudioParamData* items = nullptr;

    CAudioParamStorageInfo getStorageInfo() const { return {elementSize, dataType, revision}; }

    [[nodiscard]] unsigned long store(COutputStream& stream) const;

    // Owns what a loaded record points to; the record is valid while its
    // loader lives.
    class CLoader {
    public:
        // Fills record from the stream (source is left alone). A negative
        // count or element size, one the bytes left cannot hold, an item
        // type with an element size other than 1 and an item id the stream's
        // collection lacks fail; values and items are then not set.
        [[nodiscard]] unsigned long load(CInputStream& stream, CAudioParamChangeData& record);

    private:
        [[nodiscard]] unsigned long loadItemValues(CInputStream& stream, int count);

        CAudioParamData items;
        CBuffer<double, 16 * sizeof(double)> values;
    };
};

} // namespace tul
