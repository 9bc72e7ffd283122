// The host-state block of the wrapper: its bytes, the round trip through
// the master registry, the header and bank forms, and blocks that are
// damaged or foreign, which must fail and change nothing.

#include "../ParamInstanceSupport.h"
#include "../WrapperTestSupport.h"

#include "../../Core/AllocationTestSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace tul::test {
namespace {

using Bytes = std::vector<unsigned char>;

struct CStateWrapper : CAudioWrapper {
    void setAutomationValue(int, double) override {}
    void updateProgramDisplay() override {}
    void performBeginParamEdit(int) override {}
    void performEndParamEdit(int) override {}
};

// The product's instance with the definitions its processes would assign,
// the registries enabled and the wrapper bound.
struct CStateInstance : CInstance {
    CStateInstance()
    {
        instanceName = param("instance-name");
        presetName = param("preset-name");
        adelay = collector->getParam(CString(QuellanPrefix) + CString("adelay"));
        sdelay = collector->getParam(CString(QuellanPrefix) + CString("sdelay"));
        connectHost(*this, wrapper);
        collector->enableRegistries();
        registry = dynamic_cast<CAudioParamRegistry*>(plugin->getNamedChild(CString("param-registry")));
        EXPECT_NE(registry, nullptr);
    }

    Bytes store(bool isPreset = true, int withHeader = 0)
    {
        CBuffer<unsigned char> buffer;
        EXPECT_EQ(errorMessage(wrapper.storePresetData(buffer, isPreset, withHeader)), "");
        return Bytes(buffer.begin(), buffer.end());
    }
    std::string load(const Bytes& block, bool isPreset = true, bool hasHeader = false)
    {
        return errorMessage(wrapper.loadPresetData(block.data(), int(block.size()), isPreset, hasHeader));
    }

    void set(CAudioParam* target, std::vector<double> values)
    {
        target->setElements(CChange(target, 0, 0, std::move(values), true).record, nullptr, {});
    }
    void setName(const char* text) { instanceName->setStringElement(0, 0, CString(text), nullptr, nullptr, nullptr); }
    // Every storable value, the instance name and the program name as text.
    std::string state()
    {
        std::string text;
        for (CAudioParam* param : {adelay, sdelay}) {
            CSyncKeeper keeper(param->getSyncObject());
            const CAudioParamStorage& storage = param->getStorage();
            for (int i = 0; storage.isInitialised() && i < storage.getElementCount(0); ++i)
                text += std::to_string(storage.getElement(0, i)[0]) + " ";
            text += "| ";
        }
        CSyncKeeper keeper(instanceName->getSyncObject());
        return text + toStdString(instanceName->getStringElement(0, 0)) + " | " +
               toStdString(registry->getCurrentProgramName());
    }
    int undoCount()
    {
        CStructArray<CString> names;
        int current = -1;
        base->getUndoHistory(names, current);
        return names.getCount();
    }

