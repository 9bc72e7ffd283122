// Where a render's output goes, checked before any audio is read so that no
// render loses a file: a path is followed through its symbolic links to the
// file that is written, and an existing target must be a regular file that
// its mode lets be written. "-" stands for standard output, which must not
// be a terminal.

#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace tul::host {

// A file as the system knows it, whatever names lead to it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file at the path after following its links, or of standard input for
// "-"; nothing when there is none.
std::optional<FileIdentity> identityOf(const std::string& path);

class OutputTarget {
public:
    // Follows the path's links and checks the file they end at. `source`
    // names what is rendered into it, for the refusal's line; a refusal
    // throws a usage error.
    OutputTarget(const std::string& path, const std::string& source);

    const std::string& path() const { return path_; }
    bool isStandardOutput() const { return path_ == "-"; }
    // The file written: the path with its links followed.
    const std::string& target() const { return target_; }
    // The target's identity when it exists (standard output's when it is a
    // regular file).
    const std::optional<FileIdentity>& identity() const { return identity_; }
    // The same text for every spelling of one target (its folder's links
    // and "." and ".." resolved), for telling two outputs apart.
    const std::string& key() const { return key_; }

private:
    std::string path_;
    std::string target_;
    std::string key_;
    std::optional<FileIdentity> identity_;
};

// The line of a refusal to render `source` into `output`.
std::string refusalText(const std::string& source, const std::string& output, const std::string& reason);

} // namespace tul::host
