#include "Writing/TemporaryOutput.h"

#include "System/HostError.h"
#include "System/StopSignals.h"
#include "System/Wording.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

// The most copied to standard output in one call.
constexpr size_t CopyBlockBytes = 1 << 20;
// The names tried for the link of a complete unnamed file beside its
// target before the link gives up: each is one of 62^6, so that a second
// try is rare and a hundredth means something other than chance.
constexpr int MaxLinkNameTries = 100;
// What a free name's closing XXXXXX is replaced with, as mkstemp does.
constexpr char NameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t NameLetterCount = sizeof NameLetters - 1;
constexpr size_t DrawnLetters = 6;

std::mutex committedMutex; // the jobs of a render commit on threads of their own
std::vector<std::string> committedNames;

// The umask, read as the host starts, before any thread: it can only be
// read by setting it, and a file that another thread (a job's, the
// plug-in's) made while it was 0 would get a mode the user never allowed.
const mode_t FileCreationMask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
}();

// What the temporary name of an output adds to its target's name, XXXXXX
// replaced by letters drawn at random.
constexpr char PartialSuffix[] = ".partial-XXXXXX";
// The most copied in one call when an output is written over its target in
// place.
constexpr size_t InPlaceCopyBytes = 1 << 20;

// How the copy reaches standard output in calls that never wait for room,
// so that a reader that stops reading holds the host only in
// waitUntilReady, which a stop ends: a pipe by splice without waiting,
// which moves the file's pages and leaves the flags of standard output's
// description, shared with other processes, as they are; a socket by sends
// that do not wait; anything else (a file, a device) by plain writes.
enum class OutputKind { Pipe, Socket, Other };

OutputKind standardOutputKind()
{
    struct stat output {};
    if (fstat(STDOUT_FILENO, &output) != 0)
        return OutputKind::Other; // the write says why
    if (S_ISFIFO(output.st_mode))
        return OutputKind::Pipe;
    return S_ISSOCK(output.st_mode) ? OutputKind::Socket : OutputKind::Other;
}

// The copy of a file to standard output, a block at a time. Where splice is
// refused (a file system without it, EINVAL; a system without it, ENOSYS),
// a pipe gets the file through reads and writes of at most PIPE_BUF bytes,
// each once the pipe has room for it: a write of that size then never
// waits, unless another writer of the pipe took the room first. What a
// socket or pipe did not take of a block is kept for the next call: the
// file is read once.
class StandardOutputCopy {
public:
    explicit StandardOutputCopy(int file)
        : file_(file), kind_(standardOutputKind()), block_(kind_ == OutputKind::Pipe ? 0 : CopyBlockBytes)
    {
    }

    // Moves the next bytes to standard output, as many as there is room for
    // now and at most a block: the bytes moved, 0 once all are out, or -1
    // with errno set (EAGAIN when there is no room).
    ssize_t moveSome()
    {
        if (kind_ == OutputKind::Pipe && !spliceRefused_) {
            const ssize_t moved =
                splice(file_, &fileOffset_, STDOUT_FILENO, nullptr, CopyBlockBytes, SPLICE_F_NONBLOCK);
            if (moved >= 0 || (errno != EINVAL && errno != ENOSYS))
                return moved;
            spliceRefused_ = true;
            block_.resize(CopyBlockBytes);
        }
        if (blockStart_ == blockEnd_) {
            const ssize_t got = pread(file_, block_.data(), block_.size(), fileOffset_);
            if (got <= 0)
                return got;
            logFileCall("copy", static_cast<size_t>(got));
            fileOffset_ += got;
            blockStart_ = 0;
            blockEnd_ = static_cast<size_t>(got);
        }
        const ssize_t moved = writeFromBlock(block_.data() + blockStart_, blockEnd_ - blockStart_);
        if (moved == 0)
            errno = EIO;
        if (moved <= 0)
            return -1;
        blockStart_ += static_cast<size_t>(moved);
        return moved;
    }

private:
    ssize_t writeFromBlock(const char* from, size_t bytes) const
    {
        if (kind_ == OutputKind::Socket)
            return send(STDOUT_FILENO, from, bytes, MSG_DONTWAIT);
        if (kind_ == OutputKind::Other)
            return write(STDOUT_FILENO, from, bytes);
        pollfd room {STDOUT_FILENO, POLLOUT, 0};
        if (const int ready = poll(&room, 1, 0); ready <= 0) {
            if (ready == 0)
                errno = EAGAIN;
            return -1;
        }
        return write(STDOUT_FILENO, from, std::min<size_t>(bytes, PIPE_BUF));
    }

