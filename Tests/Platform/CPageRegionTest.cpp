/*
 * Maps two regions of two huge pages each and checks that they start on a huge-page boundary, read
 * as zero, do not overlap and keep their own contents, then unmaps each with the size it was
 * mapped with.
 */
#include "Platform/Memory/CPageRegion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using tul::CPageRegion;

TEST(CPageRegion, RegionsAreAlignedZeroedWritableAndDistinct)
{
    constexpr size_t Bytes = 2 * CPageRegion::HugePageBytes;
    auto* first = static_cast<unsigned char*>(CPageRegion::map(Bytes));
    auto* second = static_cast<unsigned char*>(CPageRegion::map(Bytes));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (unsigned char* region : {first, second}) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % CPageRegion::HugePageBytes, 0u);
        EXPECT_EQ(region[0], 0);
        EXPECT_EQ(region[Bytes / 2], 0);
        EXPECT_EQ(region[Bytes - 1], 0);
    }
    EXPECT_TRUE(first + Bytes <= second || second + Bytes <= first);
    std::memset(first, 0x5A, Bytes);
    std::memset(second, 0xA5, Bytes);
    // The second fill ran last, so an overlap could show here as 0xA5.
    EXPECT_EQ(first[Bytes - 1], 0x5A);
    EXPECT_EQ(second[0], 0xA5);
    CPageRegion::unmap(first, Bytes);
    CPageRegion::unmap(second, Bytes);
}
