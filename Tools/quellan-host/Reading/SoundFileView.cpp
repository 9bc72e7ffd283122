#include "Reading/SoundFileView.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/SoundFileErrors.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace tul::host {

namespace {

// A float WAV's or RF64's header as libsndfile writes it: "RIFF" and its
// size, or "RF64" and -1 in its place; "WAVE"; for RF64 a "ds64" chunk of 28
// bytes (the RIFF size in 8 bytes first, the data size, the frames, an empty
// table); then "fmt ", the chunk's size and the format tag first in its
// body: 16 bytes with the float tag, or the 40 bytes of the extensible form,
// whose sub-format starts 24 bytes into it with the float tag.
constexpr int64_t FormSizeField = 4;
constexpr int64_t FirstChunk = 12;
constexpr int64_t ChunkHeadBytes = 8;
constexpr int64_t Ds64RiffSizeField = FirstChunk + ChunkHeadBytes;
constexpr uint32_t Ds64Bytes = 28;
constexpr int64_t SubFormatOffset = 24;
constexpr uint32_t ShortFormatBytes = 16;
constexpr uint32_t ExtensibleFormatBytes = 40;
constexpr int64_t LongestFormatEnd = FirstChunk + ChunkHeadBytes + Ds64Bytes + ChunkHeadBytes + ExtensibleFormatBytes;
// The 2 bytes that end the widened chunk: the cbSize field of 0 after the
// short chunk; after the extensible chunk a zero size of the float format's
// own extension, which readers that take the sub-format as the format (sox)
// look for there.
constexpr int64_t ExtensionBytes = 2;
constexpr uint32_t IeeeFloatTag = 3;
constexpr uint32_t ExtensibleTag = 0xFFFE;

uint32_t littleEndian32(const unsigned char* bytes) { return uint32_t(readLittleEndian(bytes, 4)); }

// libsndfile keeps the reason of a failed open in one variable of the
// process: opens take turns.
std::mutex openMutex;

SoundFileView& viewOf(void* view) { return *static_cast<SoundFileView*>(view); }
sf_count_t viewLength(void* view) { return viewOf(view).length(); }
sf_count_t viewSeek(sf_count_t offset, int whence, void* view) { return viewOf(view).seek(offset, whence); }
sf_count_t viewRead(void* to, sf_count_t bytes, void* view) { return viewOf(view).read(to, bytes); }
sf_count_t viewWrite(const void* from, sf_count_t bytes, void* view) { return viewOf(view).write(from, bytes); }
sf_count_t viewTell(void* view) { return viewOf(view).tell(); }

// libsndfile's reading of a header keeps a list of the chunks it reads in
// an array it allocates without checking (libsndfile 1.2.0), and writes
// through a null pointer where that allocation fails. Its open is given
// room: a block of the thread's heap taken and given back just before it,
// whose room its small allocations find; where even that block is refused,
// the open is a want of memory before libsndfile is called.
bool roomForOpen()
{
    constexpr size_t RoomBytes = 64 * 1024;
    return memoryRoom(RoomBytes);
}

SystemReason openRoomShortage() { return {std::strerror(ENOMEM), Shortage::Memory}; }

} // namespace

bool memoryRoom(size_t bytes)
{
    void* room = std::malloc(bytes);
    // The block goes into an empty asm statement that may read it: a
    // compiler that knows malloc and free may take a block given back
    // unused for one taken, and ask for none (clang's `return true` from
    // -O1 on); it must take this one.
    asm volatile("" : : "r"(room) : "memory");
    std::free(room);
    return room != nullptr;
}

SystemReason soundFileFailure(sf_private_tag* file)
{
    const int error = sf_error(file);
    const bool memory = std::any_of(std::begin(SoundFileShortages), std::end(SoundFileShortages),
                                    [error](const SoundFileError& shortage) { return shortage.number == error; });
    return {sf_strerror(file), memory ? std::optional(Shortage::Memory) : std::nullopt};
}

sf_private_tag* SoundFileView::open(int mode, SF_INFO& info)
{
    static SF_VIRTUAL_IO calls = {viewLength, viewSeek, viewRead, viewWrite, viewTell};
    return openVirtual(calls, mode, info, this, openFailure_);
}

sf_private_tag* SoundFileView::openVirtual(SF_VIRTUAL_IO& calls, int mode, SF_INFO& info, void* data,
                                           SystemReason& failure)
{
    const std::lock_guard<std::mutex> hold(openMutex);
    if (!roomForOpen()) {
        failure = openRoomShortage();
        return nullptr;
    }
    SNDFILE* file = sf_open_virtual(&calls, mode, &info, data);
    failure = file ? SystemReason {} : soundFileFailure(nullptr);
    return file;
}

