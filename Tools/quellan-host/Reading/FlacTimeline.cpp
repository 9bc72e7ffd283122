#include "Reading/FlacTimeline.h"

#include <algorithm>
#include <cmath>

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

} // namespace

FlacTimeline::FlacTimeline(const StreamInfo& info, int64_t framesStart, int64_t fileEnd)
    : info_(info), framesStart_(framesStart), fileEnd_(fileEnd), bytesEnd_(framesStart)
{
}

uint64_t FlacTimeline::nextNumber(const Held& frame) const
{
    return frame.number() + (*bySample_ ? frame.event.header.blockSamples : 1);
}

uint64_t FlacTimeline::samplesBetween(uint64_t from, uint64_t to) const
{
    return *bySample_ ? to - from : (to - from) * blockSamples_;
}

bool FlacTimeline::nextFrame(const FlacFrameHeader& header) const
{
    return found_.anyFrame && header.number == expected_ && (*bySample_ || header.blockSamples <= blockSamples_);
}

double FlacTimeline::bytesPerSample(const FlacFrameEvent& frame) const
{
    if (ownSamples_ > 0)
        return double(ownBytes_) / double(ownSamples_);
    return double(frame.end - frame.start) / double(std::max<uint64_t>(frame.header.blockSamples, 1));
}

bool FlacTimeline::couldHold(int64_t bytes, uint64_t samples, const FlacFrameEvent& frame) const
{
    return bytes >= 0 && 2 * double(bytes) >= double(samples) * bytesPerSample(frame);
}

double FlacTimeline::mostSamples(const FlacFrameEvent& frame) const
{
    return 2 * double(fileEnd_ - framesStart_) / bytesPerSample(frame);
}

FlacTimeline::Gap FlacTimeline::gapBefore(const Held& frame) const
{
    const int64_t damage = std::max<int64_t>(frame.damageBefore - placedDamage_, 0);
    const int64_t other = std::max<int64_t>(frame.otherBefore - placedOther_, 0);
    if (damage > 0)
        return {damage + other, FlacGap::Damaged, {}};
    if (other > 0)
        return {other, FlacGap::OtherFormat, frame.otherFormat};
    return {};
}

void FlacTimeline::frame(const FlacFrameEvent& frame)
{
    if (found_.ended)
        return;
    afterFrame_ = true;
    if (!(frame.format == FlacFormat {info_.channels, info_.bitsPerSample, info_.sampleRate})) {
        otherFrames_ = otherFrames_ > 0 && frame.format == otherFormat_ ? otherFrames_ + 1 : 1;
        otherFormat_ = frame.format;
        if (otherFrames_ >= LeastOwnRunFrames) {
            found_.change = otherFormat_;
            finish();
            return;
        }
        otherBytes_ += frame.end - frame.start;
        lastOtherFormat_ = frame.format;
        return;
    }
    otherFrames_ = 0;
    const Held held {frame, damageBytes_, otherBytes_, lastOtherFormat_};
    arriving_ = frame.id;
    arrivingOwn_ = false;
    if (numberingKnown())
        consider(held);
    else
        tellNumbering(held);
    // What follows the file's frames is told anew after one that is theirs.
    if (arrivingOwn_) {
        afterFrame_ = false;
        afterFirst_.reset();
        afterHeader_.reset();
    }
}

void FlacTimeline::tellNumbering(const Held& frame)
{
    // Two frames that follow one another in the bytes tell it: one numbered
    // at the first's block size past it is numbered by sample.
    if (frame.event.header.numberedBySample) {
        bySample_ = true;
    } else if (!unnumbered_.empty() && unnumbered_.back().event.end == frame.event.start) {
        const FlacFrameHeader& before = unnumbered_.back().event.header;
        bySample_ = before.blockSamples > 1 && frame.number() == before.number + before.blockSamples;
    }
    unnumbered_.push_back(frame);
    arrivingOwn_ = true;
    if (numberingKnown() || unnumbered_.size() >= LeastOwnRunFrames)
        takeUnnumbered();
}

void FlacTimeline::takeUnnumbered()
{
    if (!bySample_)
        bySample_ = false;
    if (!*bySample_ && !unnumbered_.empty())
        blockSamples_ = unnumbered_.front().event.header.blockSamples;
    for (const Held& frame : std::exchange(unnumbered_, {}))
        if (!found_.ended)
            consider(frame);
}

