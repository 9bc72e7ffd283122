// Parameter storage: the change algorithm, clamping, copies and the storage
// stream.

#include "../ParamTestSupport.h"

#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamStorage.h"

#include <cmath>
#include <limits>

namespace tul::test {
namespace {

using CGroups = std::vector<std::vector<double>>;

// Turns every group into its own vector, so that a whole storage compares with a literal. The
// length is elements times element size: 3 elements of size 2 would give 6 numbers. An empty group
// still adds an empty vector, which keeps {{}} (one empty group) apart from {} (no group).
CGroups groupsOf(const CAudioParamStorage& storage)
{
    CGroups groups;
    for (int g = 0; g < storage.getGroupCount(); ++g) {
        const double* values = storage.getGroupValues(g);
        const int count = storage.getElementCount(g) * storage.getInfo().elementSize;
        groups.emplace_back(values, values + count);
    }
    return groups;
}

// The record only points into the vector passed in, so that vector must outlive every use of the
// record. The count equals the vector's size because the element size is 1; a test that wants
// another shape has to set both fields afterwards.
CAudioParamChangeData floatRecord(int group, int element, const std::vector<double>& values, bool replacing,
                                  int revision = 0)
{
    CAudioParamChangeData record;
    record.group = group;
    record.element = element;
    record.count = int(values.size());
    record.isReplacing = replacing;
    record.elementSize = 1;
    record.dataType = AudioParamDataType::Float;
    record.revision = revision;
    record.values = values.data();
    return record;
}

// A float storage of element size 1 and revision 0 with the default
// elements 10, 11 and 12, filled with the groups given.
void setUpFloatStorage(CAudioParamStorage& storage, const CGroups& groups)
{
    // The shape has to come first, because a storage without one ignores records and the groups
    // below would be lost.
    storage.setInfo({1, AudioParamDataType::Float, 0});
    const double defaults[] = {10, 11, 12};
    storage.setDefElements(defaults, 3, CAudioParamData());
    for (int g = 0; g < int(groups.size()); ++g)
        storage.setElements(floatRecord(g, 0, groups[size_t(g)], true));
}

TEST(CAudioParamStorage, RecordsAgainstGroups)
{
    // One row is a starting state, one record and the groups expected after it. The rows share no
    // storage, so their order does not matter.
    struct Case {
        const char* what;
        CGroups before;
        int group;
        int element;
        std::vector<double> values;
        bool replacing;
        int revision;
        CGroups after;
    };
    // In the second row group {1, 2} ends at index 2 and the record starts at 4. Index 2 gets
    // default element 2, which is 12; index 3 has no default of its own and gets default element
    // 0, which is 10; then 5 follows. A replacing record also ends the group behind its run: 9 at
    // index 1 of {1, 2, 3, 4} gives {1, 9}, without replacing {1, 9, 3, 4}. Emptying a group
    // leaves it in place as {}.
    const Case cases[] = {
        {"a new group beyond the others", {{1}}, 3, 0, {5, 6}, false, 0, {{1}, {}, {}, {5, 6}}},
        {"gap filled with default elements 2, then 0", {{1, 2}}, 0, 4, {5}, false, 0, {{1, 2, 12, 10, 5}}},
        {"gap in a new group", {}, 0, 2, {5}, false, 0, {{10, 11, 5}}},
        {"one element kept in place", {{1, 2, 3, 4}}, 0, 1, {9}, false, 0, {{1, 9, 3, 4}}},
        {"one element replacing the rest", {{1, 2, 3, 4}}, 0, 1, {9}, true, 0, {{1, 9}}},
        {"a run reaching past the end", {{1, 2}}, 0, 1, {7, 8, 9}, false, 0, {{1, 7, 8, 9}}},
        {"count 0 replacing cuts", {{1, 2, 3}}, 0, 1, {}, true, 0, {{1}}},
        {"count 0 replacing from 0 empties", {{1, 2, 3}}, 0, 0, {}, true, 0, {{}}},
        {"another revision is ignored", {{1, 2}}, 0, 0, {9}, true, 1, {{1, 2}}},
        {"a negative group is dropped", {{1}}, -1, 0, {9}, true, 0, {{1}}},
        {"a negative element is dropped", {{1}}, 0, -1, {9}, true, 0, {{1}}},
        {"a group beyond the marker is dropped", {{1}}, 10000, 0, {9}, true, 0, {{1}}},
        {"a run beyond the largest group is dropped", {{1}}, 0, CAudioParamStorage::MaxGroupValues, {9}, false, 0,
         {{1}}},
    };
    for (const Case& c : cases) {
        CAudioParamStorage storage;
        setUpFloatStorage(storage, c.before);
        // In the rows with count 0 the vector is empty and its data pointer may be null, so a
        // record without values must be applied without reading through it.
        storage.setElements(floatRecord(c.group, c.element, c.values, c.replacing, c.revision));
        EXPECT_EQ(groupsOf(storage), c.after) << c.what;
    }
}

TEST(CAudioParamStorage, ShapeAndCountsDecideWhetherARecordApplies)
{
    const std::vector<double> values = {9, 9};
    CAudioParamChangeData record = floatRecord(0, 0, values, true);
    CAudioParamStorage storage;
    // Without setInfo there is no shape to compare the record with: it neither initialises the
    // storage nor adds a group.
    storage.setElements(record);
    EXPECT_FALSE(storage.isInitialised());
    EXPECT_EQ(storage.getGroupCount(), 0);

    setUpFloatStorage(storage, {{1}});
    // The pointers to members let one loop body spoil either field. The value 2 matches neither
    // the storage's element size of 1 nor its data type, so each pass has exactly one mismatch.
    for (auto change : {&CAudioParamChangeData::elementSize, &CAudioParamChangeData::dataType}) {
        CAudioParamChangeData other = record;
        other.*change = 2;
        // With element size 2 a count of 1 covers 2 numbers, which is just what the vector holds.
        // The record is thus consistent in itself and is refused for its shape alone.
        other.count = 1;
        storage.setElements(other);
        EXPECT_EQ(groupsOf(storage), (CGroups{{1}}));
    }
    CAudioParamChangeData negative = record;
    // The rest of this record fits the storage, so the negative count is the only reason to drop
    // it.
    negative.count = -1;
    storage.setElements(negative);
    EXPECT_EQ(groupsOf(storage), (CGroups{{1}}));

    // A shape of no values per element takes no record: an element index
    // far out would otherwise size the fill of the gap before it (found by
    // link_messages_fuzz through an editor's group-names copy).
    CAudioParamStorage empty;
    empty.setInfo({0, AudioParamDataType::Float, 0});
    CAudioParamChangeData far = record;
    far.elementSize = 0;
    // Index 268435456 times element size 0 is 0 values, so a limit on the product alone would let
    // this index pass.
    far.element = 1 << 28;
    far.count = 0;
    empty.setElements(far);
    EXPECT_EQ(empty.getGroupCount(), 0);
}

TEST(CAudioParamStorage, GroupReinitialisationTakesTheRecordsShape)
{
    CAudioParamStorage storage;
    setUpFloatStorage(storage, {{1, 2}, {3}});
    const std::vector<double> defaults = {0.5, 0.25, 4, 8};
    // The marker group makes the values new default elements instead of group contents. Revision 7
    // differs from the storage's 0 and is still accepted, whereas an ordinary record of another
    // revision is ignored.
    CAudioParamChangeData record = floatRecord(CAudioParamChangeData::ReinitGroup, 0, defaults, true, 7);
    record.elementSize = 2;
    // floatRecord counted 4 elements of size 1. The same 4 numbers are now 2 elements of size 2:
    // {0.5, 0.25} and {4, 8}.
    record.count = 2;
    storage.setElements(record);
    EXPECT_EQ(storage.getInfo(), (CAudioParamStorageInfo{2, AudioParamDataType::Float, 7}));
    // The old groups go with the old shape; their values were laid out for element size 1.
    EXPECT_EQ(storage.getGroupCount(), 0);
    ASSERT_EQ(storage.getDefElementCount(), 2);
    // Readers of a missing group see the default element of that index,
    // default element 0 beyond.
    EXPECT_EQ(storage.getElement(5, 1)[1], 8);
    // Only default elements 0 and 1 exist, so index 3 falls back to element 0, whose first value
    // is 0.5.
    EXPECT_EQ(storage.getElement(5, 3)[0], 0.5);
}

TEST(CAudioParamStorage, ClampingUsesTheRangeBetweenTheLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second pass swaps the limits. Both must give the same result, so clamping may not assume
    // that the minimum is the smaller one.
    for (const auto& [minimum, maximum] : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}}) {
        CAudioParamInfo info;
        setUpInfo(info, "real", minimum, maximum);
        CAudioParamStorage storage;
        setUpFloatStorage(storage, {{-0.5, 1.5, nan, 0.25}, {2}});
        storage.clampValues(info);
        // -0.5 rises to 0, 1.5 and the 2 of the second group fall to 1, and 0.25 stays. NaN
        // compares false with both limits, so plain comparisons would let it through; it has to
        // end at 0, the lower limit here.
        EXPECT_EQ(groupsOf(storage), (CGroups{{0, 1, 0, 0.25}, {1}})) << minimum << " " << maximum;
    }
}

