// Where a render's output goes, checked before any audio is read so that no
// render loses a file: a path is followed through its symbolic links to the
// file that is written, and an existing target must be a regular file that
// its mode lets be written, in a folder the user may make files in (the
// output is made beside its target), under a name that its folder takes.
// "-" stands for standard output, which must be open and not a terminal, and
// so does a name that leads to it (outputPathOf).

#pragma once

#include "System/Files.h"
#include "System/HostError.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

// Refuses at once, before any work, a command that writes to standard
// output when the host started without it (`>&-`): main fills the closed
// slot with a descriptor that cannot be written. "standard output is
// closed", a failure (status 1).
void checkStandardOutputOpen();

// Why a path cannot be a folder: the first folder on the way to it, or the
// path itself, that exists and is no folder ("f is a file, not a folder",
// a link followed to what it leads to), or a symbolic link there that
// leads nowhere ("dl is a link to gone, which does not exist"); nothing
// where each is a folder, or missing from some point on.
std::optional<std::string> folderPathProblem(const std::string& folder);

// An output as the lines name it: its path, or "standard output" for "-".
inline std::string outputName(const std::string& path) { return path == "-" ? StandardOutputName : path; }

// The output that a name given for one is: "-" for a name that leads to
// standard output through the process's descriptors (/dev/stdout,
// /dev/fd/1; namesStandardOutput), wherever it points (a file, a pipe, a
// terminal), as "-" does; the name otherwise.
std::string outputPathOf(const std::string& name);

// What goes into an output, named in the lines that refuse it: "refusing
// to render in.wav into OUT", "refusing to write the picture of line 3 into
// OUT".
struct OutputSource {
    std::string verb; // "render" (audio through the plug-in) or "write"
    std::string name; // an input's name as RunFiles::reads gives it, or a description
};

class OutputTarget {
public:
    // Follows the path's links and checks the file they end at; a refusal
    // throws a usage error naming the source. Holds its folder, where it
    // exists, for the rest of the run (FolderLocks.h).
    OutputTarget(const std::string& path, const OutputSource& source);

    const std::string& path() const { return path_; }
    bool isStandardOutput() const { return path_ == "-"; }
    // The output as the lines name it (outputName).
    std::string name() const { return outputName(path_); }
    // The file written: the path with its links followed.
    const std::string& target() const { return target_; }
    // The target's identity when it exists (standard output's when it is a
    // regular file).
    const std::optional<FileIdentity>& identity() const { return identity_; }
    // The same text for every spelling of one target (its folder's links
    // and "." and ".." resolved), for telling two outputs apart; of
    // standard output, its file's where it is a regular file, else "-".
    const std::string& key() const { return key_; }
    // The folder of the target ("." for a bare name).
    std::string folder() const;
    // The longest name of a file that the target's folder takes, in bytes
    // (NAME_MAX where the folder cannot say: it is to be made).
    size_t longestName() const;
    // The failure of a call that makes a file in the target's folder (the
    // output, or its temporary name beside the target), from its errno:
    // "cannot write OUT: REASON", the folder named where the user may not
    // make files in it ("... : the folder d is not writable (Permission
    // denied)"), so that a user whose file is writable sees why, and the
    // target, or its folder where it is to be made, where it lies on a
    // read-only file system ("... : o.wav is on a read-only file system").
    HostError folderFailure(int error) const;
    // Throws the failure that making the file would meet when its folder is
    // missing or no folder, for a command that checks before it works.
    void checkFolder() const;
    // The most that a file holds on the target's file system, where it is
    // less than any output may need (largestFileOn); nothing otherwise, and
    // for standard output.
    std::optional<LargestFile> largestFile() const;

private:
    // Refuses a folder that exists and is no folder (a file, a FIFO,
    // /dev/null), or one on the way to it, and a link there that leads
    // nowhere: "cannot write d/t.wav: d is a FIFO, not a folder" (see
    // folderPathProblem).
    void checkFolderKind() const;

    std::string path_;
    std::string target_;
    std::string key_;
    std::optional<FileIdentity> identity_;
};

// The line of a refusal to write `source` into `output`.
std::string refusalText(const OutputSource& source, const std::string& output, const std::string& reason);

// The files one run reads and the outputs it writes, so that no output is a
// file the run reads (the same file through any link or spelling) and no
// two outputs are one file (by any spelling, or as two hard links of it):
// each output is checked as it is added, and a refusal is a usage error
// naming both. On a file system that does not tell case apart, two
// spellings of one file that the system gives two identities (FAT's and
// exFAT's FUSE drivers do) are one file where their keys fold alike and
// each name that they spell apart was found by folding (foundByFolding):
// "...: they are the same file, on a file system that ignores case"; and
// two outputs still to be made whose keys fold alike are one where their
// folder does not tell case apart (foldsCase).
class RunFiles {
public:
    // A file the run reads, named in messages by `name` (its path, or
    // "standard input") and described by `role` ("input", "script"). A file
    // that does not exist is nothing to keep.
    void reads(const std::string& path, const std::string& name, const std::string& role);
    // Refuses the output of `source` into the target.
    void writes(const OutputTarget& target, const OutputSource& source);

private:
    struct Read {
        FileIdentity identity;
        std::string key; // as OutputTarget::key() gives it; empty for standard input of no file
        std::string name;
        std::string role;
    };
    // An output whose target exists.
    struct Existing {
        FileIdentity identity;
        std::string key;
        OutputSource source;
    };
    std::vector<Read> reads_;
    std::map<std::string, OutputSource> sourceOfKey_; // the outputs' keys and sources
    std::map<FileIdentity, std::string> pathOfIdentity_; // the existing outputs' files and paths
    std::vector<Existing> existing_;
    std::map<std::string, bool> foldingOfFolder_; // the new outputs' folders, and whether each folds case
    std::map<std::string, OutputSource> sourceOfFoldedKey_; // the new outputs' folded keys on such folders
};

} // namespace tul::host
