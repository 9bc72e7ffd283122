// Audio files written through libsndfile, and FLAC through libFLAC's
// encoder (FlacEncoder), whose writes go through a BufferedFile: the system
// sees large calls whatever the block size. A writer writes the container
// and sample format it is given, converting the plug-in's floats honestly
// (SampleConverter), into a TemporaryOutput that becomes the target only
// when complete.

#pragma once

#include "Reading/AudioMetadata.h"
#include "Reading/BufferedFile.h"
#include "Reading/SoundFileView.h"
#include "Writing/SampleConverter.h"
#include "Writing/TemporaryOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace tul::host {

// What a writer writes: the container (a WAV becomes WAVE_FORMAT_EXTENSIBLE
// when it carries a channel map, or RF64 when its samples and whole chunks
// may pass 4 GiB) and the header.
struct OutputEncoding {
    Container container = Container::Wav;
    SampleFormat sampleFormat = SampleFormat::Float32;
    bool dither = true;
    bool largeWav = false; // written as RF64: its length is known before, so it never ends small
};

class FlacBlocks;
class FlacEncoder;

class AudioFileWriter {
public:
    // Opens the temporary file and writes the metadata into it, as
    // libsndfile reads it back (fitted); throws where it would not read back
    // the output's header, before a frame is written. The metadata's items
    // in time are the output's (AudioMetadata::movedLater).
    AudioFileWriter(const OutputTarget& target, const OutputEncoding& encoding, int sampleRate, int channels,
                    const AudioMetadata& metadata);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* interleaved, int64_t frames);
    // Finishes the file, reads it back as other programs read it
    // (libsndfile opening the file itself, through no view), and moves it
    // onto the target; throws, keeping the target, where that reading fails
    // or finds other channels, rate or frames than were written. The warnings then name
    // what the conversion clipped or found, and what metadata the container
    // did not keep, kept cut, or the host left out, one line each.
    void commit();
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    // Starts libFLAC's encoder with the metadata's blocks, those left out
    // (FlacBlocks::leftOut) taken out of what the output is to keep and
    // named in lines of their own.
    void startFlac();
    void closeFile();
    // The failure of a write into the temporary file: the failed call's, as
    // the buffer kept it (its errno, not what calls since left), else
    // libsndfile's reason (and its want of memory).
    HostError writeFailure(const std::string& libraryReason,
                           std::optional<Shortage> libraryShortage = std::nullopt) const;
    // The metadata as libsndfile is to be given it, its header read back
    // whole: cut for the container (AudioMetadata::cutFor), and where a
    // header of it and a few frames, written into memory as the output is
    // written, does not read back plainly, or without a string whole (the
    // reader of another libsndfile than the one the first guess of a
    // string's room was found with may take less), each string cut to the
    // most that reads back; where it does not read back still (libsndfile's
    // reader takes a header into a buffer of a few tens of KiB), an AIFF's
    // cue labels cut to the most that it holds, else no cue points; the
    // broadcast info's coding history cut to the most that libsndfile reads
    // back with the line its writer appends. Throws where the header does
    // not read back still.
    AudioMetadata fitted() const;
    // The lines, without the file's name, that say what the finished file,
    // read back plainly, did not keep of the input's metadata
    // (AudioMetadata::missingFrom, with the whole chunks appended to it),
    // what it kept cut, and what the host left out of it; throws where it
    // does not read back.
    std::vector<std::string> readBack(std::vector<AudioMetadata::Chunk> appended) const;

    const OutputTarget& target_;
    TemporaryOutput temporary_;
    BufferedFile buffered_;
    SoundFileView view_;
    OutputEncoding encoding_;
    int format_ = 0; // libsndfile's format word
    int sampleRate_;
    int channels_;
    AudioMetadata metadata_;
    AudioMetadata written_; // as libsndfile is given it (fitted)
    sf_private_tag* file_ = nullptr; // libsndfile's writer, of every container but FLAC
    std::unique_ptr<FlacBlocks> flacBlocks_;
    std::unique_ptr<FlacEncoder> flac_;
    // The lines of what the host left out of the metadata for this output.
    std::vector<std::string> leftOut_;
    int64_t framesWritten_ = 0;
    SampleConverter converter_;
    std::vector<int32_t> integers_;
    std::vector<std::string> warnings_;
};

// The bytes of samples a file of the encoding holds for the frames, and
// the most bytes of samples and appended whole chunks
// (AudioMetadata::appendedChunkBytes) that a WAV is written with: past
// them it is written as RF64. 4 GiB less room for what libsndfile writes
// besides the samples; QUELLAN_HOST_LARGE_FILE_BYTES, a whole number from 1
// to it, replaces it in tests (any other value is ignored).
int64_t sampleBytes(SampleFormat format, int channels, int64_t frames);
int64_t largeFileBytes();

} // namespace tul::host
