// Presets and banks: their records, imports of outside bytes, loading from
// an embedded resource or a file, and the factory bank.

#include "../ParamTestSupport.h"

#include "../../Core/TemporaryFolder.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CFileWriter.h"
#include "Core/CResourceReader.h"

#include <deque>
#include <fstream>
#include <random>
#include <zlib.h>

namespace tul::test {
namespace {

constexpr char FactoryBank[] = "FactoryROM.cbf";

// Items count their bytes in int, so the vector's size is narrowed here; the bodies used in these
// tests stay far below that limit.
CAudioPresetItem itemOf(const std::vector<uint8_t>& bytes)
{
    CAudioPresetItem item;
    item.assign(bytes.data(), int(bytes.size()));
    return item;
}

std::vector<uint8_t> bytesOf(const CAudioPresetItem& item) { return std::vector<uint8_t>(item.begin(), item.end()); }

// Gives the record as bytes. The tests also use it to compare whole presets and banks: items are
// written in key order, so equal contents give equal bytes.
template <class T>
std::vector<uint8_t> exported(const T& value)
{
    return storedBytes([&](COutputStream& s) { return value.exportData(s); });
}

// Returns the error text, or an empty string on success. The target is changed in place, so a
// caller can inspect what a failed import left behind.
template <class T>
std::string imported(T& target, const std::vector<uint8_t>& bytes)
{
    CMemoryReader reader = readerOf(bytes);
    return errorMessage(target.importData(reader));
}

// The bytes of one compressed chunk around content.
std::vector<uint8_t> chunkOf(const std::vector<uint8_t>& content, int id)
{
    CBuffer<unsigned char> data;
    data.assign(content.data(), int(content.size()));
    return storedBytes([&](COutputStream& s) { return s.writeCompressedData(data, id); });
}

// The same bytes as an embedded resource (a block: length word, content)
// filed under name for the rest of the process.
void fileResource(const char* name, const std::vector<uint8_t>& content)
{
    // Registration takes a bare pointer, so the bytes have to outlive the call. They are static
    // for that reason, and a deque because adding at its end does not move the blocks already
    // filed.
    static std::deque<std::vector<uint8_t>> blocks;
    std::vector<uint8_t>& block = blocks.emplace_back(CBytes().i32(int(content.size())).bytes);
    // The content is appended before data() is taken, since growing the vector may reallocate it
    // and leave an earlier pointer dangling.
    block.insert(block.end(), content.begin(), content.end());
    CResourceReader::registerResource(CString(name), block.data());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be loaded straight afterwards. Binary mode keeps bytes equal to a line feed from
    // being translated on Windows.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

CAudioPreset presetOf(const char* name, const std::vector<std::pair<const char*, std::vector<uint8_t>>>& items)
{
    CAudioPreset preset;
    preset.name = CString(name);
    // Items are inserted in the order the caller lists them, which lets a test choose an order
    // other than that of the keys.
    for (const auto& [key, bytes] : items)
        preset.items.insertNode(CString(key))->value = itemOf(bytes);
    return preset;
}

// A body of more than the 32 bytes an item holds without allocating.
const std::vector<uint8_t> LongBody(40, 0xAB);

TEST(CAudioPreset, ThePresetANamedAloneIsNineBytesAndItsBankEighteen)
{
    const CAudioPreset preset = presetOf("A", {});
    // A length word of 1, the letter A, and an item count of 0: 4 + 1 + 4 = 9 bytes.
    const std::vector<uint8_t> presetBytes = {1, 0, 0, 0, 0x41, 0, 0, 0, 0};
    EXPECT_EQ(exported(preset), presetBytes);
    CAudioPresetBank bank;
    bank.name = CString("A");
    bank.presets.add().copy(preset);
    // The bank's own name and preset count take another 9 bytes, and the preset's record follows
    // unchanged: 9 + 9 = 18.
    std::vector<uint8_t> bankBytes = {1, 0, 0, 0, 0x41, 1, 0, 0, 0};
    bankBytes.insert(bankBytes.end(), presetBytes.begin(), presetBytes.end());
    EXPECT_EQ(exported(bank), bankBytes);
}

TEST(CAudioPreset, ImportRules)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        std::vector<std::pair<const char*, std::vector<uint8_t>>> items;
    };
    const Case cases[] = {
        {"no items", CBytes().str("P").i32(0).bytes, {}},
        {"a negative item count reads as none", CBytes().str("P").i32(-3).bytes, {}},
        {"a repeated name keeps the later bytes",
         CBytes().str("P").i32(3).str("x").i32(2).raw({1, 2}).str("y").i32(0).str("x").i32(1).raw({9}).bytes,
         {{"x", {9}}, {"y", {}}}},
        {"a long body", CBytes().str("P").i32(1).str("z").i32(40).raw(LongBody).bytes, {{"z", LongBody}}},
    };
    for (const Case& c : cases) {
        // The target starts with another name and a stale item, so the count checked below fails
        // if an import merges into the old items instead of replacing them.
        CAudioPreset preset = presetOf("old", {{"stale", {7}}});
        ASSERT_EQ(imported(preset, c.record), "") << c.what;
        EXPECT_EQ(preset.name, CString("P")) << c.what;
        ASSERT_EQ(preset.items.getCount(), int(c.items.size())) << c.what;
        // In the repeated-name case three entries are read but two items remain: x, first {1, 2},
        // ends as {9}, and y stays with an empty body.
        for (const auto& [key, bytes] : c.items) {
            const auto* node = preset.items.findNode(CString(key));
            ASSERT_NE(node, nullptr) << c.what;
            EXPECT_EQ(bytesOf(node->value), bytes) << c.what;
        }
    }
}

TEST(CAudioPreset, ItemsAreWrittenInKeyOrderWhateverTheOrderOfInsertion)
{
    // b goes in before a, so a record that followed the insertion order would come out reversed.
    const CAudioPreset preset = presetOf("P", {{"b", {2}}, {"a", {1}}});
    EXPECT_EQ(exported(preset), CBytes().str("P").i32(2).str("a").i32(1).raw({1}).str("b").i32(1).raw({2}).bytes);
}

TEST(CAudioPresetBank, RecordsRoundTripAndAnImportResizesTheList)
{
    CAudioPresetBank bank;
    bank.name = CString("B");
    for (const char* name : {"one", "two", "three"})
        bank.presets.add().copy(presetOf(name, {{"p.a", {1, 2, 3}}, {"p.b", LongBody}}));
    const std::vector<uint8_t> record = exported(bank);

    // The record holds three presets, so the list shrinks from 5, keeps its size at 3, and grows
    // from 1 and from 0. Comparing the exported bytes also shows that nothing of the stale presets
    // is left.
    for (const int before : {5, 3, 1, 0}) {
        CAudioPresetBank target;
        target.setPresetCount(before);
        for (int i = 0; i < before; ++i)
            target.presets[i].copy(presetOf("stale", {{"q", {4}}}));
        ASSERT_EQ(imported(target, record), "") << before;
        EXPECT_EQ(target.presets.getCount(), 3);
        EXPECT_EQ(exported(target), record) << before;
    }

    // A count of 0 empties a bank.
    CAudioPresetBank emptied;
    emptied.copy(bank);
    ASSERT_EQ(imported(emptied, CBytes().str("E").i32(0).bytes), "");
    EXPECT_EQ(emptied.name, CString("E"));
    EXPECT_EQ(emptied.presets.getCount(), 0);

    // copy is deep.
    CAudioPresetBank copied;
    copied.copy(bank);
    // Changing one byte in the source after copying shows whether the two banks share item memory:
    // the copy still has to read 1.
    bank.presets[0].items.findNode(CString("p.a"))->value[0] = 99;
    EXPECT_EQ(copied.presets[0].items.findNode(CString("p.a"))->value[0], 1);
}

TEST(CAudioPresetBank, BadRecordsFailNamingTheValueAndChangeNothing)
{
    struct Case {
        const char* what;
        bool bank;
        std::vector<uint8_t> record;
        const char* message;
    };
    // The bank's one preset starts after 4 + 1 + 4 bytes of the bank's name
    // and count.
    const Case cases[] = {
        {"negative item size", false, CBytes().str("P").i32(1).str("x").i32(-1).bytes,
         "Invalid item size -1 (0 bytes left)."},
        {"item size beyond the bytes", false, CBytes().str("P").i32(1).str("x").i32(1 << 30).raw({1, 2}).bytes,
         "Invalid item size 1073741824 (2 bytes left)."},
        {"item count beyond the bytes", false, CBytes().str("P").i32(0x7FFFFFFF).i32(0).bytes,
         "Invalid item count 2147483647 (4 bytes left)."},
        {"negative preset count", true, CBytes().str("B").i32(-2).bytes, "Invalid preset count -2 (0 bytes left)."},
        {"preset count beyond the bytes", true, CBytes().str("B").i32(1000000).str("P").i32(0).bytes,
         "Invalid preset count 1000000 (9 bytes left)."},
        // 9 bytes of bank header, 9 of the first preset, 12 of a name.
        {"cut short", true, CBytes().str("B").i32(2).str("P").i32(0).str("Q-preset").bytes,
         "Premature end of memory resource while reading (pos 30, count 4, size 30)."},
        {"a preset's item count beyond the bytes", true, CBytes().str("B").i32(1).str("P").i32(500).bytes,
         "Invalid item count 500 (0 bytes left)."},
        // Names that would not be written back as they were read.
        {"preset name not UTF-8", false, CBytes().i32(3).raw({'P', 0xF7, 'l'}).i32(0).bytes,
         "String of 3 bytes is not well-formed UTF-8 in readWellFormedString()."},
        {"item name not UTF-8", false,
         CBytes().str("P").i32(1).i32(6).raw({'m', 'o', 'd', 0xF7, 'l', 'l'}).i32(1).raw({1}).bytes,
         "String of 6 bytes is not well-formed UTF-8 in readWellFormedString()."},
        {"bank name an overlong form", true, CBytes().i32(2).raw({0xC0, 0x80}).i32(0).bytes,
         "String of 2 bytes is not well-formed UTF-8 in readWellFormedString()."},
    };
    // The bytes left in each message are counted after the offending number was read. For the
    // preset count of 1000000, the name P (4 + 1) and an item count (4) remain, giving 9. The
    // record cut short ends after 9 + 9 + 12 = 30 bytes, where the next 4-byte count is due.
    for (const Case& c : cases) {
        CAudioPresetBank bank;
        bank.name = CString("kept");
        bank.presets.add().copy(presetOf("kept", {{"k", {1}}}));
        const std::vector<uint8_t> before = exported(bank);
        // A preset record is imported into the preset inside the bank, so the one comparison of
        // the bank's bytes covers both kinds of target.
        std::string message = c.bank ? imported(bank, c.record) : imported(bank.presets[0], c.record);
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(exported(bank), before) << c.what;
    }
}

TEST(CAudioPreset, LoadReadsTheSameRecordFromAnEmbeddedResourceAndFromAFile)
{
    const CAudioPreset preset = presetOf("747r:Mine", {{"modQuellan.sdelay", LongBody}, {"modQuellan.adelay", {1}}});
    // Both sources get the identical chunk, so a difference in the result could come only from how
    // load reaches the bytes.
    const std::vector<uint8_t> chunk = chunkOf(exported(preset), CAudioPreset::ChunkId);
    fileResource("PresetTest.cpf", chunk);
    TemporaryFolder folder;
    writeFile(folder / "Mine.cpf", chunk);

    // The same load call takes both names: the first is one filed as a resource, the second a path
    // in the temporary folder.
    for (const std::string& name : {std::string("PresetTest.cpf"), folder / "Mine.cpf"}) {
        CAudioPreset loaded;
        ASSERT_EQ(errorMessage(loaded.load(CString(name.c_str()))), "") << name;
        EXPECT_EQ(exported(loaded), exported(preset)) << name;
    }

    // The factory bank from its resource and from a file of the same bytes.
    CResourceReader reader;
    ASSERT_EQ(errorMessage(reader.open(CString(FactoryBank))), "");
    // The pointer leads to the resource's raw bytes, still compressed, which is what a bank file
    // holds as well. They are copied into a vector before being written.
    const unsigned char* data = reader.getDataPtr();
    long long size = 0;
    ASSERT_EQ(errorMessage(reader.getSize(size)), "");
    writeFile(folder / "Factory.cbf", std::vector<uint8_t>(data, data + size));
    CAudioPresetBank embedded;
    CAudioPresetBank fromFile;
    ASSERT_EQ(errorMessage(embedded.load(CString(FactoryBank))), "");
    ASSERT_EQ(errorMessage(fromFile.load(CString((folder / "Factory.cbf").c_str()))), "");
    EXPECT_EQ(exported(fromFile), exported(embedded));
}

// 40 presets of one 256 KiB item each: a chunk of 10 MiB of content, from a
// file and from an embedded resource.
TEST(CAudioPresetBank, ATenMegabyteBankLoads)
{
    CAudioPresetBank bank;
    bank.name = CString("Large");
    // The fixed seed produces the same bodies on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> body(256 * 1024);
        for (uint8_t& byte : body)
            byte = uint8_t(random() % 16);
        bank.presets.add().copy(presetOf("P", {{"modQuellan.adelay", body}}));
    }
    const std::vector<uint8_t> record = exported(bank);
    // 40 bodies of 256 KiB are exactly 10 MiB, and the names, counts and sizes put the record
    // above that.
    ASSERT_GT(record.size(), size_t(10) << 20);
    const std::vector<uint8_t> chunk = chunkOf(record, CAudioPresetBank::ChunkId);
    fileResource("LargeBank.cbf", chunk);
    TemporaryFolder folder;
    writeFile(folder / "Large.cbf", chunk);
    for (const std::string& name : {std::string("LargeBank.cbf"), folder / "Large.cbf"}) {
        CAudioPresetBank loaded;
        ASSERT_EQ(errorMessage(loaded.load(CString(name.c_str()))), "") << name;
        EXPECT_TRUE(exported(loaded) == record) << name;
    }
}

