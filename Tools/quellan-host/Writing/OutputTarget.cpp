#include "Writing/OutputTarget.h"

#include "System/FolderLocks.h"
#include "System/HostError.h"
#include "System/StandardStreams.h"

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

// The path with its symbolic links followed to a name that is no link
// (which need not exist: a link may name a file still to be made).
std::string followLinks(const std::string& path, const OutputSource& source)
{
    std::filesystem::path current = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error)))
            return current.string();
        const std::filesystem::path link = std::filesystem::read_symlink(current, error);
        if (error)
            return current.string();
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    throw usageError(refusalText(source, path, "its symbolic links do not end"));
}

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
            if (lstat(path.c_str(), &status) != 0)
                return std::nullopt; // missing from here on, or unreadable
            if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0) {
                // ENOTDIR: it leads below a file of another kind.
                if (errno != ENOENT && errno != ENOTDIR)
                    return std::nullopt; // a loop of links, or an unreadable folder
                std::error_code error;
                const std::string leadsTo = std::filesystem::read_symlink(path, error).string();
                if (error)
                    return std::nullopt;
                return shownName(path) + " is a link to " + shownName(leadsTo) + ", which does not exist";
            }
            if (!S_ISDIR(status.st_mode))
                return shownName(path) + " is " + fileKindText(status.st_mode) + ", not a folder";
        }
        if (end == std::string::npos)
            return std::nullopt;
    }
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
        if (fstat(standardOutputDescriptor(), &status) == 0 && S_ISREG(status.st_mode))
            identity_ = identityOf(status);
        return;
    }
    // The system follows the links to what exists; a device or a pipe is
    // refused whatever names lead to it.
    const std::string reached = reachedPath(path);
    const bool exists = stat(reached.c_str(), &status) == 0;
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
    std::error_code error;
    key_ = std::filesystem::weakly_canonical(std::filesystem::absolute(target_), error).string();
    if (error)
        key_ = target_;
    if (exists) {
        // A file whose mode lets nobody write it is kept even from root, who
        // could rename over it.
        if ((status.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
            throw usageError(refusalText(source, path, std::string("it is write-protected (mode ") + mode + ")"));
        }
        identity_ = identityOf(status);
    }
    // The output is made in the target's folder, a file or a folder that
    // the user may write alike. A folder still to be made (--out-dir), or
    // missing, is left to the command and to the making of the file.
    checkFolderKind();
    if (faccessat(AT_FDCWD, folder().c_str(), W_OK | X_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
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
    const long longest = pathconf(folder().c_str(), _PC_NAME_MAX);
    return longest > 0 ? size_t(longest) : NAME_MAX;
}

HostError OutputTarget::folderFailure(int error) const
{
    if (error != EACCES)
        return writeError(path_, std::strerror(error));
    const std::string name = folder();
    return writeError(path_, (name == "." ? std::string("the current folder") : "the folder " + shownName(name)) +
                                 " is not writable (" + std::strerror(error) + ")");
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
    if (stat(folder().c_str(), &status) != 0)
        throw writeError(path_, systemReason());
}

void RunFiles::reads(const std::string& path, const std::string& name, const std::string& role)
{
    if (const auto identity = identityOf(path))
        reads_.push_back({*identity, name, role});
}

void RunFiles::writes(const OutputTarget& target, const OutputSource& source)
{
    for (const Read& read : reads_)
        if (target.identity() == read.identity)
            throw usageError(refusalText(source, target.name(),
                                         read.name == source.name ? "they are the same file"
                                                                  : "it is the " + read.role + " " + shownName(read.name)));
    if (target.isStandardOutput())
        return;
    const auto [found, added] = sourceOfKey_.emplace(target.key(), source);
    if (!added)
        throw usageError("refusing to " + source.verb + " " + shownName(found->second.name) + " and " +
                         shownName(source.name) + " both into " + shownName(target.path()));
    // Two names of one file (hard links): the file written in place for
    // each would hold the last output alone.
    if (!target.identity())
        return;
    const auto [same, firstName] = pathOfIdentity_.emplace(*target.identity(), target.path());
    if (!firstName)
        throw usageError(refusalText(source, target.path(), "it is a hard link of the output " + shownName(same->second)));
}

} // namespace tul::host
