#include "System/WorkingFolder.h"

#include "System/Files.h"
#include "System/StandardStreams.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

// Set once, by main before any other thread, and read only after.
int heldFolder = AT_FDCWD;
std::string heldFolderPath;

// The path of the held folder: the one the system gives of it, else (a
// path longer than PATH_MAX, a folder removed since) its descriptor's name
// in /proc where that leads to it; empty where neither does.
std::string pathOfHeldFolder()
{
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) && path[0] == '/')
        return path;
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(heldFolder);
    struct stat held {};
    struct stat named {};
    if (fstat(heldFolder, &held) == 0 && stat(byDescriptor.c_str(), &named) == 0 &&
        identityOf(held) == identityOf(named))
        return byDescriptor;
    return "";
}

} // namespace

void holdWorkingFolder()
{
    // Above the standard descriptors, which a plug-in may close and reopen.
    const int opened = aboveStandardDescriptors(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened < 0)
        return;
    heldFolder = opened;
    heldFolderPath = pathOfHeldFolder();
}

int workingFolder() { return heldFolder; }

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || heldFolderPath.empty())
        return path;
    return heldFolderPath + (heldFolderPath.back() == '/' ? "" : "/") + path;
}

} // namespace tul::host
