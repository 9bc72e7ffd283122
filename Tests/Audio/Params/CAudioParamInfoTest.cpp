// Parameter information: copies and the information stream.

#include "../ParamTestSupport.h"


namespace tul::test {
namespace {

// The description of the 89-byte example: flags clear, an empty visual
// name, the name "x", revision 1, the converter "real" from 0 to 1 and one
// default group holding 0.5.
void setUpFloatInfo(CAudioParamInfo& info)
{
    setUpInfo(info, "real", 0, 1);
    // Needed for a full stream: store() writes just four zero bytes for information that is not
    // valid.
    info.valid = true;
    info.revision = 1;
    info.name = CString("x");
    const double half = 0.5;
    // add() gives the new group, which is then filled from a pointer and a count of values.
    info.defGroups.add().assign(&half, 1);
}

std::vector<uint8_t> floatInfoBytes()
{
    // In order: version; five flags; three strings; element size, data type and revision;
    // converter name with its limits; number of groups; then each group as a count and its values.
    // That is 4 + 20 + 13 + 12 + 24 + 4 + 12 = 89 bytes, where a string takes 4 bytes for its
    // length plus its characters.
    return CBytes()
        .i32(1)
        .i32(0).i32(0).i32(0).i32(0).i32(0)
        .str("").str("x").str("")
        .i32(1).i32(0).i32(1)
        .str("real").f64(0).f64(1)
        .i32(1)
        .i32(1).f64(0.5)
        .bytes;
}

// "instance-name" as a live parameter holds it: its default item under id
// 3 (ids of earlier items are gone), so the stream renumbers it.
void setUpStringInfo(CAudioParamInfo& info)
{
    info.elementSize = 1;
    info.dataType = AudioParamDataType::String;
    info.valid = true;
    info.isPersistent = info.isGlobal = info.isSingleGroup = true;
    info.visualName = CString("Instance name");
    info.name = CString("audio.modMain.instance-name");
    info.converterNames.add(CString("text"));
    // Turns the names in converterNames into converters, so it has to follow the add() above.
    ASSERT_EQ(errorMessage(info.parseConverterNames()), "");
    info.minValues.add(0);
    info.maxValues.add(8388608);
    // The three items get the ids 1, 2 and 3. Removing the first two below leaves the third with
    // its id 3.
    info.items.addString(CString("a"));
    info.items.addString(CString("b"));
    // Kept as a double because groups hold doubles for every data type.
    const double id = info.items.addString(CString("Unnamed instance"));
    info.items.removeItem(1);
    info.items.removeItem(2);
    info.defGroups.add().assign(&id, 1);
}

std::vector<uint8_t> stringInfoBytes()
{
    // Differs from the float stream after the group count: a string group begins with its items,
    // each with id, type and text, and its values are 4-byte ids instead of 8-byte doubles. The id
    // is 1 here although the live information uses 3.
    return CBytes()
        .i32(1)
        .i32(1).i32(0).i32(1).i32(0).i32(1)
        .str("Instance name").str("audio.modMain.instance-name").str("")
        .i32(1).i32(1).i32(0)
        .str("text").f64(0).f64(8388608)
        .i32(1)
        .i32(1).i32(1).i32(1).str("Unnamed instance") // the collection: one string item, id 1
        .i32(1).i32(1)                               // the group: one value, id 1
        .bytes;
}

TEST(CAudioParamInfo, FloatInformationIs89Bytes)
{
    CAudioParamInfo info;
    setUpFloatInfo(info);
    const auto bytes = storedBytes([&](COutputStream& s) { return info.store(s); });
    // Checked before the contents, so a change of length is reported by itself.
    ASSERT_EQ(bytes.size(), 89u);
    EXPECT_EQ(bytes, floatInfoBytes());

    CAudioParamInfo loaded;
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loaded.load(reader)), "");
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.revision, 1);
    EXPECT_EQ(toStdString(loaded.name), "x");
    // The stream holds only the converter's name, so loading must find the same converter object
    // again.
    EXPECT_EQ(loaded.getConverter(0), info.getConverter(0));
    // Storing once more covers the fields that are not compared one by one.
    EXPECT_EQ(storedBytes([&](COutputStream& s) { return loaded.store(s); }), bytes);
}

// The leading number is 0 for invalid information and nothing follows it. Loading it clears the
// valid flag only: the name and default group set before stay in place.
TEST(CAudioParamInfo, InvalidInformationIsFourZeroBytes)
{
    CAudioParamInfo invalid;
    EXPECT_EQ(storedBytes([&](COutputStream& s) { return invalid.store(s); }), CBytes().i32(0).bytes);

    CAudioParamInfo info;
    setUpFloatInfo(info);
    const std::vector<uint8_t> zero = CBytes().i32(0).bytes;
    CMemoryReader reader = readerOf(zero);
    ASSERT_EQ(errorMessage(info.load(reader)), "");
    EXPECT_FALSE(info.valid);
    EXPECT_EQ(toStdString(info.name), "x");
    EXPECT_EQ(info.getDefGroupCount(), 1);
}

TEST(CAudioParamInfo, StringInformationRenumbersItsItems)
{
    CAudioParamInfo info;
    setUpStringInfo(info);
    const auto bytes = storedBytes([&](COutputStream& s) { return info.store(s); });
    EXPECT_EQ(bytes, stringInfoBytes());

    CAudioParamInfo loaded;
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loaded.load(reader)), "");
    ASSERT_EQ(loaded.getDefGroupCount(), 1);
    // The loaded group refers to the new id 1, not to the 3 of the source, and the item collection
    // must use the same number.
    EXPECT_EQ(loaded.getDefGroup(0)[0], 1);
    EXPECT_EQ(toStdString(loaded.items.getString(1)), "Unnamed instance");
    EXPECT_TRUE(loaded.isPersistent && loaded.isGlobal && loaded.isSingleGroup && !loaded.isStorable);
}

