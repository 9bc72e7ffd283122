/*
 * Checks a growing memory buffer that keeps its content in blocks: how writes allocate them, how a
 * moved position overwrites or leaves a gap, and how the content gets out again. Content leaves by
 * assignment to a flat buffer, by export to a stream, or summed up as a checksum. Assigning with
 * reset empties the buffer for further writes, so the tests also look at what an emptied buffer
 * still holds.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryWriteBuffer.h"
#include "ByteStreamTestSupport.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <zlib.h>

using tul::test::contentOf;
using tul::CBuffer;
using tul::CMemoryWriteBuffer;

namespace {

// An output stream that keeps every write call separately.
struct BufferWriteRecorder : tul::COutputStream {
    // One entry per call, so a test can check the number of calls as well as how the bytes were
    // split among them.
    std::vector<std::vector<unsigned char>> writes;
    [[nodiscard]] unsigned long write(const void* src, int count) override
    {
        const auto* bytes = static_cast<const unsigned char*>(src);
        // Copies the bytes, so the record does not depend on the caller's memory after the call.
        writes.emplace_back(bytes, bytes + count);
        return 0;
    }
};

} // namespace

TEST(CMemoryWriteBuffer, SmallWritesFillBlocksOfTheBlockSize)
{
    CMemoryWriteBuffer buffer;
    for (int i = 0; i < 3000; ++i) {
        const unsigned char byte = static_cast<unsigned char>(i);
        ASSERT_EQ(buffer.write(&byte, 1), 0u);
    }
    // 3000 bytes need two blocks of 2048; the threshold stays.
    EXPECT_EQ(buffer.getBlockCount(), 2);
    // Capacity counts whole blocks, size only written bytes: 4096 against 3000, with 952 bytes in
    // the second block.
    EXPECT_EQ(buffer.getCapacity(), 2 * 2048);
    EXPECT_EQ(buffer.getNextBlockSize(), 2048);
    long long size = 0;
    ASSERT_EQ(buffer.getSize(size), 0u);
    EXPECT_EQ(size, 3000);

    const std::vector<unsigned char> content = contentOf(buffer);
    ASSERT_EQ(content.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(content[i], static_cast<unsigned char>(i)) << i;
}

TEST(CMemoryWriteBuffer, ALargeWriteGetsItsOwnBlockAndDoublesTheThreshold)
{
    CMemoryWriteBuffer buffer;
    std::vector<unsigned char> data(5000, 0x5A);
    ASSERT_EQ(buffer.write(data.data(), 5000), 0u);
    EXPECT_EQ(buffer.getBlockCount(), 1);
    // The block is made to fit, 5000 bytes rather than a multiple of 2048, and the next block size
    // goes from 2048 to 4096.
    EXPECT_EQ(buffer.getCapacity(), 5000);
    EXPECT_EQ(buffer.getNextBlockSize(), 4096);
}

TEST(CMemoryWriteBuffer, OverwritingKeepsTheSizeAndAGapReadsAsZeros)
{
    CMemoryWriteBuffer buffer;
    const unsigned char abc[3] = {'a', 'b', 'c'};
    ASSERT_EQ(buffer.write(abc, 3), 0u);
    // Moving back and writing one byte replaces only the 'b'; the size stays 3 because the write
    // ends before the old end.
    ASSERT_EQ(buffer.setPosition(1), 0u);
    ASSERT_EQ(buffer.write(abc, 1), 0u);
    EXPECT_EQ(contentOf(buffer), (std::vector<unsigned char>{'a', 'a', 'c'}));

    // Past the end and across the first block's boundary at 2048.
    ASSERT_EQ(buffer.setPosition(2050), 0u);
    ASSERT_EQ(buffer.write(abc, 3), 0u);
    const std::vector<unsigned char> content = contentOf(buffer);
    // The size follows the end of the last write: 2050 + 3 = 2053. Bytes 3 to 2049 were never
    // written and must read as zeros in both blocks.
    ASSERT_EQ(content.size(), 2053u);
    for (int i = 3; i < 2050; ++i)
        ASSERT_EQ(content[i], 0) << i;
    EXPECT_EQ(content[2052], 'c');
}

TEST(CMemoryWriteBuffer, AGapOverReusedBlocksReadsAsZeros)
{
    CMemoryWriteBuffer buffer;
    // Filled with ones so that any old byte showing through the later gap is told apart from a
    // zero.
    std::vector<unsigned char> ones(1000, 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(buffer.write(ones.data(), 1000), 0u);
    CBuffer<unsigned char> out;
    // Data spanning two blocks: reset keeps them for reuse, old bytes and all.
    buffer.assignToBuffer(out, true);
    ASSERT_EQ(out.getSize(), 3000);
    EXPECT_EQ(buffer.getBlockCount(), 2);

    // After the reset the content is empty, so bytes 0 to 1999 are all gap. They lie in the first
    // kept block, which was full of ones, so the write has to clear them.
    ASSERT_EQ(buffer.setPosition(2000), 0u);
    const unsigned char two = 2;
    ASSERT_EQ(buffer.write(&two, 1), 0u);
    const std::vector<unsigned char> content = contentOf(buffer);
    ASSERT_EQ(content.size(), 2001u);
    EXPECT_EQ(std::count(content.begin(), content.end(), 0), 2000);
    EXPECT_EQ(content[2000], 2);
}

TEST(CMemoryWriteBuffer, AssignWithResetEmptiesTheBuffer)
{
    CMemoryWriteBuffer buffer;
    const unsigned char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(buffer.write(ten, 10), 0u);
    CBuffer<unsigned char> out;
    // The target starts with three bytes of its own, which shows that assigning replaces its
    // content instead of appending.
    out.assign(ten, 3);
    buffer.assignToBuffer(out, true);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), std::vector<unsigned char>(ten, ten + 10));
    long long size = -1;
    ASSERT_EQ(buffer.getSize(size), 0u);
    EXPECT_EQ(size, 0);
    // With a single block nothing is kept after the reset, unlike the two-block case above, so the
    // next write has to allocate again.
    EXPECT_EQ(buffer.getBlockCount(), 0);

    ASSERT_EQ(buffer.write(ten + 9, 1), 0u);
    EXPECT_EQ(buffer.getBlockCount(), 1);
    EXPECT_EQ(contentOf(buffer), std::vector<unsigned char>{9});

    CMemoryWriteBuffer empty;
    // The target still holds ten bytes here; assigning from an empty buffer must clear them.
    empty.assignToBuffer(out, true);
    EXPECT_EQ(out.getSize(), 0);
}

TEST(CMemoryWriteBuffer, ExportWritesOneCallPerBlockAndChecksumCoversTheContent)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.calcAdler32(), 1u); // Adler-32 of nothing

    std::vector<unsigned char> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    for (int i = 0; i < 3000; i += 1000)
        ASSERT_EQ(buffer.write(data.data() + i, 1000), 0u);

    BufferWriteRecorder recorder;
    ASSERT_EQ(buffer.exportToResource(recorder), 0u);
    ASSERT_EQ(recorder.writes.size(), 2u);
    EXPECT_EQ(recorder.writes[0].size(), 2048u);
    EXPECT_EQ(recorder.writes[1].size(), 3000u - 2048u);
    EXPECT_TRUE(std::equal(recorder.writes[0].begin(), recorder.writes[0].end(), data.begin()));

    // The expected value runs over the flat source data, so the block boundary must not influence
    // the checksum. The inner call gives the Adler-32 start value, 1.
    EXPECT_EQ(buffer.calcAdler32(), adler32(adler32(0, nullptr, 0), data.data(), 3000));
}

TEST(CMemoryWriteBuffer, NegativePositionsAreRefused)
{
    CMemoryWriteBuffer buffer;
    // Setting a negative position succeeds; the range is checked only when something is written,
    // and the refused write allocates no block.
    ASSERT_EQ(buffer.setPosition(-5), 0u);
    const unsigned char byte = 1;
    unsigned long err = buffer.write(&byte, 1);
    ASSERT_NE(err, 0u);
    EXPECT_STREQ(tul::errorInfo(err)->getLine(0).getChars(), "Write outside the buffer's range (pos -5, count 1).");
    tul::isError(err);
    EXPECT_EQ(buffer.getBlockCount(), 0);
}