TEST(CAudioParamStorage, FloatStorageIs36Bytes)
{
    CAudioParamStorage storage;
    setUpFloatStorage(storage, {{0.5, 1.0}});
    // Group -1 stores all groups; an index stores that group alone.
    const auto bytes = storedBytes([&](COutputStream& s) { return storage.store(s, -1); });
    // The layout is version, element size, data type and group count, then for each group its
    // element count and its values. Five 32-bit integers and two doubles make 5 * 4 + 2 * 8 = 36
    // bytes.
    EXPECT_EQ(bytes, CBytes().i32(1).i32(1).i32(0).i32(1).i32(2).f64(0.5).f64(1.0).bytes);
    EXPECT_EQ(bytes.size(), 36u);
}

TEST(CAudioParamStorage, OneStoredGroupLoadsAsGroupZero)
{
    CAudioParamStorage source;
    setUpFloatStorage(source, {{1}, {2, 3}, {4, 5, 6}});
    // The stream does not keep the index 2: it holds one group, and a reader can only number it
    // from 0.
    const auto bytes = storedBytes([&](COutputStream& s) { return source.store(s, 2); });
    CAudioParamStorage target;
    // Two groups are set up so that the result shows loading replaces all of them, not just group
    // 0.
    setUpFloatStorage(target, {{9}, {9}});
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(target.load(reader)), "");
    EXPECT_EQ(groupsOf(target), (CGroups{{4, 5, 6}}));
    // Default elements, revision and the initialised flag are not stored.
    EXPECT_EQ(target.getDefElementCount(), 3);
    EXPECT_TRUE(target.isInitialised());
}

