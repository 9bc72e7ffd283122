// A replaced file's place is taken by the new one with what it keeps of the
// old: the mode, the extended attributes and ACLs, and the owner and group
// where the system lets the writer give them (root keeps both; another user
// the group, where they belong to it). A target of more than one name (hard
// links) is not renamed over, which would leave its other names with the old
// audio: once the output is complete it is written over the target in place,
// which then keeps everything but its old content, once the room for it is
// taken. A file of an overlay's lower layer is copied up by the open that
// writes it, apart from its other names, which a warning names. These are
// the steps of TemporaryOutput's commit for a target that exists
// (TemporaryOutput.h).

#include "Writing/TemporaryOutput.h"

#include "System/HostError.h"
#include "System/StopSignals.h"
#include "System/Wording.h"
#include "System/WorkingFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

// The most copied in one call when an output is written over its target in
// place.
constexpr size_t InPlaceCopyBytes = 1 << 20;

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

// Copies the bytes from `start` to `end` of one file to the same place in
// another, within one file system; false with errno set.
bool copyFileBytes(int from, int to, off_t start, off_t end)
{
    off_t fromOffset = start;
    off_t toOffset = start;
    while (fromOffset < end) {
        const size_t chunk = size_t(std::min<off_t>(end - fromOffset, off_t(InPlaceCopyBytes)));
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
            errno = EIO; // the file ended early
        if (moved <= 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

std::string TemporaryOutput::otherNamesText(const struct stat& file) const
{
    const std::string folder = target_.folder();
    const std::string ownName = std::filesystem::path(target_.target()).filename().string();
    std::vector<std::string> names;
    const int opened = openat(workingFolder(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* listing = opened >= 0 ? fdopendir(opened) : nullptr) {
        while (const dirent* entry = readdir(listing)) {
            struct stat status {};
            if (entry->d_name != ownName && fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                identityOf(status) == identityOf(file))
                addOnce(names, shownName(folder == "." ? std::string(entry->d_name) : folder + "/" + entry->d_name));
        }
        closedir(listing);
    } else if (opened >= 0) {
        close(opened);
    }
    const uint64_t others = file.st_nlink > 1 ? uint64_t(file.st_nlink - 1) : 1;
    if (names.empty())
        return "its " + countText(others, "other name") + (others == 1 ? " keeps" : " keep");
    if (others > names.size())
        names.push_back(countText(others - names.size(), "other name") + " elsewhere");
    return "its hard link" + std::string(names.size() > 1 ? "s " : " ") + listText(names, " and ") +
           (names.size() > 1 ? " keep" : " keeps");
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
    const std::string replacedPath = absolutePath(target_.target());
    const char* replaced = replacedPath.c_str();
    const std::optional<std::string> list =
        readSized([replaced](char* names, size_t size) { return listxattr(replaced, names, size); });
    // A file system without them has none to carry.
    if (!list && (errno == ENOTSUP || errno == ENOSYS))
        return;
    if (!list) {
        const SystemReason reason = systemReason();
        throw writeError(target_.name(), "its extended attributes cannot be read (" + reason.text + ")",
                         reason.shortage);
    }
    const std::vector<std::string> names = attributeNames(*list);
    const auto cannotCarry = [this](const std::string& name) {
        const SystemReason reason = systemReason();
        return writeError(target_.name(),
                          "its extended attribute " + shownName(name) + " cannot be carried over (" + reason.text + ")",
                          reason.shortage);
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

int TemporaryOutput::takeRoom(int target, off_t oldLength, off_t length, off_t& writtenFrom)
{
    writtenFrom = length;
    if (length == 0 || fallocate(target, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // Written over in place, the old bytes take no more room.
    if (length <= oldLength)
        return 0;
    struct statvfs space {};
    if (fstatvfs(target, &space) == 0 && uint64_t(space.f_bavail) * space.f_frsize < uint64_t(length - oldLength))
        return ENOSPC;
    // The free space may be taken meanwhile: the new bytes past the old
    // end are the room, and a write or a sync of theirs that fails leaves
    // the old bytes as they were, the file cut back to them.
    if (!copyFileBytes(descriptor_, target, oldLength, length) || fdatasync(target) != 0) {
        const int error = errno;
        if (ftruncate(target, oldLength) != 0) {
            // The old bytes are whole; what follows them is the new ones'.
        }
        return error;
    }
    writtenFrom = oldLength;
    return 0;
}

void TemporaryOutput::writeOverTarget(const struct stat& replaced)
{
    const off_t length = lseek(descriptor_, 0, SEEK_END);
    const int target =
        openat(workingFolder(), target_.target().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (length < 0 || target < 0)
        throw writeError(target_.name(), systemReason());
    const auto fail = [this, target](const std::string& reason) {
        close(target);
        return writeError(target_.name(), reason);
    };
    struct stat opened {};
    if (fstat(target, &opened) != 0)
        throw fail(systemReason());
    if (identityOf(opened) != identityOf(replaced)) {
        struct statfs fileSystem {};
        if (fstatfs(target, &fileSystem) != 0 || fileSystem.f_type != OVERLAYFS_SUPER_MAGIC)
            throw fail("it was replaced during the render");
        // The overlay copied the file up from its lower layer as the open
        // for writing asked, into a file of the target's name alone: its
        // other names, left below, keep the old audio. The copy is written.
        warnings_.push_back(shownName(target_.name()) + ": " + otherNamesText(replaced) +
                            " the old audio: the overlay file system copied it up from its lower layer to write it, "
                            "which no hard link follows");
    }
    // Room for the whole output is taken before its first byte is written
    // over the old, so that a full disk or a file-size limit fails with the
    // target as it was.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(length) > limit.rlim_cur)
        throw fail(outputWriteReason(EFBIG));
    off_t writtenFrom = length;
    if (const int error = takeRoom(target, opened.st_size, length, writtenFrom))
        throw fail(outputWriteReason(error));
    // The last moment at which a stop keeps the old file, cut back to its
    // old bytes. From here on the copy, within one file system, runs to its
    // end: a stop that comes meanwhile finds the output kept, and only a
    // second stop, a SIGKILL or a crash leave the target part old, part new.
    if (stopFailure()) {
        if (writtenFrom < length && ftruncate(target, opened.st_size) != 0) {
            // The old bytes are whole; what follows them is the new ones'.
        }
        close(target);
        throwIfStopped();
    }
    const bool written = copyFileBytes(descriptor_, target, 0, writtenFrom) &&
                         ftruncate(target, length) == 0 && fdatasync(target) == 0;
    const SystemReason reason = systemReason();
    if (close(target) != 0 || !written) {
        const SystemReason failure = written ? systemReason() : reason;
        throw writeError(target_.name(), failure.text + ", written in place part of the way", failure.shortage);
    }
    discard();
}

} // namespace tul::host
