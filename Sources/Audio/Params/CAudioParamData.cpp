/*
 * Keeps the strings and raw byte blocks that parameter values name by integer id, and moves them
 * between holders and streams. The add methods draw the next id from lastId and hand the new item
 * to putItem, which gives ownership to the map; the getters go through findItem and fall back to a
 * shared empty value. Storing writes id and type ahead of an item's own record, because load needs
 * the type to create the right class before that object can read the rest. copyStoredItem then
 * clones items of such a loaded collection into another one under fresh ids.
 */
#include "Audio/Params/CAudioParamData.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr char TypeError[] = "@tulstr_CAudioParamData_load_TypeError Unknown data type %1 encountered";
constexpr char InvalidId[] = "@tulstr_CAudioParamData_load_InvalidId Invalid item id %1 encountered";
constexpr char MissingItem[] = "@tulstr_CAudioParamData_copyStoredItem_MissingItem Value refers to missing item %1.";

// The least bytes of one stored item: id, type and a length field.
constexpr int MinItemBytes = 12;

} // namespace

// constinit rules out dynamic initialisation of this object, so the start-up order of other source
// files cannot matter to getRawData, which returns a reference into it.
constinit CStaticInstance<CAudioRawBytes> CAudioParamData::EmptyRawData;

CAudioParamDataItem* CAudioParamDataItemString::copy() const { return new CAudioParamDataItemString(text); }

unsigned long CAudioParamDataItemString::store(COutputStream& stream) const
{
    if (const unsigned long error = stream.writeString(text))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioParamDataItemString::load(CInputStream& stream)
{
    if (const unsigned long error = stream.readWellFormedString(text))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

CAudioParamDataItem* CAudioParamDataItemRaw::copy() const { return new CAudioParamDataItemRaw(bytes); }

unsigned long CAudioParamDataItemRaw::store(COutputStream& stream) const
{
    // An empty item is still written, as a length of 0 with no bytes behind it, so its id survives
    // a store and load.
    unsigned long error = stream.writeInt32(bytes.getSize());
    if (!error && bytes.getSize() > 0)
        error = stream.write(bytes.getData(), bytes.getSize());
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioParamDataItemRaw::load(CInputStream& stream)
{
    int length = 0;
    unsigned long error = readStreamCount(stream, length, 1, "raw data length");
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // The old bytes are dropped only after the length has passed its check; a refused length
    // leaves them as they were.
    bytes.clear();
    bytes.realloc(length);
    if (length > 0)
        if (const unsigned long readError = stream.read(bytes.getData(), length))
            return TUL_PASS_ERROR(readError, CString::EmptyString);
    return 0;
}

int CAudioParamData::putItem(int id, CAudioParamDataItem* item)
{
    // Owned from here on, also when the map cannot grow.
    CPtrKeeper<CAudioParamDataItem*> owned(item);
    items.insertNode(id)->value.set(owned.release());
    return id;
}

const CAudioParamDataItem* CAudioParamData::findItem(int id) const
{
    const auto* node = items.findNode(id);
    return node ? node->value.get() : nullptr;
}

int CAudioParamData::addString(const CString& text) { return putItem(++lastId, new CAudioParamDataItemString(text)); }

int CAudioParamData::addRawData(const CAudioRawBytes& bytes)
{
    return putItem(++lastId, new CAudioParamDataItemRaw(bytes));
}

int CAudioParamData::addEmptyRawData() { return putItem(++lastId, new CAudioParamDataItemRaw); }

int CAudioParamData::copyItem(int id, const CAudioParamData& source)
{
    const CAudioParamDataItem* item = source.findItem(id);
    // No id is drawn for a missing item, so lastId stays put and the caller sees 0.
    if (!item)
        return 0;
    // The clone is made before the id is drawn: source may be this
    // collection.
    CAudioParamDataItem* clone = item->copy();
    return putItem(++lastId, clone);
}

// lastId is not lowered, so a removed id is not handed out again: after adding 1, 2 and 3 and
// removing 3, the next add gives 4.
void CAudioParamData::removeItem(int id) { items.deleteKey(id); }

void CAudioParamData::clear()
{
    items.removeAll();
    lastId = 0;
}

void CAudioParamData::assign(const CAudioParamData& other)
{
    if (this == &other)
        return;
    clear();
    // This must follow clear, which sets lastId to 0. It can exceed the largest key: with items 1
    // and 3 left of five, lastId is 5 and the copy also continues with 6.
    lastId = other.lastId;
    for (const auto* node = other.items.firstNode(); node; node = other.items.nextNode(node))
        putItem(node->key, node->value->copy());
}

const CString& CAudioParamData::getString(int id) const
{
    // The cast of a null pointer is null, so an absent id and an item of the other class take the
    // same path.
    const auto* item = dynamic_cast<const CAudioParamDataItemString*>(findItem(id));
    return item ? item->text : CString::EmptyString;
}

const CAudioRawBytes& CAudioParamData::getRawData(int id) const
{
    const auto* item = dynamic_cast<const CAudioParamDataItemRaw*>(findItem(id));
    return item ? item->bytes : EmptyRawData.get();
}

unsigned long CAudioParamData::copyStoredItem(int id, const CAudioParamData& stored, double& value)
{
    // Without this test copyItem would return 0 and a dangling reference in the stream would pass
    // as a value. On failure value is left untouched.
    if (!stored.hasItem(id))
        return TUL_NEW_ERROR(CString::EmptyString, MissingItem, convertIntToString(id));
    value = copyItem(id, stored);
    return 0;
}

unsigned long CAudioParamData::store(COutputStream& stream) const
{
    unsigned long error = stream.writeInt32(items.getCount());
    for (const auto* node = items.firstNode(); node && !error; node = items.nextNode(node)) {
        error = stream.writeInt32(node->key);
        if (!error)
            error = stream.writeInt32(node->value->getDataType());
        if (!error)
            error = node->value->store(stream);
    }
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioParamData::load(CInputStream& stream)
{
    clear();
    int count = 0;
    unsigned long error = readStreamCount(stream, count, MinItemBytes, "item count");
    for (int i = 0; i < count && !error; ++i) {
        int id = 0;
        int type = 0;
        error = stream.readInt32(id);
        if (!error)
            error = stream.readInt32(type);
        if (error)
            break;
        // Id 0 is what copyItem returns for no item, so an item stored under it could not be told
        // from a missing one.
        if (id < 1) {
            error = TUL_NEW_ERROR(CString::EmptyString, InvalidId, convertIntToString(id));
            break;
        }
        CAudioParamDataItem* item = nullptr;
        if (type == AudioParamDataType::String)
            item = new CAudioParamDataItemString;
        else if (type == AudioParamDataType::Raw)
            item = new CAudioParamDataItemRaw;
        else {
            error = TUL_NEW_ERROR(CString::EmptyString, TypeError, convertIntToString(type));
            break;
        }
        // Stream ids need not ascend: 2, 7, 4 leaves lastId at 7, and the next added item gets 8
        // instead of replacing a loaded one.
        if (id > lastId)
            lastId = id;
        // The map owns the item before its content is read, so a failing load leaks nothing; the
        // partly read item then stays in the collection.
        putItem(id, item);
        error = item->load(stream);
    }
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
