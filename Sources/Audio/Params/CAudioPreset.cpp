/*
 * Writes presets and banks as records and reads them back so that a record that fails to read
 * leaves its target as it was. Loading runs from the resource or file through a compressed chunk
 * into a memory reader, and from there to importData. importData has readRecord fill a fresh local
 * object and replaces its own contents only after that succeeds. A bank's record simply contains
 * whole preset records, so the bank hands the stream to its presets for writing and reading alike.
 */
#include "Audio/Params/CAudioPreset.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"

#include <utility>

namespace tul {

namespace {

// The least bytes of an item (name length, size) and of a preset record
// (name length, item count): what a count is checked against.
constexpr int MinItemBytes = 8;
constexpr int MinPresetBytes = 8;

// Reads the one chunk of that identifier from the resource or file name
// and imports its record into a fresh object, which replaces target only
// when everything has been read.
template <class T>
[[nodiscard]] unsigned long loadChunk(const CString& name, T& target)
{
    CResourceReader reader;
    if (const unsigned long error = reader.open(name))
        return TUL_PASS_ERROR(error, name);
    CBuffer<unsigned char> record;
    if (const unsigned long error = reader.readCompressedData(record, T::ChunkId))
        return TUL_PASS_ERROR(error, name);
    CMemoryReader recordReader(record.getData(), record.getSize());
    if (const unsigned long error = target.importData(recordReader))
        return TUL_PASS_ERROR(error, name);
    return 0;
}

} // namespace

// Preset.

unsigned long CAudioPreset::exportData(COutputStream& stream) const
{
    if (const unsigned long error = stream.writeString(name))
        return TUL_PASS_ERROR(error, name);
    // The count goes ahead of the items because the record has no end mark, and readRecord stops
    // by it alone. A preset "ab" with one item "x" of 3 bytes takes 6 + 4 + 5 + 7 = 22 bytes.
    if (const unsigned long error = stream.writeInt32(items.getCount()))
        return TUL_PASS_ERROR(error, name);
    for (const auto* node = items.firstNode(); node; node = items.nextNode(node)) {
        if (const unsigned long error = stream.writeString(node->key))
            return TUL_PASS_ERROR(error, name);
        if (const unsigned long error = stream.writeInt32(node->value.getSize()))
            return TUL_PASS_ERROR(error, name);
        if (const unsigned long error = stream.write(node->value.getData(), node->value.getSize()))
            return TUL_PASS_ERROR(error, name);
    }
    return 0;
}

// Fills this object in place and leaves it half filled on failure, so it is called only on presets
// that belong to a fresh local object. It adds to items without clearing them, and so expects them
// to be empty.
unsigned long CAudioPreset::readRecord(CInputStream& stream)
{
    if (const unsigned long error = stream.readWellFormedString(name))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    int itemCount = 0;
    if (const unsigned long error = stream.readInt32(itemCount))
        return TUL_PASS_ERROR(error, name);
    // Returns before the count check, so a negative count is no error here. Nothing more is
    // consumed: the next record starts right after the count.
    if (itemCount < 1)
        return 0;
    // With 20 bytes left, 2 items can pass (16 bytes) but 3 cannot (24 bytes), so a damaged count
    // fails before the loop starts.
    if (const unsigned long error = checkStreamCount(stream, itemCount, MinItemBytes, "item count"))
        return TUL_PASS_ERROR(error, name);
    CString itemName;
    for (int i = 0; i < itemCount; ++i) {
        if (const unsigned long error = stream.readWellFormedString(itemName))
            return TUL_PASS_ERROR(error, name);
        int size = 0;
        // The size counts single bytes, hence a least size of 1 for each. A size of 0 passes and
        // gives an item without bytes.
        if (const unsigned long error = readStreamCount(stream, size, 1, "item size"))
            return TUL_PASS_ERROR(error, name);
        // A repeated name replaces the earlier item's bytes.
        CAudioPresetItem& item = items.insertNode(itemName)->value;
        item.clear();
        item.realloc(size);
        if (const unsigned long error = stream.read(item.getData(), size))
            return TUL_PASS_ERROR(error, name);
    }
    return 0;
}

unsigned long CAudioPreset::importData(CInputStream& stream)
{
    CAudioPreset read;
    if (const unsigned long error = read.readRecord(stream))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Reached only after a complete read. The item map is replaced as a whole, so no item from
    // before the import survives.
    copy(read);
    return 0;
}

unsigned long CAudioPreset::load(const CString& resourceName)
{
    // loadChunk has already put the resource name into the error, so none is added here.
    if (const unsigned long error = loadChunk(resourceName, *this))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

void CAudioPreset::copy(const CAudioPreset& other)
{
    if (this == &other)
        return;
    name = other.name;
    items = other.items;
}

// Bank.

unsigned long CAudioPresetBank::exportData(COutputStream& stream) const
{
    if (const unsigned long error = stream.writeString(name))
        return TUL_PASS_ERROR(error, name);
    if (const unsigned long error = stream.writeInt32(presets.getCount()))
        return TUL_PASS_ERROR(error, name);
    // Each preset writes a whole record with no length around it, so a reader finds the second
    // preset only by reading the first to its end.
    for (int i = 0; i < presets.getCount(); ++i)
        if (const unsigned long error = presets[i].exportData(stream))
            return TUL_PASS_ERROR(error, name);
    return 0;
}

unsigned long CAudioPresetBank::readRecord(CInputStream& stream)
{
    if (const unsigned long error = stream.readWellFormedString(name))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    int presetCount = 0;
    // Must come before the list is sized: 100 bytes left allow at most 12 presets of 8 bytes.
    // Unlike a negative item count, a negative preset count is an error.
    if (const unsigned long error = readStreamCount(stream, presetCount, MinPresetBytes, "preset count"))
        return TUL_PASS_ERROR(error, name);
    setPresetCount(presetCount);
    // Calls the presets' private readRecord, not importData: these presets are already fresh, and
    // importData would read each into another object and copy it.
    for (int i = 0; i < presetCount; ++i)
        if (const unsigned long error = presets[i].readRecord(stream))
            return TUL_PASS_ERROR(error, name);
    return 0;
}

unsigned long CAudioPresetBank::importData(CInputStream& stream)
{
    CAudioPresetBank read;
    if (const unsigned long error = read.readRecord(stream))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // The presets read are taken over, not copied again.
    name = std::move(read.name);
    // The presets held before leave the list here, so a pointer to one must not be kept across an
    // import.
    presets.takeOver(read.presets);
    return 0;
}

unsigned long CAudioPresetBank::load(const CString& resourceName)
{
    if (const unsigned long error = loadChunk(resourceName, *this))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

void CAudioPresetBank::setPresetCount(int count)
{
    presets.setItemCount(count < 0 ? 0 : count);
}

void CAudioPresetBank::copy(const CAudioPresetBank& other)
{
    if (this == &other)
        return;
    name = other.name;
    // Sizing comes first so that every index below exists in both lists. Presets already in the
    // list are overwritten in place and keep their addresses.
    setPresetCount(other.presets.getCount());
    for (int i = 0; i < presets.getCount(); ++i)
        presets[i].copy(other.presets[i]);
}

} // namespace tul
