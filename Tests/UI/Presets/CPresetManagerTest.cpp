// The preset manager of the product's editor (Data/UserInterface.xml,
// opened with its "Presets" button) on an instance of the component, whose
// master registry "747r" answers at the editor link's ticks on the virtual
// clock; the shared banks in temporary preferences folders.

#include "PresetManagerTestSupport.h"

#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "UI/Text/CTextEditor.h"

namespace tul::test {
namespace {

class CPresetManagerTest : public CPresetManagerFixture {};

TEST_F(CPresetManagerTest, OpensOnTheSessionBankWithTheArrowOnTheCurrentProgram)
{
    open();
    EXPECT_EQ(panel->getRegistryId(), CString("747r"));
    EXPECT_EQ(paragraphs(banks()), (Names{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(banks()->getEditor()->getSelectedParagraph(), 0);
    EXPECT_EQ(paragraphs(presets()), FactoryNames);
    EXPECT_EQ(presets()->getEditor()->getActiveParagraph(), 0);
    EXPECT_EQ(presets()->getEditor()->getSelectedParagraph(), 0);
}

// Which buttons each kind of bank enables, with a preset selected.
TEST_F(CPresetManagerTest, TheButtonsFollowTheKindOfBank)
{
    storeItem({bank("Mine", {"747r:A"}), bank("Empty", {})});
    open();
    const char* const paths[] = {"banks.buttons.add",      "banks.buttons.delete",      "banks.buttons.load",
                                 "banks.buttons.save",     "presets.buttons.add",       "presets.buttons.delete",
                                 "presets.buttons.replace", "presets.buttons.load",     "presets.buttons.save",
                                 "presets.buttons.activate", "presets.buttons.set-default"};
    const struct {
        int bank;
        std::vector<bool> disabled;
    } cases[] = {
        {0, {false, true, false, false, true, true, true, false, false, false, false}},
        {1, {false, true, false, false, true, true, true, true, false, false, false}},
        {2, {false, false, false, false, false, false, false, false, false, false, false}},
        {3, {false, false, false, false, false, true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        selectPreset(c.bank, 0);
        for (size_t i = 0; i < std::size(paths); ++i)
            EXPECT_EQ(isDisabled(paths[i]), c.disabled[i]) << c.bank << " " << paths[i];
        if (c.bank == 3) {
            EXPECT_TRUE(presets()->getIsShowingNoItems());
            EXPECT_EQ(presets()->getEditor()->getSelectedParagraph(), -1) << "nothing to select in an empty list";
        }
    }
}

TEST_F(CPresetManagerTest, ADoubleClickActivatesAFactoryPreset)
{
    open();
    selectPreset(1, 2);
    ASSERT_EQ(errorMessage(presets()->sendEvent(CString("paragraph-dbl-clicked"), false)), "");
    ticks.tick();
    EXPECT_EQ(undoHistory().back(), "ROM preset activate");
}

TEST_F(CPresetManagerTest, RenamingAProgramAsksTheRegistry)
{
    open();
    selectPreset(0, 3);
    edit(presets(), 3, "Bass");
    ticks.tick();
    EXPECT_EQ(paragraphs(presets())[3], "Bass");
    EXPECT_EQ(host.effect().getParamRegistry()->getProgramName(3), CString("747r:Bass"));
}

TEST_F(CPresetManagerTest, RenamingASharedPresetKeepsItsRegistryPart)
{
    storeItem({bank("Mine", {"747r:A", "747r:B"})});
    open();
    selectPreset(2, 1);
    edit(presets(), 1, "Bass");
    ticks.tick();
    EXPECT_EQ(storedItem(), (std::vector<Names>{{"Mine", "747r:A", "747r:Bass"}}));
    EXPECT_EQ(paragraphs(presets()), (Names{"A", "Bass"}));
}

// "+" asks for the current state; the reply places it, the item's
// notification rebuilds the lists, and the rename box opens on it.
TEST_F(CPresetManagerTest, AddingPlacesTheCurrentStateAndOpensItsEditBox)
{
    const struct {
        const char* isInsert;
        Names expected;
        int selected;
    } cases[] = {{"true", {"A", "Preset", "B"}, 1}, {"false", {"A", "B", "Preset"}, 2}};
    for (const auto& c : cases) {
        storeItem({bank("Mine", {"747r:A", "747r:B"})});
        open();
        selectPreset(2, 1);
        run("preset-add", {{"is-insert", c.isInsert}});
        EXPECT_EQ(panel->getPendingRequests().getCount(), 1);
        ticks.tick();
        ticks.tick();
        EXPECT_EQ(paragraphs(presets()), c.expected) << c.isInsert;
        EXPECT_EQ(presets()->getEditor()->getSelectedParagraph(), c.selected);
        EXPECT_EQ(panel->getSharedBank(0).presets[c.selected].name, CString("747r:Preset"));
        EXPECT_FALSE(presets()->getEditBoxPath().isEmpty()) << c.isInsert;
        EXPECT_EQ(panel->getPendingRequests().getCount(), 0);
        // The button's next toggle closes the panel.
        CObject::CAttributeMap none;
        ASSERT_EQ(errorMessage(editor.find<CView>("main.presets")->runEvent(CString("popup-toggle"), none)), "");
        ticks.tick();
    }
}

TEST_F(CPresetManagerTest, ReplacingKeepsTheNameAndOpensNoEditBox)
{
    storeItem({bank("Mine", {"747r:A", "747r:B"})});
    open();
    selectPreset(2, 1);
    run("preset-replace");
    ticks.tick();
    ticks.tick();
    EXPECT_EQ(storedItem(), (std::vector<Names>{{"Mine", "747r:A", "747r:B"}}));
    EXPECT_NE(panel->getSharedBank(0).presets[1].items.getCount(), 1) << "the instance's state, not the old item";
    EXPECT_TRUE(presets()->getEditBoxPath().isEmpty());
}

// Replies found by id in any order; an id that is not pending is ignored.
TEST_F(CPresetManagerTest, RepliesFindTheirOwnRequests)
{
    storeItem({bank("Mine", {"747r:A", "747r:B"})});
    open();
    selectPreset(2, 1);
    run("preset-add");
    run("preset-replace");
    ASSERT_EQ(panel->getPendingRequests().getCount(), 2);
    panel->onRegistryPresetData(7, preset("747r:Other", "x", 9));
    EXPECT_EQ(panel->getPendingRequests().getCount(), 2);
    panel->onRegistryPresetData(1, preset("747r:State", "replaced", 2));
    panel->onRegistryPresetData(0, preset("747r:State", "added", 3));
    EXPECT_EQ(panel->getPendingRequests().getCount(), 0);
    const CAudioPresetBank& mine = panel->getSharedBank(0);
    ASSERT_EQ(presetNames(mine), (Names{"747r:A", "747r:B", "747r:Preset"}));
    EXPECT_NE(mine.presets[1].items.findNode(CString("replaced")), nullptr);
    EXPECT_NE(mine.presets[2].items.findNode(CString("added")), nullptr);
}

// A replace overwrites the preset it named when it was sent, in its own
// bank, however the selection moved; one renamed since, or a bank gone,
// takes nothing.
TEST_F(CPresetManagerTest, AReplaceOverwritesOnlyThePresetItNamed)
{
    storeItem({bank("X", {"747r:P"}), bank("Y", {"747r:Q"})});
    open();
    selectPreset(2, 0);
    run("preset-replace");
    selectPreset(3, 0);
    panel->onRegistryPresetData(0, preset("747r:State", "replaced", 2));
    EXPECT_NE(panel->getSharedBank(0).presets[0].items.findNode(CString("replaced")), nullptr);
    EXPECT_EQ(panel->getSharedBank(1).presets[0].items.findNode(CString("replaced")), nullptr);
    EXPECT_EQ(panel->getSharedBank(0).presets[0].name, CString("747r:P"));

    selectPreset(2, 0);
    run("preset-replace");
    edit(presets(), 0, "Renamed");
    panel->onRegistryPresetData(1, preset("747r:State", "second", 2));
    EXPECT_EQ(panel->getSharedBank(0).presets[0].items.findNode(CString("second")), nullptr);

    run("preset-replace");
    select(banks(), 3);
    run("bank-delete");
    select(banks(), 2);
    run("bank-delete");
    panel->onRegistryPresetData(2, preset("747r:State", "third", 2));
    EXPECT_EQ(panel->getSharedBankCount(), 0);
    EXPECT_EQ(panel->getPendingRequests().getCount(), 0);
}

// Without a selected preset a replace sends nothing.
TEST_F(CPresetManagerTest, AReplaceWithoutASelectedPresetSendsNothing)
{
    storeItem({bank("Empty", {})});
    open();
    select(banks(), 2);
    run("preset-replace");
    EXPECT_EQ(panel->getPendingRequests().getCount(), 0);
}

// The item is read whole before it replaces the banks held: a damaged item
// (its content, or its chunk, which the store reports as unreadable rather
// than absent) keeps them, stays on disk as it was through an edit, and the
// edit shows at once, since no notification comes.
TEST_F(CPresetManagerTest, ADamagedItemIsKeptOnDiskThroughAnEdit)
{
    // Count 3 holding two banks; two banks and 4 bytes after them.
    CBuffer<unsigned char, 32, int> shortCount = itemBytes({bank("One", {}), bank("Two", {})});
    shortCount.getData()[0] = 3;
    CMemoryWriteBuffer trailingWriter;
    ASSERT_EQ(trailingWriter.writeInt32(2), 0u);
    ASSERT_EQ(bank("One", {}).exportData(trailingWriter), 0u);
    ASSERT_EQ(bank("Two", {}).exportData(trailingWriter), 0u);
    ASSERT_EQ(trailingWriter.writeInt32(4), 0u);
    CBuffer<unsigned char, 32, int> trailing;
    trailingWriter.assignToBuffer(trailing, false);
    const struct {
        const char* name;
        CBuffer<unsigned char, 32, int> content;
        int crcFlip;
    } cases[] = {{"count beyond the banks", shortCount, 0},
                 {"bytes after the banks", trailing, 0},
                 {"wrong chunk CRC", itemBytes({bank("One", {})}), 0xFF}};
    open();
    const std::string file = stores.userFolder() + SharedBanksItem;
    for (const auto& c : cases) {
        storeItem({bank("Mine", {"747r:A"})});
        ticks.tick();
        ASSERT_EQ(paragraphs(banks()), (Names{"Session Bank", "Factory ROM", "Mine"})) << c.name;
        CMemoryWriteBuffer chunk;
        ASSERT_EQ(chunk.writeCompressedData(c.content, CAudioParamRegistry::StoreChunkId), 0u);
        CBuffer<unsigned char> bytes;
        chunk.assignToBuffer(bytes, false);
        bytes.getData()[8] ^= static_cast<unsigned char>(c.crcFlip);
        writeBytes(file, Bytes(bytes.begin(), bytes.end()));
        const Bytes onDisk = readFile(file);

        CLogCapture log;
        EXPECT_TRUE(isError(panel->loadSharedBanks(true))) << c.name;
        EXPECT_TRUE(panel->getIsStoreUnreadable()) << c.name;
        EXPECT_EQ(paragraphs(banks()), (Names{"Session Bank", "Factory ROM", "Mine"})) << c.name;
        run("bank-add");
        EXPECT_EQ(paragraphs(banks()), (Names{"Session Bank", "Factory ROM", "Mine", "Bank"})) << c.name;
        EXPECT_EQ(readFile(file), onDisk) << c.name;
        EXPECT_FALSE(log.lines.empty()) << c.name;
    }
}

// A bank added in one instance's panel shows in another instance's panel
// once its main thread has turned.
TEST_F(CPresetManagerTest, ABankAddedInOnePanelShowsInAnotherInstances)
{
    CEffectHost otherHost;
    CProductEditor other{otherHost.unit};
    ASSERT_EQ(other.loadError, "");
    // Windows of their own: a pop-up closes when another window takes the
    // activation.
    CPresetManager* otherPanel = openPresetManagerWindow(other, ticks);
    ASSERT_NE(otherPanel, nullptr);
    panel = openPresetManagerWindow(editor, ticks);
    ASSERT_NE(panel, nullptr);
    run("bank-add");
    EXPECT_EQ(paragraphs(otherPanel->getBankList()), (Names{"Session Bank", "Factory ROM"}));
    ticks.tick();
    EXPECT_EQ(paragraphs(otherPanel->getBankList()), (Names{"Session Bank", "Factory ROM", "Bank"}));
    EXPECT_EQ(paragraphs(banks()), (Names{"Session Bank", "Factory ROM", "Bank"}));
    EXPECT_FALSE(banks()->getEditBoxPath().isEmpty()) << "the new bank's rename box";
}

// "Set as Default" writes the default-preset item: a shared preset at
// once, a factory preset when the registry's reply brings it.
TEST_F(CPresetManagerTest, SetAsDefaultWritesTheDefaultPresetItem)
{
    storeItem({bank("Mine", {"747r:Pad"})});
    open();
    auto stored = [] {
        CBuffer<unsigned char, 32, int> bytes;
        EXPECT_TRUE(LocalData->getData(CString(CAudioParamRegistry::DefPresetItemName), bytes, CAudioPreset::ChunkId,
                                       true));
        return Bytes(bytes.begin(), bytes.end());
    };
    auto exported = [](const CAudioPreset& preset) {
        CBuffer<unsigned char, 32, int> bytes;
        CMemoryWriteBuffer writer;
        EXPECT_EQ(preset.exportData(writer), 0u);
        writer.assignToBuffer(bytes, false);
        return Bytes(bytes.begin(), bytes.end());
    };
    selectPreset(2, 0);
    run("preset-set-default");
    EXPECT_EQ(stored(), exported(panel->getSharedBank(0).presets[0]));

    selectPreset(1, 1);
    run("preset-set-default");
    EXPECT_EQ(stored(), exported(panel->getSharedBank(0).presets[0])) << "not before the reply";
    ticks.tick();
    CMemoryWriteBuffer factory;
    ASSERT_EQ(host.effect().getParamRegistry()->acquirePreset(true, 1, -1, factory, false), 0u);
    CBuffer<unsigned char> expected;
    factory.assignToBuffer(expected, false);
    EXPECT_EQ(stored(), Bytes(expected.begin(), expected.end()));
    CAudioPreset read;
    CBuffer<unsigned char, 32, int> bytes;
    ASSERT_TRUE(LocalData->getData(CString(CAudioParamRegistry::DefPresetItemName), bytes, CAudioPreset::ChunkId, false));
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    ASSERT_EQ(read.importData(reader), 0u);
    EXPECT_EQ(read.name, CString("747r:16"));
}

} // namespace
} // namespace tul::test