    CQuellanProcessDouble quellan{collector};
    CStateWrapper wrapper;
    CAudioParamRegistry* registry = nullptr;
    CAudioParam* instanceName = nullptr;
    CAudioParam* presetName = nullptr;
    CAudioParam* adelay = nullptr;
    CAudioParam* sdelay = nullptr;
};

uint32_t readU32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The content of a chunk starting at `at`, inflated with zlib itself.
Bytes inflateChunk(const Bytes& block, size_t at)
{
    Bytes content(readU32(block, at + 4));
    uLongf length = uLongf(content.size());
    EXPECT_EQ(uncompress(content.data(), &length, block.data() + at + 12, uLong(block.size() - at - 12)), Z_OK);
    EXPECT_EQ(length, content.size());
    return content;
}

// A chunk around content, the size check computed here.
Bytes makeChunk(const char* id, const Bytes& content, uint32_t statedSize)
{
    Bytes block(id, id + 4);
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(uint8_t(statedSize >> shift));
    const uint32_t check = uint32_t(adler32(adler32(0, nullptr, 0), block.data() + 4, 4));
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(uint8_t(check >> shift));
    Bytes deflated(compressBound(uLong(content.size())));
    uLongf length = uLongf(deflated.size());
    EXPECT_EQ(compress(deflated.data(), &length, content.data(), uLong(content.size())), Z_OK);
    block.insert(block.end(), deflated.begin(), deflated.begin() + long(length));
    return block;
}

Bytes makeChunk(const char* id, const Bytes& content) { return makeChunk(id, content, uint32_t(content.size())); }

Bytes exportPreset(const CAudioPreset& preset)
{
    CMemoryWriteBuffer writer;
    EXPECT_EQ(errorMessage(preset.exportData(writer)), "");
    CBuffer<unsigned char> bytes;
    writer.assignToBuffer(bytes, true);
    return Bytes(bytes.begin(), bytes.end());
}

CAudioPreset importPreset(const Bytes& content)
{
    CAudioPreset preset;
    CMemoryReader reader(content.data(), int(content.size()));
    EXPECT_EQ(errorMessage(preset.importData(reader)), "");
    return preset;
}

TEST(CAudioWrapperState, PresetBlockIsAnAprsChunkOfTheCurrentProgram)
{
    CStateInstance instance;
    instance.set(instance.adelay, {5});
    const Bytes block = instance.store();
    ASSERT_GE(block.size(), 12u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "aprs");
    // Bytes 8 to 11: Adler-32 of bytes 4 to 7.
    EXPECT_EQ(readU32(block, 8), uint32_t(adler32(adler32(0, nullptr, 0), block.data() + 4, 4)));
    const Bytes content = inflateChunk(block, 0);
    const CAudioPreset preset = importPreset(content);
    EXPECT_EQ(toStdString(preset.name), toStdString(instance.registry->getCurrentProgramName()));
    EXPECT_EQ(toStdString(preset.name).substr(0, 5), "747r:");
    // The storable items in name order, the persistent instance name with
    // them; each item's bytes begin with its definition path.
    std::vector<std::string> names;
    for (auto* node = preset.items.firstNode(); node; node = preset.items.nextNode(node))
        names.push_back(toStdString(node->key));
    EXPECT_EQ(names, (std::vector<std::string>{"instance-name", "modQuellan.adelay", "modQuellan.sdelay"}));
    const CAudioPresetItem& adelay = preset.items.findNode(CString("modQuellan.adelay"))->value;
    CMemoryReader item(adelay.getData(), adelay.getSize());
    CString path;
    ASSERT_EQ(errorMessage(item.readString(path)), "");
    EXPECT_EQ(toStdString(path), "audio.modMain.modQuellan.adelay");

    // The header is four zero int32 before the same chunk; the bank form is
    // an "abnk" chunk of the program bank.
    const Bytes withHeader = instance.store(true, 1);
    EXPECT_EQ(Bytes(withHeader.begin(), withHeader.begin() + 16), Bytes(16, 0));
    EXPECT_EQ(inflateChunk(withHeader, 16), content);
    const Bytes bank = instance.store(false);
    EXPECT_EQ(std::string(bank.begin(), bank.begin() + 4), "abnk");
    CAudioPresetBank programs;
    const Bytes bankContent = inflateChunk(bank, 0);
    CMemoryReader bankReader(bankContent.data(), int(bankContent.size()));
    ASSERT_EQ(errorMessage(programs.importData(bankReader)), "");
    EXPECT_EQ(programs.presets.getCount(), instance.registry->getProgramCount());
}

TEST(CAudioWrapperState, LoadingRestoresEveryStorableValueAndTheProgramName)
{
    CStateInstance instance;
    // Digits, 0 to 9 each.
    instance.set(instance.adelay, {1, 2, 3});
    instance.set(instance.sdelay, {4});
    instance.setName("Lead");
    instance.registry->setPresetName(instance.registry->getCurrentProgram(), CString("Mine"), nullptr);
    const std::string stored = instance.state();
    ASSERT_NE(stored.find("747r:Mine"), std::string::npos);
    const Bytes block = instance.store();

    instance.set(instance.adelay, {9});
    instance.set(instance.sdelay, {7, 7});
    instance.setName("Other");
    instance.registry->setPresetName(instance.registry->getCurrentProgram(), CString("Changed"), nullptr);
    ASSERT_NE(instance.state(), stored);
    const int undoBefore = instance.undoCount();

    EXPECT_EQ(instance.load(block), "");
    EXPECT_EQ(instance.state(), stored);
    EXPECT_EQ(instance.undoCount(), undoBefore + 1);
    EXPECT_EQ(instance.store(), block);
}

TEST(CAudioWrapperState, HeaderAndBankForms)
{
    CStateInstance instance;
    instance.set(instance.adelay, {5});
    const std::string stored = instance.state();
    const Bytes withHeader = instance.store(true, 1);
    const Bytes bank = instance.store(false);

    instance.set(instance.adelay, {6});
    EXPECT_EQ(instance.load(withHeader, true, true), "");
    EXPECT_EQ(instance.state(), stored);

    instance.set(instance.adelay, {6});
    EXPECT_EQ(instance.load(bank, false), "");
    EXPECT_EQ(instance.state(), stored);

    const Bytes changed = instance.store();
    // Read as a chunk, the header's zeros are a wrong identifier; a bank is
    // not a preset; a block of no more than the header loads nothing.
    const std::string expected =
        "Invalid ID encountered when reading compressed data (expected " + std::to_string(CAudioPreset::ChunkId);
    EXPECT_EQ(instance.load(withHeader, true, false), expected + ", read 0).");
    EXPECT_EQ(instance.load(bank, true), expected + ", read " + std::to_string(CAudioPresetBank::ChunkId) + ").");
    EXPECT_EQ(instance.load(Bytes(16, 0), true, true), "");
    EXPECT_EQ(instance.load(Bytes(), true, true), "");
    EXPECT_EQ(instance.store(), changed);
}

// Every damaged or foreign block fails, and the state stays as stored: the
// values, the program name, the programs and the undo history.
struct CDamagedBlocks : ::testing::Test {
    void SetUp() override
    {
        instance.set(instance.adelay, {1, 2});
        instance.set(instance.sdelay, {3});
        instance.setName("Kept");
        block = instance.store();
        bank = instance.store(false);
        content = inflateChunk(block, 0);
        undoBefore = instance.undoCount();
    }
    void expectRefused(const Bytes& bytes, bool isPreset = true, const std::string& context = "")
    {
        EXPECT_NE(instance.load(bytes, isPreset), "") << context;
    }
    void TearDown() override
    {
        EXPECT_EQ(instance.store(), block);
        EXPECT_EQ(instance.store(false), bank);
        EXPECT_EQ(instance.undoCount(), undoBefore);
    }