TEST(CAudioParamStorage, VersionAndFormatErrors)
{
    CAudioParamStorage storage;
    setUpFloatStorage(storage, {{1}});
    // The group count is 0, so nothing after the header can be the cause of the error.
    const std::vector<uint8_t> version2 = CBytes().i32(2).i32(1).i32(0).i32(0).bytes;
    CMemoryReader reader2 = readerOf(version2);
    EXPECT_EQ(errorMessage(storage.load(reader2)), "Unsupported data set version 2.");
    const std::vector<uint8_t> size2 = CBytes().i32(1).i32(2).i32(0).i32(0).bytes;
    CMemoryReader readerSize2 = readerOf(size2);
    // Loading compares the stream's shape with the storage's and does not adopt it. The caller
    // must therefore have set the right shape beforehand.
    EXPECT_EQ(errorMessage(storage.load(readerSize2)),
              "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0).");
}

// A string storage whose values are items 1 to 3 of its own collection.
void setUpStringStorage(CAudioParamStorage& storage)
{
    storage.setInfo({1, AudioParamDataType::String, 0});
    CAudioParamData source;
    // A string value is the id of an item in a collection, held as a double like any other value.
    const double defaultId = source.addString(CString("default"));
    storage.setDefElements(&defaultId, 1, source);
    // Initialisers in braces are evaluated from left to right, so the ids are given out in the
    // order a, b, c.
    const double ids[] = {double(source.addString(CString("a"))), double(source.addString(CString("b"))),
                          double(source.addString(CString("c")))};
    CAudioParamChangeData record;
    record.count = 2;
    record.isReplacing = true;
    record.elementSize = 1;
    record.dataType = AudioParamDataType::String;
    record.values = ids;
    // The ids mean something only together with the collection they come from. That collection is
    // local to this function, so the storage has to keep clones of the items.
    record.items = &source;
    storage.setElements(record);
    record.group = 1;
    record.count = 1;
    // Skips the ids of a and b, so group 1 gets c alone.
    record.values = ids + 2;
    storage.setElements(record);
}

