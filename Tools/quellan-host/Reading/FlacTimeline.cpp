#include "Reading/FlacTimeline.h"

#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "System/StopSignals.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tul::host {

namespace {

// Adds a stretch of silence after those before it, joined to the last
// where it follows it for the same reason.
void addStretch(std::vector<FlacFrames::Stretch>& stretches, const FlacFrames::Stretch& stretch)
{
    if (!stretches.empty()) {
        FlacFrames::Stretch& last = stretches.back();
        if (last.first + last.frames == stretch.first && last.why == stretch.why && last.format == stretch.format) {
            last.frames += stretch.frames;
            return;
        }
    }
    stretches.push_back(stretch);
}

// Whether the file's bytes from `first` and from `second` are the same for
// `count` bytes.
bool sameFileBytes(BufferedFile& file, int64_t first, int64_t second, int64_t count)
{
    constexpr int64_t PieceBytes = 64 * 1024;
    std::vector<unsigned char> one(size_t(std::min(count, PieceBytes))), other(one.size());
    for (int64_t done = 0; done < count;) {
        throwIfStopped();
        const int64_t piece = std::min(count - done, PieceBytes);
        if (readUpTo(file, first + done, one.data(), piece) != piece ||
            readUpTo(file, second + done, other.data(), piece) != piece ||
            std::memcmp(one.data(), other.data(), size_t(piece)) != 0)
            return false;
        done += piece;
    }
    return true;
}

} // namespace

void FlacNumbered::add(uint64_t sample)
{
    if (shown.size() < MostShown + 1)
        shown.push_back(sample);
    ++count;
}

FlacTimeline::FlacTimeline(BufferedFile& file, const FlacMetadata& metadata, const FlacFrameMap& map)
    : file_(file), info_(metadata.streamInfo),
      format_({info_.channels, info_.bitsPerSample, info_.sampleRate}), framesStart_(metadata.frames)
{
    takeRuns(map);
    if (units_.empty()) {
        if (!others_.empty())
            found_.change = others_.front().format;
        return;
    }
    tellNumbering();
    tellPositions();
    confirm();
    fitSlots();
    findStreamHead(map);
    take();
    if (taken_.empty())
        return;
    begin(map);
    render(map);
    end(map);
}

void FlacTimeline::takeRuns(const FlacFrameMap& map)
{
    for (const FlacRun& run : map.runs)
        (run.format == format_ ? units_ : others_).push_back(run);
}

void FlacTimeline::tellNumbering()
{
    // Frames that follow one another under the flag of fixed blocks: by
    // the steps most of them take.
    uint64_t indexSteps = 0, sampleSteps = 0, pairs = 0;
    for (size_t unit = 0; unit < units_.size(); ++unit) {
        const FlacRun& run = units_[unit];
        if (run.variable)
            continue;
        pairs += run.frames - 1;
        if (unit > 0 && units_[unit - 1].end == run.start && !units_[unit - 1].variable)
            ++pairs;
        if (run.step == FlacStep::Index)
            indexSteps += run.frames - 1;
        else if (run.step == FlacStep::Sample)
            sampleSteps += run.frames - 1;
    }
    bySample_ = sampleSteps > indexSteps && sampleSteps * LeastSampleStepShare >= pairs;
    // A run that steps otherwise is taken frame by frame.
    const FlacStep other = bySample_ ? FlacStep::Index : FlacStep::Sample;
    std::vector<FlacRun> units;
    for (const FlacRun& unit : units_) {
        if (unit.variable || unit.step != other) {
            units.push_back(unit);
            continue;
        }
        for (FlacRun& frame : splitFlacRun(file_, unit))
            units.push_back(std::move(frame));
    }
    units_ = std::move(units);
    // The block size most of the frames numbered by index have (but for
    // each run's last, which may be shorter), and the largest.
    std::map<uint64_t, uint64_t> blocks; // frames by size
    for (const FlacRun& unit : units_) {
        mostBlock_ = std::max(mostBlock_, unit.mostBlock);
        frameBytes_ += unit.end - unit.start;
        if (!unit.variable)
            blocks[unit.firstBlock] += unit.frames - (unit.lastBlock < unit.firstBlock ? 1 : 0);
    }
    commonBlock_ = mostBlock_;
    uint64_t most = 0;
    for (const auto& [size, frames] : blocks)
        if (frames > most) {
            most = frames;
            commonBlock_ = size;
        }
}

