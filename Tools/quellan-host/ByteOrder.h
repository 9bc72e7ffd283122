// Unsigned integers as audio file headers hold them: little-endian in WAV,
// RF64 and Wave64, big-endian in AIFF.

#pragma once

#include <cstdint>

namespace tul::host {

// The `count` bytes (at most 8) from the lowest.
inline uint64_t readLittleEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

inline void writeLittleEndian(unsigned char* bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint32_t readBigEndian32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

inline uint64_t readBigEndian64(const unsigned char* bytes)
{
    return uint64_t(readBigEndian32(bytes)) << 32 | readBigEndian32(bytes + 4);
}

} // namespace tul::host