bool FlacTimeline::held(int64_t id) const
{
    const auto named = [id](const Held& frame) { return frame.event.id == id; };
    return std::any_of(held_.begin(), held_.end(), named) ||
           std::any_of(unnumbered_.begin(), unnumbered_.end(), named);
}

void FlacTimeline::consider(const Held& frame)
{
    if (!found_.anyFrame) {
        begin(frame);
        return;
    }
    const uint64_t number = frame.number();
    if (number < expected_) {
        behind(frame);
        return;
    }
    leaveOutBehind();
    if (number > expected_) {
        ahead(frame);
        return;
    }
    // Frames of another format in the place of none of the stream's.
    if (const Gap gap = gapBefore(frame); gap.why == FlacGap::OtherFormat)
        found_.otherFormats.push_back({found_.decoded, gap.format});
    addFrame(frame);
    placeHeld();
}

void FlacTimeline::begin(const Held& frame)
{
    const uint64_t number = frame.number();
    // With no bytes before it, the render begins with it; bytes before it
    // are the frames they could hold, from sample 0 where they could hold
    // all those its number skips, else as many steps of the numbering as
    // they hold at its rate.
    uint64_t origin = number;
    if (const int64_t before = frame.event.start - framesStart_; before > 0) {
        if (couldHold(before, sampleOf(number), frame.event)) {
            origin = 0;
        } else {
            const double samples = double(before) / bytesPerSample(frame.event);
            const auto steps = uint64_t(*bySample_ ? std::floor(samples) : std::round(samples / double(blockSamples_)));
            origin = number - std::min(number, steps);
        }
    }
    found_.startsAt = sampleOf(origin);
    addSilence(samplesBetween(origin, number), gapBefore(frame));
    addFrame(frame);
}

void FlacTimeline::behind(const Held& frame)
{
    if (behind_.empty() && frame.number() == lastNumber_) {
        found_.repeated.push_back(sampleOf(frame.number()));
        return;
    }
    if (!behind_.empty() && frame.number() != nextNumber(behind_.back()))
        leaveOutBehind();
    behind_.push_back(frame);
    if (behind_.size() >= LeastOwnRunFrames) {
        found_.numberedBack = sampleOf(behind_.front().number());
        finish();
    }
}

void FlacTimeline::leaveOutBehind()
{
    for (const Held& frame : behind_)
        found_.repeated.push_back(sampleOf(frame.number()));
    behind_.clear();
}

void FlacTimeline::ahead(const Held& frame)
{
    // Damage that kept its bytes, as many as the frames skipped took.
    const uint64_t skipped = samplesBetween(expected_, frame.number());
    const Gap gap = gapBefore(frame);
    if (held_.empty() && gap.bytes > 0 && couldHold(gap.bytes, skipped, frame.event)) {
        addSilence(skipped, gap);
        addFrame(frame);
        placeHeld();
        return;
    }
    held_.push_back(frame);
    // Strays are a few: the oldest is let go past twice a run.
    if (held_.size() > 2 * LeastOwnRunFrames) {
        found_.strays.push_back(sampleOf(held_.front().number()));
        held_.erase(held_.begin());
    }
    const size_t last = held_.size() - 1;
    if (last + 1 - runStart(last) >= LeastOwnRunFrames)
        takeRun(last);
}

size_t FlacTimeline::runStart(size_t last) const
{
    size_t first = last;
    while (first > 0 && nextNumber(held_[first - 1]) == held_[first].number())
        --first;
    return first;
}

void FlacTimeline::takeRun(size_t last)
{
    const size_t first = runStart(last);
    const std::vector<Held> run(held_.begin() + long(first), held_.begin() + long(last) + 1);
    held_.erase(held_.begin() + long(first), held_.begin() + long(last) + 1);
    const Held& start = run.front();
    const uint64_t skipped = samplesBetween(expected_, start.number());
    const Gap gap = gapBefore(start);
    if (double(found_.decoded) + double(skipped) <= mostSamples(start.event)) {
        // The frames skipped, those held at their numbers among silence.
        for (;;) {
            auto next = held_.end();
            for (auto frame = held_.begin(); frame != held_.end(); ++frame)
                if (frame->number() >= expected_ && frame->number() < start.number() &&
                    (next == held_.end() || frame->number() < next->number()))
                    next = frame;
            if (next == held_.end())
                break;
            const Held frame = *next;
            held_.erase(next);
            addSilence(samplesBetween(expected_, frame.number()), gap);
            addFrame(frame);
        }
        addSilence(samplesBetween(expected_, start.number()), gap);
    } else {
        // Past what the file's bytes could hold: the run follows the frames
        // before it, with the silence that the bytes between could hold.
        const double held = std::floor(double(gap.bytes) / bytesPerSample(start.event));
        addSilence(std::min(skipped, uint64_t(held)), gap);
        found_.moved.push_back({found_.decoded, sampleOf(start.number())});
    }
    for (const Held& frame : run)
        addFrame(frame);
    placeHeld();
}

