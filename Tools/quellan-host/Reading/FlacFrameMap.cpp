#include "Reading/FlacFrameMap.h"

#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "Reading/FlacDecoder.h"
#include "System/StopSignals.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tul::host {

namespace {

// The bytes a header's check reads past its first byte: a header and its
// first subframe's head.
constexpr int64_t HeaderCheckBytes = MostFlacFrameHeaderBytes + 1;

// The CRC-16's tables: Tables[k][x], the CRC of the byte x followed by k
// zero bytes, from 0. Of 8 bytes at a time, the CRC before them enters the
// first two, and each byte's part is its table's for the bytes after it.
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

Crc16Tables crc16Tables()
{
    Crc16Tables tables {};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1) & 0xFFFF;
        tables[0][byte] = uint16_t(crc);
    }
    for (size_t zeros = 1; zeros < tables.size(); ++zeros)
        for (unsigned byte = 0; byte < 256; ++byte) {
            const uint16_t before = tables[zeros - 1][byte];
            tables[zeros][byte] = uint16_t(before << 8 ^ tables[0][before >> 8]);
        }
    return tables;
}

// Whether a frame may begin at the `held` bytes at `at`: flacFrameStart,
// where the stream ends at `end`.
std::optional<FlacFrameHeader> frameStart(const unsigned char* bytes, int64_t held, int64_t at, int64_t end)
{
    FlacFrameHeader header;
    if (flacFrameStart(bytes, held, at + held >= end, header) != FlacStart::Frame)
        return std::nullopt;
    return header;
}

// Where the frame whose header is at `start` ends by its CRC-16: the first
// place up to `limit` where a frame may begin (numbered `next` where it is
// given), or the file's end, with the CRC-16 of the bytes before it whole.
std::optional<int64_t> crcEnd(FlacScanBytes& scan, int64_t start, const FlacFrameHeader& frame, int64_t limit,
                              std::optional<uint64_t> next = std::nullopt)
{
    // A frame holds its header, a subframe's head and its CRC at least.
    constexpr int64_t CrcBytes = 2;
    const int64_t first = start + frame.bytes + 1 + CrcBytes;
    const int64_t last = std::min(limit, scan.end());
    uint16_t crc = 0;
    int64_t at = start;
    while (at < last) {
        throwIfStopped();
        const auto [bytes, held] = scan.at(at, HeaderCheckBytes + 1);
        // The places whose header checks the window holds in whole, or one
        // at a time near the file's end.
        const int64_t count = std::max<int64_t>(std::min(held - HeaderCheckBytes, last - at), 1);
        for (int64_t offset = 0; offset < count;) {
            const auto* found = static_cast<const unsigned char*>(std::memchr(bytes + offset, 0xFF, size_t(count - offset)));
            const int64_t sync = found ? found - bytes : count;
            crc = flacCrc16(crc, bytes + offset, sync - offset);
            if (sync == count)
                break;
            if (at + sync >= first && crc == 0) {
                const std::optional<FlacFrameHeader> header = frameStart(bytes + sync, held - sync, at + sync, scan.end());
                if (header && (!next || (header->number == *next && header->numberedBySample == frame.numberedBySample)))
                    return at + sync;
            }
            crc = flacCrc16(crc, bytes + sync, 1);
            offset = sync + 1;
        }
        at += count;
    }
    if (at == scan.end() && at >= first && crc == 0)
        return at;
    return std::nullopt;
}

// The most bytes a frame of the header may take.
int64_t frameLimit(const FlacFrameHeader& header, const StreamInfo& info)
{
    FlacFormat format = header.formatIn(info);
    format.bitsPerSample = std::clamp<uint8_t>(format.bitsPerSample, 1, 32);
    return mostFlacFrameBytes(format, header.blockSamples);
}

