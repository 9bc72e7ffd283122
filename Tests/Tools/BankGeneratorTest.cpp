/*
 * Checks the bank generator at two levels: XML text turned straight into preset banks in memory,
 * and the whole command, which reads a source file and writes a binary one that is then loaded
 * back. The in-memory tests build their text and parse it through two small helpers, so a failure
 * there involves no file. The command tests each work in a temporary folder of their own and run
 * the command twice on the same paths, so what the first run left on disk is the starting point of
 * the second.
 */
#include "PresetSource.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"

#include "DescriptionError.h"
#include "XmlReader.h"

#include "../Core/BytesTestSupport.h"
#include "../Core/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using tul::CAudioPresetBank;
using tul::CString;
using tul::CStructArray;
using tul::bankgenerator::readBanks;
using tul::bankgenerator::runBankGenerator;
using tul::xmlcompiler::DescriptionError;
using tul::xmlcompiler::readXml;

namespace {

// The text is parsed from memory; the name given to both steps is what error messages start with.
// A DescriptionError from either step passes through to the caller.
CStructArray<CAudioPresetBank> banksOf(const std::string& text)
{
    CStructArray<CAudioPresetBank> banks;
    readBanks(readXml(text, "source.xml"), "source.xml", banks);
    return banks;
}

// A bank of one preset holding one item with the given attributes and
// groups.
std::string sourceWith(const std::string& item, const std::string& groups)
{
    return "<banks><bank name=\"B\"><preset name=\"P\"><item " + item + ">" + groups +
           "</item></preset></bank></banks>";
}

TEST(BankGenerator, AnItemBodyNamesTheDefinitionAndStoresItsGroups)
{
    // The uneven blanks show that any run of them separates numbers. With an element size of 2,
    // the two numbers make one element.
    const auto banks = banksOf(sourceWith(R"(name="m.p" param="audio.m.p" element-size="2")",
                                          R"(<group values=" 1.5  2 "/><group values=""/>)"));
    ASSERT_EQ(banks.getCount(), 1);
    EXPECT_EQ(banks[0].name, CString("B"));
    ASSERT_EQ(banks[0].presets.getCount(), 1);
    EXPECT_EQ(banks[0].presets[0].name, CString("P"));
    // The lookup uses the item's name "m.p"; its param "audio.m.p" is found only inside the stored
    // bytes.
    const auto* item = banks[0].presets[0].items.findNode(CString("m.p"));
    ASSERT_NE(item, nullptr);
    // The name, then the storage stream: version 1, element size 2, float,
    // two groups, of one element and of none.
    const std::vector<uint8_t> expected =
        tul::test::CBytes().str("audio.m.p").i32(1).i32(2).i32(0).i32(2).i32(1).f64(1.5).f64(2).i32(0).bytes;
    // A group's count is in elements, not numbers: 1 is followed by the two doubles 1.5 and 2, and
    // the empty group is a bare 0. Comparing whole vectors also catches surplus bytes at the end.
    EXPECT_EQ(std::vector<uint8_t>(item->value.begin(), item->value.end()), expected);
}

TEST(BankGenerator, SourceErrorsNameTheLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {sourceWith(R"(name="x" param="p")", R"(<group values="1 a"/>)"),
         "source.xml:1: \"1 a\" is not a list of numbers"},
        {sourceWith(R"(name="x" param="p" element-size="2")", R"(<group values="1 2 3"/>)"),
         "source.xml:1: the values do not make whole elements of 2"},
        {sourceWith(R"(name="x" param="p" element-size="0")", ""),
         "source.xml:1: element-size \"0\" is not a positive number"},
        {sourceWith(R"(name="x")", ""), "source.xml:1: <item> needs the attribute \"param\""},
        {sourceWith(R"(name="x" param="p")", "<groups/>"), "source.xml:1: <item> holds only <group>, not <groups>"},
        {"<banks><bank name=\"B\"><preset name=\"P\">\n<item name=\"x\" param=\"p\"/>\n"
         "<item name=\"x\" param=\"q\"/></preset></bank></banks>",
         "source.xml:3: the preset holds a second item \"x\""},
        {"<bank name=\"B\"/>", "source.xml:1: the source's top element is <banks>, not <bank>"},
    };
    for (const auto& [source, message] : cases) {
        try {
            banksOf(source);
            // This does not end the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << source;
        } catch (const DescriptionError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST(BankGenerator, ABankFileHoldsOneBankAndAFailedRunLeavesNoFile)
{
    TemporaryFolder folder;
    const std::string input = folder / "two.xml";
    const std::string output = folder / "out.cbf";
    std::ofstream(input) << "<banks><bank name=\"A\"/><bank name=\"B\"/></banks>";
    // An output that exists beforehand makes its absence after the failed run proof that the run
    // removed it.
    std::ofstream(output) << "stale";
    std::ostringstream errors;
    const char* const args[] = {"quellan-bank-generator", input.c_str(), output.c_str()};
    EXPECT_EQ(runBankGenerator(3, args, errors), 1);
    EXPECT_EQ(errors.str(), "quellan-bank-generator: " + input + ": a bank file holds one bank, the source 2\n");
    EXPECT_FALSE(std::filesystem::exists(output));

    // The temporary stream truncates the old source and closes at the end of the statement, so the
    // text is on disk before the run reads it.
    std::ofstream(input) << "<banks><bank name=\"A\"/></banks>";
    EXPECT_EQ(runBankGenerator(3, args, errors), 0);
    CAudioPresetBank bank;
    ASSERT_EQ(bank.load(CString(output.c_str())), 0u);
    EXPECT_EQ(bank.name, CString("A"));
}

TEST(BankGenerator, AListHoldsTheCountAndEveryBankInOneStoreChunk)
{
    TemporaryFolder folder;
    const std::string input = folder / "list.xml";
    const std::string output = folder / "out.alst";
    // The unnamed first bank shows that an empty name is accepted and survives the round trip.
    std::ofstream(input) << "<banks form=\"list\"><bank name=\"\"><preset name=\"P\"/></bank>"
                            "<bank name=\"B\"/></banks>";
    std::ostringstream errors;
    const char* const args[] = {"quellan-bank-generator", input.c_str(), output.c_str()};
    ASSERT_EQ(runBankGenerator(3, args, errors), 0) << errors.str();

    tul::CFileReader file;
    ASSERT_EQ(file.open(CString(output.c_str()), 0), 0u);
    tul::CBuffer<unsigned char> content;
    ASSERT_EQ(file.readCompressedData(content, tul::CAudioParamRegistry::StoreChunkId), 0u);
    tul::CMemoryReader reader(content.getData(), int(content.getSize()));
    int count = 0;
    ASSERT_EQ(reader.readInt32(count), 0u);
    EXPECT_EQ(count, 2);
    CAudioPresetBank first;
    CAudioPresetBank second;
    // The banks follow the count back to back, so the second can be read only from where the first
    // import stopped.
    ASSERT_EQ(first.importData(reader), 0u);
    ASSERT_EQ(second.importData(reader), 0u);
    EXPECT_EQ(first.name, CString(""));
    ASSERT_EQ(first.presets.getCount(), 1);
    EXPECT_EQ(first.presets[0].name, CString("P"));
    EXPECT_EQ(second.name, CString("B"));
    long long position = 0;
    long long size = 0;
    ASSERT_EQ(reader.getPosition(position), 0u);
    ASSERT_EQ(reader.getSize(size), 0u);
    // Nothing may follow the second bank in the chunk.
    EXPECT_EQ(position, size);

    // The output of the successful run above is still there, so this failure must remove it too.
    std::ofstream(input) << "<banks form=\"lists\"/>";
    EXPECT_EQ(runBankGenerator(3, args, errors), 1);
    EXPECT_NE(errors.str().find(input + ":1: form \"lists\" is neither \"bank\" nor \"list\""), std::string::npos)
        << errors.str();
    EXPECT_FALSE(std::filesystem::exists(output));
}

} // namespace