sf_private_tag* SoundFileView::openPlainly(int descriptor, SF_INFO& info, SystemReason& failure)
{
    // libsndfile closes the descriptor that it is given when its open
    // fails, whatever it is asked, and takes its offset for the file's
    // start: it is given a copy, at the start, which it closes.
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) {
        failure = systemReason();
        if (copy >= 0)
            close(copy);
        return nullptr;
    }
    const std::lock_guard<std::mutex> hold(openMutex);
    if (!roomForOpen()) {
        failure = openRoomShortage();
        close(copy);
        return nullptr;
    }
    SNDFILE* file = sf_open_fd(copy, SFM_READ, &info, SF_TRUE);
    failure = file ? SystemReason {} : soundFileFailure(nullptr);
    return file;
}

void SoundFileView::showAsRead(const HeaderReading& header)
{
    for (const HeaderField& field : header.shownFields)
        showField(field);
    for (const auto& [from, to] : header.hiddenChunks)
        hide(from, to);
    for (const int64_t offset : header.shownPads)
        showPad(offset);
    if (!header.shownHead.empty())
        showHead(header.shownHead, header.replacedHead);
}

void SoundFileView::hide(int64_t from, int64_t to)
{
    const std::pair<int64_t, int64_t> stretch(from, to);
    hidden_.insert(std::upper_bound(hidden_.begin(), hidden_.end(), stretch), stretch);
}

void SoundFileView::showPad(int64_t offset)
{
    pads_.insert(std::upper_bound(pads_.begin(), pads_.end(), offset), offset);
}

void SoundFileView::showHead(std::string bytes, int64_t replaced)
{
    head_ = std::move(bytes);
    replaced_ = replaced;
}

int64_t SoundFileView::fileOffset(int64_t position) const
{
    if (position < int64_t(head_.size()))
        return 0;
    // The pad bytes shown before it are none of the file's.
    position -= std::count_if(pads_.begin(), pads_.end(), [&](int64_t pad) { return padPosition(pad) < position; });
    position += replaced_ - int64_t(head_.size());
    // Each hidden stretch at or before the byte moves it past the stretch.
    for (const auto& [from, to] : hidden_)
        if (from <= position)
            position += to - from;
    return widened_.formatEnd > 0 && position >= widened_.formatEnd ? position + ExtensionBytes : position;
}

int64_t SoundFileView::shownOffset(int64_t offset) const
{
    int64_t shown = std::max(offset, replaced_) - replaced_ + int64_t(head_.size());
    for (const auto& [from, to] : hidden_)
        shown -= std::clamp<int64_t>(offset - from, 0, to - from);
    return shown + std::count_if(pads_.begin(), pads_.end(), [offset](int64_t pad) { return pad <= offset; });
}

int64_t SoundFileView::padPosition(int64_t offset) const { return shownOffset(offset) - 1; }

int64_t SoundFileView::unbrokenBytes(int64_t position, int64_t offset) const
{
    int64_t bytes = INT64_MAX;
    if (position < widened_.formatEnd)
        bytes = widened_.formatEnd - position;
    for (const int64_t pad : pads_)
        if (padPosition(pad) > position) {
            bytes = std::min(bytes, padPosition(pad) - position);
            break;
        }
    for (const auto& [from, to] : hidden_)
        if (from > offset)
            return std::min(bytes, from - offset);
    return bytes;
}

int64_t SoundFileView::length()
{
    // A view that ends is as long as its end when the file holds it: a
    // stream is copied no further than that.
    if (end_ >= 0 && file_.holds(end_))
        return shownOffset(end_);
    const int64_t bytes = file_.length();
    if (end_ >= 0 && bytes >= 0)
        return shownOffset(std::min(bytes, end_));
    if (bytes >= 0 && (!hidden_.empty() || !head_.empty() || !pads_.empty()))
        return shownOffset(bytes);
    return widened_.formatEnd > 0 && bytes >= widened_.formatEnd + ExtensionBytes ? bytes - ExtensionBytes : bytes;
}

void SoundFileView::endAtPosition()
{
    const int64_t offset = fileOffset(position_);
    if (file_.length() > offset)
        file_.cut(offset);
}

int64_t SoundFileView::seek(int64_t offset, int whence)
{
    const int64_t moved = seekPosition(position_, offset, whence, [this] { return length(); });
    if (moved >= 0)
        position_ = moved;
    return moved;
}