void FlacTimeline::placeHeld()
{
    for (auto frame = held_.begin(); frame != held_.end();) {
        if (frame->number() == expected_) {
            addFrame(*frame);
            held_.erase(frame);
            frame = held_.begin();
        } else {
            ++frame;
        }
    }
    // Those the file's frames passed.
    for (auto frame = held_.begin(); frame != held_.end();) {
        if (frame->number() < expected_) {
            found_.strays.push_back(sampleOf(frame->number()));
            frame = held_.erase(frame);
        } else {
            ++frame;
        }
    }
}

void FlacTimeline::addSilence(uint64_t samples, const Gap& gap)
{
    if (samples == 0)
        return;
    pieces_.push_back({int64_t(samples), -1});
    addStretch(found_.silenced, {found_.decoded, int64_t(samples), gap.why, gap.format});
    found_.decoded += int64_t(samples);
}

void FlacTimeline::addFrame(const Held& frame)
{
    const auto samples = int64_t(frame.event.header.blockSamples);
    pieces_.push_back({samples, frame.event.id});
    found_.decoded += samples;
    found_.anyFrame = true;
    expected_ = nextNumber(frame);
    lastNumber_ = frame.number();
    bytesEnd_ = std::max(bytesEnd_, frame.event.end);
    ownBytes_ += frame.event.end - frame.event.start;
    ownSamples_ += uint64_t(samples);
    placedDamage_ = std::max(placedDamage_, frame.damageBefore);
    placedOther_ = std::max(placedOther_, frame.otherBefore);
    arrivingOwn_ = arrivingOwn_ || frame.event.id == arriving_;
}

void FlacTimeline::damage(const FlacDamageEvent& damage)
{
    if (found_.ended)
        return;
    damageBytes_ += damage.to - damage.from;
    // The first header after the file's frames tells what follows them.
    if (afterFrame_ || afterFirst_)
        return;
    if (damage.start != FlacBytesStart::None) {
        afterFirst_ = damage.start;
        afterHeader_ = damage.header;
    } else if (damage.passedHeaders) {
        afterFirst_ = FlacBytesStart::NoFrame;
    }
}

void FlacTimeline::end()
{
    if (found_.ended)
        return;
    // A run of another format that the stream ends with: a change.
    if (otherFrames_ > 0) {
        found_.change = otherFormat_;
        finish();
        return;
    }
    if (!numberingKnown())
        takeUnnumbered();
    if (found_.ended)
        return;
    leaveOutBehind();
    // Frames held that run to the file's end are its own, however few:
    // what followed the frames before them does not follow them.
    if (!held_.empty()) {
        takeRun(held_.size() - 1);
        afterFirst_.reset();
        afterHeader_.reset();
    }
    for (const Held& frame : held_)
        found_.strays.push_back(sampleOf(frame.number()));
    held_.clear();
    const uint64_t total = info_.totalSamples;
    const uint64_t reached = found_.startsAt + uint64_t(found_.decoded);
    // A damaged or cut last frame keeps its bytes: silence in its place.
    if (total > reached && found_.anyFrame &&
        couldHold(fileEnd_ - bytesEnd_, total - reached, FlacFrameEvent {})) {
        addSilence(total - reached,
                   {0, afterFirst_ == FlacBytesStart::CutFrame ? FlacGap::CutShort : FlacGap::Damaged, {}});
    } else if (afterFirst_ == FlacBytesStart::CutFrame) {
        found_.after = FlacAfterFrames::CutFrame;
    } else if (afterFirst_ == FlacBytesStart::NoFrame) {
        found_.after = afterHeader_ && nextFrame(*afterHeader_) ? FlacAfterFrames::DamagedFrame
                                                                 : FlacAfterFrames::NoFrame;
    }
    finish();
}

void FlacTimeline::finish()
{
    unnumbered_.clear();
    held_.clear();
    behind_.clear();
    found_.ended = true;
}

std::deque<FlacPiece> FlacTimeline::takePieces() { return std::exchange(pieces_, {}); }

} // namespace tul::host
