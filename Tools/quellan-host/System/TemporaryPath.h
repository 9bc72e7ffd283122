// A file or folder of the host's own that must not outlive the run unless
// it is kept: a partial output (a named one, or the name a complete unnamed
// one is linked under before its rename onto the target), the private
// settings copy, a folder made for outputs (MadeFolders.h). The object
// removes it when it is destroyed, unless release() has let it go (once it
// was renamed onto its target). While it is held its path also sits in
// fixed storage that a signal handler reads: a stop signal that ends the
// host at once (StopSignals.h) first removes every held path with
// removeHeldPaths(), so that not even a second signal leaves one behind.
//
// The storage is a table of slots, each a path and a state. A path is held
// from before it exists: make() takes a free slot, makes the path in it and
// publishes it, with every signal blocked on its thread, so that no handler
// runs there meanwhile. A holder lets go of its slot only after it has
// removed or renamed the path, so that the path never exists unheld, and a
// handler that removes it after a rename finds the name free and removes
// nothing. The handler claims a published slot before it reads it, and a
// claimed slot is never handed out again (the host ends with that handler):
// no path changes under its reads, and the handler neither allocates nor
// frees.
//
// A handler never waits for another thread. It passes by a path being made
// on another thread, whose call may wait long on its file system (a network
// TMPDIR or output folder that hangs), or whose thread it may have
// interrupted: that making, once its call returns, sees that the removal
// has begun and removes what it made itself (the slot's state and the
// removal's flag are both sequentially consistent, so that at least one of
// the two removes it), and nothing more is made from then on. Only a path
// whose making call is still under way when the host ends is left, as by a
// SIGKILL. Nor does a handler wait for another's removal, which it may have
// interrupted on its own thread (a fault during a second stop's removal):
// it removes the paths that another has claimed too.
//
// A handler removes the folders made for outputs last, deepest first, each
// only while it is empty and no other run of the host writes into it
// (FolderLocks.h): the partial files in them are gone by then, and what
// else they hold (a finished output, a file of the user's, another run's
// output of no name) is kept.

#pragma once

#include <functional>
#include <string>

namespace tul::host {

// What a held path is, which tells how it is removed.
enum class TemporaryKind {
    Own,          // the host's own file or folder, removed with all it holds
    OutputFolder, // a folder made for outputs, removed only while empty
};

class TemporaryPath {
public:
    explicit TemporaryPath(TemporaryKind kind = TemporaryKind::Own) : kind_(kind) {}
    ~TemporaryPath() { remove(); }
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;

    // Makes a new path and holds it: `maker` (mkostemp, mkdtemp, a link)
    // replaces the pattern's closing XXXXXX with a free name and makes the
    // file, folder or link there (or mkdir makes the folder the pattern
    // names), returning -1 with errno set when it cannot. It runs with every
    // signal blocked.
    // Returns what `maker` returned; -1 with errno EINTR, and nothing left,
    // once a second stop or a fault is removing the held paths (a descriptor
    // that `maker` opened then stays open: the host is ending). A path that
    // no slot is free for (more than the host ever makes at once), or that
    // is longer than the system takes, is removed by remove() alone.
    int make(const std::string& pattern, const std::function<int(char* pattern)>& maker);
    // Removes the path (the host's own folder with all it holds; an output
    // folder only while empty and unheld by another run) and lets go of it.
    void remove();
    // Lets go of the path without removing it: it was renamed onto its
    // target, which is kept.
    void release();
    // The held path, or empty.
    const std::string& path() const { return path_; }

private:
    TemporaryKind kind_;
    std::string path_;
    int slot_ = -1;
};

// Removes every held path, with calls that are safe in a signal handler,
// down to 16 folders below a held one of the host's own, then, the run's
// own folder locks let go of, the empty output folders that no other run
// holds, deepest first; a path being made is removed by its making once
// made, and from then on make() makes nothing.
void removeHeldPaths();

} // namespace tul::host
