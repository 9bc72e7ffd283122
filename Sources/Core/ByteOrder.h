#pragma once

#include <cstdint>

namespace tul {

// Little-endian fields of stored and exchanged data, read byte by byte so
// that neither the host's byte order nor the data's alignment matters.
inline uint16_t loadUInt16LE(const unsigned char* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

inline uint32_t loadUInt32LE(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A chunk identifier as the stored formats use it: the integer whose
// little-endian bytes spell the four letters ("dstr").
constexpr int makeChunkId(const char (&letters)[5])
{
    return int(uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8 |
               uint32_t(uint8_t(letters[2])) << 16 | uint32_t(uint8_t(letters[3])) << 24);
}

} // namespace tul
