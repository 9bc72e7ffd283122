/*
 * Tests a table that pairs names with integer ids and is kept as "id;name" lines in profiler.lst.
 * getId returns the id of a known name or enters a new one, getString goes from id to name, and
 * load and store move the table from and to a folder. Tests that touch the disk work in a
 * TemporaryFolder, and several compare the file itself, because load may create it and store
 * rewrites it.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CProfilerList.h"
#include "StringTestSupport.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using tul::CProfilerList;
using tul::CString;

namespace {

// Binary mode keeps line ends as they are on disk, so a leftover "\r" would show. A file that
// cannot be opened reads as an empty string.
std::string readProfileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder holding a list file with the given content.
class ListFolder {
public:
    explicit ListFolder(const std::string& content)
    {
        // The unnamed stream is closed at the end of the statement, so the content is in the file
        // before a test calls load.
        std::ofstream(listPath(), std::ios::binary) << content;
    }
    std::string listPath() const { return folder / "profiler.lst"; }
    CString path() const { return folder.path.c_str(); }

    // As a member it exists before the constructor's body runs, which already writes into it.
    TemporaryFolder folder;
};

} // namespace

TEST(CProfilerList, TheListFileLivesInTheGivenFolder)
{
    EXPECT_EQ(CProfilerList::getListFilePath("/some/folder"), CString("/some/folder/profiler.lst"));
}

TEST(CProfilerList, AMissingFileIsCreatedEmpty)
{
    TemporaryFolder folder;
    CProfilerList list;
    ASSERT_EQ(list.load(folder.path.c_str()), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "profiler.lst"));
    EXPECT_EQ(std::filesystem::file_size(folder / "profiler.lst"), 0u);
    EXPECT_EQ(list.getId("first"), 0);
    EXPECT_EQ(list.getString(0), CString("first"));
    // An id that no name holds gives the empty string, not an error.
    EXPECT_EQ(list.getString(1), CString::EmptyString);
}

TEST(CProfilerList, NewNamesContinueAboveTheHighestLoadedId)
{
    ListFolder folder("3;a\n7;b\n");
    CProfilerList list;
    ASSERT_EQ(list.load(folder.path()), 0u);
    EXPECT_EQ(list.getString(7), CString("b"));
    EXPECT_EQ(list.getId("a"), 3);
    // One above the highest id, 7; the gap from 4 to 6 is not filled. Asking again must return the
    // same 8 without using up another id.
    EXPECT_EQ(list.getId("new"), 8);
    EXPECT_EQ(list.getId("new"), 8);
    EXPECT_EQ(list.getId("newer"), 9);
}

TEST(CProfilerList, StoredIdsSurviveALoad)
{
    TemporaryFolder folder;
    {
        CProfilerList list;
        EXPECT_EQ(list.getId("mix"), 0);
        EXPECT_EQ(list.getId("render"), 1);
        ASSERT_EQ(list.store(folder.path.c_str()), 0u);
    }
    // A second object, so the ids can have come only from the file. "draw" then gets 2, one above
    // the stored 1.
    CProfilerList list;
    ASSERT_EQ(list.load(folder.path.c_str()), 0u);
    EXPECT_EQ(list.getId("render"), 1);
    EXPECT_EQ(list.getId("mix"), 0);
    EXPECT_EQ(list.getId("draw"), 2);
}

TEST(CProfilerList, LoadThenStoreNormalisesTheFile)
{
    struct Case {
        const char* loaded;
        const char* stored;
    };
    // The rows fix how odd lines are read: a missing or non-numeric id counts as 0, empty lines
    // vanish, and text from a second ";" on is lost. Storing sorts by id, negative ones first, and
    // ends lines with a single "\n".
    const Case cases[] = {
        // The later line wins the identifier; both names keep it.
        {"3;a\n3;b\n", "3;b\n"},
        {"5\n", "5;\n"},
        {"\n\n", ""},
        {";x\n", "0;x\n"},
        {"x;a\n", "0;a\n"},
        // Leading blanks are dropped, a blank after ";" is the name's.
        {"  \t4; y\n", "4; y\n"},
        {"1;a\r\n2;b\r\n", "1;a\n2;b\n"},
        {"2;b\n-1;m\n1;a\n", "-1;m\n1;a\n2;b\n"},
        {"1;a;extra\n", "1;a\n"},
        {"7;c", "7;c\n"},
        // Neither comments nor escapes are part of the format.
        {"1;a//b\\n\n", "1;a//b\\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        ListFolder folder(c.loaded);
        CProfilerList list;
        ASSERT_EQ(list.load(folder.path()), 0u);
        ASSERT_EQ(list.store(folder.path()), 0u);
        EXPECT_EQ(readProfileText(folder.listPath()), c.stored);
    }
}

TEST(CProfilerList, LoadReplacesTheTable)
{
    ListFolder folder("1;a\n");
    CProfilerList list;
    EXPECT_EQ(list.getId("old"), 0);
    EXPECT_EQ(list.getId("older"), 1);
    EXPECT_EQ(list.getId("oldest"), 2);
    ASSERT_EQ(list.load(folder.path()), 0u);
    EXPECT_EQ(list.getString(0), CString::EmptyString);
    // The highest id is now the loaded 1, so "b" gets 2. Counting on from the replaced table would
    // give 3.
    EXPECT_EQ(list.getId("b"), 2);
}

TEST(CProfilerList, AnUnreadableListIsReportedAndLeftAlone)
{
    // A list beyond what the text reader loads (2^31 bytes, sparse so that
    // it takes no room) exists but cannot be read; it must not be emptied.
    TemporaryFolder folder;
    const std::string path = folder / "profiler.lst";
    // resize_file needs an existing file, so an empty one is made first.
    std::ofstream(path).close();
    std::filesystem::resize_file(path, 0x80000000ull);
    CProfilerList list;
    const unsigned long error = list.load(folder.path.c_str());
    ASSERT_NE(error, 0u);
    const tul::CErrorCodeInfo* info = tul::errorInfo(error);
    // The last line of the error must name CProfilerList, whose load passed the reader's failure
    // up. The 19 characters end with the bracket, which leaves open what follows it.
    EXPECT_EQ(info->getLine(info->getLineCount() - 1).substr(0, 19), CString("Core/CProfilerList("));
    tul::isError(error);
    EXPECT_EQ(std::filesystem::file_size(path), 0x80000000ull);
    // After the failed load the table still works and numbers from 0.
    EXPECT_EQ(list.getId("first"), 0);
}

TEST(CProfilerList, AMissingFolderIsReportedAndNotCreated)
{
    TemporaryFolder folder;
    const CString missing = (folder / "missing").c_str();
    CProfilerList list;
    // load creates a missing list file, but must not create the folder for it; the same holds for
    // store below.
    const unsigned long loadError = list.load(missing);
    EXPECT_NE(loadError, 0u);
    tul::isError(loadError);
    const unsigned long storeError = list.store(missing);
    EXPECT_NE(storeError, 0u);
    tul::isError(storeError);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(CProfilerList, IdsPastTheHighestWrapInsteadOfOverflowing)
{
    ListFolder folder("2147483647;top\n");
    CProfilerList list;
    ASSERT_EQ(list.load(folder.path()), 0u);
    // The highest id is INT_MAX, and adding 1 to it as a signed int would be undefined. The id has
    // to wrap to -2147483648 and still be found by getString.
    EXPECT_EQ(list.getId("next"), INT_MIN);
    EXPECT_EQ(list.getString(INT_MIN), CString("next"));
}
