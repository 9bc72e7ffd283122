// Parameter data items: ids, clones and the collection stream.

#include "../ParamTestSupport.h"

#include "Audio/Params/CAudioParamData.h"

namespace tul::test {
namespace {

// Checks how CAudioParamData numbers its items, copies them and writes them to a stream. Strings
// and raw byte blocks share one run of ids that starts at 1, and 0 stands for no item. The tests
// build a collection, compare its stored bytes with a stream written by hand, and load that into
// another collection. This helper supplies raw blocks whose bytes count up from 0, so rawOf(2) is
// {0, 1}.
CAudioRawBytes rawOf(int size)
{
    CAudioRawBytes bytes;
    bytes.realloc(size);
    for (int i = 0; i < size; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

TEST(CAudioParamData, EmptyCollectionIsOneZero)
{
    const CAudioParamData empty;
    const auto bytes = storedBytes([&](COutputStream& s) { return empty.store(s); });
    EXPECT_EQ(bytes, CBytes().i32(0).bytes);
    CAudioParamData loaded;
    // Gives the target an item and a last id of 1, so the checks show that loading an empty stream
    // discards both.
    loaded.addString(CString("old"));
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loaded.load(reader)), "");
    EXPECT_EQ(loaded.getCount(), 0);
    EXPECT_EQ(loaded.getLastId(), 0);
}

TEST(CAudioParamData, LoadedIdsSetLastId)
{
    CAudioParamData data;
    // Odd ids become strings and even ids raw blocks of as many bytes as the id.
    for (int i = 1; i <= 7; ++i)
        i % 2 ? data.addString(CString("s")) : data.addRawData(rawOf(i));
    for (const int id : {1, 3, 4, 6, 7})
        data.removeItem(id);
    // Removing item 7 does not lower the last id, so a removed id is not handed out again.
    ASSERT_EQ(data.getLastId(), 7);
    // The stream is the item count, then id, type and content for each item. Type 2 is raw data
    // with a length in front, type 1 a string.
    const auto bytes = storedBytes([&](COutputStream& s) { return data.store(s); });
    // Items 2 (raw, 2 bytes) and 5 (string "s") in id order.
    EXPECT_EQ(bytes, CBytes().i32(2).i32(2).i32(2).i32(2).raw({0, 1}).i32(5).i32(1).str("s").bytes);

    CAudioParamData loaded;
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loaded.load(reader)), "");
    // The last id is not stored but follows from the highest id loaded. It is therefore 5 here,
    // not the 7 of the source, and the next item gets 6.
    EXPECT_EQ(loaded.getLastId(), 5);
    EXPECT_EQ(toStdString(loaded.getString(5)), "s");
    EXPECT_EQ(loaded.getRawData(2).getSize(), 2);
    EXPECT_EQ(loaded.addString(CString("next")), 6);
}

TEST(CAudioParamData, ItemsOfTheOtherKindReadAsEmpty)
{
    CAudioParamData data;
    const int raw = data.addRawData(rawOf(3));
    const int string = data.addString(CString("text"));
    EXPECT_EQ(toStdString(data.getString(raw)), "");
    // Compares addresses: a string's id and an unknown id both lead to the one shared empty block,
    // so callers get a valid reference either way.
    EXPECT_EQ(&data.getRawData(string), &CAudioParamData::EmptyRawData.get());
    EXPECT_EQ(&data.getRawData(99), &CAudioParamData::EmptyRawData.get());
}

TEST(CAudioParamData, CopyItemClonesUnderANewIdOrAddsNothing)
{
    CAudioParamData data;
    const int first = data.addString(CString("a"));
    // Source and target are the same collection here, so the item is read while a new one is being
    // added to it.
    const int clone = data.copyItem(first, data);
    EXPECT_EQ(clone, 2);
    // The clone must have its own text, independent of the item it came from.
    data.removeItem(first);
    EXPECT_EQ(toStdString(data.getString(clone)), "a");
    // An id the source lacks: nothing added, 0 returned, lastId unchanged.
    EXPECT_EQ(data.copyItem(first, data), 0);
    EXPECT_EQ(data.getCount(), 1);
    EXPECT_EQ(data.getLastId(), 2);
}

// 32 bytes is the last size kept inside the object, and 33 the first that is not.
TEST(CAudioParamData, RawItemsUpTo32BytesStayInline)
{
    CAudioParamData data;
    EXPECT_TRUE(data.getRawData(data.addRawData(rawOf(32))).isInline());
    EXPECT_FALSE(data.getRawData(data.addRawData(rawOf(33))).isInline());
}

TEST(CAudioParamData, DamagedStreamsFail)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // The bytes left are counted after the faulty number has been read: the huge count is followed
    // by one 32-bit integer, hence 4. An empty message means that some error is required but its
    // wording is not checked.
    const Case cases[] = {
        {"negative count", CBytes().i32(-1).bytes, "Invalid item count -1 (0 bytes left)."},
        {"huge count", CBytes().i32(0x7FFFFFFF).i32(1).bytes, "Invalid item count 2147483647 (4 bytes left)."},
        {"unknown type", CBytes().i32(1).i32(1).i32(3).i32(0).bytes, "Unknown data type 3 encountered"},
        {"id 0", CBytes().i32(1).i32(0).i32(1).str("").bytes, "Invalid item id 0 encountered"},
        {"negative raw length", CBytes().i32(1).i32(1).i32(2).i32(-5).bytes,
         "Invalid raw data length -5 (0 bytes left)."},
        {"raw length beyond the data", CBytes().i32(1).i32(1).i32(2).i32(1000).raw({1, 2}).bytes,
         "Invalid raw data length 1000 (2 bytes left)."},
        {"string beyond the data", CBytes().i32(1).i32(1).i32(1).i32(10).raw({'a'}).bytes, ""},
    };
    for (const Case& c : cases) {
        CAudioParamData data;
        CMemoryReader reader = readerOf(c.bytes);
        const std::string message = errorMessage(data.load(reader));
        EXPECT_NE(message, "") << c.what;
        if (*c.message) {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
}

} // namespace
} // namespace tul::test
