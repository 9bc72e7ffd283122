// The formats a render reads and writes: the containers of the output files,
// chosen by the output name's extension, and the sample formats they hold.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

enum class SampleFormat { Pcm16, Pcm24, Pcm32, Float32, Float64 };

// The --format names: "16", "24", "32" (integers), "float" and "64"
// (double); anything else throws a usage error.
SampleFormat sampleFormatFromName(const std::string& name);
// "16-bit", "24-bit", "32-bit", "float32" or "float64".
const char* sampleFormatName(SampleFormat format);
bool isIntegerFormat(SampleFormat format);
int bytesPerSample(SampleFormat format);
// libsndfile's subtype of the format, and the format that keeps a subtype's
// samples (8-bit integers widen to 16, coded samples become float32).
int sampleFormatSubtype(SampleFormat format);
SampleFormat sampleFormatOfSubtype(int subtype);
// The bytes a sample of libsndfile's subtype takes in a file; 0 for coded
// samples (ADPCM, GSM and the like), whose frames have no fixed size.
int storedSampleBytes(int subtype);

enum class Container { Wav, Aiff, Flac, Rf64, W64 };

// The container an output name's extension stands for (".wav", ".bwf",
// ".aif", ".aiff", ".aifc", ".flac", ".rf64", ".w64", in any case); a name
// without one of them throws a usage error that lists them.
Container containerOfPath(const std::string& path);
// The --out-format names: "wav", "aiff", "flac", "rf64" or "w64".
Container containerFromName(const std::string& name);
const char* containerName(Container container); // "WAV", "AIFF", ...
const char* containerExtension(Container container); // ".wav", ".aiff", ...
// libsndfile's major format of the container, and the container of a major
// format (SF_FORMAT_WAVEX a WAV's); none for another.
int containerMajorFormat(Container container);
std::optional<Container> containerOfMajorFormat(int majorFormat);
// The sample formats the container holds, in the order of --format's list.
std::vector<SampleFormat> formatsHeldBy(Container container);

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::Float32;
};

// The most channels of an input that the host renders, and the least rate:
// below it the product's 10000 samples of latency would last more than the
// hour that a plug-in's latency may.
constexpr int MaxChannels = 8;
constexpr int LeastInputRate = 3;
// Why the host does not render an input of the channels and rate ("its 9
// channels are more than 8, the most the host renders"); none where it
// does. The reading of an input asks as soon as its header states them.
std::optional<std::string> unrenderedFormat(int64_t channels, int64_t sampleRate);

} // namespace tul::host