// Joins the strings of all groups in order, so the group boundaries do not show. Using the element
// index directly on the values works because string storages here have element size 1.
std::vector<std::string> stringsOf(const CAudioParamStorage& storage)
{
    std::vector<std::string> strings;
    for (int g = 0; g < storage.getGroupCount(); ++g)
        for (int e = 0; e < storage.getElementCount(g); ++e)
            strings.push_back(toStdString(storage.getItems().getString(int(storage.getGroupValues(g)[e]))));
    return strings;
}

TEST(CAudioParamStorage, StringStorageRenumbersAndRoundTrips)
{
    CAudioParamStorage storage;
    setUpStringStorage(storage);
    const auto bytes = storedBytes([&](COutputStream& s) { return storage.store(s, -1); });
    // After the header with its 2 groups come 3 items, each as id, type and text, then the groups
    // as element counts and ids: {1, 2} and {3}. The default's item is left out and the others are
    // numbered from 1, whatever their ids in the storage.
    EXPECT_EQ(bytes, CBytes()
                         .i32(1).i32(1).i32(1).i32(2)
                         .i32(3).i32(1).i32(1).str("a").i32(2).i32(1).str("b").i32(3).i32(1).str("c")
                         .i32(2).i32(1).i32(2)
                         .i32(1).i32(3)
                         .bytes);
    CAudioParamStorage loaded;
    // The shape must match the stream's data type before loading, or the format check refuses it.
    loaded.setInfo({1, AudioParamDataType::String, 0});
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(errorMessage(loaded.load(reader)), "");
    EXPECT_EQ(stringsOf(loaded), (std::vector<std::string>{"a", "b", "c"}));
    // Every value refers to an item of its own.
    EXPECT_EQ(loaded.getItems().getCount(), 3);
    // Equal bytes show that the numbering depends only on the order of the values, not on the ids
    // the loaded collection uses.
    EXPECT_EQ(storedBytes([&](COutputStream& s) { return loaded.store(s, -1); }), bytes);
}

TEST(CAudioParamStorage, StringItemsFollowTheirValues)
{
    CAudioParamStorage storage;
    setUpStringStorage(storage); // items: default, a, b, c
    ASSERT_EQ(storage.getItems().getCount(), 4);
    // Replacing element 0 of group 0 and cutting element 1 removes both
    // items and clones the new one; the gap of a new element 2 in group 1
    // clones the default.
    CAudioParamData source;
    const double id = source.addString(CString("z"));
    CAudioParamChangeData record;
    record.count = 1;
    record.isReplacing = true;
    record.elementSize = 1;
    record.dataType = AudioParamDataType::String;
    record.values = &id;
    record.items = &source;
    // The four items lose a and b and gain a clone of z, which leaves three: default, c and z.
    storage.setElements(record);
    record.group = 1;
    record.element = 2;
    record.isReplacing = false;
    // Group 1 has one element, so index 1 is the gap. It gets a clone of the default and index 2
    // its own clone of z, which brings the items from three to five.
    storage.setElements(record);
    EXPECT_EQ(stringsOf(storage), (std::vector<std::string>{"z", "c", "default", "z"}));
    EXPECT_EQ(storage.getItems().getCount(), 5); // the default element and four values

    CAudioParamStorage copy;
    copy.copy(storage);
    // Emptying the source removes the items of its values. The copy can still read its strings
    // only if it owns its items.
    storage.setGroupCount(0);
    EXPECT_EQ(stringsOf(copy), (std::vector<std::string>{"z", "c", "default", "z"}));
    // The default element does not belong to a group, so its item stays.
    EXPECT_EQ(storage.getItems().getCount(), 1);
}

