#include "System/Files.h"

#include "System/StandardStreams.h"
#include "System/Wording.h"
#include "System/WorkingFolder.h"

#include <cctype>
#include <clocale>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/magic.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// The upper case of a code point by Unicode's simple mapping: the C.UTF-8
// locale's, where it can be had, else ASCII's alone.
uint32_t upperCase(uint32_t code)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (code < 0x80)
        return uint32_t(std::toupper(int(code)));
    return unicode ? uint32_t(towupper_l(wint_t(code), unicode)) : code;
}

// Whether the folder lists a name that `wanted` holds, reading its entries
// until it does: false where it cannot be listed. The name listed stays
// in `found`.
bool listsName(const std::string& folder, const std::function<bool(const char*)>& wanted, std::string& found)
{
    const int opened = openat(workingFolder(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = opened >= 0 ? fdopendir(opened) : nullptr;
    if (!listing) {
        if (opened >= 0)
            close(opened);
        return false;
    }
    bool listed = false;
    while (const dirent* entry = readdir(listing))
        if (wanted(entry->d_name)) {
            found = entry->d_name;
            listed = true;
            break;
        }
    closedir(listing);
    return listed;
}

// The name with the case of its ASCII letters turned over.
std::string caseTurned(std::string name)
{
    for (char& c : name)
        c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c)))
                                                        : char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// FAT's file size is a 32-bit count; fusefat writes at no offset past
// 2^31 - 1 (EPERM).
constexpr LargestFile FatLargestFile = {0xFFFFFFFF, "4 GiB, the most a file holds on FAT32"};
constexpr LargestFile FusefatLargestFile = {uint64_t(1) << 31,
                                            "2 GiB, the most a file holds on FAT32 through fusefat"};

// The type of the mount of the device as /proc/self/mountinfo names it
// ("fuse.fusefat", "fuseblk"); empty where it is not found.
std::string mountTypeOf(dev_t device)
{
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::ifstream mounts("/proc/self/mountinfo");
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [FIELDS...] - TYPE SOURCE ...
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        const size_t separator = line.find(" - ");
        if (numbers != wanted || separator == std::string::npos)
            continue;
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return "";
}

} // namespace

mode_t fileCreationMask() { return StartUmask; }

std::string foldedName(const std::string& name)
{
    std::string folded;
    folded.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        uint32_t code = 0;
        const size_t length = readUtf8Character(name, at, code);
        if (length == 0) {
            folded += name[at++];
            continue;
        }
        appendUtf8(folded, upperCase(code));
        at += length;
    }
    return folded;
}

bool foldsCase(const std::string& folder)
{
    std::optional<dev_t> device;
    for (std::string current = folder;;) {
        struct stat status {};
        if (fstatat(workingFolder(), current.c_str(), &status, 0) == 0) {
            // Up to the file system's root.
            if (device && status.st_dev != *device)
                return false;
            device = status.st_dev;
            std::string name;
            if (listsName(current, [](const char* entry) { return caseTurned(entry) != entry; }, name))
                return foundByFolding((current == "/" ? "" : current) + "/" + caseTurned(name));
        }
        const size_t slash = current.find_last_of('/');
        if (slash == std::string::npos || current == "/")
            return false;
        current = slash == 0 ? "/" : current.substr(0, slash);
    }
}

bool foundByFolding(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    struct stat status {};
    std::string listed;
    return !name.empty() && fstatat(workingFolder(), path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           !listsName(folder, [&name](const char* entry) { return name == entry; }, listed);
}

std::optional<LargestFile> largestFileOn(int descriptor)
{
    struct statfs fileSystem {};
    struct stat status {};
    if (fstatfs(descriptor, &fileSystem) != 0)
        return std::nullopt;
    if (fileSystem.f_type == MSDOS_SUPER_MAGIC)
        return FatLargestFile;
    if (fileSystem.f_type == FUSE_SUPER_MAGIC && fstat(descriptor, &status) == 0 &&
        mountTypeOf(status.st_dev) == "fuse.fusefat")
        return FusefatLargestFile;
    return std::nullopt;
}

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