TEST(CAudioPresetBank, DamagedFilesFailWithAClearMessageAndChangeNothing)
{
    CAudioPresetBank good;
    good.presets.add().copy(presetOf("P", {{"x", {1}}}));
    const std::vector<uint8_t> chunk = chunkOf(exported(good), CAudioPresetBank::ChunkId);
    const std::vector<uint8_t> presetChunk = chunkOf(exported(good.presets[0]), CAudioPreset::ChunkId);
    // The chunk loses its last 6 bytes while its header stays intact, so reading starts normally
    // and runs out of bytes later.
    std::vector<uint8_t> truncated(chunk.begin(), chunk.end() - 6);
    std::vector<uint8_t> damagedCheck = chunk;
    damagedCheck[8] ^= 1; // the Adler-32 of the size field
    // A chunk that announces 256 MiB + 1 of content, with a matching check.
    const std::vector<uint8_t> hugeSize = CBytes().i32(CInputStream::MaxChunkBytes + 1).bytes;
    // The check is computed over the four size bytes, so the header passes it and the size limit
    // is what rejects the chunk. MaxChunkBytes + 1 is 268435457 here.
    std::vector<uint8_t> huge = CBytes()
                                    .i32(CAudioPresetBank::ChunkId)
                                    .raw(hugeSize)
                                    .i32(int(adler32(adler32(0, nullptr, 0), hugeSize.data(), 4)))
                                    .bytes;
    // ID, size and check take 4 bytes each, so everything from byte 12 of the good chunk can
    // follow the new header.
    huge.insert(huge.end(), chunk.begin() + 12, chunk.end());
    // An intact chunk whose record claims a million presets.
    const std::vector<uint8_t> countless = chunkOf(CBytes().str("B").i32(1000000).bytes, CAudioPresetBank::ChunkId);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // Only the beginning of the message is compared. In the mismatched-ID case, for example,
        // the ID that was read comes after the part given here.
        std::string messageStart;
    };
    const Case cases[] = {
        {"truncated", truncated, "Premature end of file."},
        {"a preset loaded as a bank", presetChunk,
         "Invalid ID encountered when reading compressed data (expected " + std::to_string(CAudioPresetBank::ChunkId)},
        {"damaged size check", damagedCheck, "Invalid CRC encountered when reading compressed data"},
        {"huge size", huge,
         "Invalid uncompressed size 268435457 encountered when reading compressed data (largest 268435456)."},
        {"huge count", countless, "Invalid preset count 1000000 (0 bytes left)."},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        writeFile(folder / "damaged.cbf", c.bytes);
        // The bank has a name but no presets, so the checks below catch both an overwritten name
        // and a partly filled list.
        CAudioPresetBank bank;
        bank.name = CString("kept");
        const std::string message = errorMessage(bank.load(CString((folder / "damaged.cbf").c_str())));
        EXPECT_NE(message, "") << c.what;
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << c.what << ": " << message;
        EXPECT_EQ(bank.name, CString("kept")) << c.what;
        EXPECT_EQ(bank.presets.getCount(), 0) << c.what;
    }
}