    CStateInstance instance;
    Bytes block;
    Bytes bank;
    Bytes content;
    int undoBefore = 0;
};

TEST_F(CDamagedBlocks, EveryTruncationFails)
{
    for (size_t size = 0; size < block.size(); ++size)
        expectRefused(Bytes(block.begin(), block.begin() + long(size)), true, "size " + std::to_string(size));
    for (size_t size = 0; size < bank.size(); ++size)
        expectRefused(Bytes(bank.begin(), bank.begin() + long(size)), false, "bank size " + std::to_string(size));
}

TEST_F(CDamagedBlocks, EveryByteFlipFailsOrKeepsTheContent)
{
    // A flip lands in the identifier, the size or its check, or the zlib
    // stream, whose own Adler-32 covers the content. A few flips in the
    // stream only change a back-reference into equal bytes: the content is
    // the same, and loading it is a load of the stored state.
    int sameContent = 0;
    for (size_t at = 0; at < block.size(); ++at)
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes flipped = block;
            flipped[at] ^= mask;
            if (!instance.load(flipped).empty())
                continue;
            ++sameContent;
            EXPECT_EQ(inflateChunk(flipped, 0), content) << "byte " << at;
            EXPECT_EQ(instance.store(), block);
        }
    EXPECT_LT(sameContent, 10);
    undoBefore = instance.undoCount();
}

