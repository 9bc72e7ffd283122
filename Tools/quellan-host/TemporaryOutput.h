// The file an output (a render's audio, a picture) is written into before
// it is complete: made beside the target so that the final rename is atomic
// and never crosses file systems, and renamed onto the target only when
// complete, with the mode (and, where the system allows, the owner) of the
// file it replaces, or the mode the umask gives a new file. An output to
// standard output is written into an unnamed temporary file instead (WAV
// headers are rewritten at the end, which a pipe does not allow) and copied
// out when complete. A failed or interrupted output leaves nothing behind;
// only a stop during the copy to standard output cuts the stream there.

#pragma once

#include "HostError.h"
#include "OutputTarget.h"
#include "TemporaryPath.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace tul::host {

// The folder of the host's temporary files: $TMPDIR, else /tmp.
std::string temporaryFolder();
// That folder as a line names it: "TMPDIR (/scratch)", or "/tmp".
std::string temporaryFolderText();

// A file of no name in $TMPDIR (else /tmp), gone with its last descriptor:
// nothing is left behind whatever stops the host. -1 on failure, errno set.
int openUnnamedTemporaryFile();
// Why a write to a copy in that folder failed, from the failed call's errno
// (errno by default): "no room for its copy in TMPDIR (No space left on
// device)" for a full folder, a quota or a file-size limit, else "its copy
// in TMPDIR failed (REASON)". Ends a line that names what the copy was of
// ("cannot read standard input: ...").
std::string temporaryCopyFailure(int error = errno);

// QUELLAN_HOST_IO_LOG names a file to which the host's calls on its files
// are appended, one line each, for tests that check them: BufferedFile's
// "read BYTES" (the bytes asked for) and "write BYTES", and "copy BYTES"
// for the bytes that the copy to standard output reads of its file.
void logFileCall(const char* kind, size_t bytes);

// The outputs committed so far, in order, by the paths the user gave them
// ("-" for standard output): complete, and kept whatever stops the run.
std::vector<std::string> committedOutputs();

class TemporaryOutput {
public:
    // Creates the file; throws naming the output when it cannot.
    explicit TemporaryOutput(const OutputTarget& target);
    // Removes the file unless commit() has run.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Open for reading and writing, positioned at the start.
    int descriptor() const { return descriptor_; }
    // The file's name, for a writer that opens it by name (empty for the
    // unnamed file of standard output).
    const std::string& path() const { return temporaryPath_.path(); }
    // The failure of a write into the file, from the failed call's errno:
    // "cannot write OUT: REASON", or for standard output, whose file is its
    // copy in TMPDIR, "cannot write standard output: no room for its copy
    // in TMPDIR (No space left on device)".
    HostError writeFailure(int error) const;
    // Whether commit() syncs the file to the disk before renaming it (not
    // the unnamed file for standard output): its writes may be started on
    // their way to the disk early (BufferedFile's write-behind).
    bool syncsOnCommit() const { return !path().empty(); }
    // Gives the complete file its mode and renames it onto the target, or
    // copies it to standard output; a stop signal caught before the rename,
    // or during the copy, throws and keeps the target as it was.
    void commit();

private:
    void copyToStandardOutput();
    void discard();

    const OutputTarget& target_;
    TemporaryPath temporaryPath_; // none for the unnamed file
    int descriptor_ = -1;
    bool committed_ = false;
};

} // namespace tul::host
