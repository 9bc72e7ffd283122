#pragma once

#include "Platform/Files/FSRef.h"

#include <string>
#include <string_view>

namespace tul {

// Path operations of the file system. Paths are UTF-8 bytes; a relative path
// is taken from the process's current folder. Every operation returns 0 or
// the platform's error number (errno). A path holding a zero byte is refused
// with EINVAL, so that nothing cut at that byte is ever touched.
class CFileSystem {
public:
    enum class EPathKind { None, File, Folder };
    enum class EDomain { User, AllUsers };

    // What exists at path, symbolic links followed: 0 with File (anything
    // that is not a folder) or Folder; ENOENT and the like with None.
    [[nodiscard]] static int getPathKind(std::string_view path, EPathKind& kind);
    // Creates one folder whose parent exists.
    [[nodiscard]] static int createFolder(std::string_view path);
    // Creates an empty file where nothing exists yet.
    [[nodiscard]] static int createFile(std::string_view path);
    // The absolute path of the current folder.
    [[nodiscard]] static int getCurrentFolder(std::string& path);
    // The preferences folder of a domain: for the user $XDG_CONFIG_HOME, or
    // ~/.config when that is unset, empty or relative; for all users
    // /etc/xdg. The folder need not exist yet.
    [[nodiscard]] static int findPreferencesFolder(EDomain domain, FSRef& ref);
    // Replaces the all-users preferences folder that findPreferencesFolder
    // gives, so that tests never read the system's own; an empty path
    // restores /etc/xdg. Set it while no other thread looks folders up.
    static void setAllUsersFolder(std::string_view path);

    // Renames a file in one step: an existing file at to is replaced, so a
    // reader sees either the old or the new file, never a mix of both.
    [[nodiscard]] static int renameFile(std::string_view from, std::string_view to);
    // Removes a file (not a folder).
    [[nodiscard]] static int removeFile(std::string_view path);
};

} // namespace tul
