#include "Reading/FlacTimeline.h"

#include <algorithm>
#include <cmath>

namespace tul::host {

namespace {

// Adds a stretch of `frames` from `first` after those before it, joined to
// the last where it follows it.
void addStretch(std::vector<std::pair<int64_t, int64_t>>& stretches, int64_t first, int64_t frames)
{
    if (!stretches.empty() && stretches.back().first + stretches.back().second == first)
        stretches.back().second += frames;
    else
        stretches.emplace_back(first, frames);
}

} // namespace

FlacTimeline::FlacTimeline(const StreamInfo& info, int64_t framesStart, int64_t fileEnd)
    : info_(info), framesStart_(framesStart), fileEnd_(fileEnd), bytesEnd_(framesStart)
{
}

bool FlacTimeline::nextFrame(const FlacFrameHeader& header) const
{
    return header.firstSample(blockSamples_) == numberedEnd_ &&
           (header.numberedBySample || blockSamples_ == 0 || header.blockSamples <= blockSamples_);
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
        }
        return;
    }
    otherFrames_ = 0;
    if (blockSamples_ == 0 && !frame.header.numberedBySample)
        blockSamples_ = frame.header.blockSamples;
    const Held held {frame, frame.header.firstSample(blockSamples_)};
    if (!run_.empty()) {
        const Held& last = run_.back();
        if (held.first == last.first + last.event.header.blockSamples) {
            run_.push_back(held);
            if (int64_t(run_.size()) >= LeastOwnRunFrames)
                takeRun();
            return;
        }
        // A stray run: the frame is judged as though it were not there.
        run_.clear();
    }
    if (held.first == numberedEnd_) {
        addFrame(held);
    } else if (held.first > numberedEnd_ && couldHold(frame.start - bytesEnd_, held.first - numberedEnd_, frame)) {
        addSilence(held.first - numberedEnd_);
        addFrame(held);
    } else {
        run_.push_back(held);
    }
}

void FlacTimeline::takeRun()
{
    const Held first = run_.front();
    if (first.first < numberedEnd_) {
        found_.numberedBack = first.first;
        finish();
        return;
    }
    // The silence reaches no further than the total stated, or than what
    // the file's bytes could hold.
    const double rate = bytesPerSample(first.event);
    const uint64_t skipped = first.first - numberedEnd_;
    const auto bound = info_.totalSamples > 0 ? double(info_.totalSamples)
                                               : 2 * double(fileEnd_ - framesStart_) / rate;
    if (double(first.first) < bound) {
        addSilence(skipped);
    } else {
        const double held = std::floor(double(std::max<int64_t>(first.event.start - bytesEnd_, 0)) / rate);
        addSilence(std::min(skipped, uint64_t(held)));
        found_.moved.push_back({found_.decoded, first.first});
    }
    for (const Held& frame : run_)
        addFrame(frame);
    run_.clear();
}

void FlacTimeline::addSilence(uint64_t samples)
{
    if (samples == 0)
        return;
    pieces_.push_back({int64_t(samples), -1});
    addStretch(found_.silenced, found_.decoded, int64_t(samples));
    found_.decoded += int64_t(samples);
    numberedEnd_ += samples;
}

void FlacTimeline::addFrame(const Held& frame)
{
    const auto samples = int64_t(frame.event.header.blockSamples);
    pieces_.push_back({samples, frame.event.id});
    found_.decoded += samples;
    found_.anyFrame = true;
    numberedEnd_ = frame.first + uint64_t(samples);
    bytesEnd_ = frame.event.end;
    ownBytes_ += frame.event.end - frame.event.start;
    ownSamples_ += uint64_t(samples);
    afterFrame_ = false;
    afterFirst_.reset();
    afterHeader_.reset();
}

void FlacTimeline::damage(const FlacDamageEvent& damage)
{
    // The first header after the file's frames tells what follows them.
    if (found_.ended || afterFrame_ || afterFirst_)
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
    run_.clear();
    const uint64_t total = info_.totalSamples;
    // A damaged last frame keeps its bytes: silence in its place.
    if (total > numberedEnd_ && found_.anyFrame &&
        couldHold(fileEnd_ - bytesEnd_, total - numberedEnd_, FlacFrameEvent {})) {
        addSilence(total - numberedEnd_);
    } else if (afterFirst_ == FlacBytesStart::CutFrame) {
        found_.after = damagedLastFrame() ? FlacAfterFrames::DamagedFrame : FlacAfterFrames::CutFrame;
    } else if (afterFirst_ == FlacBytesStart::NoFrame) {
        found_.after = afterHeader_ && nextFrame(*afterHeader_) ? FlacAfterFrames::DamagedFrame
                                                                 : FlacAfterFrames::NoFrame;
    }
    finish();
}

bool FlacTimeline::damagedLastFrame() const
{
    // Where a total is stated and the bytes cannot hold the frames up to
    // it, the file is short of its frames: a cut.
    if (info_.totalSamples > 0 || !afterHeader_ || !nextFrame(*afterHeader_))
        return false;
    const int64_t bytes = fileEnd_ - bytesEnd_;
    const double frameBytes = double(afterHeader_->blockSamples) * bytesPerSample(FlacFrameEvent {});
    return couldHold(bytes, afterHeader_->blockSamples, FlacFrameEvent {}) && double(bytes) <= 2 * frameBytes;
}

void FlacTimeline::finish()
{
    run_.clear();
    found_.ended = true;
}

std::deque<FlacPiece> FlacTimeline::takePieces() { return std::exchange(pieces_, {}); }

} // namespace tul::host
