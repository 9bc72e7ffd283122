/*
 * Presents a BufferedFile to libsndfile through virtual I/O callbacks that count positions in a
 * view of the file rather than in the file itself. When write() finds a float WAV header at
 * position 0, it widens the format chunk by two bytes that libsndfile never sees, and from then on
 * length(), read() and write() shift what lies behind the chunk. Reading can also stop at a set
 * end and show other values in chosen header fields. The callbacks share position_, which seek()
 * sets and read() and write() advance.
 */
#include "SoundFileView.h"

#include "BufferedFile.h"
#include "ByteOrder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tul::host {

namespace {

// A float WAV's header as libsndfile writes it: "RIFF", its size, "WAVE",
// then "fmt ", the chunk's size and the format tag first in its body: 16
// bytes with the float tag, or the 40 bytes of the extensible form, whose
// sub-format starts with the float tag.
constexpr int64_t RiffSizeField = 4;
constexpr int64_t FormatChunk = 12;
constexpr int64_t FormatSizeField = 16;
constexpr int64_t FormatTagField = 20;
constexpr int64_t SubFormatField = 44;
constexpr uint32_t ShortFormatBytes = 16;
constexpr uint32_t ExtensibleFormatBytes = 40;
// 12 + 8 + 40 = 60 bytes, which is also the room writeHeader() needs for its copy of the header.
constexpr int64_t LongestFormatEnd = FormatChunk + 8 + ExtensibleFormatBytes;
// The 2 bytes that end the widened chunk: the cbSize field of 0 after the
// short chunk; after the extensible chunk a zero size of the float format's
// own extension, which readers that take the sub-format as the format (sox)
// look for there.
constexpr int64_t ExtensionBytes = 2;
constexpr uint32_t IeeeFloatTag = 3;
constexpr uint32_t ExtensibleTag = 0xFFFE;

uint32_t littleEndian32(const unsigned char* bytes) { return uint32_t(readLittleEndian(bytes, 4)); }

SoundFileView& viewOf(void* view) { return *static_cast<SoundFileView*>(view); }
sf_count_t viewLength(void* view) { return viewOf(view).length(); }
sf_count_t viewSeek(sf_count_t offset, int whence, void* view) { return viewOf(view).seek(offset, whence); }
sf_count_t viewRead(void* to, sf_count_t bytes, void* view) { return viewOf(view).read(to, bytes); }
sf_count_t viewWrite(const void* from, sf_count_t bytes, void* view) { return viewOf(view).write(from, bytes); }
sf_count_t viewTell(void* view) { return viewOf(view).tell(); }

} // namespace

sf_private_tag* SoundFileView::open(int mode, SF_INFO& info)
{
    // One table serves every view, since `this` comes back to each callback as its last argument.
    // The view must therefore stay in place for as long as the handle returned here is used.
    static SF_VIRTUAL_IO calls = {viewLength, viewSeek, viewRead, viewWrite, viewTell};
    return sf_open_virtual(&calls, mode, &info, this);
}

int64_t SoundFileView::fileOffset(int64_t position) const
{
    // With formatEnd_ at 36, view position 35 is file offset 35, but 36 is 38: the extension lies
    // at 36 and 37.
    return widened_ && position >= formatEnd_ ? position + ExtensionBytes : position;
}

int64_t SoundFileView::length()
{
    const int64_t bytes = file_.length();
    if (end_ >= 0 && bytes >= 0)
        return std::min(bytes, end_);
    // The two bytes are taken off once the file is long enough to hold them, so a file cut off
    // before that gives its plain length.
    return widened_ && bytes >= formatEnd_ + ExtensionBytes ? bytes - ExtensionBytes : bytes;
}

int64_t SoundFileView::seek(int64_t offset, int whence)
{
    // A negative result leaves position_ where it was and goes back to the caller as the failure.
    const int64_t moved = seekPosition(position_, offset, whence, [this] { return length(); });
    if (moved >= 0)
        position_ = moved;
    return moved;
}