void FlacTimeline::tellPositions()
{
    // The indices the frames numbered by index have, each taken from the
    // first run in the bytes that has it.
    if (!bySample_) {
        std::map<uint64_t, Indices> indices; // by their first
        for (const FlacRun& unit : units_) {
            if (unit.variable)
                continue;
            const uint64_t last = unit.firstNumber + unit.frames; // past the unit's last
            for (uint64_t from = unit.firstNumber; from < last;) {
                auto after = indices.upper_bound(from);
                if (after != indices.begin()) {
                    const Indices& before = std::prev(after)->second;
                    if (from < before.first + before.count) {
                        from = before.first + before.count;
                        continue;
                    }
                }
                const uint64_t to = after == indices.end() ? last : std::min(last, after->first);
                indices[from] = {from, to - from, unit.firstBlock, to == last ? unit.lastBlock : unit.firstBlock, 0};
                from = to;
            }
        }
        uint64_t at = 0, next = 0;
        for (auto& [first, stretch] : indices) {
            at += (stretch.first - next) * commonBlock_;
            stretch.at = at;
            at += (stretch.count - 1) * stretch.block + stretch.lastBlock;
            next = stretch.first + stretch.count;
            indices_.push_back(stretch);
        }
    }
    for (const FlacRun& unit : units_)
        positions_.push_back(positionOf(unit, unit.firstNumber));
}

uint64_t FlacTimeline::positionOfIndex(uint64_t index) const
{
    auto after = std::upper_bound(indices_.begin(), indices_.end(), index,
                                  [](uint64_t wanted, const Indices& stretch) { return wanted < stretch.first; });
    if (after == indices_.begin())
        return index * commonBlock_;
    const Indices& stretch = *(after - 1);
    if (index < stretch.first + stretch.count)
        return stretch.at + (index - stretch.first) * stretch.block;
    const uint64_t end = stretch.at + (stretch.count - 1) * stretch.block + stretch.lastBlock;
    return end + (index - stretch.first - stretch.count) * commonBlock_;
}

uint64_t FlacTimeline::positionOf(const FlacRun& unit, uint64_t number) const
{
    return bySample(unit) ? number : positionOfIndex(number);
}

uint64_t FlacTimeline::positionOfHeader(const FlacFrameHeader& header) const
{
    return header.numberedBySample || bySample_ ? header.number : positionOfIndex(header.number);
}

void FlacTimeline::confirm()
{
    std::vector<uint64_t> starts = positions_;
    std::sort(starts.begin(), starts.end());
    const size_t last = units_.size() - 1;
    for (size_t unit = 0; unit < units_.size(); ++unit) {
        const uint64_t at = positions_[unit], end = at + units_[unit].samples;
        const bool followed = std::binary_search(starts.begin(), starts.end(), end);
        const bool endsAtTotal = info_.totalSamples > 0 && end == info_.totalSamples;
        bool inOrder = (unit == 0 || positions_[unit - 1] < at) && (unit == last || positions_[unit + 1] > at);
        if (unit == last && unit > 0 && units_[unit].frames == 1 && !followed && !endsAtTotal) {
            // A lone frame after all the others: in order where the gap
            // before it is shorter than the run that reaches furthest.
            size_t furthest = 0;
            for (size_t other = 1; other < last; ++other)
                if (positions_[other] + units_[other].samples > positions_[furthest] + units_[furthest].samples)
                    furthest = other;
            const uint64_t reached = positions_[furthest] + units_[furthest].samples;
            if (at >= reached) {
                inOrder = at - reached < units_[furthest].samples;
                if (!inOrder)
                    lastStray_ = unit;
            }
        }
        confirmed_.push_back(units_[unit].frames > 1 || followed || endsAtTotal || inOrder);
    }
}

