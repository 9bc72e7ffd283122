// The host's files in $TMPDIR (a stream's copy, standard output's file, the
// private settings copy), how its lines name that folder and the failures
// of writes into it or past the file-size limit, and the log of the host's
// calls on its files that tests read.

#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tul::host {

// The folder of the host's temporary files: $TMPDIR, else /tmp.
std::string temporaryFolder();
// That folder as a line names it: "TMPDIR (/scratch)", or "/tmp".
std::string temporaryFolderText();
// The file-size limit (ulimit -f) in bytes that a write failed on, where
// its error is EFBIG and the limit is set: none for another error or for a
// file system's own largest file.
std::optional<uint64_t> fileSizeLimitPassed(int error);
// A size in the unit in which the file-size limit `limit` is named: the
// 1024-byte blocks that ulimit -f counts, a block begun counted ("1024
// KiB"); bytes for a limit of no whole number of blocks, which only a
// limit set other than by ulimit -f has.
constexpr uint64_t LimitBlockBytes = 1024;
std::string limitSizeText(uint64_t bytes, uint64_t limit);
// That limit, where a write failed on it, as every line names it: "the
// file-size limit of 1024 KiB (ulimit -f)".
std::optional<std::string> fileSizeLimitText(int error);

// Makes a file, folder or link under the pattern with its closing XXXXXX
// replaced by letters drawn at random, as mkstemp draws them, drawing again
// while the name is taken: `make` makes it under the name it is given (a
// path from the working folder), returning -1 with errno set where it
// cannot (EEXIST where the name is taken). Its result, or -1 with errno
// set (EEXIST once a hundred names were taken).
int makeUnderFreeName(char* pattern, const std::function<int(const char* name)>& make);
// A new file for reading and writing (close-on-exec, mode 0600), as mkostemp
// makes one, under the pattern from the working folder; -1 with errno set.
int makeFileUnderFreeName(char* pattern);

// The errors of an open with O_TMPFILE that mean no unnamed file can be
// made there (a file system or kernel without them): the output is then a
// named file.
bool refusesUnnamedFiles(int error);
// A file of no name in $TMPDIR (else /tmp), gone with its last descriptor:
// nothing is left behind whatever stops the host. Where the file system has
// no such files, a named file removed as soon as it is made. -1 on failure,
// errno set.
int openUnnamedTemporaryFile();
// Why a write to a copy in that folder failed, from the failed call's errno
// (errno by default): "no room for its copy in TMPDIR (No space left on
// device)" for a full folder or a quota, "its copy in TMPDIR passes the
// file-size limit of 1024 KiB (ulimit -f)" for the user's limit, else "its
// copy in TMPDIR failed (REASON)". Ends a line that names what the copy was
// of ("cannot read standard input: ...").
std::string temporaryCopyFailure(int error = errno);

// QUELLAN_HOST_IO_LOG names a file to which the host's calls on its files
// are appended, one line each, for tests that check them: BufferedFile's
// "read BYTES" (the bytes asked for) and "write BYTES", and "copy BYTES"
// for the bytes that the copy to standard output reads of its file.
void logFileCall(const char* kind, size_t bytes);

} // namespace tul::host
