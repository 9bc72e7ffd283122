#pragma once

#include <string>
#include <vector>

namespace tul {

// Hands a web address to the desktop's opener: runs "xdg-open" from the
// search path with the address as its one argument, never through a shell,
// and does not wait for it; a thread of its own reaps it, so no zombie is
// left. The caller decides which addresses may be opened.
class CURLLauncher {
public:
    // 0 when the opener was started, else the error number of the spawn.
    [[nodiscard]] static int open(const std::string& address);

    // Test hook: while set, open records the argument vector it would run
    // here and starts nothing. Null stops recording.
    static void setRecorder(std::vector<std::vector<std::string>>* recorder);
};

} // namespace tul