void FlacTimeline::fitSlots()
{
    // A lone frame whose neighbours in the bytes leave exactly its block
    // free between them (or, first in the bytes, before the next) stands
    // there: a writer numbered it wrongly.
    for (size_t unit = 0; unit < units_.size(); ++unit) {
        const FlacRun& run = units_[unit];
        if (confirmed_[unit] || run.frames != 1 || unit + 1 == units_.size() || run.end != units_[unit + 1].start)
            continue;
        uint64_t slot = 0;
        if (unit > 0) {
            if (units_[unit - 1].end != run.start)
                continue;
            slot = positions_[unit - 1] + units_[unit - 1].samples;
        } else if (run.start != framesStart_) {
            continue;
        }
        if (positions_[unit + 1] != slot + run.samples || positions_[unit] == slot)
            continue;
        found_.slotted.push_back({int64_t(slot), positions_[unit]});
        positions_[unit] = slot;
        confirmed_[unit] = true;
    }
}

std::optional<size_t> FlacTimeline::unitBetweenFrom(int64_t byte) const
{
    const auto after = std::lower_bound(units_.begin(), units_.end(), byte,
                                        [](const FlacRun& unit, int64_t at) { return unit.start < at; });
    if (after == units_.begin() || after == units_.end())
        return std::nullopt;
    return size_t(after - units_.begin());
}

bool FlacTimeline::goesOn(size_t unit) const
{
    return positions_[unit] == positions_[unit - 1] + units_[unit - 1].samples;
}

void FlacTimeline::findStreamHead(const FlacFrameMap& map)
{
    // The stream's frames end at a "fLaC" after some of them whose next
    // frames do not go on from those before it.
    for (const FlacDamage& damage : map.damage) {
        if (!damage.streamHead)
            continue;
        const std::optional<size_t> next = unitBetweenFrom(damage.to);
        if (!next || goesOn(*next))
            continue;
        cut_ = *damage.streamHead;
        found_.anotherStream = FlacFrames::AnotherStream {*cut_, positions_[*next]};
        return;
    }
}

void FlacTimeline::take()
{
    std::vector<size_t> order;
    for (bool confirmed : {true, false})
        for (size_t unit = 0; unit < units_.size(); ++unit)
            if (confirmed_[unit] == confirmed)
                order.push_back(unit);
    for (size_t unit : order) {
        if (excluded(units_[unit]) || takeUnit(unit))
            continue;
        // Other bytes where frames are taken: a confirmed run begins another
        // stream, which runs to the end of the bytes; a frame that is not, a
        // stray.
        if (!confirmed_[unit]) {
            found_.strays.add(positions_[unit]);
            continue;
        }
        cut_ = units_[unit].start;
        found_.anotherStream = FlacFrames::AnotherStream {*cut_, positions_[unit]};
        for (auto taken = taken_.begin(); taken != taken_.end();)
            taken = excluded(units_[taken->second.unit]) ? taken_.erase(taken) : std::next(taken);
    }
}

std::optional<uint64_t> FlacTimeline::numberAt(size_t unit, uint64_t at) const
{
    const FlacRun& run = units_[unit];
    const uint64_t first = positions_[unit];
    if (at == first)
        return run.firstNumber;
    if (at < first || at >= first + run.samples)
        return std::nullopt;
    if (!bySample(run)) {
        if ((at - first) % run.firstBlock != 0)
            return std::nullopt;
        return run.firstNumber + (at - first) / run.firstBlock;
    }
    // A run of blocks of varying size: where a frame starts there.
    const FlacRunWalk walk(file_, run, at);
    if (walk.ended() || walk.frame().header.number != at)
        return std::nullopt;
    return at;
}

