// Preset item blocks: export and import of a live parameter's values.

#include "../ParamInstanceSupport.h"

#include "Audio/Params/CAudioParamUndoData.h"

namespace tul::test {
namespace {

// The final dot belongs to the prefix. Its length, 14, is what the export drops from
// "audio.modMain.modQuellan.adelay" to store "modQuellan.adelay", and the import puts the same
// text in front again.
constexpr char DefinitionPrefix[] = "audio.modMain.";

// Puts hand-written bytes into the buffer type that importStorage() takes, for blocks that no
// export would produce.
CBuffer<unsigned char> blockOf(const std::vector<uint8_t>& bytes)
{
    CBuffer<unsigned char> block;
    block.assign(bytes.data(), int(bytes.size()));
    return block;
}

TEST(CAudioParamExport, OneExportedGroupImportedAsAllGroupsLeavesOneGroup)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    // The groups get different lengths, 2 and 3, so the counts checked later show which one was
    // imported.
    adelay->setElements(CChange(adelay, 0, 0, {1, 2}, true).record, nullptr, {});
    adelay->setElements(CChange(adelay, 1, 0, {7, 8, 9}, true).record, nullptr, {});
    CBuffer<unsigned char> block;
    // Exports group 1 only; the tests pass -1 here for all groups. The last argument is the number
    // of characters to drop from the front of the name.
    adelay->exportStorage(block, nullptr, 1, int(std::strlen(DefinitionPrefix)));

    CAudioEventList queue;
    CAudioParamUndoData undo;
    // Group -1 replaces the whole storage. The block holds a single group, so 7, 8, 9 land in
    // group 0 and the old group 1 disappears.
    ASSERT_EQ(errorMessage(adelay->importStorage(block, nullptr, false, {&undo, &queue, false, 0}, -1, -1,
                                                 CString(DefinitionPrefix))),
              "");
    EXPECT_EQ(adelay->getStorage().getGroupCount(), 1);
    EXPECT_EQ(adelay->getStorage().getElementCount(0), 3);
    EXPECT_EQ(adelay->getStorage().getElement(0, 2)[0], 9);
    const auto changes = changesOf(queue);
    // One change for each group touched. The second must be there although group 1 no longer
    // exists, since the queue has to report that its elements are gone.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].group, 1);
    EXPECT_EQ(changes[1].count, 0);
    EXPECT_TRUE(changes[1].isReplacing);
    // Undo spans the vanished group as well.
    ASSERT_NE(undo.findItem(adelay->getName(), 1), nullptr);
    EXPECT_EQ(undo.findItem(adelay->getName(), 1)->originalCount, 3);
    EXPECT_EQ(undo.findItem(adelay->getName(), 1)->newCount, 0);
}

// A failed import must leave the values, the queue and the undo data as they were, both for all
// groups and for a single one.
TEST(CAudioParamExport, ABlockThatDoesNotLoadChangesNothing)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    adelay->setElements(CChange(adelay, 0, 0, {4}).record, nullptr, {});
    // Name, then a float storage of element size 2: version 1, elementSize
    // 2, dataType 0, one group of one element.
    const auto bytes = storedBytes([](COutputStream& s) { return s.writeString(CString("modQuellan.adelay")); });
    auto block = CBytes();
    block.bytes = bytes;
    // The two doubles are the components of one element of size 2. The name is good, so only the
    // element size conflicts with the parameter's own, which is 1.
    block.i32(1).i32(2).i32(0).i32(1).i32(1).f64(1).f64(2);
    for (const int group : {-1, 0}) {
        CAudioEventList queue;
        CAudioParamUndoData undo;
        EXPECT_EQ(errorMessage(adelay->importStorage(blockOf(block.bytes), nullptr, false,
                                                     {&undo, &queue, false, 0}, group, -1, CString(DefinitionPrefix))),
                  "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0).");
        EXPECT_EQ(adelay->getStorage().getElement(0, 0)[0], 4);
        EXPECT_TRUE(queue.isEmpty());
        EXPECT_EQ(undo.getParamCount(), 0);
    }
    // The same into a parameter without information: it stays without.
    CAudioParam* fresh = instance.collector->getParam(CString("plugin.fresh"));
    // The stored name leads to an existing definition, so its information could be taken before
    // the storage is found not to fit. The next check makes sure that none of it remains.
    EXPECT_NE(errorMessage(fresh->importStorage(blockOf(block.bytes), nullptr, false, {}, -1, -1,
                                                CString(DefinitionPrefix))),
              "");
    EXPECT_FALSE(fresh->getInfo().valid);
}

