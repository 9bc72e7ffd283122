/*
 * Stores and loads a small set of bytes through the CDataSet base class, from files and from
 * embedded resources. The base opens the source or target and calls the set's own stream methods,
 * so the tests check both the bytes that arrive and the chain of error lines when either side
 * fails. The failing stores also check that an existing file keeps its old content. The resource
 * table is shared by the whole process, so the fixture registers it again before each test.
 */
#include "Core/CDataSet.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CResourceReader.h"
#include "ErrorTestSupport.h"
#include "FileFailureTestSupport.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using tul::test::takeErrorLines;
using tul::CDataSet;
using tul::CResourceReader;
using tul::CString;

namespace tul {
extern const CResourceReader::CResourceEntry CoreTestResources[];
}

namespace {

// Read in binary so that the bytes compare unchanged; a file that cannot be opened gives an empty
// string.
std::string fileContent(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The part up to the first blank is a token that the error text drops, leaving "Refused to store."
const char* const StoreRefused = "@tulstr_CByteSet_storeSetToStream_Refused Refused to store.";

// A set of bytes serialised as a 32-bit count and the bytes, with a switch
// that makes storing fail halfway.
class CByteSet : public CDataSet {
public:
    std::string bytes;
    // Lets a test tell a failure before the set was asked from one inside its own load.
    int loadCalls = 0;
    bool failStore = false;

    [[nodiscard]] unsigned long loadSetFromStream(tul::CInputStream* in) override
    {
        ++loadCalls;
        // Emptied first, so a load that fails leaves no bytes of an earlier one behind.
        bytes.clear();
        int count = 0;
        if (const unsigned long error = in->readInt32(count))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        // Filled apart from the member, which is replaced only once the full count has been read.
        std::string content(size_t(count), '\0');
        if (const unsigned long error = in->read(content.data(), count))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        bytes = content;
        return 0;
    }

    [[nodiscard]] unsigned long storeSetToStream(tul::COutputStream* out) override
    {
        if (const unsigned long error = out->writeInt32(int(bytes.size())))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        // The count has already gone to the stream here, so the failure comes after 4 bytes of
        // output and not before the first.
        if (failStore)
            return TUL_NEW_ERROR(CString::EmptyString, StoreRefused);
        if (const unsigned long error = out->write(bytes.data(), int(bytes.size())))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        return 0;
    }

    // The first letter sits in the lowest byte, which gives 0x65747962.
    uint32_t getDataSetId() override { return 'b' | 'y' << 8 | 't' << 16 | 'e' << 24; }
};

// A folder of its own under the system's temporary folder, removed with
// everything in it.
class CDataSetTest : public ::testing::Test {
protected:
    void SetUp() override { CResourceReader::registerResources(tul::CoreTestResources); }

    // Must stay declared before folder, which is initialised from its path.
    TemporaryFolder temporary;
    const std::filesystem::path folder{temporary.path};
};

} // namespace

TEST_F(CDataSetTest, LoadsAnEmbeddedResourceFromItsFirstContentByte)
{
    // Length word 6, then the set: count 2 and "hi". Read from the length word
    // instead, the count would be 6 and the load would run out of bytes.
    static const unsigned char block[] = {6, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    // The size counts the content only: the block has 10 bytes, 4 of length word and 6 of set.
    // Both arrays are static, so they outlive the test that registers them.
    static const CResourceReader::CResourceEntry table[] = {{block, "ByteSet.dat", 6}, {nullptr, nullptr, 0}};
    CResourceReader::registerResources(table);

    CByteSet set;
    ASSERT_EQ(set.loadSet("ByteSet.dat"), 0u);
    EXPECT_EQ(set.bytes, "hi");
}

TEST_F(CDataSetTest, StoredFileHoldsExactlyTheSetsBytesAndLoadsBackEqual)
{
    const std::filesystem::path path = folder / "set.dat";
    CByteSet longer;
    longer.bytes = "a longer set written first";
    ASSERT_EQ(longer.storeSet(path.c_str()), 0u);

    // Stored again over the longer file, which is rewritten, not overlaid.
    CByteSet stored;
    // The explicit length keeps the zero byte and what follows it; without it the string would end
    // at "set".
    stored.bytes = std::string("set\0data", 8);
    ASSERT_EQ(stored.storeSet(path.c_str()), 0u);
    // Count 8 in little-endian order plus 8 bytes make 12. The longer set took 4 + 26 = 30 bytes,
    // so overlaying it would leave 18 old bytes at the end.
    EXPECT_EQ(fileContent(path), std::string("\x08\0\0\0set\0data", 12));

    CByteSet loaded;
    ASSERT_EQ(loaded.loadSet(path.c_str()), 0u);
    EXPECT_EQ(loaded.bytes, stored.bytes);
}

TEST_F(CDataSetTest, LoadOfAMissingNameReturnsTheReadersErrorWithoutAskingTheSet)
{
    const std::string path = (folder / "missing.dat").string();
    CByteSet set;
    const auto lines = takeErrorLines(set.loadSet(path.c_str()));
    // The message, the file reader's and the resource reader's locations, ours.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Unable to open file '" + path + "' for reading.");
    // rfind with position 0 tests for a prefix, so the source line number in the location stays
    // out of the comparison.
    EXPECT_EQ(lines[2].rfind("Core/CResourceReader(", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Core/CDataSet(", 0), 0u) << lines[3];
    EXPECT_EQ(set.loadCalls, 0);
}

TEST_F(CDataSetTest, FailureOfTheSetsOwnLoadIsPassedUpward)
{
    CByteSet set;
    // This resource comes from the table registered in SetUp and has no content, so opening
    // succeeds and the first read inside the set fails.
    const auto lines = takeErrorLines(set.loadSet("Empty.txt"));
    ASSERT_FALSE(lines.empty());
    // readInt32 asks for 4 bytes of the empty resource.
    EXPECT_EQ(lines.front(), "Premature end of memory resource while reading (pos 0, count 4, size 0).");
    EXPECT_EQ(lines.back().rfind("Core/CDataSet(", 0), 0u) << lines.back();
    EXPECT_EQ(set.loadCalls, 1);
}

TEST_F(CDataSetTest, StoreIntoAMissingFolderFailsAndCreatesNothing)
{
    const std::filesystem::path missing = folder / "no-such-folder";
    const std::string path = (missing / "set.dat").string();
    CByteSet set;
    set.bytes = "x";
    const auto lines = takeErrorLines(set.storeSet(path.c_str()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Unable to open parent folder for '" + path + "'.");
    EXPECT_EQ(lines.back().rfind("Core/CDataSet(", 0), 0u) << lines.back();
    // The parent folder must not be created as a side effect of the failed store.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(CDataSetTest, ASetThatFailsToSerialiseLeavesTheExistingFileUnchanged)
{
    const std::filesystem::path path = folder / "set.dat";
    { std::ofstream(path, std::ios::binary) << "previous content"; }

    CByteSet set;
    set.bytes = "new content";
    // The set fails after writing its count, so the old content survives only if that output never
    // reaches the existing file.
    set.failStore = true;
    const auto lines = takeErrorLines(set.storeSet(path.c_str()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Refused to store.");
    EXPECT_EQ(lines.back().rfind("Core/CDataSet(", 0), 0u) << lines.back();
    EXPECT_EQ(fileContent(path), "previous content");
}

TEST_F(CDataSetTest, AStoreThatFailsPartWayLeavesTheOldFileByteIdentical)
{
    const std::filesystem::path path = folder / "set.dat";
    CByteSet previous;
    previous.bytes = "previous content";
    ASSERT_EQ(previous.storeSet(path.c_str()), 0u);
    // Taken after the first store, so it holds the count and the text, 4 + 16 = 20 bytes, for the
    // comparison after each failure.
    const std::string old = fileContent(path);

    CByteSet set;
    set.bytes = std::string(100, 'n');
    // The same set and path serve each kind of failure, so every round also relies on the one
    // before having left the old file in place. An ASSERT in the lambda leaves only that round.
    tul::test::forEachPartWayFailure(folder, [&](tul::test::EPartWayFailure failure) {
        const auto lines = takeErrorLines(set.storeSet(path.c_str()));
        ASSERT_FALSE(lines.empty());
        // The messages name the file being replaced; 28 is ENOSPC.
        EXPECT_EQ(lines.front(), failure == tul::test::EPartWayFailure::FullDisk
                                     ? "Unable to write to file '" + path.string() + "' (error 28)."
                                     : "Unable to create file '" + path.string() + "'.");
        EXPECT_EQ(lines.back().rfind("Core/CDataSet(", 0), 0u) << lines.back();
        EXPECT_EQ(fileContent(path), old);
        // A partly written file under this neighbouring name must not remain after the failure.
        EXPECT_FALSE(std::filesystem::exists(path.string() + "..new"));
    });
}