// A holder may send a storage a record made of that storage's own values
// and items.
TEST(CAudioParamStorage, RecordsMayPointIntoTheStorageItself)
{
    CAudioParamStorage floats;
    setUpFloatStorage(floats, {{1, 2}});
    // The braces serve only to give a count of 2. Their vector ends with this statement, so the
    // pointer has to be replaced before the record is used.
    CAudioParamChangeData record = floatRecord(0, 2, {0, 0}, false);
    record.values = floats.getGroupValues(0); // grows the group past its allocation
    // Growing may move the group to new memory. The values must be taken before the old block is
    // released, as the record still points there.
    floats.setElements(record);
    EXPECT_EQ(groupsOf(floats), (CGroups{{1, 2, 1, 2}}));

    CAudioParamStorage strings;
    setUpStringStorage(strings); // groups {a, b} and {c}
    CAudioParamChangeData own;
    own.count = 2;
    own.isReplacing = true;
    own.elementSize = 1;
    own.dataType = AudioParamDataType::String;
    own.values = strings.getGroupValues(0);
    own.items = &strings.getItems();
    // The record replaces the very items it refers to. They have to be cloned before they are
    // removed, or the texts of a and b would be gone.
    strings.setElements(own);
    EXPECT_EQ(stringsOf(strings), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(strings.getItems().getCount(), 4); // the default element and three values
}

TEST(CAudioParamStorage, CopyParamInfoAppliesTheDefaultGroups)
{
    CAudioParamInfo info;
    setUpInfo(info, "real", 0, 10);
    const double group0[] = {1, 2, 3};
    const double group1[] = {4, 5};
    info.defGroups.add().assign(group0, 3);
    info.defGroups.add().assign(group1, 2);
    struct Case {
        int group;
        int element;
        CGroups expected;
    };
    // Group -1 means all groups and element -1 all elements. Asking for group 1 alone still
    // creates an empty group 0, so that the group keeps its index.
    const Case cases[] = {
        {-1, -1, {{1, 2, 3}, {4, 5}}},
        {-1, 0, {{1}, {4}}},
        {1, -1, {{}, {4, 5}}},
        {3, -1, {}}, // beyond the defaults: nothing, read as default elements
    };
    for (const Case& c : cases) {
        CAudioParamStorage storage;
        storage.copyParamInfo(info, c.group, c.element);
        EXPECT_EQ(groupsOf(storage), c.expected) << c.group << " " << c.element;
        EXPECT_EQ(storage.getDefElementCount(), 3);
        // Group 3 exists in none of the cases, so this reads default element 1.
        EXPECT_EQ(storage.getElement(3, 1)[0], 2);
    }
}

TEST(CAudioParamStorage, SettingOneElementOfAnExistingGroupDoesNotReallocate)
{
    CAudioParamStorage storage;
    setUpFloatStorage(storage, {{1, 2, 3, 4}});
    // Cut to one element and written back: the allocation stays.
    storage.setElements(floatRecord(0, 1, {}, true));
    // Taken after the cut, so that the comparison below covers only the two writes that grow the
    // group again.
    const double* values = storage.getGroupValues(0);
    storage.setElements(floatRecord(0, 3, {7}, false));
    // The write at index 3 filled the gap with defaults 11 and 12, giving {1, 11, 12, 7}. This one
    // overwrites the 12 and needs no more room than the original four values.
    storage.setElements(floatRecord(0, 2, {8}, false));
    EXPECT_EQ(storage.getGroupValues(0), values);
    EXPECT_EQ(groupsOf(storage), (CGroups{{1, 11, 8, 7}}));
}

// A stream that fails leaves the storage as it was.
TEST(CAudioParamStorage, DamagedStreamsFailAndChangeNothing)
{
    const auto floatHeader = [] { return CBytes().i32(1).i32(1).i32(0); };
    const auto stringHeader = [] { return CBytes().i32(1).i32(1).i32(1); };
    struct Case {
        const char* what;
        bool isString;
        std::vector<uint8_t> bytes;
    };
    // In the huge element count row the first group is sound and the second claims 0x10000000
    // doubles. At 8 bytes each that is 2147483648 bytes, one more than a 32-bit int can hold. The
    // missing item id row defines item 1 only, while its group refers to 1 and 2.
    const Case cases[] = {
        {"negative group count", false, floatHeader().i32(-1).bytes},
        {"huge group count", false, floatHeader().i32(0x7FFFFFFF).i32(0).bytes},
        {"negative element count", false, floatHeader().i32(1).i32(-2).bytes},
        {"huge element count", false, floatHeader().i32(2).i32(1).f64(1).i32(0x10000000).f64(2).bytes},
        {"values cut short", false, floatHeader().i32(1).i32(3).f64(1).f64(2).bytes},
        {"negative item count", true, stringHeader().i32(1).i32(-1).bytes},
        {"unknown item type", true, stringHeader().i32(1).i32(1).i32(1).i32(4).bytes},
        {"missing item id", true, stringHeader().i32(1).i32(1).i32(1).i32(1).str("a").i32(2).i32(1).i32(2).bytes},
        {"huge element count of strings", true,
         stringHeader().i32(1).i32(1).i32(1).i32(1).str("a").i32(0x7FFFFFFF).i32(1).bytes},
    };
    for (const Case& c : cases) {
        CAudioParamStorage storage;
        if (c.isString)
            setUpStringStorage(storage);
        else
            setUpFloatStorage(storage, {{1, 2}, {3}});
        const auto before = storedBytes([&](COutputStream& s) { return storage.store(s, -1); });
        // The stream leaves out the default's item and would not show unused ones either, so the
        // item count is compared separately.
        const int itemsBefore = storage.getItems().getCount();
        CMemoryReader reader = readerOf(c.bytes);
        EXPECT_NE(errorMessage(storage.load(reader)), "") << c.what;
        EXPECT_EQ(storedBytes([&](COutputStream& s) { return storage.store(s, -1); }), before) << c.what;
        EXPECT_EQ(storage.getItems().getCount(), itemsBefore) << c.what;
    }
    // Every truncation of valid streams.
    for (const bool isString : {false, true}) {
        CAudioParamStorage source;
        if (isString)
            setUpStringStorage(source);
        else
            setUpFloatStorage(source, {{1, 2}, {3}});
        const auto bytes = storedBytes([&](COutputStream& s) { return source.store(s, -1); });
        // Stops one byte short of the full length, since the complete stream is valid and would
        // load.
        for (size_t size = 0; size < bytes.size(); ++size) {
            CAudioParamStorage storage;
            if (isString)
                setUpStringStorage(storage);
            else
                setUpFloatStorage(storage, {{9}});
            // The float storage starts with {9}, unlike the source, so a group taken over before
            // the failure would show up here.
            const auto before = storedBytes([&](COutputStream& s) { return storage.store(s, -1); });
            CMemoryReader reader(bytes.data(), int(size));
            EXPECT_NE(errorMessage(storage.load(reader)), "") << size;
            EXPECT_EQ(storedBytes([&](COutputStream& s) { return storage.store(s, -1); }), before) << size;
        }
    }
}

} // namespace
} // namespace tul::test
