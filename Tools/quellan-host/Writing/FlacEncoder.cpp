#include "Writing/FlacEncoder.h"

#include "Reading/BufferedFile.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <string>

namespace tul::host {

namespace {

// flac's default level, and libsndfile's: blocks of 4096 samples, mid and
// side stereo where it is smaller, linear prediction of order 8.
constexpr unsigned CompressionLevel = 5;

// The frames handed to libFLAC at a time: its count is 32 bits.
constexpr int64_t MostFramesPerCall = int64_t(1) << 20;

// libFLAC's calls on the BufferedFile, its client data.
BufferedFile& fileOf(void* client) { return *static_cast<BufferedFile*>(client); }
FLAC__StreamEncoderWriteStatus writeCall(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t, uint32_t, void* client)
{
    return fileOf(client).write(buffer, int64_t(bytes)) == int64_t(bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                           : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}
FLAC__StreamEncoderSeekStatus seekCall(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    return fileOf(client).seek(int64_t(offset), SEEK_SET) == int64_t(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                             : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}
FLAC__StreamEncoderTellStatus tellCall(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = FLAC__uint64(fileOf(client).tell());
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

FlacEncoder::FlacEncoder(BufferedFile& file, int sampleRate, int channels, int bitsPerSample,
                         FLAC__StreamMetadata** blocks, unsigned blockCount)
    : encoder_(FLAC__stream_encoder_new()), channels_(channels)
{
    if (!encoder_) {
        fail("was not made", "", true);
        return;
    }
    // A rate outside FLAC's streamable subset (above 655350 Hz, or past
    // 65535 Hz and no multiple of 10) is written all the same, as flac
    // --lax writes it: no frame header states it, the STREAMINFO does.
    const bool set = FLAC__stream_encoder_set_channels(encoder_, unsigned(channels)) &&
                     FLAC__stream_encoder_set_bits_per_sample(encoder_, unsigned(bitsPerSample)) &&
                     FLAC__stream_encoder_set_sample_rate(encoder_, unsigned(sampleRate)) &&
                     FLAC__stream_encoder_set_streamable_subset(
                         encoder_, FLAC__format_sample_rate_is_subset(unsigned(sampleRate))) &&
                     FLAC__stream_encoder_set_compression_level(encoder_, CompressionLevel);
    if (!set) {
        failWithState("did not take its settings");
        return;
    }
    // set_metadata copies the list of blocks, and fails where it cannot.
    if (blockCount > 0 && !FLAC__stream_encoder_set_metadata(encoder_, blocks, blockCount)) {
        fail("did not take its metadata", "", true);
        return;
    }
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(encoder_, writeCall, seekCall, tellCall, nullptr, &file);
    if (status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
        failWithState("did not start");
    else if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        fail("did not start", FLAC__StreamEncoderInitStatusString[status], false);
}

FlacEncoder::~FlacEncoder()
{
    // An encoder that did not finish is let go without its last frame and
    // without writing its STREAMINFO again: its file is not kept.
    if (encoder_)
        FLAC__stream_encoder_delete(encoder_);
}

bool FlacEncoder::write(const int32_t* interleaved, int64_t frames)
{
    for (int64_t done = 0; !failed_ && done < frames;) {
        const int64_t count = std::min(frames - done, MostFramesPerCall);
        if (!FLAC__stream_encoder_process_interleaved(encoder_, interleaved + done * channels_, uint32_t(count)))
            return failWithState("failed");
        done += count;
    }
    return !failed_;
}

bool FlacEncoder::finish()
{
    if (failed_)
        return false;
    // finish() answers true where it could not make room for the last
    // frame, the encoder unfinished (libFLAC 1.4.2): its state tells.
    if (!FLAC__stream_encoder_finish(encoder_) ||
        FLAC__stream_encoder_get_state(encoder_) != FLAC__STREAM_ENCODER_UNINITIALIZED)
        return failWithState("did not finish");
    return true;
}

bool FlacEncoder::failWithState(const char* what)
{
    const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
    return fail(what, FLAC__StreamEncoderStateString[state],
                state == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR || state == FLAC__STREAM_ENCODER_FRAMING_ERROR);
}

bool FlacEncoder::fail(const char* what, const char* state, bool shortOfMemory)
{
    failed_ = true;
    failure_.text = std::string("libFLAC's encoder ") + what;
    if (shortOfMemory) {
        failure_.text += " (out of memory)";
        failure_.shortage = Shortage::Memory;
    } else if (*state) {
        failure_.text += std::string(" (") + state + ")";
    }
    return false;
}

} // namespace tul::host