    int file_;
    OutputKind kind_;
    bool spliceRefused_ = false;
    off_t fileOffset_ = 0; // the next byte of the file to move
    std::vector<char> block_;
    size_t blockStart_ = 0; // the bytes of the block read and not yet out
    size_t blockEnd_ = 0;
};

// The errors of an open with O_TMPFILE that mean no unnamed file can be
// made there (a file system or kernel without them): the output is then a
// named file.
bool refusesUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The name through which an open descriptor's file is opened or linked.
std::string procPathOf(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Links `file` (a /proc/self/fd path) under the pattern with its closing
// XXXXXX replaced by letters drawn at random, trying another draw while the
// name is taken; -1 with errno set.
int linkUnderFreeName(const char* file, char* pattern)
{
    char* drawn = pattern + std::strlen(pattern) - DrawnLetters;
    for (int attempt = 0; attempt < MaxLinkNameTries; ++attempt) {
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
            // No entropy yet (early in the boot): the clock's nanoseconds.
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            bits = (uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec) + uint64_t(attempt)) *
                   0x9E3779B97F4A7C15u;
        }
        for (size_t letter = 0; letter < DrawnLetters; ++letter, bits /= NameLetterCount)
            drawn[letter] = NameLetters[bits % NameLetterCount];
        if (linkat(AT_FDCWD, file, AT_FDCWD, pattern, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1; // errno EEXIST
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

// A call that fills a buffer of the size it is given (listxattr, getxattr),
// run until the buffer holds all it gives, which may grow between the calls
// that ask its size and fill it: the bytes, or nothing with errno set.
template <class Call>
std::optional<std::string> readSized(Call call)
{
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string bytes(size_t(size), '\0');
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(size_t(got));
            return bytes;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

// The names in a list of extended attributes, each ended by a NUL.
std::vector<std::string> attributeNames(const std::string& list)
{
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size();) {
        const size_t end = std::min(list.find('\0', start), list.size());
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The namespaces of extended attributes that the system, or a privileged
// user alone, sets: an SELinux label (security.), which a new file gets of
// its own, or an administrator's (trusted.).
bool setBySystem(const std::string& name)
{
    return name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0;
}

// Copies `length` bytes from the start of one file to the start of
// another, within one file system; false with errno set.
bool copyFileBytes(int from, int to, off_t length)
{
    off_t fromOffset = 0;
    off_t toOffset = 0;
    while (fromOffset < length) {
        const size_t chunk = size_t(std::min<off_t>(length - fromOffset, off_t(InPlaceCopyBytes)));
        ssize_t moved = copy_file_range(from, &fromOffset, to, &toOffset, chunk, 0);
        if (moved < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
            // A system or file system without it: through memory.
            std::vector<char> block(chunk);
            moved = pread(from, block.data(), chunk, fromOffset);
            if (moved > 0) {
                moved = pwrite(to, block.data(), size_t(moved), toOffset);
                if (moved > 0) {
                    fromOffset += moved;
                    toOffset += moved;
                }
            }
        }
        if (moved == 0)
            errno = EIO; // the file ended before its length
        if (moved <= 0 && errno != EINTR)
            return false;
    }
    return true;
}

// The test hook's log, opened on first use; -1 when not asked for.
int callLog()
{
    static const int descriptor = [] {
        const char* path = std::getenv("QUELLAN_HOST_IO_LOG");
        return path && *path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }();
    return descriptor;
}

} // namespace

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string temporaryFolderText()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::string("TMPDIR (") + shownName(folder) + ")" : temporaryFolder();
}

int openUnnamedTemporaryFile()
{
    const std::string folder = temporaryFolder();
    const int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0 || !refusesUnnamedFiles(errno))
        return file;
    // As tmpfile(3) does where the file system has no files of no name (an
    // overlayfs before Linux 6.6, NFS, FUSE): a file under a held name,
    // removed at once, so that even a SIGKILL leaves at most a name made in
    // that moment. A stop's handler removes the name meanwhile.
    TemporaryPath named;
    const int made =
        named.make(folder + "/quellan-host-XXXXXX", [](char* pattern) { return mkostemp(pattern, O_CLOEXEC); });
    named.remove();
    return made;
}

int openUnnamedFileIn(const std::string& folder)
{
    const int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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

std::optional<uint64_t> fileSizeLimitPassed(int error)
{
    struct rlimit limit {};
    if (error != EFBIG || getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return uint64_t(limit.rlim_cur);
}

std::string limitSizeText(uint64_t bytes, uint64_t limit)
{
    if (limit % LimitBlockBytes != 0)
        return countText(bytes, "byte");
    return std::to_string(bytes / LimitBlockBytes + (bytes % LimitBlockBytes != 0)) + " KiB";
}

std::optional<std::string> fileSizeLimitText(int error)
{
    const std::optional<uint64_t> limit = fileSizeLimitPassed(error);
    if (!limit)
        return std::nullopt;
    return "the file-size limit of " + limitSizeText(*limit, *limit) + " (ulimit -f)";
}

std::string outputWriteReason(int error)
{
    if (const std::optional<std::string> limit = fileSizeLimitText(error))
        return "it passes " + *limit;
    return std::strerror(error);
}

std::string temporaryCopyFailure(int error)
{
    // A limit of the user's, not of TMPDIR's room: cleaning TMPDIR would
    // not help.
    if (const std::optional<std::string> limit = fileSizeLimitText(error))
        return "its copy in TMPDIR passes " + *limit;
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    return std::string(full ? "no room for its copy in TMPDIR (" : "its copy in TMPDIR failed (") +
           std::strerror(error) + ")";
}

// One line per call, in one append, so that the jobs' lines do not mix.
void logFileCall(const char* kind, size_t bytes)
{
    if (callLog() < 0)
        return;
    const std::string line = std::string(kind) + " " + std::to_string(bytes) + "\n";
    if (::write(callLog(), line.data(), line.size()) < 0) {
        // A test's log: losing a line makes its check fail, which says enough.
    }
}

TemporaryOutput::TemporaryOutput(const OutputTarget& target) : target_(target)
{
    if (target.isStandardOutput()) {
        descriptor_ = openUnnamedTemporaryFile();
        if (descriptor_ < 0)
            throw HostError("cannot make a temporary file for standard output: " + systemReason());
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
    descriptor_ = temporaryPath_.make(partialPattern(target),
                                      [](char* pattern) { return mkostemp(pattern, O_CLOEXEC); });
    if (descriptor_ < 0)
        throw target.folderFailure(errno);
    writerPath_ = temporaryPath_.path();
}

HostError TemporaryOutput::writeFailure(int error) const
{
    if (target_.isStandardOutput())
        return writeError(StandardOutputName, temporaryCopyFailure(error));
    return writeError(target_.path(), outputWriteReason(error));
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

void TemporaryOutput::takeOverFrom(const struct stat& replaced)
{
    // Root keeps the owner and the group; another user keeps the group
    // where they belong to it, and the file becomes theirs: only root may
    // give a file away. Before the mode, which a change of owner may strip
    // of its set-user and set-group bits.
    if (fchown(descriptor_, replaced.st_uid, replaced.st_gid) != 0 &&
        fchown(descriptor_, uid_t(-1), replaced.st_gid) != 0) {
        // The writer's group, as any new file of theirs has.
    }
    carryAttributes();
    // Last: an ACL set above sets the mode's bits too, and the mode sets the
    // ACL's owner, mask and other entries back to the replaced file's.
    fchmod(descriptor_, replaced.st_mode & 07777);
}

void TemporaryOutput::carryAttributes()
{
    const char* replaced = target_.target().c_str();
    const std::optional<std::string> list =
        readSized([replaced](char* names, size_t size) { return listxattr(replaced, names, size); });
    // A file system without them has none to carry.
    if (!list && (errno == ENOTSUP || errno == ENOSYS))
        return;
    if (!list)
        throw writeError(target_.path(), "its extended attributes cannot be read (" + systemReason() + ")");
    const std::vector<std::string> names = attributeNames(*list);
    const auto cannotCarry = [this](const std::string& name) {
        return writeError(target_.path(), "its extended attribute " + shownName(name) + " cannot be carried over (" +
                                              systemReason() + ")");
    };
    // What the new file got that the replaced one has not (an ACL from the
    // folder's default one) goes: it would open the file to other users.
    const int file = descriptor_;
    if (const std::optional<std::string> own =
            readSized([file](char* ownNames, size_t size) { return flistxattr(file, ownNames, size); }))
        for (const std::string& name : attributeNames(*own))
            if (std::find(names.begin(), names.end(), name) == names.end() && fremovexattr(file, name.c_str()) != 0 &&
                !setBySystem(name))
                throw cannotCarry(name);
    for (const std::string& name : names) {
        const std::optional<std::string> value = readSized(
            [replaced, &name](char* bytes, size_t size) { return getxattr(replaced, name.c_str(), bytes, size); });
        const bool carried = value && fsetxattr(file, name.c_str(), value->data(), value->size(), 0) == 0;
        if (!carried && !setBySystem(name) && errno != ENODATA) // ENODATA: removed meanwhile
            throw cannotCarry(name);
    }
}

void TemporaryOutput::linkBesideTarget()
{
    const std::string file = writerPath_;
    if (temporaryPath_.make(partialPattern(target_),
                            [&file](char* pattern) { return linkUnderFreeName(file.c_str(), pattern); }) < 0)
        throw target_.folderFailure(errno);
}

void TemporaryOutput::putInPlace(bool replacing)
{
    if (unnamed_) {
        // A new target is the unnamed file linked under its name, in one
        // step; one that exists, or has come to exist meanwhile, is replaced
        // by a rename, as a named file is: the system has no call that
        // links a file over another. The rename follows the link at once,
        // the file still open: only a SIGKILL (or a power cut) between the
        // two calls can leave the whole new output under its held name.
        if (!replacing &&
            linkat(AT_FDCWD, writerPath_.c_str(), AT_FDCWD, target_.target().c_str(), AT_SYMLINK_FOLLOW) == 0) {
            closeDescriptor();
            return;
        }
        if (!replacing && errno != EEXIST)
            throw target_.folderFailure(errno);
        linkBesideTarget();
    } else {
        // A file system that writes back on close (a network one) reports
        // its failures there.
        if (closeDescriptor() != 0)
            throw writeError(target_.path(), systemReason());
    }
    if (std::rename(temporaryPath_.path().c_str(), target_.target().c_str()) != 0)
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

void TemporaryOutput::writeOverTarget(const struct stat& replaced)
{
    const off_t length = lseek(descriptor_, 0, SEEK_END);
    const int target = open(target_.target().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (length < 0 || target < 0)
        throw writeError(target_.path(), systemReason());
    const auto fail = [this, target](const std::string& reason) {
        close(target);
        return writeError(target_.path(), reason);
    };
    struct stat opened {};
    if (fstat(target, &opened) != 0)
        throw fail(systemReason());
    if (identityOf(opened) != identityOf(replaced))
        throw fail("it was replaced during the render");
    // Room for the whole output is taken before its first byte is written
    // over the old, so that a full disk or a file-size limit fails with the
    // target as it was. A file system that cannot take room ahead (an older
    // NFS) is written all the same.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(length) > limit.rlim_cur)
        throw fail(outputWriteReason(EFBIG));
    if (length > 0 && fallocate(target, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        throw fail(outputWriteReason(errno));
    // The last moment at which a stop keeps the old file. From here on the
    // copy, within one file system, runs to its end: a stop that comes
    // meanwhile finds the output kept, and only a second stop, a SIGKILL or
    // a crash leave the target part old, part new.
    if (stopFailure()) {
        close(target);
        throwIfStopped();
    }
    const bool written = copyFileBytes(descriptor_, target, length) && ftruncate(target, length) == 0 &&
                         fdatasync(target) == 0;
    const std::string reason = systemReason();
    if (close(target) != 0 || !written)
        throw writeError(target_.path(), (written ? systemReason() : reason) + ", written in place part of the way");
    discard();
}

void TemporaryOutput::commit()
{
    throwIfStopped();
    // From here on the output may be in place, and a stop names it.
    noteOutputComplete();
    struct stat replaced {};
    const bool replacing = !target_.isStandardOutput() && stat(target_.target().c_str(), &replaced) == 0;
    if (target_.isStandardOutput()) {
        copyToStandardOutput();
    } else if (replacing && replaced.st_nlink > 1) {
        // A rename would leave the other names with the old file.
        writeOverTarget(replaced);
    } else {
        if (replacing)
            takeOverFrom(replaced);
        else
            fchmod(descriptor_, 0666 & ~FileCreationMask);
        // The data and the length reach the disk before the file is put in
        // place, so that after a crash the target is the old file or the
        // whole new one. The mode, owner and attributes need no sync of
        // their own: the file system's journal commits them no later than
        // the link or rename that follows them.
        if (fdatasync(descriptor_) != 0)
            throw writeError(target_.path(), systemReason());
        // The sync may have waited long: a stop that came meanwhile still
        // keeps the old file.
        throwIfStopped();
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

void TemporaryOutput::copyToStandardOutput()
{
    StandardOutputCopy copy(descriptor_);
    for (;;) {
        throwIfStopped();
        const ssize_t moved = copy.moveSome();
        if (moved == 0)
            break;
        if (moved > 0)
            continue;
        if (errno == EAGAIN) {
            waitUntilReady(STDOUT_FILENO, POLLOUT);
        } else if (errno != EINTR) {
            // A reader that went away is a SIGPIPE: its status, not a failure.
            throwIfStopped();
            throw writeError(StandardOutputName, systemReason());
        }
    }
    discard();
}

} // namespace tul::host
