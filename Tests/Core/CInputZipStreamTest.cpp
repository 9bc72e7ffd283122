#include "Core/CErrorCodeInfo.h"
#include "Core/CInputZipStream.h"
#include "Core/CMemoryReader.h"
#include "AllocationTestSupport.h"
#include "ByteStreamTestSupport.h"
#include "ErrorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

using tul::test::randomBytes;
using tul::test::TrickleSource;
using tul::test::zlibCompress;
using tul::test::errorMessage;
using tul::CInputZipStream;
using tul::CMemoryReader;
using Bytes = std::vector<unsigned char>;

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

// zlib's state (at the open) and its window (at the first read) come from
// the block pool: each request refused throws std::bad_alloc once zlib has
// returned, where it was an error of the stream's, which a bank or state
// read from it took for damaged bytes; with none refused the content comes
// out whole.
TEST(CInputZipStream, ARefusedAllocationIsAWantOfMemory)
{
    const Bytes content = randomBytes(100000, 4);
    const Bytes compressed = zlibCompress(content);
    for (long n = 1;; ++n) {
        CMemoryReader source(compressed.data(), int(compressed.size()));
        CInputZipStream zip;
        Bytes inflated(content.size());
        unsigned long error = 0;
        bool threw = false;
        bool reached = false;
        {
            const tul::test::CRefusedPoolRequest refusal(n);
            try {
                error = zip.open(&source);
                if (!error)
                    error = zip.read(inflated.data(), int(inflated.size()));
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            reached = refusal.reached();
        }
        EXPECT_EQ(error, 0u) << errorMessage(error) << ", request " << n;
        if (!reached) {
            EXPECT_TRUE(inflated == content);
            break;
        }
        EXPECT_TRUE(threw) << n;
    }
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

TEST(CInputZipStream, ReadStreamedStopsAtTheEndOfTheStreamAfterItsTrailer)
{
    const Bytes content = randomBytes(1000, 3);
    const Bytes compressed = zlibCompress(content);
    // A byte at a time: the last content byte comes out before the trailer
    // has been read.
    TrickleSource source(compressed, 1);
    CInputZipStream zip;
    ASSERT_EQ(zip.open(&source), 0u);
    Bytes inflated(1200);
    int count = 600;
    ASSERT_EQ(zip.readStreamed(inflated.data(), count), 0u);
    EXPECT_EQ(count, 600);
    count = 600;
    ASSERT_EQ(zip.readStreamed(inflated.data() + 600, count), 0u);
    EXPECT_EQ(count, 400);
    EXPECT_TRUE(Bytes(inflated.begin(), inflated.begin() + 1000) == content);
    EXPECT_EQ(source.position, compressed.size());
    for (int again = 0; again < 2; ++again) {
        count = 1;
        EXPECT_EQ(zip.readStreamed(inflated.data(), count), 0u);
        EXPECT_EQ(count, 0);
    }

    // A damaged trailer fails the read that reaches it, even one that asks
    // for no more than the content.
    Bytes damaged = compressed;
    damaged.back() ^= 1;
    TrickleSource damagedSource(damaged, 1);
    ASSERT_EQ(zip.open(&damagedSource), 0u);
    count = 1001;
    EXPECT_EQ(errorMessage(zip.readStreamed(inflated.data(), count)), "zlib inflate error -3 (incorrect data check).");
}
