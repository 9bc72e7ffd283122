#include "Core/CErrorCodeInfo.h"
#include "Core/CInputZipStream.h"
#include "Core/CMemoryReader.h"
#include "ByteStreamTestSupport.h"
#include "ErrorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

using tul::test::randomBytes;
using tul::test::zlibCompress;
using tul::test::errorMessage;
using tul::CInputZipStream;
using tul::CMemoryReader;
using Bytes = std::vector<unsigned char>;

namespace {

// A source that hands out at most piece bytes per readStreamed call, and
// fails once failAfter bytes have been handed out.
struct TrickleSource : tul::CInputStream {
    const Bytes& bytes;
    size_t position = 0;
    int piece;
    size_t failAfter;
    int calls = 0;
    TrickleSource(const Bytes& bytes, int piece, size_t failAfter = size_t(-1))
        : bytes(bytes), piece(piece), failAfter(failAfter)
    {
    }
    [[nodiscard]] unsigned long consume(int) override { return TUL_NEW_ERROR("", "@tulstr_Test_consume_No no"); }
    [[nodiscard]] unsigned long read(void*, int) override { return TUL_NEW_ERROR("", "@tulstr_Test_read_No no"); }
    [[nodiscard]] unsigned long readStreamed(void* dest, int& count) override
    {
        ++calls;
        if (position >= failAfter)
            return TUL_NEW_ERROR("", "@tulstr_Test_readStreamed_Fail source broken");
        count = int(std::min({size_t(count), size_t(piece), bytes.size() - position}));
        std::copy_n(bytes.begin() + position, count, static_cast<unsigned char*>(dest));
        position += size_t(count);
        return 0;
    }
};

} // namespace

TEST(CInputZipStream, InflatesInPiecesFromAPiecewiseSource)
{
    const Bytes content = randomBytes(100000, 1);
    const Bytes compressed = zlibCompress(content);
    TrickleSource source(compressed, 1000);
    CInputZipStream zip;
    ASSERT_EQ(zip.open(&source), 0u);

    // Reads of odd sizes, one crossing the 32768-byte input buffer.
    Bytes inflated(content.size());
    size_t done = 0;
    for (size_t piece : {size_t(1), size_t(4999), size_t(40000), content.size() - 45000}) {
        ASSERT_EQ(zip.read(inflated.data() + done, int(piece)), 0u) << done;
        done += piece;
    }
    EXPECT_TRUE(inflated == content);
    EXPECT_EQ(zip.read(inflated.data(), 0), 0u);
    unsigned char more;
    EXPECT_EQ(errorMessage(zip.read(&more, 1)), "Premature end of file.");
    EXPECT_EQ(zip.close(), 0u);
}

TEST(CInputZipStream, ClosedStreamRefusesReadsAndClosesAgainQuietly)
{
    CInputZipStream zip;
    unsigned char byte;
    EXPECT_EQ(errorMessage(zip.read(&byte, 1)), "Input stream not specified.");
    EXPECT_EQ(zip.close(), 0u);

    const Bytes compressed = zlibCompress(Bytes{1, 2, 3});
    CMemoryReader source(compressed.data(), int(compressed.size()));
    ASSERT_EQ(zip.open(&source), 0u);
    EXPECT_EQ(zip.close(), 0u);
    EXPECT_EQ(zip.close(), 0u);
    EXPECT_EQ(errorMessage(zip.read(&byte, 1)), "Input stream not specified.");
}

TEST(CInputZipStream, ConsumeIsNeverSupported)
{
    const Bytes compressed = zlibCompress(Bytes{1, 2, 3});
    CMemoryReader source(compressed.data(), int(compressed.size()));
    CInputZipStream zip;
    ASSERT_EQ(zip.open(&source), 0u);
    for (int count : {0, 1, -1})
        EXPECT_EQ(errorMessage(zip.consume(count)), "Consuming is not supported in zip streams.") << count;
}

TEST(CInputZipStream, SourceFailuresArePassedUp)
{
    const Bytes compressed = zlibCompress(randomBytes(50000, 2));
    // Fails at open, then at the second fill.
    for (size_t failAfter : {size_t(0), size_t(32768)}) {
        TrickleSource source(compressed, 32768, failAfter);
        CInputZipStream zip;
        unsigned long err = zip.open(&source);
        if (!err) {
            Bytes inflated(50000);
            err = zip.read(inflated.data(), 50000);
        }
        ASSERT_NE(err, 0u) << failAfter;
        EXPECT_GE(tul::errorInfo(err)->getLineCount(), 3) << failAfter; // message, source, the zip stream
        EXPECT_EQ(errorMessage(err), "source broken") << failAfter;
    }
}

TEST(CInputZipStream, EmptySourceFailsAtTheFirstRead)
{
    const Bytes nothing;
    CMemoryReader source(nothing.data(), 0);
    CInputZipStream zip;
    ASSERT_EQ(zip.open(&source), 0u);
    unsigned char byte;
    EXPECT_EQ(errorMessage(zip.read(&byte, 1)), "Premature end of file.");
}
