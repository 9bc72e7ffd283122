/*
 * Checks where a CResourceReader finds its data: a name in the embedded resource table is read in
 * place from the program's memory, and other names are opened as file paths. The fixture files the
 * generated table before each test, and expected text is read from the same fixture file through
 * the standard library, so the reader is not compared with itself. Filed entries live in the
 * static list MemoryResList, which the tests of one process share. Failures are checked by the
 * lines of the error text: the message first, then one line for each reader that passed it on.
 */
#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CResourceReader.h"
#include "ErrorTestSupport.h"
#include "TemporaryFolder.h"
#include "TestFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using tul::test::takeErrorLines;
using tul::CResourceReader;
using tul::CString;

// Generated from Tests/CMakeLists.txt: "Resource.txt" is
// Core/fixtures/resource.txt and "Empty.txt" the empty Core/fixtures/empty.txt.
namespace tul {
extern const CResourceReader::CResourceEntry CoreTestResources[];
}

namespace {

std::string fixturePath(const char* name)
{
    return testFixturesRoot() + "/Core/fixtures/" + name;
}

// Binary mode keeps line ends as they are on disk, so the length can be compared with a byte
// count. A file that cannot be opened gives an empty string, not an error, so a test that compares
// against this text should first assert that it is not empty.
std::string fileContent(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything from the reader's position to its end.
std::string readAll(CResourceReader& reader)
{
    std::string content;
    char chunk[16];
    for (;;) {
        // count goes in as the room in chunk and comes back as the bytes delivered, so it must be
        // set again in each round; otherwise one short read would shrink the later requests. A
        // count of 0 marks the end.
        int count = sizeof chunk;
        // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void.
        EXPECT_EQ(reader.readStreamed(chunk, count), 0u);
        if (count == 0)
            return content;
        content.append(chunk, size_t(count));
    }
}

class CResourceReaderTest : public ::testing::Test {
protected:
    // Filing the same table again replaces each entry with itself, so every
    // test may do it.
    void SetUp() override { CResourceReader::registerResources(tul::CoreTestResources); }

    const std::string resourceFile = fixturePath("resource.txt");
};

} // namespace

TEST_F(CResourceReaderTest, EmbeddedResourceIsReadInPlaceFromTheProgramData)
{
    const std::string expected = fileContent(resourceFile);
    ASSERT_FALSE(expected.empty());

    CResourceReader reader;
    ASSERT_EQ(reader.open("Resource.txt"), 0u);
    long long size = -1;
    ASSERT_EQ(reader.getSize(size), 0u);
    EXPECT_EQ(size, (long long)expected.size());
    // The block of the table's first entry: the length word, then the content.
    const unsigned char* block = tul::CoreTestResources[0].block;
    // The address itself is compared, not just the text: this is what shows that nothing was
    // copied. The 4 skips the length word.
    EXPECT_EQ(reader.getDataPtr(), block + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 4), expected.size()), expected);

    EXPECT_EQ(readAll(reader), expected);
    // readAll left the position at the end, so it goes back to 0 first; consuming 9 then gives
    // position 9 and the address block + 13.
    ASSERT_EQ(reader.setPosition(0), 0u);
    ASSERT_EQ(reader.consume(9), 0u);
    long long position = -1;
    ASSERT_EQ(reader.getPosition(position), 0u);
    EXPECT_EQ(position, 9);
    EXPECT_EQ(reader.getDataPtr(), block + 4 + 9);

    // At the end nothing is left to point at.
    ASSERT_EQ(reader.setPosition(size), 0u);
    EXPECT_EQ(reader.getDataPtr(), nullptr);
}

TEST_F(CResourceReaderTest, TableFilesEveryEntryWithTheLengthItCarries)
{
    const auto* filed = CResourceReader::MemoryResList.findNode("Resource.txt");
    ASSERT_NE(filed, nullptr);
    // The filed size counts the content alone, without the 4 bytes of the length word.
    EXPECT_EQ(filed->value.size, (int32_t)fileContent(resourceFile).size());

    CResourceReader reader;
    ASSERT_EQ(reader.open("Empty.txt"), 0u);
    long long size = -1;
    ASSERT_EQ(reader.getSize(size), 0u);
    EXPECT_EQ(size, 0);
    // An open but empty resource has no data pointer either, so a null pointer does not tell an
    // empty resource from a reader that is not open.
    EXPECT_EQ(reader.getDataPtr(), nullptr);
}

TEST_F(CResourceReaderTest, AGeneratedTableCarriesEachBlocksLengthWord)
{
    int entries = 0;
    // The null block ends the table; the name and size of that last entry are not looked at.
    for (const CResourceReader::CResourceEntry* entry = tul::CoreTestResources; entry->block; ++entry, ++entries) {
        SCOPED_TRACE(entry->name);
        // The length stands twice, in the entry and in the first four bytes of the block, and the
        // two must agree.
        EXPECT_EQ(entry->size, tul::loadUInt32LE(entry->block));
        const auto* filed = CResourceReader::MemoryResList.findNode(entry->name);
        ASSERT_NE(filed, nullptr);
        EXPECT_EQ(filed->value.data, entry->block + 4);
        EXPECT_EQ(filed->value.size, int32_t(entry->size));
    }
    // Without this, a table that ended at its first entry would pass with nothing checked.
    EXPECT_GT(entries, 1);
}

