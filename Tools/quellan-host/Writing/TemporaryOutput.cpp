#include "Writing/TemporaryOutput.h"

#include "System/HostError.h"
#include "System/StopSignals.h"
#include "System/TemporaryFiles.h"
#include "System/WorkingFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

std::mutex committedMutex; // the jobs of a render commit on threads of their own
std::vector<std::string> committedNames;

// More than any one write of an output's: a full buffer of BufferedFile's
// and a block of the copies'.
constexpr uint64_t LargestWriteBytes = uint64_t(16) << 20;

// What the temporary name of an output adds to its target's name, XXXXXX
// replaced by letters drawn at random.
constexpr char PartialSuffix[] = ".partial-XXXXXX";

// The name through which an open descriptor's file is opened or linked.
std::string procPathOf(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Links `file` (a /proc/self/fd path) under the pattern with its closing
// XXXXXX replaced by a free name; -1 with errno set.
int linkUnderFreeName(const char* file, char* pattern)
{
    return makeUnderFreeName(pattern, [file](const char* name) {
        return linkat(AT_FDCWD, file, workingFolder(), name, AT_SYMLINK_FOLLOW);
    });
}

// The held name of an output on its way to its target, beside it:
// TARGET.partial-XXXXXX, with the target's name cut where the whole would
// pass the longest name its folder takes (a name of 241 bytes or more
// where that is 255) or the longest path, at the start of a character, so
// that a name a SIGKILL leaves still reads.
std::string partialPattern(const OutputTarget& target)
{
    const std::string& path = target.target();
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t longestPath = PATH_MAX - 1; // without its closing NUL
    const size_t longest = std::min(target.longestName(), longestPath - std::min(nameStart, longestPath));
    const size_t suffixBytes = sizeof PartialSuffix - 1;
    const size_t room = longest > suffixBytes ? longest - suffixBytes : 0;
    std::string name = path.substr(nameStart);
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // a UTF-8 continuation byte
        name.resize(cut);
    }
    return path.substr(0, nameStart) + name + PartialSuffix;
}

} // namespace

int openUnnamedFileIn(const std::string& folder)
{
    const int file = openat(workingFolder(), folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0)
        return -1;
    // It is put in place by a link of its /proc name: where that does not
    // lead to it (no /proc, in a chroot or a bare container), it never could
    // be, and a named file is made instead.
    struct stat opened {};
    struct stat linked {};
    if (fstat(file, &opened) != 0 || stat(procPathOf(file).c_str(), &linked) != 0 ||
        identityOf(opened) != identityOf(linked)) {
        close(file);
        errno = EOPNOTSUPP;
        return -1;
    }
    return file;
}

std::string outputWriteReason(int error)
{
    if (const std::optional<std::string> limit = fileSizeLimitText(error))
        return "it passes " + *limit;
    return std::strerror(error);
}

TemporaryOutput::TemporaryOutput(const OutputTarget& target) : target_(target)
{
    if (target.isStandardOutput()) {
        descriptor_ = openUnnamedTemporaryFile();
        if (descriptor_ < 0) {
            const SystemReason reason = systemReason();
            throw HostError("cannot make a temporary file for standard output: " + reason.text, reason.shortage);
        }
        return;
    }
    descriptor_ = openUnnamedFileIn(target.folder());
    unnamed_ = descriptor_ >= 0;
    if (unnamed_) {
        writerPath_ = procPathOf(descriptor_);
        return;
    }
    // A missing folder, or one the user may not write, fails here as it
    // would for a named file.
    if (!refusesUnnamedFiles(errno))
        throw target.folderFailure(errno);
    descriptor_ = temporaryPath_.make(partialPattern(target), makeFileUnderFreeName);
    if (descriptor_ < 0)
        throw target.folderFailure(errno);
    writerPath_ = absolutePath(temporaryPath_.path());
}

HostError TemporaryOutput::writeFailure(int error) const
{
    if (target_.isStandardOutput())
        return writeError(StandardOutputName, temporaryCopyFailure(error));
    // FAT's limit fails a write with EFBIG (fusefat's with EPERM, which it
    // gives a full disk too): it is the limit where the file has reached it
    // but for a write's bytes, and no smaller file-size limit came first.
    if (error == EFBIG || error == EPERM) {
        const LargestFile largest = largestFileOn(descriptor_).value_or(LargestFile {});
        const std::optional<uint64_t> userLimit = fileSizeLimitPassed(EFBIG);
        struct stat status {};
        if (largest.bytes > 0 && fstat(descriptor_, &status) == 0 &&
            uint64_t(status.st_size) + LargestWriteBytes >= largest.bytes && (!userLimit || *userLimit > largest.bytes))
            return writeError(target_.name(), std::string("it passes ") + largest.words);
    }
    return writeError(target_.name(), outputWriteReason(error), shortageOfError(error));
}

