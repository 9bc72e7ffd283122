#include "Reading/FlacDecoder.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"
#include "System/StopSignals.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace tul::host {

namespace {

FLAC__StreamDecoder* libraryDecoder(void* decoder) { return static_cast<FLAC__StreamDecoder*>(decoder); }

// The bytes libFLAC is given at the first call after it starts again: a
// step that fails at a header reads little more, and the bytes it is given
// grow four times at each call after.
constexpr int64_t FirstReadBytes = 64;

// The head libFLAC is shown before the frames: "fLaC", the head of a
// STREAMINFO block flagged last (type 0, 34 bytes), and its fields: u16be
// least and most block size, u24be least and most frame size (0: not
// known), then 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1
// and 36 of the total (0: not known), and an MD5 of 16 bytes (0: unset).
std::array<unsigned char, 42> streamHead(const StreamInfo& info)
{
    std::array<unsigned char, 42> head {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    unsigned char* fields = head.data() + 8;
    writeUnsigned(fields, info.leastBlockSamples, 2, ByteOrder::Big);
    writeUnsigned(fields + 2, info.mostBlockSamples, 2, ByteOrder::Big);
    const uint64_t sampleFields = info.sampleRate << 44 | (info.channels - 1) << 41 | (info.bitsPerSample - 1) << 36;
    writeUnsigned(fields + 10, sampleFields, 8, ByteOrder::Big);
    return head;
}

} // namespace

struct FlacDecoder::Calls {
    static FlacDecoder& of(void* data) { return *static_cast<FlacDecoder*>(data); }

