/*
 * Ties the host's sample formats and containers to their option names, their names in messages and
 * libsndfile's constants. Two constant tables hold those ties, and the conversions search them row
 * by row, in either direction. A lookup by enum value relies on its row being there; one by a
 * user's word or path throws a usage error when nothing matches; one by libsndfile's number falls
 * back to a default, 0 or none. Which sample formats a container holds is in no table: libsndfile
 * is asked.
 */
#include "Reading/AudioFormat.h"

#include "System/Files.h"
#include "System/HostError.h"

#include <sndfile.h>

#include <algorithm>

namespace tul::host {

namespace {

struct SampleFormatEntry {
    SampleFormat format;
    const char* optionName;
    const char* name;
    int subtype;
    int bytes;
};

// Every SampleFormat needs a row here, as entryOf dereferences what it finds without a check. The
// order of the rows is the order in which formatsHeldBy lists them.
const SampleFormatEntry SampleFormats[] = {
    {SampleFormat::Pcm16, "16", "16-bit", SF_FORMAT_PCM_16, 2},
    {SampleFormat::Pcm24, "24", "24-bit", SF_FORMAT_PCM_24, 3},
    {SampleFormat::Pcm32, "32", "32-bit", SF_FORMAT_PCM_32, 4},
    {SampleFormat::Float32, "float", "float32", SF_FORMAT_FLOAT, 4},
    {SampleFormat::Float64, "64", "float64", SF_FORMAT_DOUBLE, 8},
};

struct ContainerEntry {
    Container container;
    const char* optionName;
    const char* name;
    // Lower case with its dot, since containerOfPath compares it with a lower-cased extension.
    const char* extension;
    int majorFormat;
};

// One row for each Container, which entryOf needs here too. Further extensions of a container go
// into containerOfPath's aliases, so that containerExtension has a single answer.
const ContainerEntry Containers[] = {
    {Container::Wav, "wav", "WAV", ".wav", SF_FORMAT_WAV},
    {Container::Aiff, "aiff", "AIFF", ".aiff", SF_FORMAT_AIFF},
    {Container::Flac, "flac", "FLAC", ".flac", SF_FORMAT_FLAC},
    {Container::Rf64, "rf64", "RF64", ".rf64", SF_FORMAT_RF64},
    {Container::W64, "w64", "Wave64", ".w64", SF_FORMAT_W64},
};

const SampleFormatEntry& entryOf(SampleFormat format)
{
    return *std::find_if(std::begin(SampleFormats), std::end(SampleFormats),
                         [&](const SampleFormatEntry& entry) { return entry.format == format; });
}

const ContainerEntry& entryOf(Container container)
{
    return *std::find_if(std::begin(Containers), std::end(Containers),
                         [&](const ContainerEntry& entry) { return entry.container == container; });
}

} // namespace

SampleFormat sampleFormatFromName(const std::string& name)
{
    for (const SampleFormatEntry& entry : SampleFormats)
        if (name == entry.optionName)
            return entry.format;
    // The names in the message are written out by hand: a new row in the table needs its name
    // added here.
    throw usageError("unknown sample format " + shownWord(name) + " (float, 16, 24, 32 or 64)");
}

const char* sampleFormatName(SampleFormat format) { return entryOf(format).name; }

bool isIntegerFormat(SampleFormat format)
{
    return format == SampleFormat::Pcm16 || format == SampleFormat::Pcm24 || format == SampleFormat::Pcm32;
}

int bytesPerSample(SampleFormat format) { return entryOf(format).bytes; }

int sampleFormatSubtype(SampleFormat format) { return entryOf(format).subtype; }

SampleFormat sampleFormatOfSubtype(int subtype)
{
    // The 8-bit subtypes have no row of their own, so they are matched before the search; without
    // this they would fall through to float32.
    if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8)
        return SampleFormat::Pcm16;
    for (const SampleFormatEntry& entry : SampleFormats)
        if (entry.subtype == subtype)
            return entry.format;
    return SampleFormat::Float32;
}

