// The folders that a run makes for its outputs: the folder of render
// --out-dir DIR and each folder above it that is missing, made as mkdir -p
// makes them. Each is held as a partial file is (TemporaryPath.h), from
// before it exists: a stopped run removes those still empty, deepest first,
// on its way out, and a second stop's or a fault's handler does the same
// after the partial files in them are gone; so does a run that fails. Never
// a folder that holds anything (a finished output, a file of the user's),
// one that another run of the host writes into (FolderLocks.h: DIR is held
// for the run from when it is made or found), nor one that the run did not
// make. A run that succeeds keeps them, as mkdir -p would.

#pragma once

#include "System/TemporaryPath.h"

#include <memory>
#include <string>
#include <vector>

namespace tul::host {

class MadeFolders {
public:
    // Makes the folder and each missing folder above it, outermost first,
    // and holds it; where one cannot be made, removes those it made and
    // throws "cannot make the folder DIR: REASON" (a folder of the path
    // that is no folder named: "f is a file, not a folder").
    explicit MadeFolders(const std::string& folder);
    // Keeps the folders it made: the run succeeded.
    void keep();
    // Removes the folders it made that are empty, deepest first, unless
    // they were kept.
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

private:
    // Makes each folder of the path that is missing; 0, or the errno of the
    // mkdir that failed.
    int makeEach(const std::string& folder);
    void removeEmpty();

    std::vector<std::unique_ptr<TemporaryPath>> made_; // outermost first
};

} // namespace tul::host