TEST_F(CDamagedBlocks, RandomBytesFail)
{
    std::mt19937 random(25);
    for (int round = 0; round < 200; ++round) {
        Bytes noise(random() % 300);
        for (auto& byte : noise)
            byte = uint8_t(random());
        expectRefused(noise);
        // The same behind a well-formed chunk: the record reader refuses it.
        expectRefused(makeChunk("aprs", noise), true, "round " + std::to_string(round));
    }
}

TEST_F(CDamagedBlocks, HugeAndWrongSizesFail)
{
    // Stated sizes beyond the chunk limit, beyond the stream's content and
    // short of it (the content would end inside the record).
    for (uint32_t size : {0x7FFFFFFFu, 0xFFFFFFFFu, 200u << 20, uint32_t(content.size()) + 1,
                          uint32_t(content.size()) - 1, 0u})
        expectRefused(makeChunk("aprs", content, size), true, "stated " + std::to_string(size));

    // Counts inside the record: a huge item count, an item size beyond the
    // content, a huge name length.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes changed = content;
        for (int shift = 0; shift < 32; shift += 8)
            changed[at + size_t(shift / 8)] = uint8_t(value >> shift);
        return makeChunk("aprs", changed);
    };
    const size_t nameBytes = readU32(content, 0);
    const size_t itemCount = 4 + nameBytes;
    const size_t firstItemName = itemCount + 4;
    const size_t firstItemSize = firstItemName + 4 + readU32(content, firstItemName);
    for (uint32_t huge : {0x7FFFFFFFu, 0x10000000u, 0xFFFFFFFFu}) {
        expectRefused(patched(0, huge), true, "name length");
        expectRefused(patched(itemCount, huge), true, "item count");
        expectRefused(patched(firstItemSize, huge), true, "item size");
    }
}

// 40 bytes: the 12-byte header stating 256 MiB, then the 28-byte zlib
// stream of 20 letters. Refused with the memory it really needs.
TEST_F(CDamagedBlocks, AFortyByteBlockClaimingAQuarterGigabyteAllocatesLittle)
{
    const Bytes letters = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                           'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'};
    const Bytes claim = makeChunk("aprs", letters, 256u << 20);
    ASSERT_EQ(claim.size(), 40u);
    startCountingAllocatedBytes();
    const std::string message = instance.load(claim);
    const size_t allocated = stopCountingAllocatedBytes();
    EXPECT_EQ(message, "Premature end of file.");
    if (canCountAllocatedBytes()) {
        EXPECT_LT(allocated, size_t(1) << 20);
    }
}

// A stored parameter name whose bytes are not well-formed UTF-8 would come
// back under another name: the block is damaged. The replacements keep the
// record's lengths.
TEST_F(CDamagedBlocks, AStoredNameThatIsNotUTF8Fails)
{
    const std::string name = "modQuellan.adelay";
    const auto at = std::search(content.begin(), content.end(), name.begin(), name.end());
    ASSERT_NE(at, content.end());
    const size_t offset = size_t(at - content.begin());
    struct Case {
        const char* what;
        size_t from;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a lead byte without its continuation bytes", 5, {0xF7}},  // "modQu\xF7llan.adelay"
        {"a code above 0x10FFFF", 5, {0xF4, 0x90, 0x80, 0x80}},     // in place of "ella"
        {"a surrogate", 5, {0xED, 0xA0, 0x80}},
        {"an overlong '.'", 9, {0xC0, 0xAE}},                          // in place of "n."
    };
    for (const Case& c : cases) {
        Bytes patched = content;
        std::copy(c.bytes.begin(), c.bytes.end(), patched.begin() + long(offset + c.from));
        EXPECT_EQ(instance.load(makeChunk("aprs", patched)),
                  "String of 17 bytes is not well-formed UTF-8 in readWellFormedString().")
            << c.what;
    }
}