int64_t FlacTimeline::startOf(size_t unit, uint64_t number) const
{
    const FlacRun& run = units_[unit];
    if (number == run.firstNumber)
        return run.start;
    const FlacRunWalk walk(file_, run, number);
    return walk.ended() || walk.frame().header.number != number ? -1 : walk.frame().start;
}

int64_t FlacTimeline::byteAt(size_t unit, uint64_t at) const
{
    if (at == positions_[unit] + units_[unit].samples)
        return units_[unit].end;
    const std::optional<uint64_t> number = numberAt(unit, at);
    return number ? startOf(unit, *number) : -1;
}

bool FlacTimeline::sameBytes(size_t unit, const Taken& taken, uint64_t from, uint64_t to) const
{
    const int64_t start = byteAt(unit, from), end = byteAt(unit, to);
    const int64_t takenStart = byteAt(taken.unit, from), takenEnd = byteAt(taken.unit, to);
    if (start < 0 || end < 0 || takenStart < 0 || takenEnd < 0 || end - start != takenEnd - takenStart)
        return false;
    return sameFileBytes(file_, start, takenStart, end - start);
}

bool FlacTimeline::takeUnit(size_t unit)
{
    const uint64_t first = positions_[unit], last = first + units_[unit].samples;
    // The stretches of the unit that no frame taken covers, and those that
    // frames taken cover (with the one taken there).
    std::vector<std::pair<uint64_t, uint64_t>> free, repeated;
    uint64_t at = first;
    auto taken = taken_.upper_bound(first);
    if (taken != taken_.begin() && std::prev(taken)->second.end() > first)
        --taken;
    for (; taken != taken_.end() && taken->first < last; ++taken) {
        const Taken& there = taken->second;
        if (there.at > at)
            free.emplace_back(at, there.at);
        const uint64_t from = std::max(at, there.at), to = std::min(last, there.end());
        if (!sameBytes(unit, there, from, to))
            return false;
        repeated.emplace_back(from, to);
        at = to;
    }
    if (at < last)
        free.emplace_back(at, last);
    std::vector<Taken> pieces;
    for (const auto& [from, to] : free) {
        const std::optional<uint64_t> number = numberAt(unit, from);
        if (!number)
            return false;
        pieces.push_back({unit, from, to - from, *number});
    }
    for (const Taken& piece : pieces)
        taken_.emplace(piece.at, piece);
    for (const auto& [from, to] : repeated)
        addRepeats(unit, from, to);
    return true;
}

void FlacTimeline::addRepeats(size_t unit, uint64_t from, uint64_t to)
{
    const FlacRun& run = units_[unit];
    if (!bySample(run)) {
        for (uint64_t at = from; at < to; at += run.firstBlock)
            found_.repeated.add(at);
        return;
    }
    for (FlacRunWalk walk(file_, run, from); !walk.ended() && walk.frame().header.number < to; walk.next())
        found_.repeated.add(walk.frame().header.number);
}

bool FlacTimeline::variableBlocks() const
{
    return bySample_ || std::any_of(units_.begin(), units_.end(), [](const FlacRun& unit) { return unit.variable; });
}

uint64_t FlacTimeline::bound(int64_t bytes) const
{
    if (bytes <= 0)
        return 0;
    // Blocks of the size the stream's frames numbered by index stand for
    // where they are missing; the largest, where its frames are numbered
    // by sample.
    const uint64_t block = variableBlocks() ? mostBlock_ : commonBlock_;
    const auto frameBytes = uint64_t(mostFlacFrameBytes(format_, block));
    return (uint64_t(bytes) + frameBytes - 1) / frameBytes * block;
}