// The values of the one group that a preset item block of the factory bank
// stores, after checking the definition path it names.
std::vector<double> digitsOf(const CAudioPreset& preset, const char* item, const char* path)
{
    const auto* node = preset.items.findNode(CString(item));
    EXPECT_NE(node, nullptr) << item;
    // EXPECT_NE records the failure but does not stop the function, so this return is needed to
    // keep the null node from being used below.
    if (!node)
        return {};
    // The item's bytes hold the definition path first and the stored groups after it, so the
    // string has to be read before the same reader is handed to the storage.
    CMemoryReader reader(node->value.getData(), node->value.getSize());
    CString named;
    EXPECT_EQ(errorMessage(reader.readString(named)), "");
    EXPECT_EQ(named, CString(path));
    CAudioParamStorage storage;
    storage.setInfo({1, AudioParamDataType::Float, 0});
    EXPECT_EQ(errorMessage(storage.load(reader)), "");
    EXPECT_EQ(storage.getGroupCount(), 1) << item;
    const double* values = storage.getGroupValues(0);
    // Copies one number per element, which fits the storage set up above with one value to an
    // element. The vector owns its numbers, so they outlive the local storage.
    return std::vector<double>(values, values + storage.getElementCount(0));
}

TEST(CAudioPresetBank, TheFactoryBankHoldsTheThirteenDelayPresets)
{
    CAudioPresetBank bank;
    ASSERT_EQ(errorMessage(bank.load(CString(FactoryBank))), "");
    EXPECT_EQ(bank.name, CString("Bank"));
    const char* const names[] = {"747r:Default", "747r:16",   "747r:32",   "747r:64",   "747r:128",
                                 "747r:256",     "747r:512",  "747r:1024", "747r:2048", "747r:4096",
                                 "747r:8192",    "747r:10 ms", "747r:25 ms"};
    // A fatal check, because the loop below indexes 13 presets and would run past the end of a
    // shorter list.
    ASSERT_EQ(bank.presets.getCount(), 13);
    for (int i = 0; i < 13; ++i) {
        const CAudioPreset& preset = bank.presets[i];
        EXPECT_EQ(preset.name, CString(names[i]));
        // The default preset stores a single item, modQuellan.delay, while the others store the
        // digits of adelay and sdelay. It is checked here and skipped for the rest of the loop.
        if (i == 0) {
            ASSERT_EQ(preset.items.getCount(), 1);
            EXPECT_EQ(digitsOf(preset, "modQuellan.delay", "audio.modMain.modQuellan.delay"),
                      std::vector<double>{0});
            continue;
        }
        ASSERT_EQ(preset.items.getCount(), 2) << names[i];
        // Items are kept in key order, so adelay comes before sdelay.
        EXPECT_EQ(preset.items.firstNode()->key, CString("modQuellan.adelay"));
    }
    // Digits least significant first: 16 samples, 10 ms as 1000 hundredths.
    EXPECT_EQ(digitsOf(bank.presets[1], "modQuellan.sdelay", "audio.modMain.modQuellan.sdelay"),
              (std::vector<double>{6, 1}));
    EXPECT_EQ(digitsOf(bank.presets[1], "modQuellan.adelay", "audio.modMain.modQuellan.adelay"),
              std::vector<double>{0});
    // 0 + 0 + 0 + 1 * 1000 = 1000 hundredths, which is 10.00 ms. In a preset given in milliseconds
    // the sample digits hold a single 0, just as adelay does in the one for 16 samples.
    EXPECT_EQ(digitsOf(bank.presets[11], "modQuellan.adelay", "audio.modMain.modQuellan.adelay"),
              (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(digitsOf(bank.presets[11], "modQuellan.sdelay", "audio.modMain.modQuellan.sdelay"),
              std::vector<double>{0});
    // Preset 10 is "747r:8192": 2 + 9 * 10 + 1 * 100 + 8 * 1000 = 8192.
    EXPECT_EQ(digitsOf(bank.presets[10], "modQuellan.sdelay", "audio.modMain.modQuellan.sdelay"),
              (std::vector<double>{2, 9, 1, 8}));

    // Export gives the chunk's content back byte for byte.
    CResourceReader reader;
    ASSERT_EQ(errorMessage(reader.open(CString(FactoryBank))), "");
    CBuffer<unsigned char> content;
    ASSERT_EQ(errorMessage(reader.readCompressedData(content, CAudioPresetBank::ChunkId)), "");
    // Compares against the unpacked content and not the chunk, so the result does not depend on
    // how the bytes were compressed.
    EXPECT_EQ(exported(bank), std::vector<uint8_t>(content.begin(), content.end()));

    CAudioPreset preset;
    // The chunk IDs of presets and banks differ, so a bank given to a preset is turned away at the
    // chunk header, before its content could be read as a preset record.
    EXPECT_EQ(errorMessage(preset.load(CString(FactoryBank))),
              "Invalid ID encountered when reading compressed data (expected " +
                  std::to_string(CAudioPreset::ChunkId) + ", read " + std::to_string(CAudioPresetBank::ChunkId) +
                  ").");
}

} // namespace
} // namespace tul::test
