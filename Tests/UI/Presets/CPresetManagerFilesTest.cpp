// The preset manager's preset and bank files through the scripted file
// dialogs: what a save proposes and writes, what a load adds, and the
// files it refuses with its message window, changing nothing.

#include "PresetManagerTestSupport.h"

#include "../../Core/TemporaryFolder.h"
#include "Core/CFileWriter.h"
#include "Core/CResourceReader.h"
#include "Platform/Windows/CNavDialogs.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace tul::test {
namespace {

class CPresetManagerFilesTest : public CPresetManagerFixture {
protected:
    void SetUp() override
    {
        CPresetManagerFixture::SetUp();
        dialogs.clearScript();
    }
    void TearDown() override { dialogs.clearScript(); }

    // A dialog's three turns: started, answered, its result run.
    static void pumpDialog()
    {
        for (int i = 0; i < 3; ++i)
            CEventQueue::getMainQueue().pump();
    }
    void save(const char* event, const std::string& name)
    {
        dialogs.queueSave(folder.path, std::u16string(name.begin(), name.end()));
        run(event);
        pumpDialog();
    }
    void load(const char* event, const std::string& path)
    {
        dialogs.queueFile(path);
        run(event);
        pumpDialog();
    }
    std::string file(const char* name) const { return folder.path + "/" + name; }
    // The messages of the message windows the panel opened, in order.
    Names messages() const
    {
        Names shown;
        for (int i = 0; i < panel->getChildCount(); ++i) {
            const CObject* child = panel->getChild(i);
            if (const CAttribute* message = child->findAttribute(CString("message")))
                shown.push_back(toStdString(*message->getString()));
        }
        return shown;
    }

    // Closes the message windows; they go at the next turns.
    void closeMessages()
    {
        for (int i = 0; i < panel->getChildCount(); ++i) {
            if (panel->getChild(i)->findAttribute(CString("message"))) {
                ASSERT_EQ(errorMessage(panel->getChild(i)->runEvent(CString("close-window"))), "");
            }
        }
        ticks.tick();
    }

