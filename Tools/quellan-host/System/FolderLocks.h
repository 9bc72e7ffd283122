// The locks by which runs of the host that write into one folder keep it
// from each other's removal. A stopped run removes the folders it made for
// its outputs where they are left empty (MadeFolders.h), but another run
// may be writing into one of them: its partial output, of no name, leaves
// the folder empty to rmdir. So each run holds a shared lock (flock) on
// each folder its outputs go into, from before its first partial file to
// its end, and a removal takes an exclusive lock first, without waiting:
// a folder another run holds is kept. The system drops a run's locks when
// it ends, however it ends.
//
// A folder that cannot be locked (one the user may not read) is written
// unlocked, and one whose lock the file system refuses is removed as
// before; flock's locks are the machine's own: runs on two machines that
// share a network folder do not see each other's.

#pragma once

#include <string>

namespace tul::host {

// Holds a shared lock on the folder for the rest of the run, once for each
// folder however it is named. Waits while a removal holds it, and then
// tells whether the folder the path names is still the one locked: false
// where it was removed meanwhile (it may be made again), or is missing or
// no folder.
// A stop signal caught meanwhile throws.
bool holdOutputFolder(const std::string& folder);

// Lets go of the run's own locks, so that its removal does not meet them;
// the run writes nothing more. Safe in a signal handler.
void releaseOutputFolders();

// Removes the folder where it is empty and no other run holds its lock.
// Safe in a signal handler.
void removeFolderUnlessHeld(const char* folder);

} // namespace tul::host
