#include "Reading/FlacTimeline.h"

#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "System/StopSignals.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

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

// The units of a map are counted in 32 bits (a stream's 36 bits of samples
// in blocks of 16 at least): a file of more is refused.
constexpr size_t MostUnits = std::numeric_limits<uint32_t>::max();

} // namespace

void FlacNumbered::add(uint64_t sample)
{
    if (shown.size() < MostShown + 1)
        shown.push_back(sample);
    ++count;
}

FlacTimeline::RankSet::RankSet(size_t size)
{
    // Each level a bit for each word of the one below, up to a level of one
    // word.
    do {
        size = (size + 63) / 64;
        levels_.emplace_back(std::max<size_t>(size, 1), 0);
    } while (size > 1);
}

void FlacTimeline::RankSet::set(size_t rank)
{
    for (auto& words : levels_) {
        const bool held = words[rank / 64] != 0;
        words[rank / 64] |= uint64_t(1) << (rank % 64);
        if (held)
            return;
        rank /= 64;
    }
}

void FlacTimeline::RankSet::clear(size_t rank)
{
    for (auto& words : levels_) {
        words[rank / 64] &= ~(uint64_t(1) << (rank % 64));
        if (words[rank / 64] != 0)
            return;
        rank /= 64;
    }
}

size_t FlacTimeline::RankSet::nextAt(size_t level, size_t from) const
{
    const std::vector<uint64_t>& words = levels_[level];
    size_t word = from / 64;
    if (word >= words.size())
        return None;
    if (const uint64_t rest = words[word] & (~uint64_t(0) << (from % 64)))
        return word * 64 + size_t(__builtin_ctzll(rest));
    if (level + 1 == levels_.size())
        return None;
    word = nextAt(level + 1, word + 1);
    return word == None ? None : word * 64 + size_t(__builtin_ctzll(words[word]));
}

size_t FlacTimeline::RankSet::previousAt(size_t level, size_t before) const
{
    if (before == 0)
        return None;
    const std::vector<uint64_t>& words = levels_[level];
    const size_t last = before - 1;
    size_t word = last / 64;
    if (const uint64_t rest = words[word] & (~uint64_t(0) >> (63 - last % 64)))
        return word * 64 + 63 - size_t(__builtin_clzll(rest));
    if (level + 1 == levels_.size())
        return None;
    word = previousAt(level + 1, word);
    return word == None ? None : word * 64 + 63 - size_t(__builtin_clzll(words[word]));
}

FlacTimeline::FlacTimeline(BufferedFile& file, const FlacMetadata& metadata, FlacFrameMap map)
    : file_(file), info_(metadata.streamInfo),
      format_(info_.format()),
      framesStart_(metadata.frames), damage_(std::move(map.damage))
{
    takeRuns(map);
    if (units_.empty()) {
        if (!others_.empty())
            found_.change = others_.front().format;
        return;
    }
    tellNumbering();
    tellPositions();
    sortByPosition();
    confirm();
    findStreamHead();
    take();
    if (takenWhole_.next(0) == RankSet::None && takenParts_.empty())
        return;
    begin();
    // The construction's walk records what the render holds.
    Walk walk;
    walk.record = &found_;
    while (next(walk))
        ;
    end();
}

void FlacTimeline::takeRuns(FlacFrameMap& map)
{
    // Each run moved out of the map as it is taken: the map's memory goes
    // as the timeline's comes.
    for (; !map.runs.empty(); map.runs.pop_front()) {
        throwIfStopped();
        (map.runs.front().format == format_ ? units_ : others_).push_back(std::move(map.runs.front()));
    }
    if (units_.size() > MostUnits)
        throw std::length_error("the FLAC stream holds more runs of frames than the host counts");
}

