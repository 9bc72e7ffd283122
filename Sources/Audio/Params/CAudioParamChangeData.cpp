/*
 * Writes a change record to a stream and rebuilds it from one. Both directions handle seven int32
 * fields first, then a payload chosen by dataType: plain doubles, or item ids followed by the
 * items themselves. Loading checks the shape before sizing its buffers, and points the record at
 * them as its last step.
 */
#include "Audio/Params/CAudioParamChangeData.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr char InvalidShape[] = "@tulstr_CAudioParamChangeData_load_InvalidShape Invalid change of %1 elements of "
                                "size %2 and data type %3.";

} // namespace

unsigned long CAudioParamChangeData::store(COutputStream& stream) const
{
    unsigned long error = 0;
    // The order must match the field list in load, as the stream carries no tags. After an error
    // the remaining fields are skipped.
    for (const int value : {group, element, count, isReplacing ? 1 : 0, elementSize, dataType, revision})
        if (!error)
            error = stream.writeInt32(value);
    if (dataType == AudioParamDataType::Float) {
        // Widened before multiplying: 70000 * 70000 would not fit an int.
        const long long valueCount = (long long)count * elementSize;
        for (long long i = 0; i < valueCount && !error; ++i)
            error = stream.writeDouble(values[i]);
    } else {
        const CAudioParamData noItems;
        const CAudioParamData& source = items ? *items : noItems;
        CAudioParamData clones;
        // The ids written are those copyItem returns for the clones, not the sender's, so they
        // refer to the collection that follows.
        for (int i = 0; i < count && !error; ++i)
            error = stream.writeInt32(clones.copyItem(roundToInt(values[i]), source));
        if (!error)
            error = clones.store(stream);
    }
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioParamChangeData::CLoader::load(CInputStream& stream, CAudioParamChangeData& record)
{
    int replacing = 0;
    unsigned long error = 0;
    for (int32_t* field : {&record.group, &record.element, &record.count, &replacing, &record.elementSize,
                           &record.dataType, &record.revision})
        if (!error)
            error = stream.readInt32(*field);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    record.isReplacing = replacing != 0;

    const bool isFloat = record.dataType == AudioParamDataType::Float;
    if (record.count < 0 || record.elementSize < 0 || (!isFloat && record.elementSize != 1))
        error = TUL_NEW_ERROR(CString::EmptyString, InvalidShape, convertIntToString(record.count),
                              convertIntToString(record.elementSize), convertIntToString(record.dataType));
    const long long valueCount = (long long)record.count * record.elementSize;
    // Runs before any allocation, so a damaged count cannot request a huge buffer. A count of 3
    // with elementSize 2 needs 6 doubles, 48 bytes.
    if (!error)
        error = checkStreamCount(stream, valueCount, isFloat ? sizeof(double) : 4, "change value count");
    if (!error) {
        values.clear();
        values.realloc(int(valueCount));
        items.clear();
    }
    for (int i = 0; isFloat && i < valueCount && !error; ++i)
        error = stream.readDouble(values[i]);
    if (!isFloat && !error)
        error = loadItemValues(stream, record.count);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Set only after every read succeeded; a failed load may already have overwritten the record's
    // plain fields.
    record.values = values.getData();
    record.items = &items;
    return 0;
}

// Needs values already sized to count. The ids precede their collection in the stream, so they are
// held until it is loaded; each referenced item is then copied into items, and values receives its
// id there.
unsigned long CAudioParamChangeData::CLoader::loadItemValues(CInputStream& stream, int count)
{
    CBuffer<int, 8 * sizeof(int)> ids;
    ids.realloc(count);
    unsigned long error = 0;
    for (int i = 0; i < count && !error; ++i)
        error = stream.readInt32(ids[i]);
    CAudioParamData stored;
    if (!error)
        error = stored.load(stream);
    for (int i = 0; i < count && !error; ++i)
        error = items.copyStoredItem(ids[i], stored, values[i]);
    return error;
}

} // namespace tul
