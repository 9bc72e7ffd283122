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

inline void storeUInt32LE(unsigned char* bytes, uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace tul
