#include "Writing/OutputTarget.h"

#include "System/FolderLocks.h"
#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "System/WorkingFolder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

// As many links as the system follows in one path before it gives up.
constexpr int MaxLinkHops = 40;

// What the symbolic link at the path holds; nothing where the path is no
// link, or where it cannot be read.
std::optional<std::string> linkTarget(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t bytes = readlinkat(workingFolder(), path.c_str(), target, sizeof target);
    if (bytes <= 0 || size_t(bytes) == sizeof target)
        return std::nullopt;
    return std::string(target, size_t(bytes));
}

// The path that a link's target names: a relative target is taken from the
// link's folder.
std::string linkedPath(const std::string& link, const std::string& target)
{
    const size_t slash = link.rfind('/');
    if (target[0] == '/' || slash == std::string::npos)
        return target;
    return link.substr(0, slash + 1) + target;
}

// The path with its symbolic links followed to a name that is no link
// (which need not exist: a link may name a file still to be made).
std::string followLinks(const std::string& path, const OutputSource& source)
{
    std::string current = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        const std::optional<std::string> target = linkTarget(current);
        if (!target)
            return current;
        current = linkedPath(current, *target);
    }
    throw usageError(refusalText(source, path, "its symbolic links do not end"));
}

// The link of the chain that starts at `link` whose target does not exist
// (or lies below a file of another kind), named with it: "dl2 is a link to
// gone, which does not exist", not the first link, whose target is a link
// that does exist. Nothing where the chain cannot be read to its end.
std::optional<std::string> brokenLinkText(const std::string& link)
{
    std::string current = link;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        const std::optional<std::string> target = linkTarget(current);
        if (!target)
            return std::nullopt;
        const std::string next = linkedPath(current, *target);
        struct stat status {};
        if (fstatat(workingFolder(), next.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return shownName(current) + " is a link to " + shownName(*target) + ", which does not exist";
        if (!S_ISLNK(status.st_mode))
            return std::nullopt;
        current = next;
    }
    return std::nullopt;
}

// The same text for every spelling of a path (its links and "." and ".."
// resolved, from the folder the host started in), for telling files apart.
std::string keyOf(const std::string& path)
{
    std::error_code error;
    const std::string key =
        std::filesystem::weakly_canonical(std::filesystem::absolute(absolutePath(path)), error).string();
    return error ? path : key;
}

// Whether two existing files that the system gives different identities
// on one device are one entry of a folder that does not tell case apart:
// their keys fold alike, and each name where they are spelled apart was
// found by folding. On a folder that tells case apart both spellings are
// listed, and they are two files.
bool sameByFolding(const FileIdentity& one, const std::string& oneKey, const FileIdentity& other,
                   const std::string& otherKey)
{
    if (one.device != other.device || oneKey == otherKey || foldedName(oneKey) != foldedName(otherKey))
        return false;
    // Folding keeps each '/' where it is and makes none.
    for (size_t oneStart = 0, otherStart = 0;;) {
        const size_t oneEnd = oneKey.find('/', oneStart);
        const size_t otherEnd = otherKey.find('/', otherStart);
        if (oneKey.compare(oneStart, oneEnd - oneStart, otherKey, otherStart, otherEnd - otherStart) != 0 &&
            !foundByFolding(oneKey.substr(0, oneEnd)) && !foundByFolding(otherKey.substr(0, otherEnd)))
            return false;
        if (oneEnd == std::string::npos || otherEnd == std::string::npos)
            return oneEnd == otherEnd;
        oneStart = oneEnd + 1;
        otherStart = otherEnd + 1;
    }
}

// What a refusal adds where only the folding tells that two paths are one.
constexpr char FoldedWords[] = ", on a file system that ignores case";

} // namespace

void checkStandardOutputOpen()
{
    if (const std::string problem = standardOutputProblem(); !problem.empty())
        throw HostError(problem);
}

