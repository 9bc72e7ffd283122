#pragma once

#include <string>
#include <vector>

namespace tul {

// Hands a web address to the desktop's opener: runs "xdg-open", found along
// the absolute folders of the search path, with the address as its one
// argument, never through a shell, and does not wait for it; a short-lived
// intermediate process makes init its parent, so no zombie is left and no
// thread of ours outlives the call (the library may be unloaded while the
// browser runs). The caller decides which addresses may be opened.
class CURLLauncher {
public:
    // 0 when the opener was started; ENOENT when there is no opener, else
    // the error number of the start.
    [[nodiscard]] static int open(const std::string& address);

    // Test hook: while set, open records the argument vector it would run
    // here and starts nothing. Null stops recording.
    static void setRecorder(std::vector<std::vector<std::string>>* recorder);
};

} // namespace tul
