/*
 * Checks the file layer on real files in a temporary folder: renaming over an existing file,
 * removing files but not folders, replacing the all-users preferences folder, and writing when the
 * disk is full. The calls answer with 0 or an errno value. The all-users folder and the free-space
 * limit are static settings that outlive a test, so the tests that change them also set them back.
 */
#include "Platform/Files/CFileHandle.h"
#include "Platform/Files/CFileSystem.h"

#include "../Core/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(CFileSystem, RenameReplacesAnExistingFile)
{
    TemporaryFolder folder;
    std::ofstream(folder / "new") << "new";
    std::ofstream(folder / "old") << "old";

    EXPECT_EQ(tul::CFileSystem::renameFile(folder / "new", folder / "old"), 0);
    EXPECT_EQ(contentOf(folder / "old"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));
    // The first rename took the source away, so the same call now finds nothing to move.
    EXPECT_EQ(tul::CFileSystem::renameFile(folder / "new", folder / "old"), ENOENT);
}

TEST(CFileSystem, RemoveFileRemovesOnlyFiles)
{
    TemporaryFolder folder;
    std::ofstream(folder / "file") << "x";
    std::filesystem::create_directory(folder / "folder");

    EXPECT_EQ(tul::CFileSystem::removeFile(folder / "file"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "file"));
    EXPECT_NE(tul::CFileSystem::removeFile(folder / "folder"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder"));
}

TEST(CFileSystem, AllUsersFolderCanBeReplacedAndRestored)
{
    tul::FSRef ref;
    tul::CFileSystem::setAllUsersFolder("/tmp/all-users");
    EXPECT_EQ(tul::CFileSystem::findPreferencesFolder(tul::CFileSystem::EDomain::AllUsers, ref), 0);
    EXPECT_EQ(ref.path, "/tmp/all-users");
    tul::CFileSystem::setAllUsersFolder("");
    EXPECT_EQ(tul::CFileSystem::findPreferencesFolder(tul::CFileSystem::EDomain::AllUsers, ref), 0);
    EXPECT_EQ(ref.path, "/etc/xdg");
}

TEST(CFileHandle, AFullDiskWritesWhatFitsAndRefusesTheRest)
{
    TemporaryFolder folder;
    std::ofstream(folder / "file") << "";
    tul::CFileHandle file;
    ASSERT_EQ(file.open(folder / "file", tul::CFileHandle::Write), 0);

    tul::CFileHandle::setFreeSpace(5);
    int actual = -1;
    EXPECT_EQ(file.write("abc", 3, actual), 0);
    EXPECT_EQ(actual, 3);
    // Three of the five free bytes are spent, so only "de" fits. The call fails with ENOSPC and
    // still reports the 2 bytes it wrote.
    EXPECT_EQ(file.write("defg", 4, actual), ENOSPC);
    EXPECT_EQ(actual, 2);
    // -1 lifts the limit, and the next byte lands right after "de".
    tul::CFileHandle::setFreeSpace(-1);
    EXPECT_EQ(file.write("h", 1, actual), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(contentOf(folder / "file"), "abcdeh");
}
