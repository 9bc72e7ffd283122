// The working folder the host started in, held by a descriptor from its
// start. Every relative path that the user gives (an input, an output,
// --out-dir, --plugin, a script and the pictures and renders it names,
// TMPDIR) is taken against it, and so is every path the host makes from
// one (a partial file beside an output, a folder made for one, a held path
// that a signal's handler removes): the plug-in shares the process, and a
// chdir of its own (as it loads, in a render, on a thread of its own at any
// moment) moves none of them. An absolute path is taken as it is.

#pragma once

#include <string>

namespace tul::host {

// Opens the descriptor; main's, before anything takes a path.
void holdWorkingFolder();

// The descriptor, for the system's calls that take a folder (openat,
// fstatat, faccessat, linkat, renameat, mkdirat, unlinkat, readlinkat):
// AT_FDCWD before it is held, or where the folder could not be opened.
// Safe in a signal handler.
int workingFolder();

// The path as one that names the same file whatever the process's folder,
// for the calls that take a path alone (the extended attributes' calls by
// name, realpath, std::filesystem, dlopen, a writer that opens its file by
// name, an environment variable): the path itself where it is absolute or
// empty, else the held folder's path (as the start found it) joined to it;
// the path as given where the start found no path of the folder.
std::string absolutePath(const std::string& path);

} // namespace tul::host
