// Audio files through libsndfile: WAV, AIFF and FLAC read as interleaved
// 32-bit float frames; WAV written as float32 or 16/24-bit PCM under a
// temporary name beside the target, renamed onto it only when complete, so
// that a failed render leaves no partial file and never replaces an existing
// one.

#pragma once

#include "FrameSource.h"

#include <cstdint>
#include <string>

struct sf_private_tag;

namespace tul::host {

class AudioFileReader : public FrameSource {
public:
    // Opens IN or throws naming the file and the problem (missing,
    // unreadable, a folder, not a WAV, AIFF or FLAC file).
    explicit AudioFileReader(const std::string& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    AudioFormat format() const override { return format_; }
    int64_t frames() const override { return frames_; }
    int64_t read(float* interleaved, int64_t frames) override;

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    AudioFormat format_;
    int64_t frames_ = 0;
};

class AudioFileWriter {
public:
    // Checks the target (a folder given as the file fails) and opens the
    // temporary file beside it.
    AudioFileWriter(const std::string& path, const AudioFormat& format);
    // Removes the temporary file unless commit() has run.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* interleaved, int64_t frames);
    // Closes the file and renames it onto the target.
    void commit();

private:
    void discard();

    std::string path_;
    std::string temporaryPath_;
    sf_private_tag* file_ = nullptr;
    bool committed_ = false;
};

} // namespace tul::host