TemporaryOutput::~TemporaryOutput()
{
    if (!committed_)
        discard();
}

void TemporaryOutput::discard()
{
    temporaryPath_.remove();
    closeDescriptor();
}

void TemporaryOutput::linkBesideTarget()
{
    const std::string file = writerPath_;
    if (temporaryPath_.make(partialPattern(target_),
                            [&file](char* pattern) { return linkUnderFreeName(file.c_str(), pattern); }) < 0)
        throw target_.folderFailure(errno);
}

void TemporaryOutput::syncBeforeReplacing()
{
    // The data and the length reach the disk before the file takes the old
    // one's place. The mode, owner and attributes need no sync of their own:
    // the file system's journal commits them no later than the link or
    // rename that follows them. A named file's descriptor may be closed
    // already: any descriptor of the file syncs it.
    const int file =
        descriptor_ >= 0 ? descriptor_ : openat(workingFolder(), temporaryPath_.path().c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = file >= 0 && fdatasync(file) == 0;
    const SystemReason reason = systemReason();
    if (file >= 0 && file != descriptor_)
        close(file);
    if (!synced)
        throw writeError(target_.name(), reason);
    // The sync may have waited long: a stop that came meanwhile still keeps
    // the old file.
    throwIfStopped();
}

void TemporaryOutput::putInPlace(bool replacing)
{
    // A file that has come to have the target's name meanwhile is replaced
    // as one that was there, synced first; the file a new name gets is not
    // synced, as other tools do not sync theirs: a power cut soon after may
    // leave it short.
    if (unnamed_) {
        // A new target is the unnamed file linked under its name, in one
        // step; one that exists is replaced by a rename, as a named file is:
        // the system has no call that links a file over another. The rename
        // follows the link at once, the file still open: only a SIGKILL (or
        // a power cut) between the two calls can leave the whole new output
        // under its held name.
        if (!replacing &&
            linkat(AT_FDCWD, writerPath_.c_str(), workingFolder(), target_.target().c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
            closeDescriptor();
            return;
        }
        if (!replacing && errno != EEXIST)
            throw target_.folderFailure(errno);
        if (!replacing)
            syncBeforeReplacing();
        linkBesideTarget();
    } else {
        // A file system that writes back on close (a network one) reports
        // its failures there.
        if (closeDescriptor() != 0)
            throw writeError(target_.name(), systemReason());
        // A file system that cannot keep a name from being replaced (NFS)
        // renames as for a new file.
        if (!replacing) {
            if (renameat2(workingFolder(), temporaryPath_.path().c_str(), workingFolder(), target_.target().c_str(),
                          RENAME_NOREPLACE) == 0) {
                temporaryPath_.release();
                return;
            }
            if (errno == EEXIST)
                syncBeforeReplacing();
            else if (errno != EINVAL && errno != ENOSYS)
                throw target_.folderFailure(errno);
        }
    }
    if (renameat(workingFolder(), temporaryPath_.path().c_str(), workingFolder(), target_.target().c_str()) != 0)
        throw target_.folderFailure(errno);
    temporaryPath_.release();
    // A local file system's (the only ones with unnamed files): its close
    // reports nothing that the sync did not.
    closeDescriptor();
}

int TemporaryOutput::closeDescriptor()
{
    if (descriptor_ < 0)
        return 0;
    const int closed = close(descriptor_);
    descriptor_ = -1;
    return closed;
}

void TemporaryOutput::commit()
{
    throwIfStopped();
    // From here on the output may be in place, and a stop names it.
    noteOutputComplete();
    struct stat replaced {};
    const bool replacing =
        !target_.isStandardOutput() && fstatat(workingFolder(), target_.target().c_str(), &replaced, 0) == 0;
    if (target_.isStandardOutput()) {
        copyToStandardOutput();
    } else if (replacing && replaced.st_nlink > 1) {
        // A rename would leave the other names with the old file.
        writeOverTarget(replaced);
    } else {
        if (replacing)
            takeOverFrom(replaced);
        else
            fchmod(descriptor_, 0666 & ~fileCreationMask());
        if (replacing)
            syncBeforeReplacing();
        putInPlace(replacing);
    }
    committed_ = true;
    const std::lock_guard<std::mutex> hold(committedMutex);
    committedNames.push_back(target_.path());
}

std::vector<std::string> committedOutputs()
{
    const std::lock_guard<std::mutex> hold(committedMutex);
    return committedNames;
}

} // namespace tul::host