std::optional<std::string> folderPathProblem(const std::string& folder)
{
    // Each folder on the way down, as the path spells it.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string path = folder.substr(0, end);
        struct stat status {};
        if (!path.empty() && path.back() != '/') {
            if (fstatat(workingFolder(), path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return std::nullopt; // missing from here on, or unreadable
            if (S_ISLNK(status.st_mode) && fstatat(workingFolder(), path.c_str(), &status, 0) != 0) {
                // ENOTDIR: it leads below a file of another kind. A loop of
                // links, or an unreadable folder, is left to the making.
                if (errno != ENOENT && errno != ENOTDIR)
                    return std::nullopt;
                return brokenLinkText(path);
            }
            if (!S_ISDIR(status.st_mode))
                return shownName(path) + " is " + fileKindText(status.st_mode) + ", not a folder";
        }
        if (end == std::string::npos)
            return std::nullopt;
    }
}

std::string outputPathOf(const std::string& name)
{
    return name != "-" && namesStandardOutput(name) ? "-" : name;
}

std::string refusalText(const OutputSource& source, const std::string& output, const std::string& reason)
{
    return "refusing to " + source.verb + " " + shownName(source.name) + " into " + shownName(output) + ": " + reason;
}

OutputTarget::OutputTarget(const std::string& path, const OutputSource& source) : path_(path)
{
    refuseEmptyName(path, "output");
    struct stat status {};
    if (isStandardOutput()) {
        target_ = key_ = path_; // "-"
        checkStandardOutputOpen();
        if (isatty(standardOutputDescriptor()))
            throw usageError(refusalText(source, name(), "it is a terminal"));
        if (fstat(standardOutputDescriptor(), &status) == 0 && S_ISREG(status.st_mode)) {
            identity_ = identityOf(status);
            if (const std::string file = standardStreamFile(STDOUT_FILENO); !file.empty())
                key_ = keyOf(file);
        }
        return;
    }
    // The system follows the links to what exists; a device or a pipe is
    // refused whatever names lead to it.
    const std::string reached = reachedPath(path);
    const bool exists = fstatat(workingFolder(), reached.c_str(), &status, 0) == 0;
    // A name the system cannot take fails only the output's final link or
    // rename, after all the work: it fails now.
    if (!exists && errno == ENAMETOOLONG)
        throw writeError(path, systemReason());
    if (exists && !S_ISREG(status.st_mode))
        throw usageError(refusalText(source, path, std::string("it is ") + fileKindText(status.st_mode) +
                                                       ", not a regular file"));
    target_ = followLinks(reached, source);
    if (std::filesystem::path(target_).filename().string().size() > longestName()) {
        errno = ENAMETOOLONG;
        throw writeError(path, systemReason());
    }
    key_ = keyOf(target_);
    if (exists) {
        identity_ = identityOf(status);
        const bool writable = faccessat(workingFolder(), target_.c_str(), W_OK, 0) == 0;
        if (!writable && errno == EROFS)
            throw folderFailure(EROFS);
        // A file whose mode lets nobody write it is kept even from root, who
        // could rename over it.
        if ((status.st_mode & 0222) == 0 || !writable) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
            throw usageError(refusalText(source, path, std::string("it is write-protected (mode ") + mode + ")"));
        }
    }
    // The output is made in the target's folder, a file or a folder that
    // the user may write alike. A folder still to be made (--out-dir), or
    // missing, is left to the command and to the making of the file.
    checkFolderKind();
    if (faccessat(workingFolder(), folder().c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS))
        throw folderFailure(errno);
    // No other run's stop removes it now, as one that made it would where it
    // is left empty.
    holdOutputFolder(folder());
}

std::string OutputTarget::folder() const
{
    const std::string folder = std::filesystem::path(target_).parent_path().string();
    return folder.empty() ? "." : folder;
}