int64_t SoundFileView::read(void* to, int64_t bytes)
{
    auto* into = static_cast<unsigned char*>(to);
    // A position at or past the set end leaves 0 bytes to read, which libsndfile takes as the end
    // of the file.
    if (end_ >= 0)
        bytes = std::clamp<int64_t>(end_ - position_, 0, bytes);
    int64_t done = 0;
    while (done < bytes) {
        // A piece on one side of the widened chunk's end.
        const int64_t at = position_ + done;
        int64_t piece = bytes - done;
        // A read across the chunk's end takes two pieces: with formatEnd_ at 36, 10 bytes from
        // position 30 are 6 from file offset 30 and 4 from offset 38.
        if (widened_ && at < formatEnd_)
            piece = std::min(piece, formatEnd_ - at);
        file_.seek(fileOffset(at), SEEK_SET);
        const int64_t got = file_.read(into + done, piece);
        done += got;
        if (got < piece)
            break;
    }
    // Lays the replacement values over what was read, limited to the bytes this read returned. A
    // read may begin inside a field: for one of 4 bytes at 40, a read from 42 gets the value's
    // last two bytes.
    for (const HeaderField& field : fields_) {
        unsigned char value[8];
        writeLittleEndian(value, field.value, field.bytes);
        const int64_t end = std::min(position_ + done, field.offset + field.bytes);
        for (int64_t at = std::max(position_, field.offset); at < end; ++at)
            into[at - position_] = value[at - field.offset];
    }
    position_ += done;
    return done;
}

// Where the format chunk of a float header ends, 36 for the short form and 60 for the extensible
// one, or 0 when the header is not to be widened.
int64_t SoundFileView::floatFormatEnd(const unsigned char* header, int64_t bytes)
{
    if (bytes < FormatChunk + 8 + ShortFormatBytes || std::memcmp(header + FormatChunk, "fmt ", 4) != 0)
        return 0;
    const uint32_t formatBytes = littleEndian32(header + FormatSizeField);
    const uint32_t tag = littleEndian32(header + FormatTagField) & 0xFFFF;
    // The length is tested before the sub-format is read, because the short form's 36 bytes end
    // ahead of offset 44.
    const bool isFloat = (formatBytes == ShortFormatBytes && tag == IeeeFloatTag) ||
                         (formatBytes == ExtensibleFormatBytes && tag == ExtensibleTag && bytes >= LongestFormatEnd &&
                          (littleEndian32(header + SubFormatField) & 0xFFFF) == IeeeFloatTag);
    return isFloat ? FormatChunk + 8 + formatBytes : 0;
}

int64_t SoundFileView::writeHeader(const unsigned char* from, int64_t bytes)
{
    unsigned char header[LongestFormatEnd];
    std::memcpy(header, from, size_t(bytes));
    const auto covers = [&](int64_t field) { return position_ <= field && field + 4 <= position_ + bytes; };
    // libsndfile counts the RIFF size without the extension, so 2 is added each time it writes the
    // field.
    if (covers(RiffSizeField)) {
        unsigned char* riffSize = header + (RiffSizeField - position_);
        writeLittleEndian(riffSize, littleEndian32(riffSize) + ExtensionBytes, 4);
    }
    if (covers(FormatSizeField))
        writeLittleEndian(header + (FormatSizeField - position_), uint64_t(formatEnd_ - FormatChunk - 8 + ExtensionBytes),
                          4);
    file_.seek(position_, SEEK_SET);
    const int64_t wrote = file_.write(header, bytes);
    // The file now stands at the chunk's end, so the extension follows without a seek. If it
    // cannot be written, the 0 makes write() stop before the rest.
    if (wrote == bytes && position_ + bytes == formatEnd_) {
        const unsigned char noExtension[ExtensionBytes] = {};
        if (file_.write(noExtension, ExtensionBytes) != ExtensionBytes)
            return 0;
    }
    return wrote;
}

int64_t SoundFileView::write(const void* from, int64_t bytes)
{
    const auto* bytesFrom = static_cast<const unsigned char*>(from);
    // Decided on a write at the start and then kept, so that a header rewritten later is widened
    // in the same way.
    if (extendFormat_ && position_ == 0 && !widened_) {
        formatEnd_ = floatFormatEnd(bytesFrom, bytes);
        widened_ = formatEnd_ > 0;
    }
    int64_t done = 0;
    if (widened_ && position_ < formatEnd_) {
        const int64_t piece = std::min(bytes, formatEnd_ - position_);
        done = writeHeader(bytesFrom, piece);
        // A short header write ends here, so nothing is written behind an incomplete header.
        if (done < piece) {
            position_ += done;
            return done;
        }
    }
    if (done < bytes) {
        file_.seek(fileOffset(position_ + done), SEEK_SET);
        done += file_.write(bytesFrom + done, bytes - done);
    }
    position_ += done;
    return done;
}

} // namespace tul::host