TEST_F(CDamagedBlocks, ARecordThatDoesNotEndWithItsContentFails)
{
    Bytes longer = content;
    longer.push_back(0);
    EXPECT_EQ(instance.load(makeChunk("aprs", longer)), "State holds 1 bytes after its record.");
}

TEST_F(CDamagedBlocks, AnotherProductsPresetFails)
{
    CAudioPreset preset = importPreset(content);
    preset.name = CString("XXXX:Kept");
    EXPECT_EQ(instance.load(makeChunk("aprs", exportPreset(preset))), "Incompatible preset.");
    preset.name = CString("Kept");
    EXPECT_EQ(instance.load(makeChunk("aprs", exportPreset(preset))), "Incompatible preset.");
}

TEST_F(CDamagedBlocks, ADamagedItemFailsBeforeAnyItemIsApplied)
{
    // "instance-name" and "modQuellan.adelay" come before the damaged
    // "modQuellan.sdelay" and carry new values: none may be applied.
    CAudioPreset preset = importPreset(content);
    instance.set(instance.adelay, {8});
    instance.setName("New");
    {
        CAudioPreset changed;
        instance.registry->acquirePresetData(changed, true, true, -1);
        preset.items.insertNode(CString("instance-name"))->value =
            changed.items.findNode(CString("instance-name"))->value;
        preset.items.insertNode(CString("modQuellan.adelay"))->value =
            changed.items.findNode(CString("modQuellan.adelay"))->value;
    }
    instance.set(instance.adelay, {1, 2});
    instance.setName("Kept");
    CAudioPresetItem& sdelay = preset.items.findNode(CString("modQuellan.sdelay"))->value;

    const CAudioPresetItem original = sdelay;
    // Cut short, one byte too many, a storage of another shape (its element
    // size field is the int32 after the definition path and the version).
    sdelay.realloc(original.getSize() - 1);
    expectRefused(makeChunk("aprs", exportPreset(preset)), true, "short item");
    sdelay = original;
    sdelay.realloc(original.getSize() + 1);
    sdelay[original.getSize()] = 0;
    EXPECT_EQ(instance.load(makeChunk("aprs", exportPreset(preset))), "Preset item holds 1 bytes after its values.");
    sdelay = original;
    const int elementSizeAt = 4 + int(readU32(Bytes(original.begin(), original.end()), 0)) + 4;
    sdelay[elementSizeAt] = 2;
    expectRefused(makeChunk("aprs", exportPreset(preset)), true, "shape");
}

} // namespace
} // namespace tul::test

namespace tul::test {
namespace {

// Through the product's start-up: the host binding saves and restores.
TEST(CAudioWrapperState, TheStartedProductRestoresItsState)
{
    CTestHost host;
    ASSERT_EQ(errorMessage(host.initError), "");
    host.set("plugin.modMain.modQuellan.adelay", 7, 0, 1);
    CBuffer<unsigned char> saved;
    ASSERT_EQ(errorMessage(host.storePresetData(saved, true, 0)), "");
    const Bytes block(saved.begin(), saved.end());

    host.set("plugin.modMain.modQuellan.adelay", 2, 0, 1);
    CBuffer<unsigned char> changed;
    ASSERT_EQ(errorMessage(host.storePresetData(changed, true, 0)), "");
    ASSERT_NE(Bytes(changed.begin(), changed.end()), block);

    ASSERT_EQ(errorMessage(host.loadPresetData(block.data(), int(block.size()), true, false)), "");
    CBuffer<unsigned char> restored;
    ASSERT_EQ(errorMessage(host.storePresetData(restored, true, 0)), "");
    EXPECT_EQ(Bytes(restored.begin(), restored.end()), block);
    EXPECT_NE(errorMessage(host.loadPresetData(block.data(), int(block.size()) - 1, true, false)), "");
}

} // namespace
} // namespace tul::test
