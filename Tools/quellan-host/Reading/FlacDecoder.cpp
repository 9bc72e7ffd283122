#include "Reading/FlacDecoder.h"

#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "System/StopSignals.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace tul::host {

namespace {

// The most blocks of silence that libFLAC puts in place of the frames that
// a frame's number skips; the decoder puts as many at most after a frame
// that it passes over.
constexpr uint64_t MostSilencedBlocks = 50;

FLAC__StreamDecoder* libraryDecoder(void* decoder) { return static_cast<FLAC__StreamDecoder*>(decoder); }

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

struct FlacDecoder::Calls {
    static FlacDecoder& of(void* data) { return *static_cast<FlacDecoder*>(data); }

    // The stream's bytes from its start, as far as the file's end, which
    // is not read again once reached; a stop signal or a failed read ends
    // the decoding (libFLAC passes over megabytes of bytes that are no
    // frame inside one step).
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* count,
                                             void* data)
    {
        FlacDecoder& decoder = of(data);
        if (stopFailure()) {
            decoder.stopped_ = true;
            *count = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        const int64_t got = decoder.readBytes(bytes, int64_t(*count));
        *count = size_t(got);
        if (got > 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return decoder.file_.failed() ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                                      : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // libFLAC goes back after a frame that fails, to look for the next
    // frame's header among its bytes, as it does in a file; its decode
    // position, the end of the frame it hands on, is its read position less
    // what it holds unread.
    static FLAC__StreamDecoderSeekStatus seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        FlacDecoder& decoder = of(data);
        if (offset > FLAC__uint64(decoder.end_ - decoder.start_))
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        decoder.position_ = int64_t(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = FLAC__uint64(of(data).position_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus length(const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* data)
    {
        const FlacDecoder& decoder = of(data);
        *bytes = FLAC__uint64(std::max<int64_t>(decoder.end_ - decoder.start_, 0));
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool atEnd(const FLAC__StreamDecoder*, void* data)
    {
        const FlacDecoder& decoder = of(data);
        return decoder.start_ + decoder.position_ >= decoder.end_;
    }
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder* library, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* data)
    {
        FlacDecoder& decoder = of(data);
        const FLAC__FrameHeader& header = frame->header;
        const uint64_t number = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                    ? header.number.sample_number
                                    : uint64_t(header.number.frame_number) * header.blocksize;
        const StreamInfo& info = decoder.info_;
        const bool ofTheStream = header.channels == info.channels && header.bits_per_sample == info.bitsPerSample &&
                                 header.sample_rate == info.sampleRate;
        FLAC__uint64 end = 0;
        FLAC__stream_decoder_get_decode_position(library, &end);
        // Nothing is thrown through libFLAC.
        try {
            decoder.write(number, header.blocksize, ofTheStream, decoder.start_ + int64_t(end), buffer);
        } catch (...) {
            decoder.failure_ = std::current_exception();
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) { ++of(data).stepErrors_; }
};

FlacDecoder::FlacDecoder(BufferedFile& file, const FlacMetadata& metadata, bool keepSamples)
    : file_(file), start_(metadata.start), end_(file.length()), framesStart_(metadata.frames),
      info_(metadata.streamInfo), keepSamples_(keepSamples),
      scale_(std::ldexp(1.0f, -int(std::max<uint64_t>(info_.bitsPerSample, 1) - 1)))
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        throw std::bad_alloc();
    decoder_ = decoder;
    if (FLAC__stream_decoder_init_stream(decoder, Calls::read, Calls::seek, Calls::tell, Calls::length, Calls::atEnd,
                                         Calls::write, nullptr, Calls::error, this) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder))
        ended_ = true;
}

FlacDecoder::~FlacDecoder() { FLAC__stream_decoder_delete(libraryDecoder(decoder_)); }

int64_t FlacDecoder::read(float* interleaved, int64_t frames)
{
    // A stop in the reading of the metadata.
    if (stopped_)
        throwIfStopped();
    const auto channels = int64_t(info_.channels);
    int64_t done = 0;
    while (done < frames) {
        if (held_.empty()) {
            if (ended_)
                break;
            step();
            continue;
        }
        Held& front = held_.front();
        const int64_t count = std::min(front.frames, frames - done);
        if (interleaved && front.silence)
            std::fill_n(interleaved + done * channels, count * channels, 0.0f);
        else if (interleaved)
            std::copy_n(samples_.data() + samplesRead_, count * channels, interleaved + done * channels);
        if (!front.silence && keepSamples_)
            samplesRead_ += size_t(count * channels);
        front.frames -= count;
        done += count;
        if (front.frames == 0)
            held_.pop_front();
    }
    if (held_.empty()) {
        samples_.clear();
        samplesRead_ = 0;
    }
    return done;
}

void FlacDecoder::step()
{
    FLAC__StreamDecoder* decoder = libraryDecoder(decoder_);
    stepErrors_ = 0;
    stepWrites_ = 0;
    const bool going = FLAC__stream_decoder_process_single(decoder);
    if (pending_)
        tell(*pending_, true);
    pending_.reset();
    if (stopped_)
        throwIfStopped();
    if (failure_)
        std::rethrow_exception(failure_);
    if (!going || FLAC__stream_decoder_get_state(decoder) >= FLAC__STREAM_DECODER_END_OF_STREAM)
        ended_ = true;
}

int64_t FlacDecoder::readBytes(unsigned char* to, int64_t count)
{
    // From the bytes kept where libFLAC has gone back among them.
    const int64_t kept = int64_t(kept_.size());
    if (position_ >= keptFrom_ && position_ < keptFrom_ + kept) {
        const int64_t got = std::min(count, keptFrom_ + kept - position_);
        std::copy_n(kept_.data() + (position_ - keptFrom_), got, to);
        position_ += got;
        return got;
    }
    const int64_t at = start_ + position_;
    const int64_t got = at < end_ ? readUpTo(file_, at, to, std::min(count, end_ - at)) : 0;
    // The bytes kept run on from those before where they follow them.
    if (position_ != keptFrom_ + kept) {
        kept_.clear();
        keptFrom_ = position_;
    } else if (kept + got > 2 * KeptBytes) {
        const int64_t dropped = kept + got - KeptBytes;
        const int64_t droppedKept = std::min(dropped, kept);
        kept_.erase(kept_.begin(), kept_.begin() + droppedKept);
        keptFrom_ += droppedKept;
    }
    kept_.insert(kept_.end(), to, to + got);
    position_ += got;
    return got;
}

void FlacDecoder::write(uint64_t number, int64_t samples, bool ofTheStream, int64_t endOffset,
                        const int32_t* const buffer[])
{
    // A write before another in the step is libFLAC's silence before the
    // frame it decoded.
    if (pending_)
        tell(*pending_, false);
    ++stepWrites_;
    pending_ = Write {number, samples, endOffset, decoded_};
    // libFLAC numbers on from a frame of another stream, and puts silence
    // behind the frames before it: both are passed over, and silence is put
    // where the next frame of the stream is numbered on past them.
    if (!ofTheStream || (afterPassedOver_ && number < chainEnd_)) {
        pending_->passedOver = true;
        afterPassedOver_ = true;
        return;
    }
    if (afterPassedOver_ && number > chainEnd_) {
        const auto gap = int64_t(std::min(number - chainEnd_, MostSilencedBlocks * uint64_t(samples)));
        addSilence({chainEnd_, gap, endOffset, decoded_});
        holdSilence(gap);
        pending_->decodedAt = decoded_;
    }
    afterPassedOver_ = false;
    bool silent = true;
    for (uint64_t channel = 0; channel < info_.channels && silent; ++channel)
        silent = std::all_of(buffer[channel], buffer[channel] + samples, [](int32_t sample) { return sample == 0; });
    pending_->silent = silent;
    if (silent)
        holdSilence(samples);
    else
        holdSamples(buffer, samples);
}

void FlacDecoder::holdSilence(int64_t frames)
{
    if (!held_.empty() && held_.back().silence)
        held_.back().frames += frames;
    else
        held_.push_back({frames, true});
    decoded_ += frames;
}

void FlacDecoder::holdSamples(const int32_t* const buffer[], int64_t frames)
{
    held_.push_back({frames, false});
    decoded_ += frames;
    if (!keepSamples_)
        return;
    const auto channels = size_t(info_.channels);
    const size_t first = samples_.size();
    samples_.resize(first + size_t(frames) * channels);
    float* to = samples_.data() + first;
    for (size_t channel = 0; channel < channels; ++channel) {
        const int32_t* from = buffer[channel];
        for (int64_t frame = 0; frame < frames; ++frame)
            to[size_t(frame) * channels + channel] = float(from[frame]) * scale_;
    }
}

void FlacDecoder::tell(const Write& write, bool lastOfStep)
{
    if (write.passedOver)
        broken_ = true;
    else if (write.silent && (!lastOfStep || stepWrites_ > 1 || stepErrors_ > 0))
        addSilence(write);
    else
        addFrame(write);
}

void FlacDecoder::addFrame(const Write& write)
{
    // A break starts a run, the file's at once where no frame came before.
    const bool broken = broken_ || write.number != chainEnd_;
    if (broken) {
        runFrames_ = 0;
        runOwn_ = !anyFrame_;
    }
    // The fewest bytes a frame of the file's took, of those that follow one
    // another (the first after the metadata).
    if (runOwn_ && (!broken || !anyFrame_))
        leastFrameBytes_ = std::min(leastFrameBytes_, write.endOffset - (anyFrame_ ? lastFrameEnd_ : framesStart_));
    if (!anyFrame_)
        own_.firstSample = write.number;
    anyFrame_ = true;
    broken_ = false;
    lastFrameEnd_ = write.endOffset;
    ++runFrames_;
    chainEnd_ = write.number + uint64_t(write.samples);
    if (runFrames_ >= LeastOwnRunFrames || endsTheFrames(write))
        runOwn_ = true;
    if (runOwn_)
        addToOwn(write);
}

void FlacDecoder::addToOwn(const Write& write)
{
    for (const auto& [first, frames] : silenceAfterOwn_)
        addStretch(own_.silenced, first, frames);
    silenceAfterOwn_.clear();
    own_.decoded = write.decodedAt + write.samples;
    own_.endSample = chainEnd_;
    own_.endOffset = write.endOffset;
}

bool FlacDecoder::endsTheFrames(const Write& write) const
{
    // The bytes from the file's frames to the end of the run hold the run's
    // frames and those it skips (counted in blocks of the most samples), at
    // half the fewest bytes a frame of the file took at least: a frame
    // damaged in the middle keeps its bytes, zeros stand in for those of a
    // lost disk block, and a stray frame comes within a few bytes of a cut.
    const uint64_t total = info_.totalSamples;
    if (!anyFrame_ || total == 0 || chainEnd_ != total || own_.endSample >= total)
        return false;
    const uint64_t block = std::max<uint64_t>({info_.mostBlockSamples, uint64_t(write.samples), 1});
    const uint64_t frames = (chainEnd_ - own_.endSample + block - 1) / block;
    const int64_t held = write.endOffset - own_.endOffset;
    const int64_t least = leastFrameBytes_ / 2;
    return held >= 0 && (least == 0 || frames <= uint64_t(held / least));
}

void FlacDecoder::addSilence(const Write& write)
{
    broken_ = true;
    chainEnd_ = write.number + uint64_t(write.samples);
    addStretch(silenceAfterOwn_, write.decodedAt, write.samples);
    // libFLAC decodes the last frame after damaged ones as silence too.
    if (endsTheFrames(write))
        addToOwn(write);
}

} // namespace tul::host
