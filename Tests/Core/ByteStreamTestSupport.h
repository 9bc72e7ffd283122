#pragma once

// Byte contents shared by the stream tests: what a write buffer holds,
// seeded random bytes and zlib streams made by the library itself.

#include "Core/CBuffer.h"
#include "Core/CMemoryWriteBuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace tul::test {

// Everything written into `buffer` so far, which keeps it.
inline std::vector<unsigned char> contentOf(CMemoryWriteBuffer& buffer)
{
    CBuffer<unsigned char> out;
    buffer.assignToBuffer(out, false);
    return std::vector<unsigned char>(out.begin(), out.end());
}

// Uniform random bytes: incompressible, so a zlib stream of them is slightly
// longer than they are.
inline std::vector<unsigned char> randomBytes(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(count);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

// The zlib stream of `content` at the default level.
inline std::vector<unsigned char> zlibCompress(const std::vector<unsigned char>& content)
{
    uLongf length = compressBound(uLong(content.size()));
    std::vector<unsigned char> out(length);
    EXPECT_EQ(compress2(out.data(), &length, content.data(), uLong(content.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(length);
    return out;
}

} // namespace tul::test
