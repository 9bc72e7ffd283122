/*
 * Drives application-data stores through writes, reads and reloads, and compares the answers with
 * the files on disk and with what attached bridges receive. The fixture's temporary folders stand
 * in for the real preferences folders, so a test plants, damages or removes item files directly
 * and then asks the store. A store keeps a copy of what it wrote or read, so a test that changes a
 * file behind its back must ask for a reload to see the change. Embedded defaults stay registered
 * for the whole process, so a test that expects an item to have none must pick a name that is not
 * registered under its prefix.
 */
#include "ApplicationDataTestSupport.h"
#include "CObjectTestSupport.h"
#include "FileFailureTestSupport.h"

#include "Core/CSystem.h"

#include <thread>

using namespace tul;
using namespace tul::test;

namespace {

const int Dstr = CApplicationData::StringChunkId;
// A second valid identifier: a chunk filed under it is intact, yet must count as unreadable to a
// caller who asks for Dstr.
const int Alst = makeChunkId("alst");

// A store of its own below the temporary preferences folders; its embedded
// defaults are named "AppDataTest_" and the item name.
class CApplicationDataTest : public CPreferencesTest {
protected:
    // The folder part must match the first constructor argument of the store below, or planted
    // files would go unseen.
    std::string userFile(const std::string& item) { return userPrefs / ("Maker/Plug-Ins/" + item); }
    std::string allUsersFile(const std::string& item) { return allUsersPrefs / ("Maker/Plug-Ins/" + item); }

    // The buffer starts out filled, so a getData that left it untouched would show up as "not
    // emptied" instead of passing for an empty item. The bool answer is dropped here; tests that
    // need it call getData themselves.
    std::string read(CApplicationData& data, const char* item, int chunkId = Dstr, bool reload = false)
    {
        ItemBuffer buffer = toBuffer("not emptied");
        data.getData(CString(item), buffer, chunkId, reload);
        return toText(buffer);
    }
    // Stores the text as bare bytes, without a string record around it, so items written this way
    // suit read() but not getString.
    [[nodiscard]] unsigned long write(CApplicationData& data, const char* item, const std::string& content, void* sender = nullptr)
    {
        return data.setData(CString(item), toBuffer(content), sender, Dstr);
    }

    // The base class is constructed before this member, so the preferences folders are already
    // redirected when the store is made. The third argument is put directly before the item name:
    // "scale" has its default under "AppDataTest_scale".
    CApplicationData store{CString("Maker/Plug-Ins/"), CString::EmptyString, CString("AppDataTest_")};
};

} // namespace

