/*
 * Builds, walks and frees a sample list: append adds a piece at the tail with a block reference of
 * its own, a CIterator consumes the pieces in order, and clear gives each reference back.
 */
#include "Audio/Kernels/CDCDAWBlockList.h"

#include "Audio/Kernels/KernelCalls.h"

namespace tul {

CDCDAWBlockList::CIterator::CIterator(const CDCDAWBlockList& list)
    : item(list.first), handle(item ? item->handle : NoBlock), remaining(item ? item->length : 0)
{
}

void CDCDAWBlockList::CIterator::advance(int k)
{
    if (!item)
        return;
    // With 64 samples left, advance(64) goes on to the next item, as does advance(0) on an item of
    // length 0.
    if (k < remaining) {
        remaining -= k;
        handle = offsetHandle(handle, k);
        return;
    }
    item = item->next;
    handle = item ? item->handle : NoBlock;
    remaining = item ? item->length : 0;
}

void CDCDAWBlockList::append(CDCDAWContext* context, CDCDAWHandle handle, int length)
{
    if (!context || handle == NoBlock || length < 0)
        return;
    CItem* item = new CItem;
    context->addBlockRef(handle);
    item->context = context;
    item->handle = handle;
    item->length = length;
    item->next = nullptr;
    if (last)
        last->next = item;
    else
        first = item;
    last = item;
    this->length += length;
}

void CDCDAWBlockList::clear()
{
    while (CItem* item = first) {
        first = item->next;
        item->context->releaseBlock(item->handle);
        delete item;
    }
    last = nullptr;
    length = 0;
}

} // namespace tul
