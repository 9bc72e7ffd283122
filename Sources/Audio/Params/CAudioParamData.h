#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CPtrKeeper.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"

namespace tul {

class CInputStream;
class COutputStream;

// The data types of parameter values: float components are doubles in the
// parameter's unit; the components of the other types are ids of items in
// the holder's CAudioParamData. Every type other than Float is an item type.
namespace AudioParamDataType {
constexpr int Float = 0;
constexpr int String = 1;
constexpr int Raw = 2;
} // namespace AudioParamDataType

using CAudioRawBytes = CBuffer<unsigned char, 32, int>;

// One item that string or raw parameter values refer to.
class CAudioParamDataItem : public CCheckedObject {
public:
    virtual ~CAudioParamDataItem() = default;
    // A new item of the same class with a copy of the content; the caller
    // owns it.
    virtual CAudioParamDataItem* copy() const = 0;
    [[nodiscard]] virtual unsigned long store(COutputStream& stream) const = 0;
    [[nodiscard]] virtual unsigned long load(CInputStream& stream) = 0;
    virtual int getDataType() const = 0;
};

// A text: stored as one string record.
class CAudioParamDataItemString : public CAudioParamDataItem {
public:
    CAudioParamDataItemString() = default;
    explicit CAudioParamDataItemString(const CString& text) : text(text) {}

    CAudioParamDataItem* copy() const override;
    [[nodiscard]] unsigned long store(COutputStream& stream) const override;
    [[nodiscard]] unsigned long load(CInputStream& stream) override;
    int getDataType() const override { return AudioParamDataType::String; }

    CString text;
};

// Bytes: stored as an int32 length and the bytes. A negative length, or one
// longer than the stream can deliver, is refused before anything is read.
class CAudioParamDataItemRaw : public CAudioParamDataItem {
public:
    CAudioParamDataItemRaw() = default;
    explicit CAudioParamDataItemRaw(const CAudioRawBytes& bytes) : bytes(bytes) {}

    CAudioParamDataItem* copy() const override;
    [[nodiscard]] unsigned long store(COutputStream& stream) const override;
    [[nodiscard]] unsigned long load(CInputStream& stream) override;
    int getDataType() const override { return AudioParamDataType::Raw; }

    CAudioRawBytes bytes;
};

// The id-keyed items of one holder (a parameter information, a storage, a
// change-record loader, ...). Ids handed out are lastId + 1: they start at 1
// and only grow; 0 and any id not in the map name no item. Values pass
// between holders by cloning items under new ids (copyItem), never by
// sharing ids.
//
// Collection stream (int32 little-endian): N, then N times id, type (1
// string, 2 raw) and the item's own stream, in ascending id order.
//
// No lock: the holder guards it.
class CAudioParamData {
public:
    // The bytes of every id that names no raw item.
    static CStaticInstance<CAudioRawBytes> EmptyRawData;

    CAudioParamData() = default;
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;

    int addString(const CString& text);
    int addRawData(const CAudioRawBytes& bytes);
    int addEmptyRawData();
    // Clones the source's item under a new id of this collection (source may
    // be this collection) and returns the id. An id the source lacks adds
    // nothing and gives 0.
    int copyItem(int id, const CAudioParamData& source);
    // An absent id changes nothing.
    void removeItem(int id);
    // Destroys every item; lastId back to 0.
    void clear();
    // Becomes a copy of other under the same ids, lastId included.
    void assign(const CAudioParamData& other);

    // The empty string for an absent id or one of a raw item.
    const CString& getString(int id) const;
    // EmptyRawData for an absent id or one of a string item.
    const CAudioRawBytes& getRawData(int id) const;
    bool hasItem(int id) const { return items.findNode(id) != nullptr; }
    int getCount() const { return items.getCount(); }
    int getLastId() const { return lastId; }

    // copyItem for the readers of streams: an id that stored (a collection
    // read from the same stream) lacks fails instead; value receives the
    // new id.
    [[nodiscard]] unsigned long copyStoredItem(int id, const CAudioParamData& stored, double& value);

    [[nodiscard]] unsigned long store(COutputStream& stream) const;
    // Replaces the collection with the stream's. A negative count, a count
    // the bytes left cannot hold, an id below 1 and an unknown type fail;
    // the items read before a failure stay.
    [[nodiscard]] unsigned long load(CInputStream& stream);

private:
    int putItem(int id, CAudioParamDataItem* item);
    const CAudioParamDataItem* findItem(int id) const;

    int lastId = 0;
    CMap<int, CPtrKeeper<CAudioParamDataItem*>> items;
};

} // namespace tul
