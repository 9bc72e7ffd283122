#include "Platform/Launch/CURLLauncher.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tul {

namespace {

constexpr const char* Opener = "xdg-open";
// Used when the environment has no search path.
constexpr const char* DefaultPath = "/usr/local/bin:/usr/bin:/bin";

std::atomic<std::vector<std::vector<std::string>>*> Recorder = nullptr;

// The opener's file along the search path, or empty when there is none.
std::string findOpener()
{
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : DefaultPath;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry or a relative one would depend on the host's current
        // folder: only absolute folders are searched.
        if (end > start && folders[start] == '/') {
            const std::string candidate = folders.substr(start, end - start) + "/" + Opener;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

int CURLLauncher::open(const std::string& address)
{
    if (auto* recorder = Recorder.load()) {
        recorder->push_back({Opener, address});
        return 0;
    }
    const std::string opener = findOpener();
    if (opener.empty())
        return ENOENT;
    std::string name = Opener;
    std::string argument = address;
    char* argv[] = {name.data(), argument.data(), nullptr};
    // An intermediate process starts the opener and ends at once, so the
    // opener belongs to init, leaves no zombie and is never waited for: the
    // wait below is for the intermediate only. Between fork and exec only
    // calls that are safe in a child of a threaded process are made.
    const pid_t intermediate = fork();
    if (intermediate < 0)
        return errno;
    if (intermediate == 0) {
        const pid_t child = fork();
        if (child == 0) {
            execve(opener.c_str(), argv, environ);
            _exit(127);
        }
        _exit(child < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EAGAIN;
}

void CURLLauncher::setRecorder(std::vector<std::vector<std::string>>* recorder) { Recorder = recorder; }

} // namespace tul
