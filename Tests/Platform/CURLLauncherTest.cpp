/*
 * Checks that opening a URL runs xdg-open from the search path and leaves no child process behind.
 * The fixture makes PATH one temporary folder, which holds no opener until a test writes a script
 * there, and puts the old PATH back at the end.
 */
#include "Platform/Launch/CURLLauncher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

using tul::CURLLauncher;

// A search path of one temporary folder for the test's life.
class CURLLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("quellan-launcher-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        if (const char* path = std::getenv("PATH"))
            savedPath = path;
        setenv("PATH", folder.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::string savedPath;
};

TEST_F(CURLLauncherTest, WithoutAnOpenerOnTheSearchPathNothingStarts)
{
    EXPECT_EQ(CURLLauncher::open("https://example.org/"), ENOENT);
}

TEST_F(CURLLauncherTest, TheOpenerStartsWithoutBeingWaitedForAndLeavesNoChildBehind)
{
    const std::filesystem::path opener = folder / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
    // A file written by ofstream is not executable, and without that permission the script could
    // not start.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    EXPECT_EQ(CURLLauncher::open("https://example.org/a%20b?x=1&y=2"), 0);
    // The opener's parent is not this process: there is no child to reap.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
