#include "System/Files.h"

#include "System/StandardStreams.h"
#include "System/WorkingFolder.h"

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace tul::host {

namespace {

// Read as the program loads, before any thread: the umask can only be read
// by setting it, and a file or folder that another thread (a job's, the
// plug-in's) made while it was 0 would get a mode the user never allowed.
const mode_t StartUmask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
}();

} // namespace

mode_t fileCreationMask() { return StartUmask; }

const char* fileKindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISREG(mode))
        return "a file";
    return "not a regular file";
}

FileIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat status {};
    if (path == "-" ? fstat(standardInputDescriptor(), &status) != 0
                    : fstatat(workingFolder(), reachedPath(path).c_str(), &status, 0) != 0)
        return std::nullopt;
    return identityOf(status);
}

std::string lowerCaseExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace tul::host
