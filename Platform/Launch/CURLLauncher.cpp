#include "Platform/Launch/CURLLauncher.h"

#include <atomic>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tul {

namespace {

constexpr const char* Opener = "xdg-open";

std::atomic<std::vector<std::vector<std::string>>*> Recorder = nullptr;

} // namespace

int CURLLauncher::open(const std::string& address)
{
    if (auto* recorder = Recorder.load()) {
        recorder->push_back({Opener, address});
        return 0;
    }
    std::string opener = Opener;
    std::string argument = address;
    char* argv[] = {opener.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, Opener, nullptr, nullptr, argv, environ))
        return error;
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

void CURLLauncher::setRecorder(std::vector<std::vector<std::string>>* recorder) { Recorder = recorder; }

} // namespace tul
