/*
 * Checks the reference counts around a filter stack item: it takes over one reference to its
 * coefficient block and gives it back when another block replaces it or the stack is cleared.
 * Clearing also resets the stack's settings.
 */
#include "Audio/Kernels/Filters/CAudioFilterStack.h"

#include <gtest/gtest.h>

#include <memory>

namespace tul::test {
namespace {

TEST(CAudioFilterStack, RemovingAnItemReleasesItsCoefficientBlock)
{
    auto context = std::make_unique<CDCDAWContext>();
    const CDCDAWHandle kept = context->acquireBlock(32);
    const CDCDAWHandle replaced = context->acquireBlock(32);
    // These second references go to the item; the acquired ones stay here, so each count falls
    // from 2 to 1.
    context->addBlockRef(kept);
    context->addBlockRef(replaced);

    CAudioFilterStack stack;
    stack.parallel = true;
    stack.latency = 3;
    CAudioFilterStackItem& item = stack.addItem();
    EXPECT_EQ(item.getCoeffBlock(), NoBlock);
    item.setCoeffBlock(context.get(), replaced, 4);
    item.setCoeffBlock(context.get(), kept, 4);
    EXPECT_EQ(context->getBlock(replaced)->refCount, 1);
    EXPECT_EQ(context->getBlock(kept)->refCount, 2);
    stack.addItem();

    stack.clear();
    EXPECT_EQ(stack.items.getCount(), 0);
    EXPECT_FALSE(stack.parallel);
    EXPECT_EQ(stack.latency, 0);
    EXPECT_EQ(context->getBlock(kept)->refCount, 1);
    context->releaseBlock(kept);
    context->releaseBlock(replaced);
}

} // namespace
} // namespace tul::test
