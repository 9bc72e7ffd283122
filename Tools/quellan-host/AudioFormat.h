// The format of the frames a render reads and writes.

#pragma once

#include <string>

namespace tul::host {

enum class SampleFormat { Float32, Pcm16, Pcm24 };

// "float", "16" or "24"; anything else throws a usage error.
SampleFormat sampleFormatFromName(const std::string& name);
const char* sampleFormatName(SampleFormat format);

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::Float32;
};

} // namespace tul::host
