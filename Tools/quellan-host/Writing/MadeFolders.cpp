#include "Writing/MadeFolders.h"

#include "System/Files.h"
#include "System/FolderLocks.h"
#include "System/HostError.h"
#include "System/Wording.h"
#include "System/WorkingFolder.h"
#include "Writing/OutputTarget.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

// How often the folder is made again where another run's stop removed a
// folder of its path that the run found there, before it held it: each
// time needs another removal that this run's own making raced with.
constexpr int MaxMakings = 8;

// Makes the folder with the mode that the umask of the host's start gives
// it (0777 less the umask), as mkdir -p would have, whatever umask the
// plug-in has set since: mkdir takes the current umask off, and what a
// stricter one took is given back, the set-group-ID bit that the folder
// took from its parent kept. 0, or -1 with errno set.
int makeFolder(const char* path)
{
    const mode_t mode = 0777 & ~fileCreationMask();
    if (mkdirat(workingFolder(), path, mode) != 0)
        return -1;
    const int made = openat(workingFolder(), path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (made >= 0 && fstat(made, &status) == 0 && (status.st_mode & 0777) != mode)
        fchmod(made, (status.st_mode & 07000) | mode);
    if (made >= 0)
        close(made);
    return 0;
}

} // namespace

MadeFolders::MadeFolders(const std::string& folder)
{
    for (int making = 1;; ++making) {
        int makeErrno = makeEach(folder);
        if (makeErrno == 0 && holdOutputFolder(folder))
            return;
        // ENOENT: a folder of the path was removed after this run found it,
        // or a link on it leads nowhere, or it is no folder.
        if (makeErrno == 0)
            makeErrno = ENOENT;
        const std::optional<std::string> noFolder = folderPathProblem(folder);
        if (noFolder || makeErrno != ENOENT || making == MaxMakings) {
            removeEmpty();
            throw HostError("cannot make the folder " + shownName(folder) + ": " +
                            noFolder.value_or(std::strerror(makeErrno)));
        }
    }
}

int MadeFolders::makeEach(const std::string& folder)
{
    // Each folder on the way down, as the path spells it, so that a folder's
    // path is the one it is in and more (the order a handler's removal
    // follows). A folder that is there already is not the run's.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string path = folder.substr(0, end);
        if (!path.empty() && path.back() != '/') {
            auto held = std::make_unique<TemporaryPath>(TemporaryKind::OutputFolder);
            if (held->make(path, makeFolder) == 0)
                made_.push_back(std::move(held));
            else if (errno != EEXIST)
                return errno;
        }
        if (end == std::string::npos)
            return 0;
    }
}

void MadeFolders::keep()
{
    for (const std::unique_ptr<TemporaryPath>& folder : made_)
        folder->release();
    made_.clear();
}

MadeFolders::~MadeFolders() { removeEmpty(); }

void MadeFolders::removeEmpty()
{
    if (made_.empty())
        return;
    // The run writes nothing more: its own locks are no other run's.
    releaseOutputFolders();
    while (!made_.empty()) {
        made_.back()->remove();
        made_.pop_back();
    }
}

} // namespace tul::host