void FlacTimeline::begin(const FlacFrameMap& map)
{
    // From the lowest sample taken, lower by damage before the first frame:
    // a damaged frame's whole header there, else what its bytes could hold.
    uint64_t lowest = taken_.begin()->first;
    const FlacRun& first = units_.front();
    bool headers = false;
    for (const FlacDamage& damage : map.damage) {
        if (damage.from >= first.start)
            break;
        if (!damage.header || !(damage.header->formatIn(info_) == format_))
            continue;
        const uint64_t at = positionOfHeader(*damage.header);
        if (at + damage.header->blockSamples <= lowest) {
            lowest = at;
            headers = true;
        }
    }
    // Bytes with no header before it stand for the blocks they could hold
    // where the stream's blocks are of one size; where they vary, the
    // render begins at the first whole frame.
    if (!headers && !variableBlocks())
        lowest -= std::min(lowest, bound(first.start - framesStart_));
    origin_ = lowest;
    found_.startsAt = origin_;
    for (FlacFrames::Moved& slotted : found_.slotted)
        slotted.at -= int64_t(origin_);
}

FlacGap FlacTimeline::gapBetween(const Taken& before, const Taken& after, const FlacFrameMap& map,
                                 FlacFormat& format) const
{
    // A damaged frame's header that numbers a sample of the gap, or bytes
    // between the two that hold no frame of the stream's.
    const auto claim = std::lower_bound(claims_.begin(), claims_.end(), std::pair {before.end(), uint64_t(0)},
                                        [](const auto& a, const auto& b) { return a.second <= b.first; });
    if (claim != claims_.end() && claim->first < after.at)
        return FlacGap::Damaged;
    const int64_t from = units_[before.unit].end, to = units_[after.unit].start;
    if (from > to)
        return FlacGap::Missing;
    const auto damage = std::lower_bound(map.damage.begin(), map.damage.end(), from,
                                         [](const FlacDamage& damage, int64_t at) { return damage.from < at; });
    if (damage != map.damage.end() && damage->to <= to)
        return FlacGap::Damaged;
    const auto other = std::lower_bound(others_.begin(), others_.end(), from,
                                        [](const FlacRun& run, int64_t at) { return run.start < at; });
    if (other != others_.end() && other->end <= to) {
        format = other->format;
        return FlacGap::OtherFormat;
    }
    return FlacGap::Missing;
}

uint64_t FlacTimeline::damageBefore(const FlacRun& unit, const FlacFrameMap& map) const
{
    // A damaged frame there holds its block; bytes without a header, what
    // they could hold.
    const auto damage = std::lower_bound(map.damage.begin(), map.damage.end(), unit.start,
                                         [](const FlacDamage& damage, int64_t at) { return damage.to < at; });
    if (damage == map.damage.end() || damage->to != unit.start)
        return 0;
    if (damage->header && damage->header->formatIn(info_) == format_)
        return damage->header->blockSamples;
    return bound(damage->to - damage->from);
}

void FlacTimeline::addSilence(uint64_t samples, FlacGap why, const FlacFormat& format)
{
    if (samples == 0)
        return;
    pieces_.push_back({samples, std::nullopt, 0, 0});
    addStretch(found_.silenced, {found_.decoded, int64_t(samples), why, format});
    found_.decoded += int64_t(samples);
}

void FlacTimeline::addPiece(const Taken& taken)
{
    pieces_.push_back({taken.samples, taken.unit, taken.number, startOf(taken.unit, taken.number)});
    found_.decoded += int64_t(taken.samples);
    found_.anyFrame = true;
}

