#include "AudioFile.h"

#include "HostError.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

std::string systemReason() { return std::strerror(errno); }

SampleFormat sampleFormatOfSubtype(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
        return SampleFormat::Pcm16;
    case SF_FORMAT_PCM_24:
        return SampleFormat::Pcm24;
    default: // 32-bit integers, floats, doubles and compressed samples keep their precision
        return SampleFormat::Float32;
    }
}

int subtypeOfSampleFormat(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::Float32:
        break;
    }
    return SF_FORMAT_FLOAT;
}

// umask can only be read by setting it; this is done once, before any
// file of ours is finished.
mode_t fileCreationMask()
{
    static const mode_t mask = [] {
        const mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mask;
}

// libsndfile reads a WAV or AIFF whose samples are cut short as a shorter
// file; its log of the header tells, as a sample chunk size that "should
// be" smaller. FLAC streams that end early show when they are read.
bool samplesCutShort(SNDFILE* file)
{
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string text = log;
    for (const char* chunk : {"\ndata : ", "\n SSND : "}) {
        const size_t line = text.find(chunk);
        if (line != std::string::npos && text.find("(should be", line) < text.find('\n', line + 1))
            return true;
    }
    return false;
}

} // namespace

SampleFormat sampleFormatFromName(const std::string& name)
{
    if (name == "float")
        return SampleFormat::Float32;
    if (name == "16")
        return SampleFormat::Pcm16;
    if (name == "24")
        return SampleFormat::Pcm24;
    throw usageError("unknown sample format \"" + name + "\" (float, 16 or 24)");
}

const char* sampleFormatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16:
        return "16-bit";
    case SampleFormat::Pcm24:
        return "24-bit";
    case SampleFormat::Float32:
        break;
    }
    return "float32";
}

AudioFileReader::AudioFileReader(const std::string& path) : path_(path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        throw HostError("cannot read " + path + ": " + systemReason());
    if (S_ISDIR(status.st_mode))
        throw HostError("cannot read " + path + ": it is a folder");
    if (access(path.c_str(), R_OK) != 0)
        throw HostError("cannot read " + path + ": " + systemReason());
    SF_INFO info {};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_)
        throw HostError("cannot read " + path + ": not a WAV, AIFF or FLAC file (" + sf_strerror(nullptr) + ")");
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_AIFF &&
        container != SF_FORMAT_FLAC) {
        sf_close(file_);
        file_ = nullptr;
        throw HostError("cannot read " + path + ": unsupported format (only WAV, AIFF and FLAC)");
    }
    if (samplesCutShort(file_)) {
        sf_close(file_);
        file_ = nullptr;
        throw HostError("cannot read " + path + ": the file ends before the samples its header announces");
    }
    format_.sampleRate = info.samplerate;
    format_.channels = info.channels;
    format_.sampleFormat = sampleFormatOfSubtype(info.format & SF_FORMAT_SUBMASK);
    frames_ = info.frames;
}

AudioFileReader::~AudioFileReader()
{
    if (file_)
        sf_close(file_);
}

int64_t AudioFileReader::read(float* interleaved, int64_t frames)
{
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw HostError("cannot read " + path_ + ": " + sf_strerror(file_));
    return got;
}

AudioFileWriter::AudioFileWriter(const std::string& path, const AudioFormat& format) : path_(path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw HostError("cannot write " + path + ": it is a folder");
    // The temporary name lives in the target's folder so that the rename is
    // atomic and never crosses file systems.
    std::string pattern = path + ".partial-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        throw HostError("cannot write " + path + ": " + systemReason());
    temporaryPath_ = pattern;
    SF_INFO info {};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | subtypeOfSampleFormat(format.sampleFormat);
    if (!sf_format_check(&info)) {
        close(descriptor);
        discard();
        throw HostError("cannot write " + path + ": WAV cannot hold this format");
    }
    file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        close(descriptor);
        discard();
        throw HostError("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    // Floats beyond full scale become the largest PCM values rather than
    // wrapping around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter()
{
    if (!committed_)
        discard();
}

void AudioFileWriter::discard()
{
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (!temporaryPath_.empty())
        unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void AudioFileWriter::write(const float* interleaved, int64_t frames)
{
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw HostError("cannot write " + path_ + ": " + sf_strerror(file_));
}

void AudioFileWriter::commit()
{
    sf_write_sync(file_);
    const int closeStatus = sf_close(file_);
    file_ = nullptr;
    if (closeStatus != 0)
        throw HostError("cannot write " + path_ + ": " + sf_error_number(closeStatus));
    // mkstemp makes the file readable by its owner only; a finished file
    // gets the usual permissions.
    chmod(temporaryPath_.c_str(), 0666 & ~fileCreationMask());
    if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
        throw HostError("cannot write " + path_ + ": " + systemReason());
    temporaryPath_.clear();
    committed_ = true;
}

} // namespace tul::host
