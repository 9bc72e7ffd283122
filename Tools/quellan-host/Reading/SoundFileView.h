// A BufferedFile as libsndfile reads and writes it (its virtual I/O), with
// changes to the file's bytes that libsndfile cannot make itself:
//
// - Reading, the file can end where the samples its header states end, so
//   that libsndfile reads nothing after them as audio, and fields of the
//   header can read as the host's reading of it has them (HeaderReading): an
//   RF64 ds64 data size that is open (-1, which libsndfile refuses) as the
//   bytes the file holds after it, a chunk of odd size that libsndfile reads
//   without its pad byte as counting it, a Wave64 extensible format as the
//   plain format of its sub-format. Stretches of the file can be hidden,
//   the bytes after them shown in their place: the ID3 tags before a FLAC
//   stream, and long cue and LIST chunks before a WAV's samples, which
//   libsndfile then need not skip. A zero byte can be shown where the file
//   has none: the pad byte that a writer left out after an odd chunk, which
//   libsndfile skips all the same. The file's first bytes can be shown as
//   others, longer or shorter: an RF64's head in place of a WAV's, where an
//   open length's samples pass what a WAV's size states.
// - Writing, a WAV or RF64 of float or double samples gets the `fmt ` chunk
//   that the format rules ask of every format but integer PCM: libsndfile
//   writes its 16 bytes without the cbSize field (which sox warns about),
//   so every byte it places after the chunk lands 2 bytes later, the 2
//   bytes between hold a cbSize of 0, and the sizes it writes of the chunk
//   and of the whole RIFF (a WAV's 32-bit one, an RF64's in its ds64 chunk,
//   which precedes `fmt `) are 2 larger. Its extensible chunk of 40 bytes
//   with a float sub-format (RF64's every float chunk) is widened the same
//   way: sox reads the float format's own cbSize after the extensible
//   fields, and warns where there is none. The fact chunk libsndfile writes
//   for a float WAV follows. The positions libsndfile sees are its own,
//   without the 2 bytes.
//
// Not owning the file; used by one thread at a time.

#pragma once

#include "Reading/HeaderReading.h"
#include "System/HostError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SF_INFO;
struct SF_VIRTUAL_IO;
struct sf_private_tag;

namespace tul::host {

class BufferedFile;

// libsndfile's reason for the last failure of `file` (nullptr: of the open
// that failed last), and a want of memory where its error is one
// (SoundFileErrors.h).
SystemReason soundFileFailure(sf_private_tag* file);

// Whether the process can take `bytes` of memory now: taken and given
// back at once.
bool memoryRoom(size_t bytes);

class SoundFileView {
public:
    explicit SoundFileView(BufferedFile& file) : file_(file) {}