TEST(CAudioParamInfo, RepeatedItemIdsBecomeSeparateItems)
{
    CAudioParamInfo info;
    setUpStringInfo(info);
    // Both values refer to the one item with id 3. Each is stored as an item of its own, so after
    // loading the ids are 1 and 2 and the text exists twice.
    const double twice[] = {info.getDefGroup(0)[0], info.getDefGroup(0)[0]};
    info.defGroups[0].assign(twice, 2);
    CAudioParamInfo loaded;
    const auto bytes = storedBytes([&](COutputStream& s) { return info.store(s); });
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loaded.load(reader)), "");
    EXPECT_EQ(std::vector<double>(loaded.getDefGroup(0).begin(), loaded.getDefGroup(0).end()),
              (std::vector<double>{1, 2}));
    EXPECT_EQ(loaded.items.getCount(), 2);
}

// Assigning valid information copies everything. Assigning invalid information clears only the
// valid flag and leaves the name and items of the target as they were.
TEST(CAudioParamInfo, AssignCopiesOrOnlyInvalidates)
{
    CAudioParamInfo source;
    setUpStringInfo(source);
    CAudioParamInfo copy;
    copy.assign(source);
    EXPECT_TRUE(copy.valid);
    EXPECT_EQ(toStdString(copy.name), "audio.modMain.instance-name");
    EXPECT_EQ(copy.getConverter(0), source.getConverter(0));
    // The items keep their ids, so the copied defaults refer to them.
    EXPECT_EQ(toStdString(copy.items.getString(int(copy.getDefGroup(0)[0]))), "Unnamed instance");
    // The copy still holds id 3, and the renumbering in store() gives the same bytes as for the
    // source.
    EXPECT_EQ(storedBytes([&](COutputStream& s) { return copy.store(s); }), stringInfoBytes());

    CAudioParamInfo invalid;
    copy.assign(invalid);
    EXPECT_FALSE(copy.valid);
    EXPECT_EQ(toStdString(copy.name), "audio.modMain.instance-name");
    EXPECT_EQ(copy.items.getCount(), 1);
}

TEST(CAudioParamInfo, UnsupportedVersionAndUnknownConverterFail)
{
    CAudioParamInfo info;
    const std::vector<uint8_t> version2 = CBytes().i32(2).bytes;
    CMemoryReader reader = readerOf(version2);
    EXPECT_EQ(errorMessage(info.load(reader)), "Unsupported data set version 2.");

    std::vector<uint8_t> bytes = floatInfoBytes();
    // The converter name "real" starts after 4 + 20 + 4 + 5 + 4 + 12 bytes
    // and its 4-byte length.
    bytes[53] = 'z';
    CMemoryReader renamed = readerOf(bytes);
    EXPECT_EQ(errorMessage(info.load(renamed)), "Audio parameter converter 'zeal' not found.");
    // The stream starts like one of valid information, but the flag must not be set when a later
    // part fails.
    EXPECT_FALSE(info.valid);
}

// Each damaged stream fails with an error; the sanitizers watch for reads
// outside the data and allocations sized from bad counts.
TEST(CAudioParamInfo, DamagedStreamsFail)
{
    // Builds a good stream up to the revision, with the element size and data type to be tested.
    // It returns the CBytes itself so that each row can append its own ending.
    const auto header = [](int elementSize, int dataType) {
        return CBytes().i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).str("").str("x").str("").i32(elementSize)
            .i32(dataType).i32(0);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each row is sound up to the one damaged number. "missing item id" has an empty collection
    // and a value that refers to id 7; "unknown item type" has one item with type 9.
    const Case cases[] = {
        {"negative element size", header(-1, 0).i32(0).bytes},
        {"huge element size", header(0x10000000, 0).str("real").f64(0).f64(1).bytes},
        {"negative group count", header(1, 0).str("real").f64(0).f64(1).i32(-1).bytes},
        {"huge group count", header(1, 0).str("real").f64(0).f64(1).i32(0x40000000).bytes},
        {"negative value count", header(1, 0).str("real").f64(0).f64(1).i32(1).i32(-3).bytes},
        {"huge value count", header(1, 0).str("real").f64(0).f64(1).i32(1).i32(0x20000000).f64(0).bytes},
        {"missing item id", header(1, 1).str("text").f64(0).f64(1).i32(1).i32(0).i32(1).i32(7).bytes},
        {"unknown item type", header(1, 1).str("text").f64(0).f64(1).i32(1).i32(1).i32(1).i32(9).bytes},
    };
    for (const Case& c : cases) {
        // New information starts out invalid, so the check below shows that a partial load does
        // not make it valid.
        CAudioParamInfo info;
        CMemoryReader reader = readerOf(c.bytes);
        EXPECT_NE(errorMessage(info.load(reader)), "") << c.what;
        EXPECT_FALSE(info.valid) << c.what;
    }
    // Every truncation of the valid streams.
    for (const auto& bytes : {floatInfoBytes(), stringInfoBytes()}) {
        // Runs from the empty stream to one byte short of the full length, so the float stream
        // alone gives 89 cases. The full size is left out because it loads without an error.
        for (size_t size = 0; size < bytes.size(); ++size) {
            CAudioParamInfo info;
            // Only the stated length is shortened. The buffer behind it is still complete, so a
            // reader that ignored its length would find good data, load it and fail the check
            // below.
            CMemoryReader reader(bytes.data(), int(size));
            EXPECT_NE(errorMessage(info.load(reader)), "") << size;
        }
    }
}

} // namespace
} // namespace tul::test