TEST_F(CApplicationDataTest, SetDataWritesAChunkFileAndReachesTheItemsBridgesWithTheSender)
{
    CSubscriber first(store, "drag-precision");
    CSubscriber second(store, "drag-precision");
    CSubscriber other(store, "tablet-mode");
    // Only its address matters, as a sender that the bridges can be checked to pass on unchanged.
    int writer = 0;

    ASSERT_EQ(write(store, "drag-precision", "0.8", &writer), 0u);

    for (const CSubscriber* subscriber : {&first, &second}) {
        ASSERT_EQ(subscriber->received.size(), 1u);
        EXPECT_EQ(subscriber->received[0].sender, &writer);
        EXPECT_EQ(subscriber->received[0].filter, store.getFilter(&first.itemName));
        // Delivery happens on the writing thread and before setData returns, as nothing here waits
        // for it.
        EXPECT_EQ(subscriber->received[0].thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(other.received.empty());
    EXPECT_EQ(readChunkFile(userFile("drag-precision"), Dstr), "0.8");
    // Nothing is left beside the item file.
    EXPECT_FALSE(std::filesystem::exists(userFile(toStdString(CApplicationData::getPendingFileName("drag-precision")))));
}

TEST_F(CApplicationDataTest, ItemIdsFollowTheOrderOfFirstUse)
{
    // The third name is a separate string object with the text of the first, so getting 1 again
    // shows that ids go by text, not by address.
    const CString names[] = {CString("b"), CString("a"), CString("b")};
    EXPECT_EQ(store.getFilter(&names[0]), 1u);
    EXPECT_EQ(store.getFilter(&names[1]), 2u);
    EXPECT_EQ(store.getFilter(&names[2]), 1u);
}

TEST_F(CApplicationDataTest, ItemsFallBackFromUserToAllUsersToEmbedded)
{
    registerDefault("AppDataTest_scale", "embedded", Dstr);
    writeFile(userFile("scale"), chunkFile("user", Dstr));
    writeFile(allUsersFile("scale"), chunkFile("all users", Dstr));

    // Each read reloads, because the copy kept from the read before would otherwise hide that the
    // file has gone.
    EXPECT_EQ(read(store, "scale", Dstr, true), "user");
    std::filesystem::remove(userFile("scale"));
    EXPECT_EQ(read(store, "scale", Dstr, true), "all users");
    std::filesystem::remove(allUsersFile("scale"));
    EXPECT_EQ(read(store, "scale", Dstr, true), "embedded");
}

TEST_F(CApplicationDataTest, DamagedUserFileIsNotPassedOver)
{
    registerDefault("AppDataTest_scale", "embedded", Dstr);
    Bytes damaged = chunkFile("user", Dstr);
    damaged.back() ^= 0xFF; // the zlib stream's checksum
    writeFile(userFile("scale"), damaged);
    writeFile(allUsersFile("scale"), chunkFile("all users", Dstr));

    // Both fallbacks are readable, so the empty answer shows that a user file which exists but
    // cannot be decoded ends the search.
    EXPECT_EQ(read(store, "scale"), "");
}

TEST_F(CApplicationDataTest, AnUnreadableFileIsLoggedWithItsItemName)
{
    Bytes damaged = chunkFile("user", Dstr);
    damaged.back() ^= 0xFF; // the zlib stream's checksum
    writeFile(userFile("scale"), damaged);
    // Undamaged, but filed under another identifier than the one read() asks for: the second way
    // to be unreadable.
    writeFile(userFile("list"), chunkFile("other kind", Alst));

    for (const char* item : {"scale", "list"}) {
        CLogCapture log;
        EXPECT_EQ(read(store, item), "");
        // The notice, then the read error's message and location lines.
        ASSERT_GE(log.lines.size(), 3u) << item;
        EXPECT_EQ(log.lines[0], std::string("unreadable application data item: ") + item);
    }
}

// A damaged item and an absent one both read as empty; the answer tells
// them apart, so that a reader does not take a damaged item for none.
TEST_F(CApplicationDataTest, TheAnswerTellsAnUnreadableItemFromAMissingOne)
{
    Bytes damaged = chunkFile("user", Dstr);
    damaged.back() ^= 0xFF; // the zlib stream's checksum
    writeFile(userFile("damaged"), damaged);
    writeFile(userFile("other"), chunkFile("other kind", Alst));
    writeFile(userFile("good"), chunkFile("good", Dstr));
    // A missing item counts as readable with empty content, with or without a reload; only an item
    // that is there but cannot be used answers false.
    const struct {
        const char* item;
        bool reload;
        bool readable;
    } cases[] = {{"missing", false, true}, {"missing", true, true}, {"damaged", false, false},
                 {"damaged", true, false}, {"other", true, false},  {"good", true, true}};
    for (const auto& c : cases) {
        ItemBuffer buffer = toBuffer("not emptied");
        EXPECT_EQ(store.getData(CString(c.item), buffer, Dstr, c.reload), c.readable) << c.item << c.reload;
        EXPECT_EQ(toText(buffer), std::string(c.readable && std::string(c.item) == "good" ? "good" : "")) << c.item;
    }
    // A copy held under another identifier is no readable item either.
    ItemBuffer buffer;
    // The loop's last row left a Dstr copy of "good" in the store. Asking for it as Alst fails,
    // and the Dstr request after it still succeeds.
    EXPECT_FALSE(store.getData(CString("good"), buffer, Alst, false));
    EXPECT_TRUE(store.getData(CString("good"), buffer, Dstr, false));
}

TEST_F(CApplicationDataTest, ReadsComeFromTheCacheForTheirOwnChunkIdentifier)
{
    ASSERT_EQ(write(store, "list", "stored"), 0u);
    // Another process replaces the file; this one keeps its copy until a
    // reload.
    writeFile(userFile("list"), chunkFile("replaced", Dstr));

    EXPECT_EQ(read(store, "list"), "stored");
    EXPECT_EQ(read(store, "list", Alst), "");
    EXPECT_EQ(read(store, "list", Dstr, true), "replaced");
    // A reload that finds nothing readable answers with the cached copy.
    writeFile(userFile("list"), chunkFile("other kind", Alst));
    // The copy is the one the previous reload brought in, not "stored" from the first write: a
    // successful reload replaces the copy, a failed one leaves it alone.
    EXPECT_EQ(read(store, "list", Dstr, true), "replaced");
}

TEST_F(CApplicationDataTest, FailedWriteIsReportedAndKeepsTheOldFile)
{
    CSubscriber subscriber(store, "scale");
    ASSERT_EQ(write(store, "scale", "old"), 0u);
    // A folder where the new file must be written makes the write fail.
    std::filesystem::create_directory(userFile(toStdString(CApplicationData::getPendingFileName("scale"))));

    const unsigned long error = write(store, "scale", "new");

    EXPECT_NE(error, 0u);
    isError(error);
    // The one event is from the first write; a failed write tells the bridges nothing.
    EXPECT_EQ(subscriber.received.size(), 1u);
    EXPECT_EQ(readChunkFile(userFile("scale"), Dstr), "old");
    // This process goes on with the new value.
    EXPECT_EQ(read(store, "scale"), "new");
}

TEST_F(CApplicationDataTest, AWriteThatFailsPartWayLeavesTheOldFileByteIdentical)
{
    ASSERT_EQ(write(store, "scale", "old"), 0u);
    const Bytes old = readFile(userFile("scale"));

    // The same store and old file go through each kind of failure in turn, so every round also
    // relies on the round before having left the file intact. Comparing raw bytes is stricter than
    // decoding the chunk, and the pending file must be gone as well.
    forEachPartWayFailure(userPrefs / "Maker/Plug-Ins", [&](EPartWayFailure) {
        const unsigned long error = write(store, "scale", "a new value, longer than the free space");
        EXPECT_NE(error, 0u);
        isError(error);
        EXPECT_EQ(readFile(userFile("scale")), old);
        EXPECT_FALSE(std::filesystem::exists(userFile(toStdString(CApplicationData::getPendingFileName("scale")))));
    });
}

TEST_F(CApplicationDataTest, WithoutAUsableFolderWritesFailAndEmbeddedDefaultsStillServe)
{
    registerDefault("AppDataTest_scale", "embedded", Dstr);
    // A file where the preferences folder must be.
    writeFile(userPrefs / "blocked", Bytes{});
    // The store already exists at this point, so the write can fail only because the folder is
    // looked up at the time of use, not fixed at construction.
    configHome.set((userPrefs / "blocked").c_str());

    const unsigned long error = write(store, "scale", "new");
    EXPECT_NE(error, 0u);
    isError(error);
    // Unlike a failure at the pending file, where the store goes on with the new value, a write
    // without a usable folder leaves no copy behind: the answer is the default, not "new".
    EXPECT_EQ(read(store, "scale"), "embedded");

    // No preferences folder can be named at all.
    CEnvironmentOverride home("HOME", nullptr);
    configHome.set(nullptr);
    // A new store, so that nothing from the calls above can affect the answer.
    CApplicationData unplaced(CString("Maker/Plug-Ins/"), CString::EmptyString, CString("AppDataTest_"));
    EXPECT_EQ(read(unplaced, "scale"), "embedded");
    const unsigned long unplacedError = write(unplaced, "scale", "new");
    EXPECT_NE(unplacedError, 0u);
    isError(unplacedError);
}

TEST_F(CApplicationDataTest, NamesThatLeaveTheItemFolderAreRefused)
{
    // A readable item one folder up, where "../escaped" would lead.
    writeFile(userPrefs / "Maker/escaped", chunkFile("outside", Dstr));
    // The rule is wider than leaving the folder: "sub/item" stays below it, a backslash is an
    // ordinary character in a POSIX file name, and "item..new" merely contains two dots. All are
    // refused, for reading as well as writing.
    for (const char* name : {"", ".", "..", "../escaped", "sub/item", "sub\\item", "item..new", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        const unsigned long error = write(store, name, "x");
        EXPECT_NE(error, 0u);
        isError(error);
        EXPECT_EQ(read(store, name), "");
    }
    EXPECT_EQ(readChunkFile(userPrefs / "Maker/escaped", Dstr), "outside");
    // A write creates the item folder when it is absent, so a refused name must be caught before
    // any folder is made for it.
    EXPECT_FALSE(std::filesystem::exists(userPrefs / "Maker/Plug-Ins/sub"));
}

TEST_F(CApplicationDataTest, ModuleFolderIsReadOnlyByAnAbsolutePath)
{
    // An item without an embedded default ("scale" has one once another
    // test of the process has filed it).
    TemporaryFolder working;
    writeFile(working / "module/curve", chunkFile("module", Dstr));
    CurrentFolderChange inside(working.path);

    // Relative, the folder would be found in the current folder.
    CSystem::AppModulePath = "module/";
    // The current folder does hold module/curve, so an empty answer means the relative path was
    // refused, not that the file was absent.
    EXPECT_EQ(read(store, "curve", Dstr, true), "");
    CSystem::AppModulePath = CString((working / "module/").c_str());
    EXPECT_EQ(read(store, "curve", Dstr, true), "module");
    // The path is shared by the whole process; left set, it would give later tests another folder
    // to find items in.
    CSystem::AppModulePath = CString::EmptyString;
}

TEST_F(CApplicationDataTest, UnregisteredDefaultIsNotOpenedAsAFile)
{
    // A prefix that, taken as a path, names a readable file.
    writeFile(userPrefs / "default-scale", chunkFile("from a path", Dstr));
    // Prefix and item name join to the full path of the file just written, so only a lookup
    // confined to registered resources comes back empty.
    CApplicationData data(CString("Maker/Plug-Ins/"), CString::EmptyString, CString((userPrefs / "default-").c_str()));
    EXPECT_EQ(read(data, "scale"), "");
}

TEST_F(CApplicationDataTest, GetStringReadsOneStringRecord)
{
    struct Case {
        const char* name;
        ItemBuffer content;
        const char* expected;
    };
    const ItemBuffer record = stringRecord("1.25");
    ItemBuffer cut = record;
    // One byte short, the record ends before its text does. The chunk that setData makes of it is
    // still sound, so the damage shows only when the string is read.
    cut.realloc(record.getSize() - 1);
    // Empty content gives the caller's default, just as a missing item does, while a damaged
    // record gives an empty string and not the default.
    const Case cases[] = {
        {"stored", record, "1.25"},
        {"empty", ItemBuffer(), "default"},
        {"damaged", cut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(store.setData(CString(c.name), c.content, nullptr, Dstr), 0u);
        EXPECT_EQ(toStdString(store.getString(CString(c.name), CString("default"))), c.expected);
    }
    EXPECT_EQ(toStdString(store.getString(CString("missing"), CString("default"))), "default");
}

TEST_F(CApplicationDataTest, ProcessStoresKeepTheirItemsInTheMakersAndProductsFolders)
{
    registerDefault("AppDataGlobal_routing-presets", "routing", Alst);
    CApplicationData::createStores();

    ASSERT_EQ(GlobalData->setData(CString("drag-precision"), toBuffer("0.8"), nullptr, Dstr), 0u);
    ASSERT_EQ(LocalData->setData(CString("ui-scale"), toBuffer("1.25"), nullptr, Dstr), 0u);
    ItemBuffer routing;
    // No file of this name was written, so the content must come from the embedded default, found
    // under the global store's own prefix.
    GlobalData->getData(CString("routing-presets"), routing, Alst, false);

    EXPECT_EQ(readChunkFile(userPrefs / "Tulmera/Audio Plug-Ins/drag-precision", Dstr), "0.8");
    EXPECT_EQ(readChunkFile(userPrefs / "Tulmera/Audio Plug-Ins/Quellan/ui-scale", Dstr), "1.25");
    EXPECT_EQ(toText(routing), "routing");

    CApplicationData::releaseStores();
    EXPECT_EQ(GlobalData, nullptr);
    EXPECT_EQ(LocalData, nullptr);
}
