#include "Reading/FlacDecoder.h"

#include "Reading/BufferedFile.h"
#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"
#include "Reading/FlacFrameMap.h"
#include "System/StopSignals.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace tul::host {

namespace {

FLAC__StreamDecoder* libraryDecoder(void* decoder) { return static_cast<FLAC__StreamDecoder*>(decoder); }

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

FlacMetadataReading readFlacMetadataWithLibFlac(const std::function<int64_t(unsigned char*, int64_t)>& read)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        return FlacMetadataReading::ShortOfMemory;
    const auto readCall = [](const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* count, void* data) {
        const auto& reading = *static_cast<const std::function<int64_t(unsigned char*, int64_t)>*>(data);
        const int64_t got = reading(bytes, int64_t(*count));
        *count = size_t(std::max<int64_t>(got, 0));
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    const auto writeCall = [](const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto errorCall = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    auto reading = read;
    const bool whole = FLAC__stream_decoder_set_metadata_respond_all(decoder) &&
                       FLAC__stream_decoder_init_stream(decoder, readCall, nullptr, nullptr, nullptr, nullptr,
                                                        writeCall, nullptr, errorCall,
                                                        &reading) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                       FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    const bool short_ = FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    FLAC__stream_decoder_delete(decoder);
    return short_ ? FlacMetadataReading::ShortOfMemory : whole ? FlacMetadataReading::Whole : FlacMetadataReading::Refused;
}

struct FlacDecoder::Calls {
    static FlacDecoder& of(void* data) { return *static_cast<FlacDecoder*>(data); }

    // A stop signal or a failed read ends the decoding.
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
    // Of what libFLAC writes, the frame the step is to decode: the last
    // written of its size (silence that libFLAC writes for numbers it finds
    // skipped comes before the frame).
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder* library, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* data)
    {
        FlacDecoder& decoder = of(data);
        const FLAC__FrameHeader& header = frame->header;
        ++decoder.stepWrites_;
        if (header.blocksize != decoder.wantedSamples_ || decoder.stepErrors_ > 0)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        FLAC__uint64 end = 0;
        FLAC__stream_decoder_get_decode_position(library, &end);
        decoder.wrote_ = true;
        decoder.wroteEnd_ = int64_t(end);
        if (!decoder.convert_)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        // Nothing is thrown through libFLAC.
        try {
            const auto channels = size_t(decoder.info_.channels);
            const auto frames = size_t(header.blocksize);
            // A frame of other channels than the stream's (of another
            // format, which no render takes) is silence.
            if (header.channels != channels) {
                decoder.decoded_.assign(frames * channels, 0.0f);
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }
            decoder.decoded_.resize(frames * channels);
            for (size_t channel = 0; channel < channels; ++channel) {
                const FLAC__int32* from = buffer[channel];
                for (size_t sample = 0; sample < frames; ++sample)
                    decoder.decoded_[sample * channels + channel] = float(from[sample]) * decoder.scale_;
            }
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

FlacDecoder::FlacDecoder(BufferedFile& file, const FlacMetadata& metadata)
    : file_(file), framesStart_(metadata.frames), end_(file.length()), info_(metadata.streamInfo),
      scale_(std::ldexp(1.0f, -int(std::max<uint64_t>(info_.bitsPerSample, 1) - 1))), head_(streamHead(info_)),
      position_(framesStart_ - int64_t(head_.size()))
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        throw std::bad_alloc();
    decoder_ = decoder;
    // No seek: libFLAC goes back nowhere of its own.
    limit_ = framesStart_;
    if (FLAC__stream_decoder_init_stream(decoder, Calls::read, nullptr, Calls::tell, nullptr, nullptr, Calls::write,
                                         nullptr, Calls::error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder)) {
        if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
            FLAC__stream_decoder_delete(decoder);
            throw std::bad_alloc();
        }
    }
}

FlacDecoder::~FlacDecoder() { FLAC__stream_decoder_delete(libraryDecoder(decoder_)); }

void FlacDecoder::step(int64_t at, bool goOn, int64_t limit)
{
    FLAC__StreamDecoder* decoder = libraryDecoder(decoder_);
    if (!goOn) {
        FLAC__stream_decoder_flush(decoder);
        position_ = at;
    }
    limit_ = limit;
    stepErrors_ = 0;
    stepErrorAt_ = at;
    stepReachedEnd_ = false;
    stepWrites_ = 0;
    wrote_ = false;
    FLAC__stream_decoder_process_single(decoder);
    if (stopped_)
        throwIfStopped();
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
}

bool FlacDecoder::followsLast(int64_t at, const FlacFrameHeader& header) const
{
    // libFLAC numbers a frame flagged as of fixed blocks at its index times
    // the STREAMINFO's block size, where its least and most are one.
    if (!last_ || !libraryNumbers_ || at != wroteEnd_ || header.numberedBySample != last_->numberedBySample)
        return false;
    if (header.numberedBySample)
        return header.number == last_->number + last_->blockSamples;
    return header.number == last_->number + 1 && last_->blockSamples == info_.mostBlockSamples &&
           info_.leastBlockSamples == info_.mostBlockSamples;
}

bool FlacDecoder::decode(int64_t at, const FlacFrameHeader& header, int64_t limit, bool convert, int64_t& end)
{
    wantedSamples_ = header.blockSamples;
    convert_ = convert;
    const bool goOn = followsLast(at, header);
    step(at, goOn, limit);
    // libFLAC wrote silence of its own before the frame, over the buffers
    // that held its samples: decoded again after a flush, as each frame is
    // from now on.
    if (goOn && stepWrites_ > 1) {
        libraryNumbers_ = false;
        step(at, false, limit);
    }
    if (stepErrors_ > 0 || !wrote_ || wroteEnd_ <= at) {
        last_.reset();
        return false;
    }
    last_ = header;
    end = wroteEnd_;
    return true;
}

std::optional<FlacFrameHeader> FlacDecoder::headerAt(int64_t at)
{
    unsigned char bytes[MostFlacFrameHeaderBytes];
    return flacFrameHeader(bytes, readUpTo(file_, at, bytes, MostFlacFrameHeaderBytes));
}

FlacDecoder::FrameEnd FlacDecoder::frameEnd(int64_t at)
{
    const std::optional<FlacFrameHeader> header = headerAt(at);
    int64_t end = 0;
    if (header && decode(at, *header, end_, false, end))
        return {end, false, at};
    return {std::nullopt, stepReachedEnd_, stepErrorAt_};
}

int64_t FlacDecoder::readBytes(unsigned char* to, int64_t count)
{
    // A step that met an error is the host's to handle: libFLAC's search
    // past it ends where the bytes end.
    if (stepErrors_ > 0)
        return 0;
    // The head, just before the frames.
    const auto headBytes = int64_t(head_.size());
    if (position_ < framesStart_) {
        const int64_t got = std::min(count, framesStart_ - position_);
        std::copy_n(head_.data() + (position_ - (framesStart_ - headBytes)), got, to);
        position_ += got;
        return got;
    }
    // Bytes asked for past the end before any error: the frame runs past it.
    if (position_ >= limit_) {
        stepReachedEnd_ = limit_ >= end_;
        return 0;
    }
    const int64_t got = readUpTo(file_, position_, to, std::min(count, limit_ - position_));
    position_ += got;
    return got;
}

bool FlacDecoder::readAhead(FlacFrameMapper& mapper)
{
    const std::optional<FlacFrameHeader> header = headerAt(framesStart_);
    int64_t end = 0;
    if (!header || header->number != 0 || !(header->formatIn(info_) == info_.format()) ||
        !decode(framesStart_, *header, end_, true, end))
        return false;
    mapper.take({framesStart_, end, *header});
    firstBlock_ = header->blockSamples;
    mapper_ = &mapper;
    ahead_.swap(decoded_);
    aheadStart_ = framesStart_;
    aheadEnd_ = end;
    rendered_ = 0;
    frameLeft_ = 0;
    return true;
}

bool FlacDecoder::nextFrameAhead()
{
    // The frame after the one read ahead, where it decodes as the next of
    // their run: the one read ahead is given, the next read ahead.
    const std::optional<FlacFrameHeader> header = aheadEnd_ < end_ ? headerAt(aheadEnd_) : std::nullopt;
    int64_t end = 0;
    if (!header || !mapper_->follows({aheadEnd_, aheadEnd_, *header}) ||
        !decode(aheadEnd_, *header, end_, true, end)) {
        mapper_ = nullptr;
        return false;
    }
    const FlacFramePlace place {aheadEnd_, end, *header};
    mapper_->take(place);
    samples_.swap(ahead_);
    ahead_.swap(decoded_);
    samplesRead_ = 0;
    frameLeft_ = samples_.size() / info_.channels;
    silence_ = false;
    aheadStart_ = aheadEnd_;
    aheadEnd_ = end;
    return true;
}

void FlacDecoder::render(const FlacTimeline& timeline, int64_t from, int64_t at)
{
    mapper_ = nullptr;
    timeline_ = &timeline;
    walk_ = FlacTimeline::Walk();
    pieceLeft_ = 0;
    frameLeft_ = 0;
    rendered_ = from;
    if (from == 0) {
        undecoded_.clear();
        return;
    }
    // The first piece begins with the frames read ahead.
    nextPiece();
    pieceLeft_ -= uint64_t(from);
    nextAt_ = at;
}

bool FlacDecoder::nextPiece()
{
    const std::optional<FlacPiece> piece = timeline_->next(walk_);
    if (!piece)
        return false;
    piece_ = *piece;
    pieceLeft_ = piece_.samples;
    silence_ = !piece_.run;
    nextAt_ = piece_.start;
    return true;
}

bool FlacDecoder::nextFrame()
{
    while (pieceLeft_ == 0)
        if (!nextPiece())
            return false;
    if (silence_) {
        frameLeft_ = pieceLeft_;
        pieceLeft_ = 0;
        return true;
    }
    // The piece's next frame; one that does not decode is silence, the
    // next found after it in its run.
    const FlacRun& run = timeline_->runs()[*piece_.run];
    const std::optional<FlacFrameHeader> header = headerAt(nextAt_);
    int64_t end = 0;
    const uint64_t samples = std::min(header ? header->blockSamples : pieceLeft_, pieceLeft_);
    if (header && decode(nextAt_, *header, run.end, true, end)) {
        nextAt_ = end;
        samples_.swap(decoded_);
    } else {
        const FlacRunWalk walk(file_, run, header ? header->number : 0);
        nextAt_ = walk.ended() ? run.end : walk.frame().end;
        samples_.assign(size_t(samples * info_.channels), 0.0f);
        FlacFrames::Stretch stretch {rendered_, int64_t(samples), FlacGap::Damaged, {}};
        if (!undecoded_.empty() && undecoded_.back().first + undecoded_.back().frames == stretch.first)
            undecoded_.back().frames += stretch.frames;
        else
            undecoded_.push_back(stretch);
    }
    samplesRead_ = 0;
    frameLeft_ = samples;
    pieceLeft_ -= samples;
    return true;
}

int64_t FlacDecoder::read(float* interleaved, int64_t frames)
{
    const auto channels = int64_t(info_.channels);
    int64_t done = 0;
    while (done < frames) {
        if (frameLeft_ == 0) {
            if (!(mapper_ ? nextFrameAhead() : nextFrame()) || file_.failed())
                break;
            continue;
        }
        const int64_t count = std::min(int64_t(frameLeft_), frames - done);
        if (silence_)
            std::fill_n(interleaved + done * channels, count * channels, 0.0f);
        else
            std::copy_n(samples_.data() + samplesRead_, count * channels, interleaved + done * channels);
        if (!silence_)
            samplesRead_ += size_t(count * channels);
        frameLeft_ -= uint64_t(count);
        done += count;
        rendered_ += count;
    }
    return done;
}

} // namespace tul::host
