/*
 * Checks a reader over seven fixed bytes: how reading, consuming and positioning move it, and what
 * it reports at the end. Successful calls return 0; refused ones return an error whose text
 * carries the position and size, and they leave the position alone. A streamed read that runs
 * short succeeds instead and reports how much it delivered.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "ByteStreamTestSupport.h"
#include "ErrorTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using tul::test::errorMessage;
using tul::test::positionOf;
using tul::CMemoryReader;

namespace {

const unsigned char SevenBytes[7] = {1, 2, 3, 4, 5, 6, 7};

} // namespace

TEST(CMemoryReader, ReadsInOrderAndFailsAtTheEndWithoutMoving)
{
    CMemoryReader reader(SevenBytes, 7);
    unsigned char first[4] = {};
    ASSERT_EQ(reader.read(first, 4), 0u);
    EXPECT_EQ(first[3], 4);

    // 3 bytes left: a 4-byte integer does not fit.
    int value = 99;
    // The call is refused as a whole, since 4 + 4 exceeds 7: neither the output nor the position
    // changes, so the last three bytes can still be consumed below.
    EXPECT_EQ(errorMessage(reader.readInt32(value)),
              "Premature end of memory resource while reading (pos 4, count 4, size 7).");
    EXPECT_EQ(value, 99);
    EXPECT_EQ(positionOf(reader), 4);

    EXPECT_EQ(errorMessage(reader.consume(4)),
              "Premature end of memory resource while consuming (pos 4, count 4, size 7).");
    EXPECT_EQ(errorMessage(reader.read(first, -1)),
              "Premature end of memory resource while reading (pos 4, count -1, size 7).");
    EXPECT_EQ(positionOf(reader), 4);
    EXPECT_EQ(reader.consume(3), 0u);
    EXPECT_EQ(positionOf(reader), 7);
}

TEST(CMemoryReader, ReadStreamedReturnsWhatRemains)
{
    CMemoryReader reader(SevenBytes, 7);
    ASSERT_EQ(reader.consume(4), 0u);
    unsigned char dest[10] = {};
    // The count goes in as the wanted length and comes back as the delivered one, so it has to be
    // set again before the next call.
    int count = 10;
    EXPECT_EQ(reader.readStreamed(dest, count), 0u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(dest[0], 5);
    EXPECT_EQ(dest[2], 7);

    count = 10;
    EXPECT_EQ(reader.readStreamed(dest, count), 0u);
    EXPECT_EQ(count, 0);
}

TEST(CMemoryReader, PositionsUpToTheSizeAreAccepted)
{
    CMemoryReader reader(SevenBytes, 7);
    long long size = 0;
    ASSERT_EQ(reader.getSize(size), 0u);
    EXPECT_EQ(size, 7);

    ASSERT_EQ(reader.setPosition(2), 0u);
    ASSERT_NE(reader.getDataPtr(), nullptr);
    EXPECT_EQ(*reader.getDataPtr(), 3);

    // The end is a valid position, but no byte lies there to point at.
    ASSERT_EQ(reader.setPosition(7), 0u);
    EXPECT_EQ(reader.getDataPtr(), nullptr);

    EXPECT_EQ(errorMessage(reader.setPosition(8)), "Positioning beyond memory resource end (newpos 8, size 7).");
    EXPECT_EQ(errorMessage(reader.setPosition(-1)), "Positioning beyond memory resource end (newpos -1, size 7).");
    EXPECT_EQ(positionOf(reader), 7);
}