int64_t SoundFileView::read(void* to, int64_t bytes)
{
    auto* into = static_cast<unsigned char*>(to);
    if (end_ >= 0)
        bytes = std::clamp<int64_t>(shownOffset(end_) - position_, 0, bytes);
    int64_t done = 0;
    while (done < bytes) {
        const int64_t at = position_ + done;
        if (at < int64_t(head_.size())) {
            const int64_t piece = std::min(bytes - done, int64_t(head_.size()) - at);
            std::memcpy(into + done, head_.data() + at, size_t(piece));
            done += piece;
            continue;
        }
        if (std::any_of(pads_.begin(), pads_.end(), [&](int64_t pad) { return padPosition(pad) == at; })) {
            into[done++] = 0;
            continue;
        }
        // A piece of bytes that lie together in the file, its fields shown.
        const int64_t offset = fileOffset(at);
        const int64_t piece = std::min(bytes - done, unbrokenBytes(at, offset));
        file_.seek(offset, SEEK_SET);
        const int64_t got = file_.read(into + done, piece);
        for (const HeaderField& field : fields_) {
            unsigned char value[8];
            writeUnsigned(value, field.value, field.bytes, field.order);
            const int64_t end = std::min(offset + got, field.offset + field.bytes);
            for (int64_t byte = std::max(offset, field.offset); byte < end; ++byte)
                into[done + byte - offset] = value[byte - field.offset];
        }
        done += got;
        if (got < piece)
            break;
    }
    position_ += done;
    return done;
}

SoundFileView::WidenedHeader SoundFileView::floatHeader(const unsigned char* header, int64_t bytes)
{
    WidenedHeader widened;
    if (bytes >= FirstChunk && std::memcmp(header, "RIFF", 4) == 0) {
        widened.formatChunk = FirstChunk;
        widened.riffSizeField = FormSizeField;
        widened.riffSizeBytes = 4;
    } else if (bytes >= Ds64RiffSizeField && std::memcmp(header, "RF64", 4) == 0 &&
               std::memcmp(header + FirstChunk, "ds64", 4) == 0 &&
               littleEndian32(header + FirstChunk + 4) == Ds64Bytes) {
        widened.formatChunk = Ds64RiffSizeField + Ds64Bytes;
        widened.riffSizeField = Ds64RiffSizeField;
        widened.riffSizeBytes = 8;
    } else {
        return {};
    }
    const unsigned char* chunk = header + widened.formatChunk;
    const int64_t body = widened.formatChunk + ChunkHeadBytes;
    if (bytes < body + ShortFormatBytes || std::memcmp(chunk, "fmt ", 4) != 0)
        return {};
    const uint32_t formatBytes = littleEndian32(chunk + 4);
    const uint32_t tag = littleEndian32(chunk + ChunkHeadBytes) & 0xFFFF;
    const bool isFloat = (formatBytes == ShortFormatBytes && tag == IeeeFloatTag) ||
                         (formatBytes == ExtensibleFormatBytes && tag == ExtensibleTag &&
                          bytes >= body + ExtensibleFormatBytes &&
                          (littleEndian32(chunk + ChunkHeadBytes + SubFormatOffset) & 0xFFFF) == IeeeFloatTag);
    if (!isFloat)
        return {};
    widened.formatEnd = body + formatBytes;
    return widened;
}

int64_t SoundFileView::writeHeader(const unsigned char* from, int64_t bytes)
{
    unsigned char header[LongestFormatEnd];
    std::memcpy(header, from, size_t(bytes));
    // A field wholly in these bytes, by where it lies in libsndfile's file.
    const auto field = [&](int64_t offset, int fieldBytes) {
        return position_ <= offset && offset + fieldBytes <= position_ + bytes ? header + (offset - position_)
                                                                               : nullptr;
    };
    if (unsigned char* riffSize = field(widened_.riffSizeField, widened_.riffSizeBytes))
        writeLittleEndian(riffSize, readLittleEndian(riffSize, widened_.riffSizeBytes) + ExtensionBytes,
                          widened_.riffSizeBytes);
    const int64_t formatBytes = widened_.formatEnd - widened_.formatChunk - ChunkHeadBytes;
    if (unsigned char* formatSize = field(widened_.formatChunk + 4, 4))
        writeLittleEndian(formatSize, uint64_t(formatBytes + ExtensionBytes), 4);
    file_.seek(position_, SEEK_SET);
    const int64_t wrote = file_.write(header, bytes);
    if (wrote == bytes && position_ + bytes == widened_.formatEnd) {
        const unsigned char noExtension[ExtensionBytes] = {};
        if (file_.write(noExtension, ExtensionBytes) != ExtensionBytes)
            return 0;
    }
    return wrote;
}

int64_t SoundFileView::write(const void* from, int64_t bytes)
{
    const auto* bytesFrom = static_cast<const unsigned char*>(from);
    if (extendFormat_ && position_ == 0 && widened_.formatEnd == 0)
        widened_ = floatHeader(bytesFrom, bytes);
    int64_t done = 0;
    if (position_ < widened_.formatEnd) {
        const int64_t piece = std::min(bytes, widened_.formatEnd - position_);
        done = writeHeader(bytesFrom, piece);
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