size_t OutputTarget::longestName() const
{
    const long longest = pathconf(absolutePath(folder()).c_str(), _PC_NAME_MAX);
    return longest > 0 ? size_t(longest) : NAME_MAX;
}

HostError OutputTarget::folderFailure(int error) const
{
    if (error != EACCES && error != EROFS)
        return writeError(path_, systemReason(error));
    const std::string name = folder();
    const std::string folderText = name == "." ? std::string("the current folder") : "the folder " + shownName(name);
    if (error == EACCES)
        return writeError(path_, folderText + " is not writable (" + std::strerror(error) + ")");
    return writeError(path_, (identity_ ? shownName(path_) : folderText) + " is on a read-only file system");
}

void OutputTarget::checkFolderKind() const
{
    if (const std::optional<std::string> problem = folderPathProblem(folder()))
        throw writeError(path_, *problem);
}

void OutputTarget::checkFolder() const
{
    if (isStandardOutput())
        return;
    checkFolderKind();
    struct stat status {};
    if (fstatat(workingFolder(), folder().c_str(), &status, 0) != 0)
        throw writeError(path_, systemReason());
}

std::optional<LargestFile> OutputTarget::largestFile() const
{
    if (isStandardOutput())
        return std::nullopt;
    const int folder = openat(workingFolder(), this->folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::nullopt;
    const std::optional<LargestFile> largest = largestFileOn(folder);
    close(folder);
    return largest;
}

void RunFiles::reads(const std::string& path, const std::string& name, const std::string& role)
{
    const auto identity = identityOf(path);
    if (!identity)
        return;
    // Standard input's file, where it is one, by the path it was opened by:
    // on a file system that does not tell case apart, `< In.wav` is the
    // output in.WAV too.
    const std::string file = path == "-" ? standardStreamFile(STDIN_FILENO) : reachedPath(path);
    reads_.push_back({*identity, file.empty() ? "" : keyOf(file), name, role});
}

void RunFiles::writes(const OutputTarget& target, const OutputSource& source)
{
    const auto bothInto = [&](const OutputSource& first, const char* words) {
        return usageError("refusing to " + source.verb + " " + shownName(first.name) + " and " +
                          shownName(source.name) + " both into " + shownName(target.path()) + words);
    };
    for (const Read& read : reads_) {
        const bool same = target.identity() == read.identity;
        if (!same && !(target.identity() && !read.key.empty() &&
                       sameByFolding(*target.identity(), target.key(), read.identity, read.key)))
            continue;
        const std::string reason =
            read.name == source.name ? "they are the same file" : "it is the " + read.role + " " + shownName(read.name);
        throw usageError(refusalText(source, target.name(), reason + (same ? "" : FoldedWords)));
    }
    if (target.isStandardOutput())
        return;
    const auto [found, added] = sourceOfKey_.emplace(target.key(), source);
    if (!added)
        throw bothInto(found->second, "");
    if (!target.identity()) {
        const std::string folder = std::filesystem::path(target.key()).parent_path().string();
        const auto [folding, unseen] = foldingOfFolder_.emplace(folder, false);
        if (unseen)
            folding->second = foldsCase(folder);
        if (!folding->second)
            return;
        const auto [first, fresh] = sourceOfFoldedKey_.emplace(foldedName(target.key()), source);
        if (!fresh)
            throw bothInto(first->second, FoldedWords);
        return;
    }
    // Two names of one file (hard links): the file written in place for
    // each would hold the last output alone.
    const auto [same, firstName] = pathOfIdentity_.emplace(*target.identity(), target.path());
    if (!firstName)
        throw usageError(refusalText(source, target.path(), "it is a hard link of the output " + shownName(same->second)));
    for (const Existing& output : existing_)
        if (sameByFolding(output.identity, output.key, *target.identity(), target.key()))
            throw bothInto(output.source, FoldedWords);
    existing_.push_back({*target.identity(), target.key(), source});
}

} // namespace tul::host