void FlacTimeline::tellNumbering()
{
    // Frames that follow one another under the flag of fixed blocks: by
    // the steps most of them take, where those are not a few of many.
    uint64_t indexSteps = 0, sampleSteps = 0, pairs = 0;
    for (size_t unit = 0; unit < units_.size(); ++unit) {
        const FlacRun& run = units_[unit];
        if (run.variable)
            continue;
        pairs += run.frames() - 1;
        if (unit > 0 && units_[unit - 1].end == run.start && !units_[unit - 1].variable)
            ++pairs;
        if (run.step == FlacStep::Index)
            indexSteps += run.frames() - 1;
        else if (run.step == FlacStep::Sample)
            sampleSteps += run.frames() - 1;
    }
    bySample_ = sampleSteps > indexSteps && sampleSteps * LeastSampleStepShare >= pairs;
    // A run that steps otherwise is taken frame by frame.
    const FlacStep other = bySample_ ? FlacStep::Index : FlacStep::Sample;
    if (std::any_of(units_.begin(), units_.end(),
                    [&](const FlacRun& unit) { return !unit.variable && unit.step == other; })) {
        Chunked<FlacRun> units;
        for (; !units_.empty(); units_.pop_front()) {
            const FlacRun& unit = units_.front();
            if (unit.variable || unit.step != other)
                units.push_back(std::move(units_.front()));
            else
                splitFlacRun(file_, unit, units);
        }
        units_ = std::move(units);
        if (units_.size() > MostUnits)
            throw std::length_error("the FLAC stream holds more runs of frames than the host counts");
    }
    // The block size most of the frames numbered by index have (but for
    // each run's last, which may be shorter), and the largest.
    std::map<uint64_t, uint64_t> blocks; // frames by size
    for (const FlacRun& unit : units_) {
        mostBlock_ = std::max(mostBlock_, unit.mostBlock());
        frameBytes_ += unit.end - unit.start;
        if (!unit.variable)
            blocks[unit.firstBlock] += unit.frames() - (unit.lastBlock() < unit.firstBlock ? 1 : 0);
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
    // first run in the bytes that has it; stretches that follow one another
    // at one block size are one.
    if (!bySample_) {
        std::map<uint64_t, Indices> indices; // by their first
        const auto joinable = [](const Indices& before, const Indices& after) {
            return before.first + before.count == after.first && before.lastBlock == before.block &&
                   after.block == before.block;
        };
        for (const FlacRun& unit : units_) {
            throwIfStopped();
            if (unit.variable)
                continue;
            const uint64_t last = unit.firstNumber + unit.frames(); // past the unit's last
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
                auto added = indices.emplace_hint(
                    after, from, Indices {from, to - from, unit.firstBlock, to == last ? unit.lastBlock() : unit.firstBlock, 0});
                if (after != indices.end() && joinable(added->second, after->second)) {
                    added->second.count += after->second.count;
                    added->second.lastBlock = after->second.lastBlock;
                    indices.erase(after);
                }
                if (added != indices.begin() && joinable(std::prev(added)->second, added->second)) {
                    Indices& before = std::prev(added)->second;
                    before.count += added->second.count;
                    before.lastBlock = added->second.lastBlock;
                    indices.erase(added);
                }
                from = to;
            }
        }
        uint64_t at = 0, next = 0;
        indices_.reserve(indices.size());
        for (auto& [first, stretch] : indices) {
            at += (stretch.first - next) * commonBlock_;
            stretch.at = at;
            at += (stretch.count - 1) * stretch.block + stretch.lastBlock;
            next = stretch.first + stretch.count;
            indices_.push_back(stretch);
        }
    }
    positions_.reserve(units_.size());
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

bool FlacTimeline::ranksBefore(size_t one, size_t other) const
{
    return positions_[one] != positions_[other] ? positions_[one] < positions_[other] : one < other;
}

void FlacTimeline::sortByPosition()
{
    byPosition_.resize(units_.size());
    for (size_t unit = 0; unit < units_.size(); ++unit)
        byPosition_[unit] = uint32_t(unit);
    std::sort(byPosition_.begin(), byPosition_.end(),
              [this](uint32_t one, uint32_t other) { return ranksBefore(one, other); });
}

size_t FlacTimeline::rankOf(size_t unit) const
{
    return size_t(std::lower_bound(byPosition_.begin(), byPosition_.end(), unit,
                                   [this](uint32_t one, size_t other) { return ranksBefore(one, other); }) -
                  byPosition_.begin());
}

size_t FlacTimeline::rankFrom(uint64_t at) const
{
    return size_t(std::lower_bound(byPosition_.begin(), byPosition_.end(), at,
                                   [this](uint32_t unit, uint64_t wanted) { return positions_[unit] < wanted; }) -
                  byPosition_.begin());
}

void FlacTimeline::confirm()
{
    // What confirms a frame, as the header states it. The units' ends, in
    // their order, tell a frame that one ends where it starts.
    std::vector<uint64_t> ends(units_.size());
    for (size_t unit = 0; unit < units_.size(); ++unit)
        ends[unit] = positions_[unit] + units_[unit].samples();
    std::sort(ends.begin(), ends.end());
    const size_t last = units_.size() - 1;
    confirmed_.resize(units_.size());
    for (size_t unit = 0; unit < units_.size(); ++unit) {
        throwIfStopped();
        const uint64_t at = positions_[unit], end = at + units_[unit].samples();
        const size_t following = rankFrom(end);
        const bool followed = following < byPosition_.size() && positions_[byPosition_[following]] == end;
        const bool preceded = std::binary_search(ends.begin(), ends.end(), at);
        const bool endsAtTotal = info_.totalSamples > 0 && end == info_.totalSamples;
        bool inOrder = (unit == 0 || positions_[unit - 1] + units_[unit - 1].samples() <= at) &&
                       (unit == last || end <= positions_[unit + 1]);
        if (unit == last && unit > 0 && units_[unit].frames() == 1 && !followed && !endsAtTotal) {
            // Of the others, those at its own number (copies, or frames it
            // would repeat) aside.
            std::optional<size_t> furthest;
            for (size_t other = 0; other < last; ++other)
                if (positions_[other] != at &&
                    (!furthest || positions_[other] + units_[other].samples() >
                                      positions_[*furthest] + units_[*furthest].samples()))
                    furthest = other;
            const uint64_t reached = furthest ? positions_[*furthest] + units_[*furthest].samples() : UINT64_MAX;
            if (at >= reached) {
                inOrder = at - reached < units_[*furthest].samples();
                if (!inOrder)
                    lastStray_ = unit;
            }
        }
        confirmed_[unit] = units_[unit].frames() > 1 || followed || preceded || endsAtTotal || inOrder;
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
    return positions_[unit] == positions_[unit - 1] + units_[unit - 1].samples();
}

void FlacTimeline::findStreamHead()
{
    // The stream's frames end at a "fLaC" after some of them whose next
    // frames do not go on from those before it.
    for (const FlacDamage& damage : damage_) {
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

std::optional<uint64_t> FlacTimeline::slotOf(size_t unit) const
{
    // A lone frame whose neighbours in the bytes leave exactly its block
    // free between them (or, first in the bytes, before the next), where no
    // frame taken stands, stands there where its own number is none the
    // stream's frames could have (past those taken, or on their samples):
    // a writer numbered it wrongly.
    const FlacRun& run = units_[unit];
    if (run.frames() != 1 || unit + 1 == units_.size() || run.end != units_[unit + 1].start)
        return std::nullopt;
    uint64_t slot = 0;
    if (unit > 0) {
        if (units_[unit - 1].end != run.start)
            return std::nullopt;
        slot = positions_[unit - 1] + units_[unit - 1].samples();
    } else if (run.start != framesStart_) {
        return std::nullopt;
    }
    const uint64_t at = positions_[unit], samples = run.samples();
    if (positions_[unit + 1] != slot + samples || at == slot || !takenWithin(slot, slot + samples).empty())
        return std::nullopt;
    const bool amongTaken = at >= lowestTaken_ && at + samples <= furthestTaken_ && takenWithin(at, at + samples).empty();
    return amongTaken ? std::nullopt : std::optional(slot);
}

void FlacTimeline::take()
{
    takenWhole_ = RankSet(units_.size());
    // Confirmed units first, each in the order of the bytes, then the others.
    for (const bool confirmed : {true, false})
        for (size_t unit = 0; unit < units_.size(); ++unit) {
            throwIfStopped();
            if (confirmed_[unit] != confirmed || excluded(units_[unit]))
                continue;
            if (!confirmed)
                if (const std::optional<uint64_t> slot = slotOf(unit)) {
                    found_.slotted.push_back({int64_t(*slot), positions_[unit]});
                    confirmed_[unit] = true;
                    addTaken({uint32_t(unit), *slot, units_[unit].samples(), units_[unit].firstNumber});
                    continue;
                }
            std::vector<Taken> others;
            if (takeUnit(unit, &others))
                continue;
            // Other bytes where frames are taken: a lone frame there is a
            // stray; a run displaces fewer lone frames, strays then, and
            // else begins another stream, which runs to the end of the bytes.
            if (units_[unit].frames() == 1) {
                found_.strays.add(positions_[unit]);
                continue;
            }
            const bool lone = std::all_of(others.begin(), others.end(), [&](const Taken& taken) {
                return units_[taken.unit].frames() == 1 && takenWhole_.test(rankOf(taken.unit));
            });
            if (lone && others.size() < units_[unit].frames()) {
                for (const Taken& taken : others) {
                    takenWhole_.clear(rankOf(taken.unit));
                    found_.strays.add(taken.at);
                }
                if (takeUnit(unit))
                    continue;
            }
            cut_ = units_[unit].start;
            found_.anotherStream = FlacFrames::AnotherStream {*cut_, positions_[unit]};
            for (size_t rank = takenWhole_.next(0); rank != RankSet::None; rank = takenWhole_.next(rank + 1))
                if (excluded(units_[byPosition_[rank]]))
                    takenWhole_.clear(rank);
            for (auto part = takenParts_.begin(); part != takenParts_.end();)
                part = excluded(units_[part->second.unit]) ? takenParts_.erase(part) : std::next(part);
        }
}

FlacTimeline::Taken FlacTimeline::whole(size_t unit) const
{
    return {uint32_t(unit), positions_[unit], units_[unit].samples(), units_[unit].firstNumber};
}

std::vector<FlacTimeline::Taken> FlacTimeline::takenWithin(uint64_t from, uint64_t to) const
{
    // Taken pieces never overlap: of those that start before `from`, only
    // the last can reach past it.
    std::vector<Taken> within;
    const size_t first = rankFrom(from);
    if (const size_t before = takenWhole_.previous(first); before != RankSet::None) {
        const Taken taken = whole(byPosition_[before]);
        if (taken.end() > from)
            within.push_back(taken);
    }
    auto part = takenParts_.upper_bound(from);
    if (part != takenParts_.begin() && std::prev(part)->second.end() > from)
        within.push_back(std::prev(part)->second);
    const size_t last = rankFrom(to);
    for (size_t rank = takenWhole_.next(first); rank < last; rank = takenWhole_.next(rank + 1))
        within.push_back(whole(byPosition_[rank]));
    for (; part != takenParts_.end() && part->first < to; ++part)
        within.push_back(part->second);
    std::sort(within.begin(), within.end(), [](const Taken& one, const Taken& other) { return one.at < other.at; });
    return within;
}

std::optional<uint64_t> FlacTimeline::numberAt(size_t unit, uint64_t at) const
{
    const FlacRun& run = units_[unit];
    const uint64_t first = positions_[unit];
    if (at == first)
        return run.firstNumber;
    if (at < first || at >= first + run.samples())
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
    if (at == positions_[unit] + units_[unit].samples())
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

bool FlacTimeline::takeUnit(size_t unit, std::vector<Taken>* others)
{
    const uint64_t first = positions_[unit], last = first + units_[unit].samples();
    // The stretches of the unit that no frame taken covers, and those that
    // frames taken cover (with the one taken there).
    std::vector<std::pair<uint64_t, uint64_t>> free, repeated;
    uint64_t at = first;
    for (const Taken& there : takenWithin(first, last)) {
        if (there.at > at)
            free.emplace_back(at, there.at);
        const uint64_t from = std::max(at, there.at), to = std::min(last, there.end());
        if (!sameBytes(unit, there, from, to)) {
            if (!others)
                return false;
            others->push_back(there);
        }
        repeated.emplace_back(from, to);
        at = to;
    }
    if (others && !others->empty())
        return false;
    if (at < last)
        free.emplace_back(at, last);
    lowestTaken_ = std::min(lowestTaken_, first);
    furthestTaken_ = std::max(furthestTaken_, last);
    if (free.size() == 1 && free.front() == std::pair {first, last}) {
        takenWhole_.set(rankOf(unit));
        return true;
    }
    std::vector<Taken> pieces;
    for (const auto& [from, to] : free) {
        const std::optional<uint64_t> number = numberAt(unit, from);
        if (!number)
            return false;
        pieces.push_back({uint32_t(unit), from, to - from, *number});
    }
    for (const Taken& piece : pieces)
        addTaken(piece);
    for (const auto& [from, to] : repeated)
        addRepeats(unit, from, to);
    return true;
}

void FlacTimeline::addTaken(const Taken& taken)
{
    takenParts_.emplace(taken.at, taken);
    lowestTaken_ = std::min(lowestTaken_, taken.at);
    furthestTaken_ = std::max(furthestTaken_, taken.end());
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

void FlacTimeline::begin()
{
    // From the lowest sample taken, lower by damage before the first frame:
    // a damaged frame's whole header there, else what its bytes could hold.
    const size_t firstRank = takenWhole_.next(0);
    uint64_t lowest = firstRank == RankSet::None ? UINT64_MAX : positions_[byPosition_[firstRank]];
    if (!takenParts_.empty())
        lowest = std::min(lowest, takenParts_.begin()->first);
    const FlacRun& first = units_.front();
    bool headers = false;
    for (const FlacDamage& damage : damage_) {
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
    for (const FlacDamage& damage : damage_)
        if (damage.header && damage.header->formatIn(info_) == format_) {
            const uint64_t at = positionOfHeader(*damage.header);
            claims_.emplace_back(at, at + damage.header->blockSamples);
        }
    std::sort(claims_.begin(), claims_.end());
    // The silence between frames is never more than MostSilenceTimes the
    // samples of the frames rendered, whatever the total stated: a few
    // frames numbered far apart stand for no hours of it.
    uint64_t framesHeld = 0;
    for (size_t rank = takenWhole_.next(0); rank != RankSet::None; rank = takenWhole_.next(rank + 1))
        framesHeld += units_[byPosition_[rank]].samples();
    for (const auto& [at, part] : takenParts_)
        framesHeld += part.samples;
    mostSilence_ = MostSilenceTimes * framesHeld;
}

FlacGap FlacTimeline::gapBetween(const Taken& before, const Taken& after, FlacFormat& format) const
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
    const auto damage = std::lower_bound(damage_.begin(), damage_.end(), from,
                                         [](const FlacDamage& damage, int64_t at) { return damage.from < at; });
    if (damage != damage_.end() && damage->to <= to)
        return FlacGap::Damaged;
    const auto other = std::lower_bound(others_.begin(), others_.end(), from,
                                        [](const FlacRun& run, int64_t at) { return run.start < at; });
    if (other != others_.end() && other->end <= to) {
        format = other->format;
        return FlacGap::OtherFormat;
    }
    return FlacGap::Missing;
}

uint64_t FlacTimeline::damageBefore(const FlacRun& unit) const
{
    // A damaged frame there holds its block; bytes without a header, what
    // they could hold.
    const auto damage = std::lower_bound(damage_.begin(), damage_.end(), unit.start,
                                         [](const FlacDamage& damage, int64_t at) { return damage.to < at; });
    if (damage == damage_.end() || damage->to != unit.start)
        return 0;
    if (damage->header && damage->header->formatIn(info_) == format_)
        return damage->header->blockSamples;
    return bound(damage->to - damage->from);
}

std::optional<FlacTimeline::Taken> FlacTimeline::nextTaken(Walk& walk) const
{
    // The next whole unit by rank, or the next part, whichever comes first.
    if (!walk.started) {
        walk.started = true;
        walk.rank = takenWhole_.next(0);
        walk.part = takenParts_.begin();
        walk.reached = origin_;
    }
    const bool whole = walk.rank != RankSet::None;
    const bool part = walk.part != takenParts_.end();
    if (!whole && !part)
        return std::nullopt;
    if (whole && (!part || positions_[byPosition_[walk.rank]] < walk.part->first)) {
        const Taken taken = this->whole(byPosition_[walk.rank]);
        walk.rank = takenWhole_.next(walk.rank + 1);
        return taken;
    }
    return (walk.part++)->second;
}

FlacPiece FlacTimeline::silence(Walk& walk, uint64_t samples, FlacGap why, const FlacFormat& format) const
{
    if (walk.record)
        addStretch(walk.record->silenced, {walk.record->decoded, int64_t(samples), why, format});
    walk.reached += samples;
    if (walk.record)
        walk.record->decoded += int64_t(samples);
    return {samples, std::nullopt, 0, 0};
}

FlacPiece FlacTimeline::piece(Walk& walk, const Taken& taken) const
{
    walk.before = taken;
    walk.reached += taken.samples;
    if (walk.record) {
        walk.record->decoded += int64_t(taken.samples);
        walk.record->anyFrame = true;
    }
    // The construction's walk needs no bytes.
    return {taken.samples, size_t(taken.unit), taken.number, walk.record ? 0 : startOf(taken.unit, taken.number)};
}

bool FlacTimeline::beginsWith(int64_t start, uint64_t samples) const
{
    Walk walk;
    const std::optional<FlacPiece> first = next(walk);
    return first && first->run && first->start == start && first->samples >= samples;
}

std::optional<FlacPiece> FlacTimeline::next(Walk& walk) const
{
    throwIfStopped();
    if (walk.pending) {
        const Taken taken = *walk.pending;
        walk.pending.reset();
        return piece(walk, taken);
    }
    const std::optional<Taken> taken = nextTaken(walk);
    if (!taken) {
        // After the last frame: the silence the end's damage holds.
        if (walk.ended || walk.record || endSilence_ == 0) {
            walk.ended = true;
            return std::nullopt;
        }
        walk.ended = true;
        return silence(walk, endSilence_, endWhy_);
    }
    uint64_t gap = taken->at - walk.reached;
    if (gap == 0)
        return piece(walk, *taken);
    FlacGap why = FlacGap::Damaged;
    FlacFormat format;
    if (walk.before) {
        why = gapBetween(*walk.before, *taken, format);
        // Past what the file confirms and its bytes could hold: the frame
        // comes after the silence its damage there could hold.
        const uint64_t held = damageBefore(units_[taken->unit]);
        if ((!confirmed_[taken->unit] && (taken->unit == lastStray_ || gap > std::max(held, bound(frameBytes_)))) ||
            walk.silence + gap > mostSilence_) {
            gap = std::min(gap, held);
            if (walk.record)
                walk.record->moved.push_back({walk.record->decoded + int64_t(gap), taken->at});
        }
        walk.silence += gap;
    }
    if (gap == 0)
        return piece(walk, *taken);
    walk.pending = taken;
    return silence(walk, gap, why, format);
}

void FlacTimeline::end()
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
    for (const FlacDamage& damage : damage_) {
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
            found_.otherFormats.push_back({int64_t(positions_[*unit] - origin_), other.frames(), other.format});
    }
    // A damaged or cut last frame whose header is whole keeps its place:
    // silence for its block, up to the total; bytes after the frames
    // without one stand for the samples up to the total only where they
    // could hold them all (a lost block's zeros in place of the last
    // frames).
    const uint64_t total = info_.totalSamples;
    const uint64_t reached = origin_ + uint64_t(found_.decoded);
    if (total > reached && after) {
        const auto header = std::find_if(damage_.begin(), damage_.end(), [&](const FlacDamage& damage) {
            return damage.from >= lastEnd && damage.from < next && damage.header &&
                   damage.header->formatIn(info_) == format_;
        });
        const bool headed = header != damage_.end();
        const uint64_t held = headed                                ? header->header->blockSamples
                              : bound(afterBytes) >= total - reached ? total - reached
                                                                     : 0;
        endSilence_ = std::min(total - reached, held);
        endWhy_ = (headed ? header->cut : after->cut) ? FlacGap::CutShort : FlacGap::Damaged;
        if (endSilence_ > 0) {
            addStretch(found_.silenced, {found_.decoded, int64_t(endSilence_), endWhy_, {}});
            found_.decoded += int64_t(endSilence_);
        }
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
