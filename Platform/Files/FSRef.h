#pragma once

#include <string>

namespace tul {

// A reference to an object of the file system: its absolute path as UTF-8
// bytes. An empty path is a reference to nothing.
struct FSRef {
    std::string path;
};

} // namespace tul
