// Unsigned integers as audio file headers hold them: little-endian in WAV,
// RF64 and Wave64, big-endian in AIFF and in RIFX (the big-endian WAV).

#pragma once

#include <cstdint>

namespace tul::host {

enum class ByteOrder { Little, Big };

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

// The `count` bytes (at most 8) from the highest.
inline uint64_t readBigEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

inline uint32_t readBigEndian32(const unsigned char* bytes) { return uint32_t(readBigEndian(bytes, 4)); }

inline uint64_t readBigEndian64(const unsigned char* bytes) { return readBigEndian(bytes, 8); }

inline uint64_t readUnsigned(const unsigned char* bytes, int count, ByteOrder order)
{
    return order == ByteOrder::Big ? readBigEndian(bytes, count) : readLittleEndian(bytes, count);
}

inline void writeUnsigned(unsigned char* bytes, uint64_t value, int count, ByteOrder order)
{
    for (int i = 0; i < count; ++i)
        bytes[order == ByteOrder::Big ? count - 1 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace tul::host