void FlacTimeline::render(const FlacFrameMap& map)
{
    for (const FlacDamage& damage : map.damage)
        if (damage.header && damage.header->formatIn(info_) == format_) {
            const uint64_t at = positionOfHeader(*damage.header);
            claims_.emplace_back(at, at + damage.header->blockSamples);
        }
    std::sort(claims_.begin(), claims_.end());
    // The silence between frames is never more than MostSilenceTimes the
    // samples of the frames rendered, whatever the total stated: a few
    // frames numbered far apart stand for no hours of it.
    uint64_t framesHeld = 0;
    for (const auto& [at, taken] : taken_)
        framesHeld += taken.samples;
    const uint64_t mostSilence = MostSilenceTimes * framesHeld;
    uint64_t silence = 0;
    const Taken* before = nullptr;
    for (const auto& [at, taken] : taken_) {
        uint64_t gap = at - origin_ - uint64_t(found_.decoded);
        if (gap > 0 && before) {
            FlacFormat format;
            const FlacGap why = gapBetween(*before, taken, map, format);
            // Past what the file confirms and its bytes could hold: the
            // frame comes after the silence its damage there could hold.
            const uint64_t held = damageBefore(units_[taken.unit], map);
            if ((!confirmed_[taken.unit] && (taken.unit == lastStray_ || gap > std::max(held, bound(frameBytes_)))) ||
                silence + gap > mostSilence) {
                gap = std::min(gap, held);
                found_.moved.push_back({found_.decoded + int64_t(gap), at});
            }
            silence += gap;
            addSilence(gap, why, format);
        } else {
            addSilence(gap, FlacGap::Damaged);
        }
        addPiece(taken);
        before = &taken;
    }
}

void FlacTimeline::end(const FlacFrameMap& map)
{
    // The stream's last frame in the bytes (rendered or left out), and what
    // follows it there as far as the next frame of another format or
    // another stream.
    int64_t lastEnd = 0;
    for (const FlacRun& unit : units_)
        if (!excluded(unit))
            lastEnd = std::max(lastEnd, unit.end);
    int64_t next = cut_.value_or(INT64_MAX);
    for (const FlacRun& other : others_)
        if (other.start >= lastEnd)
            next = std::min(next, other.start);
    const FlacDamage* after = nullptr;
    const FlacDamage* telling = nullptr;
    int64_t afterBytes = 0;
    for (const FlacDamage& damage : map.damage) {
        if (damage.from < lastEnd || damage.from >= next)
            continue;
        after = after ? after : &damage;
        afterBytes += std::min(damage.to, next) - damage.from;
        if (!telling && (damage.header || damage.passedHeaders))
            telling = &damage;
    }
    // Frames of another format after it: a change of format that ends the
    // file; among the stream's, in place of none of its frames: left out.
    for (const FlacRun& other : others_) {
        if (excluded(other))
            break;
        if (other.start >= lastEnd) {
            found_.change = other.format;
            break;
        }
        const std::optional<size_t> unit = unitBetweenFrom(other.end);
        if (unit && goesOn(*unit) && positions_[*unit] >= origin_)
            found_.otherFormats.push_back({int64_t(positions_[*unit] - origin_), other.frames, other.format});
    }
    // A damaged or cut last frame whose header is whole keeps its place:
    // silence for its block, up to the total; bytes after the frames
    // without one stand for the samples up to the total only where they
    // could hold them all (a lost block's zeros in place of the last
    // frames).
    const uint64_t total = info_.totalSamples;
    const uint64_t reached = origin_ + uint64_t(found_.decoded);
    if (total > reached && after) {
        const auto header = std::find_if(map.damage.begin(), map.damage.end(), [&](const FlacDamage& damage) {
            return damage.from >= lastEnd && damage.from < next && damage.header &&
                   damage.header->formatIn(info_) == format_;
        });
        const bool headed = header != map.damage.end();
        const uint64_t held = headed                                ? header->header->blockSamples
                              : bound(afterBytes) >= total - reached ? total - reached
                                                                     : 0;
        addSilence(std::min(total - reached, held),
                   (headed ? header->cut : after->cut) ? FlacGap::CutShort : FlacGap::Damaged);
        if (origin_ + uint64_t(found_.decoded) >= total)
            return;
    }
    if (!telling)
        return;
    const bool frame = telling->header && !telling->noSubframe;
    if (frame && telling->cut)
        found_.after = FlacAfterFrames::CutFrame;
    else if (frame && positionOfHeader(*telling->header) == reached)
        found_.after = FlacAfterFrames::DamagedFrame;
    else
        found_.after = FlacAfterFrames::NoFrame;
}

} // namespace tul::host
