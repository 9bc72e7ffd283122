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

// FLAC's CRC-16 (polynomial 0x8005, from 0, most significant bit first), a
// byte at a time: a frame's bytes and its CRC after them come to 0.
uint16_t crc16(uint16_t crc, const unsigned char* bytes, int64_t count)
{
    static const std::array<uint16_t, 256> Table = [] {
        std::array<uint16_t, 256> table {};
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned crc = byte << 8;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1) & 0xFFFF;
            table[byte] = uint16_t(crc);
        }
        return table;
    }();
    for (int64_t i = 0; i < count; ++i)
        crc = uint16_t(crc << 8 ^ Table[(crc >> 8) ^ bytes[i]]);
    return crc;
}

// The header of a frame that may begin the `held` bytes at `at`: a whole
// header whose first subframe's head is one FLAC defines, or that the
// file's `end` comes right after.
std::optional<FlacFrameHeader> frameStart(const unsigned char* bytes, int64_t held, int64_t at, int64_t end)
{
    std::optional<FlacFrameHeader> header = flacFrameHeader(bytes, held);
    if (!header)
        return std::nullopt;
    if (header->bytes < held ? !flacSubframeHead(bytes[header->bytes]) : at + header->bytes < end)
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
            crc = crc16(crc, bytes + offset, sync - offset);
            if (sync == count)
                break;
            if (at + sync >= first && crc == 0) {
                const std::optional<FlacFrameHeader> header = frameStart(bytes + sync, held - sync, at + sync, scan.end());
                if (header && (!next || (header->number == *next && header->numberedBySample == frame.numberedBySample)))
                    return at + sync;
            }
            crc = crc16(crc, bytes + sync, 1);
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
    format.bitsPerSample = std::clamp<uint64_t>(format.bitsPerSample, 1, 32);
    return mostFlacFrameBytes(format, header.blockSamples);
}

// Whether the frame follows the run's frames as one of them, and how it
// steps from the last.
FlacStep stepFrom(const FlacRun& run, const FlacFramePlace& frame, const FlacFormat& format)
{
    const FlacFrameHeader& header = frame.header;
    if (run.end != frame.start || run.variable != header.numberedBySample || !(run.format == format))
        return FlacStep::None;
    // Blocks numbered by index are of one size but for a shorter last.
    const bool indexStep = !run.variable && run.step != FlacStep::Sample && header.number == run.lastNumber + 1 &&
                           run.lastBlock == run.firstBlock && header.blockSamples <= run.firstBlock;
    const bool sampleStep = run.step != FlacStep::Index && header.number == run.lastNumber + run.lastBlock;
    if (indexStep && (!sampleStep || run.step == FlacStep::Index || run.step == FlacStep::None))
        return FlacStep::Index;
    return sampleStep ? FlacStep::Sample : FlacStep::None;
}

FlacRun runOf(const FlacFramePlace& frame, const FlacFormat& format)
{
    FlacRun run;
    run.start = frame.start;
    run.end = frame.end;
    run.variable = frame.header.numberedBySample;
    run.format = format;
    run.frames = 1;
    run.firstNumber = run.lastNumber = frame.header.number;
    run.firstBlock = run.lastBlock = run.mostBlock = run.samples = frame.header.blockSamples;
    run.marks.push_back({0, frame.header.number, frame.start, 0});
    return run;
}

void extend(FlacRun& run, const FlacFramePlace& frame, FlacStep step)
{
    if (run.frames % FlacRun::MarkFrames == 0)
        run.marks.push_back({run.frames, frame.header.number, frame.start, run.samples});
    run.step = step;
    run.end = frame.end;
    ++run.frames;
    run.lastNumber = frame.header.number;
    run.lastBlock = frame.header.blockSamples;
    run.mostBlock = std::max(run.mostBlock, run.lastBlock);
    run.samples += frame.header.blockSamples;
}

// The scan's findings, kept as runs and damage in the order of their bytes.
class MapBuilder {
public:
    explicit MapBuilder(const StreamInfo& info) : info_(info) {}

    void frame(const FlacFramePlace& frame)
    {
        const FlacFormat format = frame.header.formatIn(info_);
        if (!map_.order.empty() && map_.order.back().run) {
            FlacRun& last = map_.runs.back();
            if (const FlacStep step = stepFrom(last, frame, format); step != FlacStep::None) {
                extend(last, frame, step);
                return;
            }
        }
        map_.order.push_back({true, map_.runs.size()});
        map_.runs.push_back(runOf(frame, format));
    }

    // Bytes that hold no frame, joined to those before them where they
    // follow them and begin with no header.
    void damage(const FlacDamage& damage)
    {
        if (!map_.order.empty() && !map_.order.back().run && map_.damage.back().to == damage.from &&
            !damage.header) {
            FlacDamage& last = map_.damage.back();
            last.to = damage.to;
            last.passedHeaders = last.passedHeaders || damage.passedHeaders;
            return;
        }
        map_.order.push_back({false, map_.damage.size()});
        map_.damage.push_back(damage);
    }

