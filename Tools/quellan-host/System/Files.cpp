#include "System/Files.h"

#include "System/StandardStreams.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace tul::host {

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
    if (path == "-" ? fstat(standardInputDescriptor(), &status) != 0 : stat(reachedPath(path).c_str(), &status) != 0)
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
