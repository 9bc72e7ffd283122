#pragma once

// The ways a file replacement can fail part way, for the tests that show the
// old file survives them: a folder that refuses the new file, and a disk that
// takes only the first bytes of it.

#include "Platform/Files/CFileHandle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace tul::test {

// Makes a folder unwritable for the calling thread while the object lives:
// the folder loses its write bits and, since the tests may run as root, the
// thread gives up the capabilities that pass over file permissions (on Linux
// a thread's capabilities are its own, so no other thread is affected).
class CUnwritableFolder {
public:
    explicit CUnwritableFolder(const std::string& path) : path(path)
    {
        using std::filesystem::perms;
        previous = std::filesystem::status(path).permissions();
        std::filesystem::permissions(path, perms::owner_read | perms::owner_exec);
        overridesDropped = syscall(SYS_capget, &header, saved) == 0;
        if (overridesDropped) {
            __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
            reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER);
            overridesDropped = syscall(SYS_capset, &header, reduced) == 0;
        }
    }
    ~CUnwritableFolder()
    {
        if (overridesDropped)
            syscall(SYS_capset, &header, saved);
        std::filesystem::permissions(path, previous);
    }
    CUnwritableFolder(const CUnwritableFolder&) = delete;
    CUnwritableFolder& operator=(const CUnwritableFolder&) = delete;

private:
    std::string path;
    std::filesystem::perms previous;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool overridesDropped = false;
};

// A disk with only bytes of free space while the object lives.
class CFullDisk {
public:
    explicit CFullDisk(long long bytes) { CFileHandle::setFreeSpace(bytes); }
    ~CFullDisk() { CFileHandle::setFreeSpace(-1); }
    CFullDisk(const CFullDisk&) = delete;
    CFullDisk& operator=(const CFullDisk&) = delete;
};

enum class EPartWayFailure { UnwritableFolder, FullDisk };

// Runs attempt once under each failure: folder unwritable, then a disk that
// takes only the first 10 bytes (less than any stored file).
template <class Attempt>
void forEachPartWayFailure(const std::string& folder, Attempt attempt)
{
    {
        SCOPED_TRACE("unwritable folder");
        CUnwritableFolder unwritable(folder);
        attempt(EPartWayFailure::UnwritableFolder);
    }
    {
        SCOPED_TRACE("full disk");
        CFullDisk full(10);
        attempt(EPartWayFailure::FullDisk);
    }
}

} // namespace tul::test