// Where a "fLaC" and the head of a STREAMINFO block (type 0, flagged last
// or not, 34 bytes) lie in the damage: another stream's start.
std::optional<int64_t> streamHeadIn(FlacScanBytes& scan, const FlacDamage& damage)
{
    static constexpr unsigned char Tag[] = {'f', 'L', 'a', 'C'};
    constexpr int64_t HeadBytes = 8;
    for (int64_t at = damage.from; damage.to - at >= HeadBytes;) {
        throwIfStopped();
        const auto [bytes, held] = scan.at(at, FlacScanBytes::WindowBytes);
        const int64_t count = std::min(held, damage.to - at);
        const int64_t offset = std::search(bytes, bytes + count, std::begin(Tag), std::end(Tag)) - bytes;
        if (offset == count) {
            // A tag that the window's end splits is found from the next.
            at += std::max<int64_t>(count - int64_t(sizeof Tag) + 1, 1);
            continue;
        }
        if (offset + HeadBytes > count) {
            at += std::max<int64_t>(offset, 1);
            continue;
        }
        const unsigned char* block = bytes + offset + sizeof Tag;
        if ((block[0] & 0x7F) == 0 && block[1] == 0 && block[2] == 0 && block[3] == 34)
            return at + offset;
        at += offset + 1;
    }
    return std::nullopt;
}

} // namespace

uint16_t flacCrc16(uint16_t crc, const unsigned char* bytes, int64_t count)
{
    static const Crc16Tables Tables = crc16Tables();
    for (; count >= 8; bytes += 8, count -= 8)
        crc = uint16_t(Tables[7][bytes[0] ^ crc >> 8] ^ Tables[6][bytes[1] ^ (crc & 0xFF)] ^ Tables[5][bytes[2]] ^
                       Tables[4][bytes[3]] ^ Tables[3][bytes[4]] ^ Tables[2][bytes[5]] ^ Tables[1][bytes[6]] ^
                       Tables[0][bytes[7]]);
    for (; count > 0; ++bytes, --count)
        crc = uint16_t(crc << 8 ^ Tables[0][crc >> 8 ^ *bytes]);
    return crc;
}

FlacRun::FlacRun(const FlacFramePlace& frame, const FlacFormat& format)
    : start(frame.start), end(frame.end), firstNumber(frame.header.number), format(format),
      firstBlock(uint32_t(frame.header.blockSamples)), variable(frame.header.numberedBySample)
{
}

FlacRun::FlacRun(const FlacRun& other)
    : start(other.start), end(other.end), firstNumber(other.firstNumber), format(other.format),
      firstBlock(other.firstBlock), variable(other.variable), step(other.step),
      more_(other.more_ ? std::make_unique<More>(*other.more_) : nullptr)
{
}

FlacRun& FlacRun::operator=(const FlacRun& other)
{
    if (this != &other)
        *this = FlacRun(other);
    return *this;
}

FlacStep FlacRun::stepTo(const FlacFramePlace& frame, const FlacFormat& frameFormat) const
{
    const FlacFrameHeader& header = frame.header;
    if (end != frame.start || variable != header.numberedBySample || !(format == frameFormat))
        return FlacStep::None;
    // Blocks numbered by index are of one size but for a shorter last.
    const bool indexStep = !variable && step != FlacStep::Sample && header.number == lastNumber() + 1 &&
                           lastBlock() == firstBlock && header.blockSamples <= firstBlock;
    const bool sampleStep = step != FlacStep::Index && header.number == lastNumber() + lastBlock();
    if (indexStep && (!sampleStep || step == FlacStep::Index || step == FlacStep::None))
        return FlacStep::Index;
    return sampleStep ? FlacStep::Sample : FlacStep::None;
}

void FlacRun::extend(const FlacFramePlace& frame, FlacStep frameStep)
{
    if (!more_) {
        more_ = std::make_unique<More>();
        more_->samples = firstBlock;
        more_->mostBlock = firstBlock;
    }
    if (more_->frames % MarkFrames == 0)
        more_->marks.push_back({more_->frames, frame.header.number, frame.start, more_->samples});
    step = frameStep;
    end = frame.end;
    ++more_->frames;
    more_->lastNumber = frame.header.number;
    more_->lastBlock = uint32_t(frame.header.blockSamples);
    more_->mostBlock = std::max(more_->mostBlock, more_->lastBlock);
    more_->samples += frame.header.blockSamples;
}