    CNavDialogs& dialogs = CNavDialogs::get();
    TemporaryFolder folder;
};

template <class T>
Bytes chunkFileOf(const T& record, int chunkId)
{
    CMemoryWriteBuffer content;
    EXPECT_EQ(record.exportData(content), 0u);
    CBuffer<unsigned char> bytes;
    content.assignToBuffer(bytes, false);
    CMemoryWriteBuffer chunk;
    EXPECT_EQ(chunk.writeCompressedData(bytes, chunkId), 0u);
    CBuffer<unsigned char> out;
    chunk.assignToBuffer(out, false);
    return Bytes(out.begin(), out.end());
}

uint32_t le32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The save proposes the prefix and the shown name, and writes the chunk
// "aprs": the content's size, then the Adler-32 of those four size bytes.
TEST_F(CPresetManagerFilesTest, SavingASharedPresetWritesAnAprsChunk)
{
    storeItem({bank("Mine", {"747r:Pad"})});
    open();
    selectPreset(2, 0);
    run("preset-save");
    CEventQueue::getMainQueue().pump(); // started; no answer queued
    ASSERT_EQ(dialogs.getDialogs().size(), 1u);
    CNavDialogOptions options;
    ASSERT_TRUE(dialogs.getOptions(dialogs.getDialogs()[0], options));
    EXPECT_EQ(options.saveFileName, u"Quellan_Pad");
    dialogs.queueSave(folder.path, u"Quellan_Pad");
    ASSERT_EQ(dialogs.run(dialogs.getDialogs()[0]), 0);
    pumpDialog();

    const Bytes written = readFile(file("Quellan_Pad.cpf"));
    ASSERT_GE(written.size(), 12u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "aprs");
    CMemoryWriteBuffer content;
    ASSERT_EQ(panel->getSharedBank(0).presets[0].exportData(content), 0u);
    long long size = 0;
    ASSERT_EQ(content.getSize(size), 0u);
    EXPECT_EQ(le32(written, 4), uint32_t(size));
    EXPECT_EQ(le32(written, 8), uint32_t(adler32(adler32(0, nullptr, 0), written.data() + 4, 4)));
    CAudioPreset back;
    ASSERT_EQ(back.load(CString(file("Quellan_Pad.cpf").c_str())), 0u);
    EXPECT_EQ(back.name, CString("747r:Pad"));
}

TEST_F(CPresetManagerFilesTest, ASavedBankLoadsBackBelowTheSelectedBank)
{
    storeItem({bank("Mine", {"747r:A", "747r:B"}), bank("Other", {"747r:C"})});
    open();
    select(banks(), 2);
    save("bank-save", "Mine");
    load("bank-load", file("Mine.cbf"));
    EXPECT_EQ(banks()->getEditor()->getSelectedParagraph(), 3);
    ticks.tick();
    EXPECT_EQ(paragraphs(banks()), (Names{"Session Bank", "Factory ROM", "Mine", "Mine", "Other"}));
    EXPECT_EQ(storedItem(), (std::vector<Names>{{"Mine", "747r:A", "747r:B"},
                                                {"Mine", "747r:A", "747r:B"},
                                                {"Other", "747r:C"}}));
}

// The factory bank resource has the form of a bank file.
TEST_F(CPresetManagerFilesTest, TheFactoryBanksBytesLoadAsABankNamedBank)
{
    CResourceReader resource;
    ASSERT_EQ(resource.open(CString("FactoryROM.cbf")), 0u);
    long long size = 0;
    ASSERT_EQ(resource.getSize(size), 0u);
    Bytes bytes(size_t(size), 0);
    ASSERT_EQ(resource.read(bytes.data(), int(size)), 0u);
    writeBytes(file("Factory.cbf"), bytes);
    open();
    load("bank-load", file("Factory.cbf"));
    ticks.tick();
    ASSERT_EQ(panel->getSharedBankCount(), 1);
    EXPECT_EQ(panel->getSharedBank(0).name, CString("Bank"));
    EXPECT_EQ(panel->getSharedBank(0).presets.getCount(), 13);
    EXPECT_EQ(paragraphs(banks())[2], "Bank");
}

// Foreign and damaged files: the message, and the banks, the stored item
// and the audio side as they were.
TEST_F(CPresetManagerFilesTest, RefusedFilesShowTheMessageAndChangeNothing)
{
    storeItem({bank("Mine", {"747r:A"})});
    open();
    const Bytes good = chunkFileOf(preset("747r:Good"), CAudioPreset::ChunkId);
    Bytes wrongCrc = good;
    wrongCrc[8] ^= 0xFF;
    const Bytes truncated(good.begin(), good.end() - 5);
    // A bank record that states 0x7FFFFFFF presets.
    CMemoryWriteBuffer huge;
    ASSERT_EQ(huge.writeString(CString("Huge")), 0u);
    ASSERT_EQ(huge.writeInt32(0x7FFFFFFF), 0u);
    CBuffer<unsigned char> hugeContent;
    huge.assignToBuffer(hugeContent, false);
    CMemoryWriteBuffer hugeChunk;
    ASSERT_EQ(hugeChunk.writeCompressedData(hugeContent, CAudioPresetBank::ChunkId), 0u);
    CBuffer<unsigned char> hugeBytes;
    hugeChunk.assignToBuffer(hugeBytes, false);
    std::mt19937 random(58);
    Bytes noise(300);
    for (unsigned char& byte : noise)
        byte = static_cast<unsigned char>(random());
    const struct {
        const char* name;
        const char* event;
        Bytes bytes;
    } cases[] = {
        {"foreign.cpf", "preset-load", chunkFileOf(preset("TLIO:Default Stereo"), CAudioPreset::ChunkId)},
        {"foreign.cbf", "bank-load",
         chunkFileOf(bank("Mixed", {"747r:A", "TLIO:Default Stereo", "747r:B"}), CAudioPresetBank::ChunkId)},
        {"bank.cpf", "preset-load", chunkFileOf(bank("Bank", {"747r:A"}), CAudioPresetBank::ChunkId)},
        {"truncated.cpf", "preset-load", truncated},
        {"crc.cpf", "preset-load", wrongCrc},
        {"huge.cbf", "bank-load", Bytes(hugeBytes.begin(), hugeBytes.end())},
        {"noise.cpf", "preset-load", noise},
        {"noise.cbf", "bank-load", noise},
    };
    const std::string item = stores.userFolder() + SharedBanksItem;
    const Bytes itemBefore = readFile(item);
    const std::vector<std::string> historyBefore = undoHistory();
    for (const auto& c : cases) {
        for (int bankPosition : {0, 2}) {
            select(banks(), bankPosition);
            writeBytes(file(c.name), c.bytes);
            closeMessages();
            ASSERT_EQ(messages(), Names{});
            load(c.event, file(c.name));
            ticks.tick();
            EXPECT_EQ(messages(), Names{"Unsupported file or file read error."}) << c.name << bankPosition;
            EXPECT_EQ(paragraphs(banks()), (Names{"Session Bank", "Factory ROM", "Mine"})) << c.name;
            EXPECT_EQ(readFile(item), itemBefore) << c.name;
            EXPECT_EQ(undoHistory(), historyBefore) << c.name;
        }
    }
}

// A write that fails shows its message and leaves the old file whole.
TEST_F(CPresetManagerFilesTest, AFailedSaveKeepsTheOldFile)
{
    storeItem({bank("Mine", {"747r:Pad"})});
    open();
    selectPreset(2, 0);
    const std::string target = file("Pad.cpf");
    writeBytes(target, Bytes{'o', 'l', 'd'});
    // A folder where the new file must go makes the write fail.
    std::filesystem::create_directory(toStdString(CFileWriter::getPendingPath(CString(target.c_str()))));
    save("preset-save", "Pad");
    EXPECT_EQ(messages(), Names{"File write error."});
    EXPECT_EQ(readFile(target), (Bytes{'o', 'l', 'd'}));
}

} // namespace
} // namespace tul::test
