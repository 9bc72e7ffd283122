/*
 * Turns path operations into POSIX calls. Each path bound for a system call goes through
 * toSystemPath first, and a refusal there returns EINVAL before the file system is asked; a
 * failing call's errno is returned at once. findPreferencesFolder makes no file system call: it
 * builds its answer from the environment, a fixed path or the folder that setAllUsersFolder
 * stored, which the two share without a lock.
 */
#include "Platform/Files/CFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul {

namespace {

constexpr const char* UserConfigVariable = "XDG_CONFIG_HOME";
constexpr const char* HomeVariable = "HOME";
constexpr const char* UserConfigBelowHome = "/.config";
constexpr const char* AllUsersConfigFolder = "/etc/xdg";

// The NUL-terminated copy the system calls need; false when path holds a
// zero byte of its own.
bool toSystemPath(std::string_view path, std::string& systemPath)
{
    if (path.find('\0') != std::string_view::npos)
        return false;
    systemPath.assign(path);
    return true;
}

// An absolute path from the environment, or null.
const char* absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable gives null and an empty one fails the slash test, so both count as absent.
    return value && value[0] == '/' ? value : nullptr;
}

// The all-users folder set by setAllUsersFolder; empty for the system's own.
std::string& allUsersFolderOverride()
{
    static std::string path;
    return path;
}

} // namespace

int CFileSystem::getPathKind(std::string_view path, EPathKind& kind)
{
    // Set before the first check, so that a caller never sees an old kind after a failure.
    kind = EPathKind::None;
    std::string systemPath;
    if (!toSystemPath(path, systemPath))
        return EINVAL;
    struct stat status;
    if (::stat(systemPath.c_str(), &status) != 0)
        return errno;
    kind = S_ISDIR(status.st_mode) ? EPathKind::Folder : EPathKind::File;
    return 0;
}

int CFileSystem::createFolder(std::string_view path)
{
    std::string systemPath;
    if (!toSystemPath(path, systemPath))
        return EINVAL;
    return ::mkdir(systemPath.c_str(), 0777) == 0 ? 0 : errno;
}

int CFileSystem::createFile(std::string_view path)
{
    std::string systemPath;
    if (!toSystemPath(path, systemPath))
        return EINVAL;
    // O_EXCL makes the check and the creation one step: an existing file gives EEXIST and keeps
    // its content.
    const int descriptor = ::open(systemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return errno;
    return ::close(descriptor) == 0 ? 0 : errno;
}

int CFileSystem::getCurrentFolder(std::string& path)
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return errno;
    path = buffer;
    return 0;
}

int CFileSystem::findPreferencesFolder(EDomain domain, FSRef& ref)
{
    if (domain == EDomain::AllUsers) {
        const std::string& override = allUsersFolderOverride();
        ref.path = override.empty() ? std::string(AllUsersConfigFolder) : override;
        return 0;
    }
    if (const char* configHome = absoluteVariable(UserConfigVariable)) {
        ref.path = configHome;
        return 0;
    }
    if (const char* home = absoluteVariable(HomeVariable)) {
        ref.path = home;
        // A home of "/home/u/" gives "/home/u/.config"; a bare "/" becomes empty here and gives
        // "/.config".
        if (!ref.path.empty() && ref.path.back() == '/')
            ref.path.pop_back();
        ref.path += UserConfigBelowHome;
        return 0;
    }
    // Neither variable holds an absolute path; ref is left as it was.
    return ENOENT;
}

void CFileSystem::setAllUsersFolder(std::string_view path) { allUsersFolderOverride().assign(path); }

int CFileSystem::renameFile(std::string_view from, std::string_view to)
{
    std::string systemFrom, systemTo;
    if (!toSystemPath(from, systemFrom) || !toSystemPath(to, systemTo))
        return EINVAL;
    // Works only within one file system; across two it fails with EXDEV.
    return std::rename(systemFrom.c_str(), systemTo.c_str()) == 0 ? 0 : errno;
}

int CFileSystem::removeFile(std::string_view path)
{
    std::string systemPath;
    if (!toSystemPath(path, systemPath))
        return EINVAL;
    return ::unlink(systemPath.c_str()) == 0 ? 0 : errno;
}

} // namespace tul
