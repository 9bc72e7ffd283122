#pragma once

#include <filesystem>
#include <stdlib.h>
#include <string>

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tul-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The path of name inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};
