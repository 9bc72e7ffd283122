// The file an output (a render's audio, a picture) is written into before
// it is complete, and put in place of the target only when complete.
//
// Where the target's file system has files of no name (O_TMPFILE: ext4, xfs,
// btrfs, tmpfs), the output is such a file in the target's folder: nothing
// names it until it is whole, so nothing is left of it however the host
// ends, a SIGKILL or a crash included. Complete, it is linked under the
// target's name when there is no file there, or else under a temporary name
// beside it that is then renamed onto the target, atomically. Elsewhere (a
// network or FUSE file system) the output is a named file beside the target,
// TARGET.partial-XXXXXX, renamed onto it when complete; the host removes it
// on every way out that runs its code, and only a SIGKILL (or a power cut)
// can leave it. Both stay on the target's file system, so that the
// final rename never crosses file systems. The temporary name fits the
// folder whatever the target's: a long name is cut to leave room.
//
// A new file gets the mode the umask gives; a replaced file's place is taken
// with what it keeps of the old, and a target of more than one name is
// written over in place (ReplacedFile.cpp). Only an output that takes an
// existing file's place, or is written over it, is synced to the disk first,
// so that a crash leaves the old file or the whole new one; a new name is
// not, as other tools do not sync theirs, and a power cut soon after may
// leave it short. An output to standard output is
// copied out of its file in $TMPDIR when complete (StandardOutputCopy.cpp).

#pragma once

#include "System/HostError.h"
#include "System/TemporaryPath.h"
#include "Writing/OutputTarget.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tul::host {

// Why a write of an output failed, from the failed call's errno: the
// system's words, or for the file-size limit "it passes the file-size
// limit of 1024 KiB (ulimit -f)". Ends "cannot write OUT: ".
std::string outputWriteReason(int error);

// A file of no name in the folder, for reading and writing, that can be
// linked into it (through /proc/self/fd); -1 on failure, errno set:
// EOPNOTSUPP, EISDIR or EINVAL where the file system or the kernel has no
// such files, or where /proc is missing.
int openUnnamedFileIn(const std::string& folder);

// The outputs committed so far, in order, by the paths the user gave them
// ("-" for standard output): complete, and kept whatever stops the run.
std::vector<std::string> committedOutputs();

class TemporaryOutput {
public:
    // Creates the file; throws naming the output when it cannot.
    explicit TemporaryOutput(const OutputTarget& target);
    // Removes the file unless commit() has run.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Open for reading and writing, positioned at the start.
    int descriptor() const { return descriptor_; }
    // The name by which a writer that opens the file by name (the pictures'
    // PNG writer) reaches it from any folder: the named file's path made
    // absolute, or the unnamed file's /proc/self/fd/N; empty for the file of
    // standard output.
    const std::string& path() const { return writerPath_; }
    // The failure of a write into the file, from the failed call's errno:
    // "cannot write OUT: REASON", the file system's own limit named where
    // the file has reached it ("it passes 4 GiB, the most a file holds on
    // FAT32"), or for standard output, whose file is its
    // copy in TMPDIR, "cannot write standard output: no room for its copy
    // in TMPDIR (No space left on device)".
    HostError writeFailure(int error) const;
    // Whether commit() is to sync the file to the disk before it puts it in
    // place: it replaces a file that was there as the run began (a new name,
    // as other tools leave theirs, and standard output's file are not
    // synced). Its writes may then be started on their way to the disk early
    // (BufferedFile's write-behind).
    bool syncsOnCommit() const { return !target_.isStandardOutput() && target_.identity().has_value(); }
    // Gives the complete file what it keeps of the target and puts it in
    // place of the target, or copies it to standard output; a stop signal
    // caught before it is in place, or during the copy, throws and keeps the
    // target as it was.
    void commit();
    // What the commit did that the user did not ask for, one line each
    // after the output's name: its hard links that an overlay's copy-up left
    // with the old audio.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    // Links the complete unnamed file under a held temporary name beside the
    // target (TARGET.partial-XXXXXX, cut to fit), for the rename onto it.
    void linkBesideTarget();
    // Syncs the complete file before it takes the place of a file that the
    // target names, so that after a crash the target is the old file or the
    // whole new one.
    void syncBeforeReplacing();
    void putInPlace(bool replacing);
    void discard();
    // Closes the file's descriptor, if open; close's result.
    int closeDescriptor();

    // The steps for a target that exists, in ReplacedFile.cpp.
    // Gives the file what it keeps of the file it replaces: its owner and
    // group where the system lets the writer, its extended attributes (its
    // ACLs among them) and its mode.
    void takeOverFrom(const struct stat& replaced);
    void carryAttributes();
    // Writes the complete file over the target in place, for a target of
    // more than one name (hard links), which every name then reads: it
    // keeps its file, owner, group, mode and attributes.
    void writeOverTarget(const struct stat& replaced);
    // Takes room for the output's `length` bytes in the open target of
    // `oldLength` before any old byte is written over: fallocate, or where
    // the file system has none (FAT, exFAT and NTFS through FUSE, an older
    // NFS), the new bytes past the old end written and synced first, once
    // the free space says they fit; `writtenFrom` is where the bytes
    // written so begin (`length` where none are). 0, or the errno of the
    // failure, the target then as it was.
    int takeRoom(int target, off_t oldLength, off_t length, off_t& writtenFrom);
    // The names that the file (one that the target had) keeps apart from
    // the target, as a warning's subject: "its hard link l.wav keeps",
    // those in the target's folder named, "its 2 other names keep".
    std::string otherNamesText(const struct stat& file) const;

    // In StandardOutputCopy.cpp.
    void copyToStandardOutput();

    const OutputTarget& target_;
    // The named file, or the unnamed file's name on its way to the target;
    // empty otherwise.
    TemporaryPath temporaryPath_;
    bool unnamed_ = false; // a file of no name in the target's folder
    std::string writerPath_;
    int descriptor_ = -1;
    bool committed_ = false;
    std::vector<std::string> warnings_;
};

} // namespace tul::host
