// What the host knows of a file by itself: which file a path leads to,
// whatever names lead to it, and its kind as a line says it; and of a name
// given for one: that it is not empty, and the extension that says its
// format.

#pragma once

#include "System/HostError.h"

#include <compare>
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
