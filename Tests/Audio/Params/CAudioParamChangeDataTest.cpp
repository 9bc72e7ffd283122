// Change records: the record stream and its loader.

#include "../ParamTestSupport.h"

#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamStorage.h"

namespace tul::test {
namespace {

// Pins down the byte layout of a stored change record and checks that the loader reads it back or
// refuses it. This helper stores a record to bytes, which the tests compare with a stream written
// out by hand and then pass through a CLoader into a second record. Records only point at their
// values and items, so the locals behind them must live as long as the record is used. Damaged and
// truncated streams must end in an error with no values set in the record.
std::vector<uint8_t> recordBytes(const CAudioParamChangeData& record)
{
    return storedBytes([&](COutputStream& s) { return record.store(s); });
}

TEST(CAudioParamChangeData, FloatRecordIs36Bytes)
{
    const double value = 0.25;
    CAudioParamChangeData record;
    record.element = 2;
    record.count = 1;
    record.elementSize = 1;
    record.revision = 3;
    record.values = &value;
    const auto bytes = recordBytes(record);
    // The header is seven 32-bit integers: group, element, count, replacing flag, element size,
    // data type and revision. That makes 28 bytes, and the one double adds 8 to reach 36.
    EXPECT_EQ(bytes, CBytes().i32(0).i32(2).i32(1).i32(0).i32(1).i32(0).i32(3).f64(0.25).bytes);
    EXPECT_EQ(bytes.size(), 36u);

    CAudioParamChangeData::CLoader loader;
    CAudioParamChangeData loaded;
    // Set before loading, so the last check can tell that load leaves the field alone.
    loaded.source = &loader;
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loader.load(reader, loaded)), "");
    EXPECT_EQ(loaded.element, 2);
    EXPECT_EQ(loaded.revision, 3);
    EXPECT_FALSE(loaded.isReplacing);
    EXPECT_EQ(loaded.values[0], 0.25);
    EXPECT_EQ(loaded.source, &loader); // not part of the stream
}

TEST(CAudioParamChangeData, EmptyRecordIsItsHeaderAndReinitialisationTravels)
{
    CAudioParamChangeData record;
    record.group = CAudioParamChangeData::ReinitGroup;
    record.isReplacing = true;
    record.elementSize = 1;
    const auto bytes = recordBytes(record);
    // With a count of 0 the stream ends after the 28 header bytes. The re-initialisation has no
    // field of its own and travels as group number 9999.
    EXPECT_EQ(bytes, CBytes().i32(9999).i32(0).i32(0).i32(1).i32(1).i32(0).i32(0).bytes);

    CAudioParamChangeData::CLoader loader;
    CAudioParamChangeData loaded;
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loader.load(reader, loaded)), "");
    EXPECT_EQ(loaded.group, 9999);
    EXPECT_EQ(loaded.count, 0);
    EXPECT_TRUE(loaded.isReplacing);
    // A successful load provides a collection even when the stream carries no items.
    EXPECT_NE(loaded.items, nullptr);
}

TEST(CAudioParamChangeData, StringRecordRenumbersItsItems)
{
    CAudioParamData sender;
    // These take the first four ids, so the two strings that are sent get 5 and 6 and differ from
    // the numbers expected in the stream.
    for (int i = 0; i < 4; ++i)
        sender.addString(CString("unused"));
    const double ids[] = {double(sender.addString(CString("first"))), double(sender.addString(CString("second")))};
    CAudioParamChangeData record;
    record.count = 2;
    record.isReplacing = true;
    record.elementSize = 1;
    record.dataType = AudioParamDataType::String;
    record.values = ids;
    record.items = &sender;
    const auto bytes = recordBytes(record);
    // After the header come the values, written as the 32-bit ids 1 and 2 in place of 5 and 6. The
    // item collection follows: a count of 2, then id, type 1 and text for each. The four unused
    // strings are not sent.
    EXPECT_EQ(bytes, CBytes()
                         .i32(0).i32(0).i32(2).i32(1).i32(1).i32(1).i32(0)
                         .i32(1).i32(2)
                         .i32(2).i32(1).i32(1).str("first").i32(2).i32(1).str("second")
                         .bytes);

    CAudioParamChangeData::CLoader loader;
    CAudioParamChangeData loaded;
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loader.load(reader, loaded)), "");
    CAudioParamStorage storage;
    storage.setInfo({1, AudioParamDataType::String, 0});
    storage.setElements(loaded);
    ASSERT_EQ(storage.getElementCount(0), 2);
    // The stored value is an id in the storage's own collection, so the text is looked up there
    // and not in the loaded record.
    EXPECT_EQ(toStdString(storage.getItems().getString(int(storage.getGroupValues(0)[1]))), "second");
    // The loaded ids already start at 1, so storing the record again renumbers nothing and gives
    // the same bytes.
    EXPECT_EQ(recordBytes(loaded), bytes);
}

TEST(CAudioParamChangeData, DamagedStreamsFailWithoutValues)
{
    const auto header = [](int count, int elementSize, int dataType) {
        return CBytes().i32(0).i32(0).i32(count).i32(1).i32(elementSize).i32(dataType).i32(0);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The sizes are picked to overflow careless arithmetic. 0x40000000 squared is 2^60, which
    // wraps to 0 in 32 bits, and eight bytes per value make it 2^63, too much for a signed 64-bit
    // number. The item cases are well formed up to one point: "missing item id" refers to id 2
    // while the collection holds only id 1.
    const Case cases[] = {
        {"negative count", header(-1, 1, 0).bytes},
        {"negative element size", header(1, -1, 0).f64(1).bytes},
        {"count times size beyond the data", header(0x40000000, 0x40000000, 0).f64(1).bytes},
        {"huge count", header(0x7FFFFFFF, 1, 0).f64(1).bytes},
        {"item type of element size 2", header(1, 2, 1).i32(1).i32(1).i32(1).i32(1).str("a").bytes},
        {"missing item id", header(1, 1, 1).i32(2).i32(1).i32(1).i32(1).str("a").bytes},
        {"unknown item type", header(1, 1, 2).i32(1).i32(1).i32(1).i32(5).bytes},
    };
    for (const Case& c : cases) {
        CAudioParamChangeData::CLoader loader;
        CAudioParamChangeData loaded;
        CMemoryReader reader = readerOf(c.bytes);
        EXPECT_NE(errorMessage(loader.load(reader, loaded)), "") << c.what;
        EXPECT_EQ(loaded.values, nullptr) << c.what;
        EXPECT_EQ(loaded.items, nullptr) << c.what;
    }
    const double value = 0.5;
    CAudioParamChangeData record;
    record.count = 1;
    record.elementSize = 1;
    record.values = &value;
    const auto bytes = recordBytes(record);
    // Cuts the 36-byte record at each length from 0 to 35. Length 28 is the subtle one: the header
    // is complete, but its count of 1 promises a value that is not there.
    for (size_t size = 0; size < bytes.size(); ++size) {
        CAudioParamChangeData::CLoader loader;
        CAudioParamChangeData loaded;
        CMemoryReader reader(bytes.data(), int(size));
        EXPECT_NE(errorMessage(loader.load(reader, loaded)), "") << size;
        EXPECT_EQ(loaded.values, nullptr) << size;
    }
}

} // namespace
} // namespace tul::test