FlacRun::Mark FlacRun::markBefore(uint64_t number) const
{
    if (more_) {
        const auto after = std::upper_bound(more_->marks.begin(), more_->marks.end(), number,
                                            [](uint64_t wanted, const Mark& mark) { return wanted < mark.number; });
        if (after != more_->marks.begin())
            return *(after - 1);
    }
    return {0, firstNumber, start, 0};
}

std::pair<const unsigned char*, int64_t> FlacScanBytes::at(int64_t at, int64_t count)
{
    count = std::min(count, end_ - at);
    if (at < from_ || at + count > from_ + held_) {
        bytes_.resize(size_t(std::max(count, WindowBytes)));
        from_ = at;
        held_ = readUpTo(file_, at, bytes_.data(), std::min(int64_t(bytes_.size()), end_ - at));
    }
    return {bytes_.data() + (at - from_), from_ + held_ - at};
}

FlacFrameMapper::FlacFrameMapper(BufferedFile& file, const FlacMetadata& metadata, FlacDecoder& decoder)
    : file_(file), metadata_(metadata), decoder_(decoder)
{
}

bool FlacFrameMapper::follows(const FlacFramePlace& place) const
{
    return lastIsRun_ &&
           map_.runs.back().stepTo(place, place.header.formatIn(metadata_.streamInfo)) != FlacStep::None;
}

void FlacFrameMapper::take(const FlacFramePlace& place)
{
    const FlacFormat format = place.header.formatIn(metadata_.streamInfo);
    if (lastIsRun_)
        if (const FlacStep step = map_.runs.back().stepTo(place, format); step != FlacStep::None) {
            map_.runs.back().extend(place, step);
            return;
        }
    map_.runs.emplace_back(place, format);
    lastIsRun_ = true;
}

void FlacFrameMapper::damage(const FlacDamage& damage)
{
    // Joined to the damage before it where it follows it and begins with
    // no header.
    if (!lastIsRun_ && !map_.damage.empty() && map_.damage.back().to == damage.from && !damage.header) {
        FlacDamage& last = map_.damage.back();
        last.to = damage.to;
        last.passedHeaders = last.passedHeaders || damage.passedHeaders;
        return;
    }
    map_.damage.push_back(damage);
    lastIsRun_ = false;
}

void FlacFrameMapper::cutLast(bool cut)
{
    // Whether the frame of the last damage's header is one that the bytes
    // end inside.
    FlacDamage& last = map_.damage.back();
    if (last.header && !last.cut)
        last.cut = cut;
}