    // Whether the frame of the last damage's header is one that the bytes
    // end inside.
    void cutLast(bool cut)
    {
        FlacDamage& last = map_.damage.back();
        if (last.header && !last.cut)
            last.cut = cut;
    }

    FlacFrameMap take() { return std::move(map_); }

private:
    StreamInfo info_;
    FlacFrameMap map_;
};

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

FlacFrameMap mapFlacFrames(BufferedFile& file, const FlacMetadata& metadata, FlacDecoder& decoder)
{
    // The file's bytes pass through one window, in order: the system reads
    // each of its blocks once.
    const int64_t end = file.length();
    FlacScanBytes scan(file, end);
    const auto read = [&scan](int64_t at, unsigned char* to, int64_t count) {
        const auto [bytes, held] = scan.at(at, count);
        const int64_t got = std::min(count, held);
        std::copy_n(bytes, got, to);
        return got;
    };
    MapBuilder builder(metadata.streamInfo);
    // A frame that fails: whether its decoding ran into the file's end, or
    // past the next place where a frame may begin (a frame that the bytes
    // end inside either way), told once that place is found.
    bool failing = false;
    FlacDecoder::FrameEnd failed;
    const auto place = [&](int64_t next) {
        if (failing)
            builder.cutLast(failed.reachedEnd || failed.errorAt > next);
        failing = false;
    };
    // Damage that begins with a whole header whose first subframe's head
    // is none FLAC defines: a damaged frame all the same.
    const auto headerAt = [&](int64_t at) {
        const auto [bytes, held] = scan.at(at, MostFlacFrameHeaderBytes);
        return flacFrameHeader(bytes, held);
    };
    for (int64_t at = metadata.frames; at < end;) {
        const FlacFrameSearch found = findFlacFrame(read, at, end);
        place(found.at < 0 ? end : found.at);
        if (found.at < 0) {
            builder.damage({at, end, headerAt(at), false, true, found.passedHeaders, std::nullopt});
            break;
        }
        if (found.at > at)
            builder.damage({at, found.at, headerAt(at), false, true, found.passedHeaders, std::nullopt});
        // The CRC-16 finds the end of a frame that a frame follows; libFLAC's
        // decoding, of one that damage or the file's end follows. Zeros
        // after a frame leave its CRC-16 whole (a CRC of 0 goes on as 0 over
        // zeros): a frame the CRC-16 ends after a zero byte, as a frame's
        // CRC of 0x0000 alone would end it, is ended by libFLAC's decoding.
        const FlacFrameHeader& header = found.header;
        std::optional<int64_t> frameEnd =
            crcEnd(scan, found.at, header, found.at + frameLimit(header, metadata.streamInfo));
        if (frameEnd && *scan.at(*frameEnd - 1, 1).first == 0)
            frameEnd.reset();
        if (!frameEnd) {
            failed = decoder.frameEnd(found.at);
            frameEnd = failed.end;
            failing = !frameEnd;
        }
        if (frameEnd) {
            builder.frame({found.at, *frameEnd, header});
            at = *frameEnd;
        } else {
            builder.damage({found.at, found.at + 1, header, false, false, false, std::nullopt});
            at = found.at + 1;
        }
    }
    place(end);
    FlacFrameMap map = builder.take();
    for (FlacDamage& damage : map.damage)
        damage.streamHead = streamHeadIn(scan, damage);
    return map;
}

FlacRunWalk::FlacRunWalk(BufferedFile& file, const FlacRun& run, uint64_t number)
    : file_(file), run_(run), scan_(file, run.end)
{
    // From the last mark at or before the number.
    auto mark = std::upper_bound(run.marks.begin(), run.marks.end(), number,
                                 [](uint64_t wanted, const FlacRun::Mark& mark) { return wanted < mark.number; });
    if (mark != run.marks.begin())
        --mark;
    index_ = mark->frame;
    samplesBefore_ = mark->samplesBefore;
    arrive(mark->start);
    while (!ended_ && frame_.header.number < number)
        next();
}

void FlacRunWalk::next()
{
    if (index_ + 1 >= run_.frames) {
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
    if (index_ + 1 == run_.frames) {
        frame_.end = run_.end;
        return;
    }
    const uint64_t next = header->number + (run_.step == FlacStep::Sample ? header->blockSamples : 1);
    const std::optional<int64_t> end = crcEnd(scan_, start, *header, run_.end, next);
    ended_ = !end;
    frame_.end = end.value_or(run_.end);
}

std::vector<FlacRun> splitFlacRun(BufferedFile& file, const FlacRun& run)
{
    std::vector<FlacRun> frames;
    for (FlacRunWalk walk(file, run, run.firstNumber); !walk.ended(); walk.next())
        frames.push_back(runOf(walk.frame(), run.format));
    return frames;
}

} // namespace tul::host
