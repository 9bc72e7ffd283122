#pragma once

// Presets and banks: named sets of stored parameter values, and named,
// ordered lists of presets. Plain values, not tree objects.
//
// Records (integers int32 little-endian; "string" is a string record: int32
// byte count, then that many bytes of well-formed UTF-8, anything else
// refused so that a record read saves back as itself):
//
//   preset:  name (string), item count N, then N times
//              parameter name (string), size S, S body bytes
//            written in the item map's key order
//   bank:    name (string), preset count P, then P preset records
//
// An item's body is a preset item block exactly as
// CAudioParam::exportStorage made it; these classes never look inside.
// Files and embedded resources hold one record in one compressed chunk:
// "aprs" around a preset (preset files, ".cpf"), "abnk" around a bank (bank
// files, ".cbf").
//
// No lock: whoever holds a preset or bank guards it.

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CompressedChunk.h"

namespace tul {

class CInputStream;
class COutputStream;

// One parameter's bytes in a preset: up to 32 bytes without an allocation.
using CAudioPresetItem = CBuffer<unsigned char>;

class CAudioPreset {
public:
    static constexpr int ChunkId = makeChunkId("aprs");

    CAudioPreset() = default;
    CAudioPreset(const CAudioPreset& other) { copy(other); }
    CAudioPreset& operator=(const CAudioPreset& other)
    {
        copy(other);
        return *this;
    }

    // Stops at the first write that fails.
    [[nodiscard]] unsigned long exportData(COutputStream& stream) const;
    // Replaces the contents with the stream's next preset record. An item
    // count below 1 gives a preset with no items; a name read twice keeps
    // the later bytes. A negative item size, or an item count or size that
    // the bytes left cannot hold, fails before anything is allocated. A
    // record that fails to read changes nothing.
    [[nodiscard]] unsigned long importData(CInputStream& stream);
    // Reads the one "aprs" chunk of the embedded resource or absolute file
    // path name (CResourceReader::open) and imports its record; a failure
    // changes nothing.
    [[nodiscard]] unsigned long load(const CString& name);
    // Deep copy; the name keeps its narrow or wide form.
    void copy(const CAudioPreset& other);
    // Removes every item; the name stays.
    void clear() { items.removeAll(); }

    // Keyed by the parameter's name relative to the registry that made the
    // preset ("modQuellan.sdelay"), in key order.
    CMap<CString, CAudioPresetItem> items;
    // Registry id, ":" and the visible name ("747r:Default").
    CString name;

private:
    friend class CAudioPresetBank;

    // importData's reading into a fresh preset.
    [[nodiscard]] unsigned long readRecord(CInputStream& stream);
};

class CAudioPresetBank {
public:
    static constexpr int ChunkId = makeChunkId("abnk");

    CAudioPresetBank() = default;
    CAudioPresetBank(const CAudioPresetBank& other) { copy(other); }
    CAudioPresetBank& operator=(const CAudioPresetBank& other)
    {
        copy(other);
        return *this;
    }

    // Stops at the first failure.
    [[nodiscard]] unsigned long exportData(COutputStream& stream) const;
    // Replaces the contents with the stream's next bank record. A preset
    // count of 0 gives a bank without presets; a negative one, or one the
    // bytes left cannot hold, fails before the list is resized. A record
    // that fails to read changes nothing.
    [[nodiscard]] unsigned long importData(CInputStream& stream);
    // The twin of CAudioPreset::load for an "abnk" chunk.
    [[nodiscard]] unsigned long load(const CString& name);
    // Deep copy: the list takes the other's length (presets beyond it go
    // from the last one, missing ones are appended empty), then every
    // preset is copied.
    void copy(const CAudioPresetBank& other);
    // Destroys the presets beyond count from the last one, or appends empty
    // ones; the presets that remain are kept as they are.
    void setPresetCount(int count);

    // Each preset in a block of its own: a preset keeps its address while
    // it is in the list.
    CStructArray<CAudioPreset, 8 * sizeof(void*)> presets;
    CString name;

private:
    [[nodiscard]] unsigned long readRecord(CInputStream& stream);
};

} // namespace tul