FlacFrameMap FlacFrameMapper::finish(int64_t from)
{
    // The file's bytes pass through one window, in order: the system reads
    // each of its blocks once.
    const int64_t end = file_.length();
    FlacScanBytes scan(file_, end);
    const auto read = [&scan](int64_t at, unsigned char* to, int64_t count) {
        const auto [bytes, held] = scan.at(at, count);
        const int64_t got = std::min(count, held);
        std::copy_n(bytes, got, to);
        return got;
    };
    // A frame that fails: whether its decoding ran into the file's end, or
    // past the next place where a frame may begin (a frame that the bytes
    // end inside either way), told once that place is found.
    bool failing = false;
    FlacDecoder::FrameEnd failed;
    const auto place = [&](int64_t next) {
        if (failing)
            cutLast(failed.reachedEnd || failed.errorAt > next);
        failing = false;
    };
    // Damage that begins with a whole header whose first subframe's head
    // is none FLAC defines: a damaged frame all the same.
    const auto headerAt = [&](int64_t at) {
        const auto [bytes, held] = scan.at(at, MostFlacFrameHeaderBytes);
        return flacFrameHeader(bytes, held);
    };
    for (int64_t at = from; at < end;) {
        // Most often a frame begins where the last ended.
        FlacFrameSearch found;
        const auto [bytes, held] = scan.at(at, HeaderCheckBytes);
        if (const std::optional<FlacFrameHeader> header = frameStart(bytes, std::min(held, HeaderCheckBytes), at, end))
            found = {at, *header, false};
        else
            found = findFlacFrame(read, at, end);
        place(found.at < 0 ? end : found.at);
        if (found.at < 0) {
            damage({at, end, headerAt(at), false, true, found.passedHeaders, std::nullopt});
            break;
        }
        if (found.at > at)
            damage({at, found.at, headerAt(at), false, true, found.passedHeaders, std::nullopt});
        // The CRC-16 finds the end of a frame that a frame follows; libFLAC's
        // decoding, of one that damage or the file's end follows. Zeros
        // after a frame leave its CRC-16 whole (a CRC of 0 goes on as 0 over
        // zeros): a frame the CRC-16 ends after a zero byte, as a frame's
        // CRC of 0x0000 alone would end it, is ended by libFLAC's decoding.
        const FlacFrameHeader& header = found.header;
        std::optional<int64_t> frameEnd =
            crcEnd(scan, found.at, header, found.at + frameLimit(header, metadata_.streamInfo));
        if (frameEnd && *scan.at(*frameEnd - 1, 1).first == 0)
            frameEnd.reset();
        if (!frameEnd) {
            failed = decoder_.frameEnd(found.at);
            frameEnd = failed.end;
            failing = !frameEnd;
        }
        if (frameEnd) {
            take({found.at, *frameEnd, header});
            at = *frameEnd;
        } else {
            damage({found.at, found.at + 1, header, false, false, false, std::nullopt});
            at = found.at + 1;
        }
    }
    place(end);
    for (FlacDamage& stretch : map_.damage)
        stretch.streamHead = streamHeadIn(scan, stretch);
    return std::move(map_);
}

FlacFrameMap mapFlacFrames(BufferedFile& file, const FlacMetadata& metadata, FlacDecoder& decoder)
{
    return FlacFrameMapper(file, metadata, decoder).finish(metadata.frames);
}

FlacRunWalk::FlacRunWalk(BufferedFile& file, const FlacRun& run, uint64_t number)
    : file_(file), run_(run), scan_(file, run.end)
{
    // From the last mark at or before the number.
    const FlacRun::Mark mark = run.markBefore(number);
    index_ = mark.frame;
    samplesBefore_ = mark.samplesBefore;
    arrive(mark.start);
    while (!ended_ && frame_.header.number < number)
        next();
}

void FlacRunWalk::next()
{
    if (index_ + 1 >= run_.frames()) {
        ended_ = true;
        return;
    }
    samplesBefore_ += frame_.header.blockSamples;
    ++index_;
    arrive(frame_.end);
}

void FlacRunWalk::arrive(int64_t start)
{
    // The frame's end: the run's, or where the CRC-16 of its bytes holds
    // up to the header numbered next.
    frame_.start = start;
    unsigned char bytes[MostFlacFrameHeaderBytes];
    const std::optional<FlacFrameHeader> header =
        flacFrameHeader(bytes, readUpTo(file_, start, bytes, MostFlacFrameHeaderBytes));
    if (!header) {
        ended_ = true;
        return;
    }
    frame_.header = *header;
    if (index_ + 1 == run_.frames()) {
        frame_.end = run_.end;
        return;
    }
    const uint64_t next = header->number + (run_.step == FlacStep::Sample ? header->blockSamples : 1);
    const std::optional<int64_t> end = crcEnd(scan_, start, *header, run_.end, next);
    ended_ = !end;
    frame_.end = end.value_or(run_.end);
}

void splitFlacRun(BufferedFile& file, const FlacRun& run, Chunked<FlacRun>& into)
{
    for (FlacRunWalk walk(file, run, run.firstNumber); !walk.ended(); walk.next()) {
        throwIfStopped();
        into.emplace_back(walk.frame(), run.format);
    }
}

} // namespace tul::host
