/*
 * Keeps at most one coefficient block reference per filter item, given back on replacement,
 * release or destruction, and empties stacks for refilling.
 */
#include "Audio/Kernels/Filters/CAudioFilterStack.h"

namespace tul {

CAudioFilterStackItem::~CAudioFilterStackItem() { releaseCoeffBlock(); }

void CAudioFilterStackItem::setCoeffBlock(CDCDAWContext* context, CDCDAWHandle handle, int count)
{
    releaseCoeffBlock();
    coeffContext = context;
    coeffBlock = handle;
    coeffCount = count;
}

void CAudioFilterStackItem::releaseCoeffBlock()
{
    if (coeffContext && coeffBlock != NoBlock)
        coeffContext->releaseBlock(coeffBlock);
    // Forgetting the handle makes a repeated release, such as the destructor's after an explicit
    // one, do nothing.
    coeffContext = nullptr;
    coeffBlock = NoBlock;
    coeffCount = 0;
}

void CAudioFilterStack::clear()
{
    parallel = false;
    latency = 0;
    items.clear();
}

} // namespace tul
