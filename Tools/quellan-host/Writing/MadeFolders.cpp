#include "Writing/MadeFolders.h"

#include "System/HostError.h"
#include "System/StopSignals.h"
#include "System/Wording.h"
#include "Writing/OutputTarget.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tul::host {

MadeFolders::MadeFolders(const std::string& folder)
{
    // Each folder on the way down, as the path spells it, so that a folder's
    // path is the one it is in and more (the order a handler's removal
    // follows). A folder that is there already is not the run's.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string path = folder.substr(0, end);
        if (!path.empty() && path.back() != '/') {
            auto held = std::make_unique<TemporaryPath>(TemporaryKind::OutputFolder);
            if (held->make(path, [](char* name) { return mkdir(name, 0777); }) == 0) {
                made_.push_back(std::move(held));
            } else if (errno != EEXIST) {
                const int makeErrno = errno;
                removeEmpty();
                throw HostError("cannot make the folder " + shownName(folder) + ": " +
                                folderPathProblem(folder).value_or(std::strerror(makeErrno)));
            }
        }
        if (end == std::string::npos)
            return;
    }
}

MadeFolders::~MadeFolders()
{
    if (stopSignal())
        removeEmpty();
    else
        for (const std::unique_ptr<TemporaryPath>& folder : made_)
            folder->release();
}

void MadeFolders::removeEmpty()
{
    while (!made_.empty()) {
        made_.back()->remove();
        made_.pop_back();
    }
}

} // namespace tul::host