    // Opens the view with libsndfile (sf_open_virtual); nullptr on failure,
    // which openFailure() then gives in libsndfile's words, and
    // openShortage() as a want of memory where libsndfile's own allocation
    // failed.
    sf_private_tag* open(int mode, SF_INFO& info);
    // libsndfile's open of the virtual file of `calls` on `data`, a view's
    // or another: libsndfile keeps the reason of a failed open in one
    // variable of the process, which every open sets, so that threads that
    // open files at once (render --jobs) take turns, and each reads its own.
    // nullptr on failure, `failure` then libsndfile's reason (with a want of
    // memory, where its own allocation failed).
    static sf_private_tag* openVirtual(SF_VIRTUAL_IO& calls, int mode, SF_INFO& info, void* data,
                                       SystemReason& failure);
    // libsndfile's open for reading of the file of the descriptor, from its
    // start, through libsndfile's own calls on it: as another program opens
    // the file by its name, with no view. The descriptor stays open (its
    // offset, shared with the copy that libsndfile reads, moved). Takes its
    // turn with openVirtual's opens. `failure` is libsndfile's reason as
    // openVirtual's is, or the system's where the descriptor cannot be
    // copied, with what the process ran out of.
    static sf_private_tag* openPlainly(int descriptor, SF_INFO& info, SystemReason& failure);
    const std::string& openFailure() const { return openFailure_.text; }
    std::optional<Shortage> openShortage() const { return openFailure_.shortage; }
    // Reading: the file's bytes from `end` on are not there (end <= the
    // file's length), and a header field reads as `field` has it.
    void endAt(int64_t end) { end_ = end; }
    void showField(const HeaderField& field) { fields_.push_back(field); }
    // Reading: the file's bytes from `from` to `to` are not there. Fields
    // and the end are where they lie in the file.
    void hide(int64_t from, int64_t to);
    // Reading: a zero byte is there before the file's byte at `offset`: the
    // pad byte that a writer left out after an odd chunk, which libsndfile
    // skips.
    void showPad(int64_t offset);
    // Reading: `bytes` are there in place of the file's first `replaced`
    // ones, before any hidden stretch or field.
    void showHead(std::string bytes, int64_t replaced);
    // Reading: the header's fields as the host reads them, and the chunks
    // it hides hidden.
    void showAsRead(const HeaderReading& header);
    // Gives a float WAV's or RF64's header the extended fmt chunk as
    // libsndfile writes it.
    void extendFloatFormat() { extendFormat_ = true; }
    // Writing: the file ends at libsndfile's position, where it is longer
    // (a failure is the file's: BufferedFile::failure).
    void endAtPosition();

    // libsndfile's calls.
    int64_t length();
    int64_t seek(int64_t offset, int whence);
    int64_t read(void* to, int64_t bytes);
    int64_t write(const void* from, int64_t bytes);
    int64_t tell() const { return position_; }
    // Where libsndfile's position lies in the file: past the hidden bytes
    // that start there.
    int64_t tellInFile() const { return fileOffset(position_); }
    // Where a byte of the file, or the end before it, lies in libsndfile's
    // file: the bytes before hidden ones end where those after them start,
    // and a pad byte shown before it comes first.
    int64_t shownOffset(int64_t offset) const;

private:
    // Where a byte of libsndfile's file lies in the file; the file's start
    // for one of the head shown in place of the file's (showHead), the
    // byte after it for a pad byte shown (showPad).
    int64_t fileOffset(int64_t position) const;
    // Where the pad byte shown before the file's byte at `offset` lies in
    // libsndfile's file.
    int64_t padPosition(int64_t offset) const;
    // The bytes that libsndfile's file holds from `position` (at `offset`
    // in the file) on before a hidden stretch or the widened chunk's end
    // interrupts them.
    int64_t unbrokenBytes(int64_t position, int64_t offset) const;
    // Where a header's widened fmt chunk lies, and the RIFF size that
    // counts it; all 0 when it has none.
    struct WidenedHeader {
        int64_t formatChunk = 0;
        int64_t formatEnd = 0; // libsndfile's end of the chunk
        int64_t riffSizeField = 0;
        int riffSizeBytes = 0;
    };
    // The float fmt chunk to widen in a header written from the start.
    static WidenedHeader floatHeader(const unsigned char* header, int64_t bytes);
    // Writes bytes of libsndfile's below the widened chunk's end, with the
    // sizes it changes patched.
    int64_t writeHeader(const unsigned char* from, int64_t bytes);

    BufferedFile& file_;
    int64_t position_ = 0;
    int64_t end_ = -1; // none: the file's end
    std::vector<HeaderField> fields_;
    std::vector<std::pair<int64_t, int64_t>> hidden_; // from and to, in the file's order
    std::vector<int64_t> pads_; // the file's bytes that a shown pad byte precedes, in order
    std::string head_;      // shown in place of the file's first `replaced_` bytes
    int64_t replaced_ = 0;
    bool extendFormat_ = false;
    WidenedHeader widened_; // of the header written
    SystemReason openFailure_;
};

} // namespace tul::host
