#pragma once

// Byte contents shared by the stream tests: what a write buffer holds,
// seeded random bytes, zlib streams made by the library itself, and a
// source that cannot tell its size.

#include "Core/CBuffer.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CPosInputStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tul::test {

// The position of a stream that has one; -1 when it cannot tell.
inline long long positionOf(CPosInputStream& stream)
{
    long long position = -1;
    EXPECT_EQ(stream.getPosition(position), 0u);
    return position;
}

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

// A source that hands out at most piece bytes per readStreamed call, and
// fails once failAfter bytes have been handed out. Like a network or a zip
// stream, it cannot tell how many bytes remain.
struct TrickleSource : CInputStream {
    const std::vector<unsigned char>& bytes;
    size_t position = 0;
    int piece;
    size_t failAfter;
    int calls = 0;
    TrickleSource(const std::vector<unsigned char>& bytes, int piece, size_t failAfter = size_t(-1))
        : bytes(bytes), piece(piece), failAfter(failAfter)
    {
    }
    [[nodiscard]] unsigned long consume(int) override { return TUL_NEW_ERROR("", "@tulstr_Test_consume_No no"); }
    // Exactly count bytes, in pieces.
    [[nodiscard]] unsigned long read(void* dest, int count) override
    {
        for (int done = 0; done < count;) {
            int piece = count - done;
            if (const unsigned long error = readStreamed(static_cast<unsigned char*>(dest) + done, piece))
                return error;
            if (piece == 0)
                return TUL_NEW_ERROR("", "@tulstr_Test_read_EOF source ended");
            done += piece;
        }
        return 0;
    }
    [[nodiscard]] unsigned long readStreamed(void* dest, int& count) override
    {
        ++calls;
        if (position >= failAfter)
            return TUL_NEW_ERROR("", "@tulstr_Test_readStreamed_Fail source broken");
        count = int(std::min({size_t(count), size_t(piece), bytes.size() - position}));
        std::copy_n(bytes.begin() + long(position), count, static_cast<unsigned char*>(dest));
        position += size_t(count);
        return 0;
    }
};

} // namespace tul::test