TEST_F(CResourceReaderTest, FilingANameAgainReplacesItsBlockAndTheTableEndsAtTheNullEntry)
{
    // Length words 3 and 2, little-endian.
    static const unsigned char first[] = {3, 0, 0, 0, 'o', 'l', 'd'};
    static const unsigned char second[] = {2, 0, 0, 0, 'n', 'w'};
    static const unsigned char unreached[] = {1, 0, 0, 0, 'x'};
    // The table and its blocks are static because filed entries point into the blocks and the list
    // outlives this test.
    static const CResourceReader::CResourceEntry table[] = {
        {first, "ReplacedResource", 3}, {second, "ReplacedResource", 2}, {nullptr, nullptr, 0}, {unreached, "Unreached", 1}};
    CResourceReader::registerResources(table);

    CResourceReader reader;
    ASSERT_EQ(reader.open("ReplacedResource"), 0u);
    EXPECT_EQ(reader.getDataPtr(), second + 4);
    EXPECT_EQ(readAll(reader), "nw");
    EXPECT_EQ(CResourceReader::MemoryResList.findNode("Unreached"), nullptr);
}

TEST_F(CResourceReaderTest, OtherNamesAreOpenedAsFiles)
{
    CResourceReader reader;
    ASSERT_EQ(reader.open(resourceFile.c_str()), 0u);
    long long size = -1;
    ASSERT_EQ(reader.getSize(size), 0u);
    EXPECT_EQ(size, (long long)fileContent(resourceFile).size());
    // A file has content but no address in memory, so callers need readStreamed or read as the
    // other way to the data.
    EXPECT_EQ(reader.getDataPtr(), nullptr);
    EXPECT_EQ(readAll(reader), fileContent(resourceFile));
}

TEST_F(CResourceReaderTest, NamesMatchCaseSensitivelySoTheLowerCaseNameIsAFilePath)
{
    CResourceReader reader;
    // No file of that name is beside the tests' working folder, so the file
    // system's answer shows the name went there.
    const auto lines = takeErrorLines(reader.open("resource.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to open file 'resource.txt' for reading.");
}

TEST_F(CResourceReaderTest, UnknownNameFailsWithTheFileReadersErrorAndOneMoreLocation)
{
    CResourceReader reader;
    const auto lines = takeErrorLines(reader.open("no-such-resource"));
    // The message, the file reader's location, then ours.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file 'no-such-resource' for reading.");
    // rfind with position 0 is a prefix test, which leaves the rest of the location line free to
    // change.
    EXPECT_EQ(lines[1].rfind("Core/CFileReader(", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Core/CResourceReader(", 0), 0u) << lines[2];

    // The reader stays usable: the next open replaces the closed file reader.
    ASSERT_EQ(reader.open("Resource.txt"), 0u);
    EXPECT_EQ(readAll(reader), fileContent(resourceFile));
}

TEST_F(CResourceReaderTest, NamesAreEmbeddedFirstAndFilesOnlyByAbsolutePath)
{
    const std::string embedded = fileContent(resourceFile);
    TemporaryFolder working;
    // Files that anybody could have placed in the process's current folder,
    // one of them under the name of an embedded resource.
    std::ofstream(working / "Resource.txt") << "planted over a resource";
    // Each temporary stream is closed at the end of its statement, so both files are complete on
    // disk before the first open.
    std::ofstream(working / "Planted.txt") << "planted";
    const std::string absolute = working / "Planted.txt";
    // Declared after working and so destroyed before it.
    CurrentFolderChange inside(working.path);

    const struct {
        const char* what;
        std::string name;
        std::string content; // read when message is empty
        std::string message;
    } cases[] = {
        {"embedded name", "Resource.txt", embedded, ""},
        {"absolute path", absolute, "planted", ""},
        {"relative name of a file in the current folder", "Planted.txt", "",
         "Unable to open file 'Planted.txt' for reading."},
        {"missing name", "Missing.txt", "", "Unable to open file 'Missing.txt' for reading."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CResourceReader reader;
        const auto lines = takeErrorLines(reader.open(c.name.c_str()));
        if (!c.message.empty()) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], c.message);
            continue;
        }
        // The streamed lines[0] is evaluated only when the assertion fails, that is, when there is
        // a line.
        ASSERT_TRUE(lines.empty()) << lines[0];
        EXPECT_EQ(readAll(reader), c.content);
    }
}

TEST_F(CResourceReaderTest, ReopeningReplacesTheInnerStream)
{
    CResourceReader reader;
    // The first file has content, so a size of 0 afterwards can only come from the second open.
    ASSERT_EQ(reader.open(resourceFile.c_str()), 0u);
    ASSERT_EQ(reader.open("Empty.txt"), 0u);
    long long size = -1;
    ASSERT_EQ(reader.getSize(size), 0u);
    EXPECT_EQ(size, 0);
}

TEST_F(CResourceReaderTest, ReadingPastTheEndOfAResourceFailsWithTheMemoryReadersError)
{
    CResourceReader reader;
    ASSERT_EQ(reader.open("Empty.txt"), 0u);
    char byte;
    const auto lines = takeErrorLines(reader.read(&byte, 1));
    // The message and two locations, as for a file that cannot be opened: the inner reader's, then
    // this reader's.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 0, count 1, size 0).");
    EXPECT_EQ(lines[2].rfind("Core/CResourceReader(", 0), 0u) << lines[2];
}

TEST_F(CResourceReaderTest, AReaderThatWasNeverOpenedRefusesEveryOperation)
{
    CResourceReader reader;
    char byte;
    int count = 1;
    long long value = 0;
    EXPECT_EQ(reader.getDataPtr(), nullptr);
    // One error per operation. The calls do not depend on each other, since none of them can open
    // the reader.
    const unsigned long errors[] = {reader.read(&byte, 1),      reader.readStreamed(&byte, count),
                                    reader.consume(1),          reader.getPosition(value),
                                    reader.setPosition(0),      reader.getSize(value)};
    for (unsigned long error : errors) {
        const auto lines = takeErrorLines(error);
        // One line fewer than in the failures above, because no inner reader took part.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("resource reader that is not open"), std::string::npos) << lines[0];
    }
}
