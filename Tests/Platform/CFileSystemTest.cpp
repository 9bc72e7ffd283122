/*
 * Checks how the user's preferences folder follows from XDG_CONFIG_HOME and HOME, and that paths
 * holding a zero byte are refused. An override object sets or unsets each variable for one table
 * row and puts the old state back when it is destroyed, so no row sees the values of the row
 * before.
 */
#include "Platform/Files/CFileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets an environment variable for the life of the object.
class CEnvironmentOverride {
public:
    CEnvironmentOverride(const char* name, const char* value) : name(name)
    {
        // The old value is copied before the change, since the pointer from getenv may not survive
        // a setenv.
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CEnvironmentOverride()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // A bare pointer, so the name must outlive the object, as a string literal does.
    const char* name;
    std::optional<std::string> saved;
};

} // namespace

TEST(CFileSystem, UserPreferencesFolderFollowsTheConfigurationVariables)
{
    struct Case {
        const char* configHome;
        const char* home;
        int expectedStatus;
        const char* expectedPath;
    };
    const Case cases[] = {
        {"/tmp/config", "/tmp/home", 0, "/tmp/config"},
        {nullptr, "/tmp/home", 0, "/tmp/home/.config"},
        {"", "/tmp/home/", 0, "/tmp/home/.config"},         // empty counts as unset
        {"relative/config", "/tmp/home", 0, "/tmp/home/.config"}, // only absolute paths count
        {nullptr, nullptr, ENOENT, ""},
    };
    for (const Case& c : cases) {
        CEnvironmentOverride configHome("XDG_CONFIG_HOME", c.configHome);
        CEnvironmentOverride home("HOME", c.home);
        tul::FSRef ref;
        EXPECT_EQ(tul::CFileSystem::findPreferencesFolder(tul::CFileSystem::EDomain::User, ref), c.expectedStatus);
        EXPECT_EQ(ref.path, c.expectedPath) << (c.configHome ? c.configHome : "(unset)");
    }

    tul::FSRef allUsers;
    EXPECT_EQ(tul::CFileSystem::findPreferencesFolder(tul::CFileSystem::EDomain::AllUsers, allUsers), 0);
    EXPECT_EQ(allUsers.path, "/etc/xdg");
}

TEST(CFileSystem, PathWithAZeroByteIsRefused)
{
    using namespace std::string_literals;
    tul::CFileSystem::EPathKind kind;
    // Cut at the zero byte this would name the root folder.
    EXPECT_EQ(tul::CFileSystem::getPathKind("/\0/etc"s, kind), EINVAL);
    EXPECT_EQ(kind, tul::CFileSystem::EPathKind::None);
    // The s suffix keeps the full length, so the bytes after the zero reach the call; a plain
    // literal would end at /tmp.
    EXPECT_EQ(tul::CFileSystem::createFile("/tmp\0/x"s), EINVAL);
    EXPECT_EQ(tul::CFileSystem::createFolder("/tmp\0/x"s), EINVAL);
}
