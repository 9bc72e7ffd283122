// What the host knows of a file by itself: which file a path leads to,
// whatever names lead to it (a spelling in another case too, on a file
// system that does not tell case apart), and its kind as a line says it; of
// its file system, the most bytes that a file holds there; of the files it
// makes, the umask they get their modes by; and of a name given for one:
// that it is not empty, and the extension that says its format.

#pragma once

#include "System/HostError.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tul::host {

// A file as the system knows it, whatever names lead to it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The file at the path after following its links, or of standard input for
// "-"; nothing when there is none.
std::optional<FileIdentity> identityOf(const std::string& path);
// The file that a status is of.
FileIdentity identityOf(const struct stat& status);
// A name as a folder that does not tell case apart compares it (FAT's,
// exFAT's, a casefold folder's): each character upper-cased by Unicode's
// simple mapping, as exFAT's up-case table does, the widest of them; bytes
// that are no UTF-8 kept as they are. A path folds name by name.
std::string foldedName(const std::string& name);
// Whether the path's last name (from the working folder) finds a file that
// its folder does not list under that name: its file system found the file
// by another spelling that folds alike. Through FUSE, FAT's and exFAT's
// drivers give each spelling a file of its own (another inode), so that
// only the names tell that two paths are one file.
bool foundByFolding(const std::string& path);
// Whether the folder (an absolute path with its links resolved) does not
// tell case apart, for names still to be made there: a name with a letter
// that it, or the nearest folder above it on its file system that holds
// one, lists finds a file in another case that it does not list. False
// where none is found.
bool foldsCase(const std::string& folder);
// The most bytes that a file holds on the file system of an open file or
// folder, where that is fewer than any output may need, and the words that
// name it: FAT's 4 GiB less a byte on the kernel's msdos and vfat
// ("4 GiB, the most a file holds on FAT32"), and 2 GiB through fusefat,
// which writes no byte past it (as /proc/self/mountinfo names the mount).
// Nothing elsewhere, or where the file system is unknown.
struct LargestFile {
    uint64_t bytes = 0;
    const char* words = "";
};
std::optional<LargestFile> largestFileOn(int descriptor);
// What kind of file a file is, as a line says it ("a file", "a folder",
// "a FIFO", ...).
const char* fileKindText(mode_t mode);

// The umask as the host started with it, which every file and folder it
// makes gets its mode by, whatever the plug-in has set since.
mode_t fileCreationMask();

// Refuses an empty name given for a file (what an unset shell variable
// gives: `render in.wav "$out"`), which names none: a usage error, "the
// output's name is empty" for the role "output". Every name of a file that
// a command line or a script gives is checked by it before any work.
inline void refuseEmptyName(const std::string& name, const std::string& role)
{
    if (name.empty())
        throw usageError("the " + role + "'s name is empty");
}

// The extension of a path's name in lower case, its dot included: what an
// output's name says of its format.
std::string lowerCaseExtension(const std::string& path);

} // namespace tul::host