int storedSampleBytes(int subtype)
{
    // One byte a sample as stored, although sampleFormatOfSubtype gives float32 for the two
    // companded subtypes: this is the size in the file, not that of the format which keeps the
    // samples.
    if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_ULAW ||
        subtype == SF_FORMAT_ALAW)
        return 1;
    for (const SampleFormatEntry& entry : SampleFormats)
        if (entry.subtype == subtype)
            return entry.bytes;
    // Means no fixed size, so a caller must test for it before dividing by the result.
    return 0;
}

Container containerOfPath(const std::string& path)
{
    // The other extensions of the containers' files: a broadcast WAV's, and
    // AIFF-C's, which libsndfile's AIFF writer writes where the samples
    // need it.
    struct Alias {
        const char* extension;
        Container container;
    };
    static const Alias Aliases[] = {{".bwf", Container::Wav}, {".aif", Container::Aiff}, {".aifc", Container::Aiff}};
    const std::string extension = lowerCaseExtension(path);
    for (const Alias& alias : Aliases)
        if (extension == alias.extension)
            return alias.container;
    for (const ContainerEntry& entry : Containers)
        if (extension == entry.extension)
            return entry.container;
    throw usageError("cannot tell the format of " + shownName(path) +
                     " from its name (.wav, .bwf, .aif, .aiff, .aifc, .flac, .rf64 or .w64)");
}

Container containerFromName(const std::string& name)
{
    for (const ContainerEntry& entry : Containers)
        if (name == entry.optionName)
            return entry.container;
    throw usageError("unknown output format " + shownWord(name) + " (wav, aiff, flac, rf64 or w64)");
}

const char* containerName(Container container) { return entryOf(container).name; }

const char* containerExtension(Container container) { return entryOf(container).extension; }

int containerMajorFormat(Container container) { return entryOf(container).majorFormat; }

// Takes the major format alone: with subtype bits still set, as in SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, it equals no row and gives none.
std::optional<Container> containerOfMajorFormat(int majorFormat)
{
    // WAVEX has a number of its own in libsndfile, and the table's row for Wav holds the plain
    // one, which containerMajorFormat returns.
    if (majorFormat == SF_FORMAT_WAVEX)
        return Container::Wav;
    for (const ContainerEntry& entry : Containers)
        if (majorFormat == entry.majorFormat)
            return entry.container;
    return std::nullopt;
}

std::vector<SampleFormat> formatsHeldBy(Container container)
{
    std::vector<SampleFormat> held;
    for (const SampleFormatEntry& entry : SampleFormats) {
        SF_INFO info {};
        // sf_format_check judges the whole record and refuses one of no channels, so an ordinary
        // rate and stereo are filled in; the answer is for those.
        info.samplerate = 48000;
        info.channels = 2;
        // Major format and subtype take separate bits of the number; the byte order bits stay 0,
        // the container's default.
        info.format = containerMajorFormat(container) | entry.subtype;
        if (sf_format_check(&info))
            held.push_back(entry.format);
    }
    return held;
}

// The values come in 64 bits, so a large number from a header is compared and shown as it stands.
// Channels are tested first: 9 channels at 2 Hz are refused for the channels alone, while 8
// channels at 3 Hz pass, both limits being allowed values.
std::optional<std::string> unrenderedFormat(int64_t channels, int64_t sampleRate)
{
    if (channels > MaxChannels)
        return "its " + std::to_string(channels) + " channels are more than " + std::to_string(MaxChannels) +
               ", the most the host renders";
    if (sampleRate < LeastInputRate)
        return "its rate of " + std::to_string(sampleRate) + " Hz is below " + std::to_string(LeastInputRate) +
               " Hz, the least the host renders";
    return std::nullopt;
}

} // namespace tul::host