    // A stop signal or a failed read ends the decoding (libFLAC passes over
    // megabytes of bytes that are no frame inside one step).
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
    // libFLAC's decode position, the end of the frame it hands on, is its
    // read position less what it holds unread.
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = FLAC__uint64(of(data).position_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder* library, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* data)
    {
        FlacDecoder& decoder = of(data);
        const FLAC__FrameHeader& header = frame->header;
        FLAC__uint64 end = 0;
        FLAC__stream_decoder_get_decode_position(library, &end);
        // Nothing is thrown through libFLAC.
        try {
            decoder.write({header.blocksize, {header.channels, header.bits_per_sample, header.sample_rate},
                           int64_t(end)},
                          buffer);
        } catch (...) {
            decoder.failure_ = std::current_exception();
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // Where libFLAC's decoding stood at the step's first error.
    static void error(const FLAC__StreamDecoder* library, FLAC__StreamDecoderErrorStatus, void* data)
    {
        FlacDecoder& decoder = of(data);
        FLAC__uint64 at = 0;
        if (decoder.stepErrors_++ == 0 && FLAC__stream_decoder_get_decode_position(library, &at))
            decoder.stepErrorAt_ = int64_t(at);
    }
};

FlacDecoder::FlacDecoder(BufferedFile& file, const FlacMetadata& metadata, bool keepSamples)
    : file_(file), framesStart_(metadata.frames), end_(file.length()), info_(metadata.streamInfo),
      keepSamples_(keepSamples), scale_(std::ldexp(1.0f, -int(std::max<uint64_t>(info_.bitsPerSample, 1) - 1))),
      head_(streamHead(info_)), position_(framesStart_ - int64_t(head_.size())), readLimit_(int64_t(head_.size())),
      stepStart_(framesStart_), timeline_(info_, framesStart_, end_)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        throw std::bad_alloc();
    decoder_ = decoder;
    // No seek: libFLAC goes back nowhere of its own.
    if (FLAC__stream_decoder_init_stream(decoder, Calls::read, nullptr, Calls::tell, nullptr, nullptr, Calls::write,
                                         nullptr, Calls::error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder))
        ended_ = true;
}

FlacDecoder::~FlacDecoder() { FLAC__stream_decoder_delete(libraryDecoder(decoder_)); }

int64_t FlacDecoder::read(float* interleaved, int64_t frames)
{
    // A stop in the reading of the head.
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
    if (restartAt_) {
        FLAC__stream_decoder_flush(decoder);
        position_ = stepStart_ = *restartAt_;
        readLimit_ = FirstReadBytes;
        restartAt_.reset();
    }
    stepErrors_ = 0;
    stepErrorAt_ = 0;
    stepWrites_ = 0;
    stepReachedEnd_ = false;
    const bool going = FLAC__stream_decoder_process_single(decoder);
    if (stopped_)
        throwIfStopped();
    if (failure_)
        std::rethrow_exception(failure_);
    if (!going && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_ABORTED) {
        ended_ = true; // the file's reading failed
        return;
    }
    const std::optional<FlacFrameHeader> header = headerAt(stepStart_);
    if (stepErrors_ == 0 && stepWrites_ == 1 && header && header->blockSamples == lastWrite_.blockSamples &&
        lastWrite_.end > stepStart_) {
        if (keepSamples_)
            undecided_.push_back({nextId_, std::move(lastSamples_)});
        timeline_.frame({stepStart_, lastWrite_.end, *header, lastWrite_.format, nextId_++});
        stepStart_ = lastWrite_.end;
        startedAgainHere_ = false;
    } else if (stepErrors_ == 0 && stepWrites_ > 1 && header && !startedAgainHere_) {
        // libFLAC filled a gap before the frame, and wrote it as silence.
        restartAt_ = stepStart_;
        startedAgainHere_ = true;
    } else if (stepErrors_ == 0 && stepWrites_ == 0 && stepStart_ >= end_) {
        timeline_.end();
    } else {
        damaged(header);
    }
    takePieces();
    ended_ = timeline_.ended();
}

void FlacDecoder::damaged(const std::optional<FlacFrameHeader>& header)
{
    const FlacFrameSearch next = findFlacFrame(
        [this](int64_t at, unsigned char* to, int64_t count) { return bytesAt(at, to, count); }, stepStart_ + 1, end_);
    const int64_t to = next.at >= 0 ? next.at : end_;
    // A frame whose decoding ran to the file's end, or into the next place
    // where a frame may begin, before it failed is one that the bytes end
    // inside, those of the file or those before a frame.
    const FlacBytesStart start = !header                                   ? FlacBytesStart::None
                                 : stepReachedEnd_ || stepErrorAt_ > to ? FlacBytesStart::CutFrame
                                                                          : FlacBytesStart::NoFrame;
    timeline_.damage({stepStart_, to, start, header.value_or(FlacFrameHeader {}), next.passedHeaders});
    startedAgainHere_ = false;
    if (next.at >= 0)
        restartAt_ = next.at;
    else
        timeline_.end();
}

void FlacDecoder::takePieces()
{
    for (const FlacPiece& piece : timeline_.takePieces()) {
        if (piece.id < 0) {
            if (!held_.empty() && held_.back().silence)
                held_.back().frames += piece.frames;
            else
                held_.push_back({piece.frames, true});
            continue;
        }
        held_.push_back({piece.frames, false});
        if (!keepSamples_)
            continue;
        // Frames swapped in the file come in the render's order.
        const auto frame = std::find_if(undecided_.begin(), undecided_.end(),
                                        [&](const Undecided& undecided) { return undecided.id == piece.id; });
        samples_.insert(samples_.end(), frame->samples.begin(), frame->samples.end());
        undecided_.erase(frame);
    }
    // Those of frames that the timeline passed over.
    undecided_.erase(std::remove_if(undecided_.begin(), undecided_.end(),
                                    [&](const Undecided& frame) { return !timeline_.held(frame.id); }),
                     undecided_.end());
}

int64_t FlacDecoder::bytesAt(int64_t at, unsigned char* to, int64_t count)
{
    count = std::max<int64_t>(std::min(count, end_ - at), 0);
    const auto kept = int64_t(kept_.size());
    int64_t got = 0;
    if (at >= keptFrom_ && at < keptFrom_ + kept) {
        got = std::min(count, keptFrom_ + kept - at);
        std::copy_n(kept_.data() + (at - keptFrom_), got, to);
    }
    return got + readUpTo(file_, at + got, to + got, count - got);
}

std::optional<FlacFrameHeader> FlacDecoder::headerAt(int64_t at)
{
    unsigned char bytes[MostFlacFrameHeaderBytes];
    return flacFrameHeader(bytes, bytesAt(at, bytes, MostFlacFrameHeaderBytes));
}

int64_t FlacDecoder::readBytes(unsigned char* to, int64_t count)
{
    // A step that met an error is the host's to handle: libFLAC's search
    // past it, which may pass over megabytes and decode a frame there only
    // to have it left out, ends where the bytes end.
    if (stepErrors_ > 0)
        return 0;
    count = std::min(count, readLimit_);
    readLimit_ = std::min(4 * readLimit_, KeptBytes);
    // The head, just before the frames.
    const auto headBytes = int64_t(head_.size());
    if (position_ < framesStart_) {
        const int64_t got = std::min(count, framesStart_ - position_);
        std::copy_n(head_.data() + (position_ - (framesStart_ - headBytes)), got, to);
        position_ += got;
        return got;
    }
    // Bytes asked for past the end before any error: the frame runs past it.
    if (position_ >= end_ && stepErrors_ == 0)
        stepReachedEnd_ = true;
    // From the bytes kept where a step starts again among them.
    const auto kept = int64_t(kept_.size());
    if (position_ >= keptFrom_ && position_ < keptFrom_ + kept) {
        const int64_t got = std::min(count, keptFrom_ + kept - position_);
        std::copy_n(kept_.data() + (position_ - keptFrom_), got, to);
        position_ += got;
        return got;
    }
    const int64_t got = position_ < end_ ? readUpTo(file_, position_, to, std::min(count, end_ - position_)) : 0;
    // The bytes kept run on from those before where they follow them.
    if (position_ != keptFrom_ + kept) {
        kept_.clear();
        keptFrom_ = position_;
    } else if (kept + got > 2 * KeptBytes) {
        const int64_t dropped = std::min(kept + got - KeptBytes, kept);
        kept_.erase(kept_.begin(), kept_.begin() + dropped);
        keptFrom_ += dropped;
    }
    kept_.insert(kept_.end(), to, to + got);
    position_ += got;
    return got;
}

void FlacDecoder::write(const Write& frame, const int32_t* const buffer[])
{
    ++stepWrites_;
    lastWrite_ = frame;
    if (!keepSamples_)
        return;
    // A frame of other channels than the stream's is never rendered.
    const auto channels = size_t(info_.channels);
    const auto frames = size_t(frame.blockSamples);
    lastSamples_.clear();
    if (frame.format.channels != channels)
        return;
    lastSamples_.resize(frames * channels);
    for (size_t channel = 0; channel < channels; ++channel) {
        const int32_t* from = buffer[channel];
        for (size_t sample = 0; sample < frames; ++sample)
            lastSamples_[sample * channels + channel] = float(from[sample]) * scale_;
    }
}

} // namespace tul::host
