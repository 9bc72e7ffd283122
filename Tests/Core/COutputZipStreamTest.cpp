#include "Core/CErrorCodeInfo.h"
#include "Core/COutputZipStream.h"
#include "AllocationTestSupport.h"
#include "ErrorTestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

using tul::test::errorMessage;
using tul::COutputZipStream;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes noiseBytes(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(count);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

Bytes zlibUncompress(const Bytes& compressed, size_t size)
{
    Bytes out(size + 1);
    uLongf length = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, compressed.data(), uLong(compressed.size())), Z_OK);
    out.resize(length);
    return out;
}

// Keeps every write call; fails every call after the first callsAllowed.
struct Target : tul::COutputStream {
    std::vector<int> writeSizes;
    Bytes bytes;
    int callsAllowed;
    explicit Target(int callsAllowed = 1 << 30) : callsAllowed(callsAllowed) {}
    [[nodiscard]] unsigned long write(const void* src, int count) override
    {
        if (callsAllowed-- <= 0)
            return TUL_NEW_ERROR("", "@tulstr_Test_write_Fail disk full");
        writeSizes.push_back(count);
        const auto* data = static_cast<const unsigned char*>(src);
        bytes.insert(bytes.end(), data, data + count);
        return 0;
    }
};

} // namespace

TEST(COutputZipStream, DeflatesToTheTargetInPiecesOfTheBuffer)
{
    const Bytes content = noiseBytes(200000, 4);
    Target target;
    COutputZipStream zip;
    ASSERT_EQ(zip.open(&target, Z_DEFAULT_COMPRESSION), 0u);
    size_t done = 0;
    for (size_t piece : {size_t(0), size_t(1), size_t(70000), size_t(3), content.size() - 70004}) {
        ASSERT_EQ(zip.write(content.data() + done, int(piece)), 0u) << done;
        done += piece;
    }
    ASSERT_EQ(zip.close(), 0u);

    ASSERT_FALSE(target.writeSizes.empty());
    for (size_t i = 0; i + 1 < target.writeSizes.size(); ++i)
        EXPECT_EQ(target.writeSizes[i], COutputZipStream::BufferBytes) << i;
    EXPECT_LE(target.writeSizes.back(), COutputZipStream::BufferBytes);
    EXPECT_TRUE(zlibUncompress(target.bytes, content.size()) == content);
}

// zlib's state and buffers, made at the open, come from the block pool:
// each request refused throws std::bad_alloc once zlib has returned, where
// it was an error of the stream's.
TEST(COutputZipStream, ARefusedAllocationIsAWantOfMemory)
{
    for (long n = 1;; ++n) {
        Target target;
        COutputZipStream zip;
        unsigned long error = 0;
        bool threw = false;
        bool reached = false;
        {
            const tul::test::CRefusedPoolRequest refusal(n);
            try {
                error = zip.open(&target, Z_DEFAULT_COMPRESSION);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            reached = refusal.reached();
        }
        EXPECT_EQ(error, 0u) << errorMessage(error) << ", request " << n;
        if (!reached)
            break;
        EXPECT_TRUE(threw) << n;
    }
}

TEST(COutputZipStream, InputEndingAsTheBufferFillsIsNoFailure)
{
    // Incompressible input in writes of one buffer's size: the compressed
    // output grows in step with the input, so a write's input runs out just
    // as the 32768-byte buffer fills.
    const Bytes content = noiseBytes(8 * 32768, 5);
    for (int level : {Z_DEFAULT_COMPRESSION, 0, 1}) {
        Target target;
        COutputZipStream zip;
        ASSERT_EQ(zip.open(&target, level), 0u);
        for (size_t done = 0; done < content.size(); done += 32768)
            ASSERT_EQ(zip.write(content.data() + done, 32768), 0u) << level << " " << done;
        ASSERT_EQ(zip.close(), 0u) << level;
        EXPECT_TRUE(zlibUncompress(target.bytes, content.size()) == content) << level;
    }
}

TEST(COutputZipStream, ClosedStreamRefusesWritesAndClosesAgainQuietly)
{
    COutputZipStream zip;
    const unsigned char byte = 1;
    EXPECT_EQ(errorMessage(zip.write(&byte, 1)), "Output stream not specified.");
    EXPECT_EQ(zip.close(), 0u);

    Target target;
    ASSERT_EQ(zip.open(&target, 9), 0u);
    ASSERT_EQ(zip.close(), 0u);
    EXPECT_EQ(zip.close(), 0u);
    EXPECT_EQ(target.bytes, (Bytes{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})); // level 9 header 78 DA

    EXPECT_EQ(errorMessage(zip.open(&target, 10)), "zlib deflateInit error -2 ()."); // Z_STREAM_ERROR, no message
    EXPECT_EQ(errorMessage(zip.write(&byte, 1)), "Output stream not specified.");
}

TEST(COutputZipStream, TargetFailuresArePassedUpAndTheStreamEndsClosed)
{
    const Bytes content = noiseBytes(100000, 6);
    // The first hand-over fails during a write; the third during close.
    for (int callsAllowed : {0, 3}) {
        Target target(callsAllowed);
        COutputZipStream zip;
        ASSERT_EQ(zip.open(&target, Z_DEFAULT_COMPRESSION), 0u);
        unsigned long err = zip.write(content.data(), int(content.size()));
        if (!err)
            err = zip.close();
        EXPECT_EQ(errorMessage(err), "disk full") << callsAllowed;
        // Either way the stream can still be closed; the destructor then
        // releases the zlib state.
    }
}