// The third argument of importStorage() selects the storage that resets read from. The value 6
// goes there while the live value stays 1, and resetElement() then brings the 6 back.
TEST(CAudioParamExport, ImportingIntoTheResetStorageChangesNoLiveValueUntilAReset)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    adelay->setElements(CChange(adelay, 0, 0, {6}).record, nullptr, {});
    CBuffer<unsigned char> block;
    // With nothing dropped the block carries the full name, which is why the import below passes
    // an empty prefix.
    adelay->exportStorage(block, nullptr, -1, 0);
    adelay->setElements(CChange(adelay, 0, 0, {1}).record, nullptr, {});

    CAudioEventList queue;
    ASSERT_EQ(errorMessage(adelay->importStorage(block, nullptr, true, {nullptr, &queue, false, 0}, -1, -1,
                                                 CString())),
              "");
    EXPECT_EQ(adelay->getStorage().getElement(0, 0)[0], 1);
    // Listeners must hear nothing, as no live value has changed.
    EXPECT_TRUE(queue.isEmpty());
    adelay->resetElement(0, 0, nullptr, {}, false);
    EXPECT_EQ(adelay->getStorage().getElement(0, 0)[0], 6);
}

TEST(CAudioParamExport, AParameterWithoutInformationTakesThatOfThePlainDefinitionNamed)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    adelay->setElements(CChange(adelay, 0, 0, {3}).record, nullptr, {});
    CBuffer<unsigned char> relative;
    // Stores the name without its prefix, so the import has to add the prefix to find the
    // definition.
    adelay->exportStorage(relative, nullptr, -1, int(std::strlen(DefinitionPrefix)));

    CAudioParamUndoData undo;
    CAudioParam* fresh = instance.collector->getParam(CString("plugin.fresh"));
    ASSERT_EQ(errorMessage(fresh->importStorage(relative, nullptr, false, {&undo, nullptr, false, 0}, -1, -1,
                                                CString(DefinitionPrefix))),
              "");
    EXPECT_EQ(fresh->getInfo().name, CString("audio.modMain.modQuellan.adelay"));
    EXPECT_EQ(fresh->getStorage().getElement(0, 0)[0], 3);
    EXPECT_EQ(undo.getParamCount(), 0); // no undo for a first assignment

    // Names that are not plain dotted paths find nothing: ignored.
    for (const char* name : {"^audio.modMain.modQuellan.adelay", "/audio.modMain.modQuellan.adelay",
                             "shared::audio.modMain.modQuellan.adelay", ".modQuellan.adelay"}) {
        const auto bytes = storedBytes([&](COutputStream& s) { return s.writeString(CString(name)); });
        auto block = CBytes();
        block.bytes = bytes;
        // Version 1, element size 1, float type and no groups: a block that fits, so only the name
        // decides the result.
        block.i32(1).i32(1).i32(0).i32(0);
        CAudioParam* other = instance.collector->getParam(CString("plugin.other"));
        // An unknown name is not an error. The call returns without a message and the parameter
        // stays without information.
        EXPECT_EQ(errorMessage(other->importStorage(blockOf(block.bytes), nullptr, false, {}, -1, -1, CString())), "")
            << name;
        EXPECT_FALSE(other->getInfo().valid) << name;
    }
}

TEST(CAudioParamExport, OneGroupImportsWriteFromAnElementOrResetAnEmptyBlock)
{
    CInstance instance;
    CAudioParam* adelay = instance.param("modQuellan.adelay");
    adelay->setElements(CChange(adelay, 0, 0, {5, 6}, true).record, nullptr, {});
    CBuffer<unsigned char> block;
    adelay->exportStorage(block, nullptr, 0, 0);
    adelay->setElements(CChange(adelay, 2, 0, {1, 1, 1}, true).record, nullptr, {});
    // Writes 5 and 6 into group 2 from element 1 on, turning 1, 1, 1 into 1, 5, 6. The length
    // stays 3.
    ASSERT_EQ(errorMessage(adelay->importStorage(block, nullptr, false, {}, 2, 1, CString())), "");
    EXPECT_EQ(adelay->getStorage().getElementCount(2), 3);
    EXPECT_EQ(adelay->getStorage().getElement(2, 1)[0], 5);
    EXPECT_EQ(adelay->getStorage().getElement(2, 2)[0], 6);
    // Beyond the group's end: dropped.
    ASSERT_EQ(errorMessage(adelay->importStorage(block, nullptr, false, {}, 2, 4, CString())), "");
    EXPECT_EQ(adelay->getStorage().getElementCount(2), 3);

    adelay->setElements(CChange(adelay, 3, 0, {}, true).record, nullptr, {});
    CBuffer<unsigned char> empty;
    adelay->exportStorage(empty, nullptr, 3, 0);
    // With element -1 the block replaces the whole group. Since the exported group is empty, the 3
    // elements of group 2 are removed.
    ASSERT_EQ(errorMessage(adelay->importStorage(empty, nullptr, false, {}, 2, -1, CString())), "");
    EXPECT_EQ(adelay->getStorage().getElementCount(2), 0);

    // A skip beyond the name writes the empty name.
    CBuffer<unsigned char> nameless;
    adelay->exportStorage(nameless, nullptr, 0, 1000);
    CMemoryReader reader(nameless.getData(), nameless.getSize());
    // Starts with a text so that the empty result can only come from reading the block.
    CString stored("x");
    ASSERT_EQ(errorMessage(reader.readString(stored)), "");
    EXPECT_TRUE(stored.isEmpty());
}

} // namespace
} // namespace tul::test
