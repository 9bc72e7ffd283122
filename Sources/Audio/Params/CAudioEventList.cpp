/*
 * Queues parameter changes as reference-counted events that own copies of their values and items.
 * combineEvent merges a change into a queued event of the same parameter, group and time, while
 * addEvent queues a new one on a node from a growing pool. setSide converts the references a list
 * holds when it passes to or from the render side.
 */
#include "Audio/Params/CAudioEventList.h"

#include <cmath>
#include <cstring>
#include <new>

namespace tul {

CAudioEvent* CAudioEvent::create(CAudioParam* param, const CAudioParamChangeData& change, double time)
{
    auto* event = new CAudioEvent(param, change, time);
    // An event must not point at the sender's item collection: it gets its own below, or none.
    event->change.items = nullptr;
    // Out of memory part way, the event goes again with its one reference.
    try {
        if (event->isItemType()) {
            event->items = new (allocmem(sizeof(CAudioParamData))) CAudioParamData;
            event->change.items = event->items;
        }
        if (change.count > 0) {
            const int doubles = event->valueCount(change.count);
            if (!event->isItemType() && doubles <= InlineValues && change.values) {
                // The common case: a few float values, copied inline.
                event->bufferSize = doubles;
                for (int i = 0; i < doubles; ++i)
                    event->inlineValues[i] = change.values[i];
            } else {
                // Also the way for item types however few the values, since writeValues has to
                // clone their items.
                event->growBuffer(doubles);
                event->writeValues(0, change, change.count);
            }
        }
    } catch (...) {
        event->release();
        throw;
    }
    event->updateValuesPointer();
    return event;
}

void CAudioEvent::destroy()
{
    // The collection was built by placement new in pooled memory, so it is destroyed and freed in
    // two steps.
    if (items) {
        items->~CAudioParamData();
        freemem(items);
    }
    if (values != inlineValues)
        freemem(values);
    delete this;
}

// Inline while the values fit, a pooled block beyond; the contents are kept.
void CAudioEvent::growBuffer(int doubles)
{
    if (doubles <= bufferSize)
        return;
    // Reached only when growing. bufferSize counts the doubles in use, so growth that still fits
    // inline just raises it.
    if (values == inlineValues && doubles > InlineValues) {
        auto* block = static_cast<double*>(allocmem(size_t(doubles) * sizeof(double)));
        std::memcpy(block, inlineValues, size_t(bufferSize) * sizeof(double));
        values = block;
    } else if (values != inlineValues) {
        values = static_cast<double*>(reallocmem(values, size_t(doubles) * sizeof(double)));
    }
    bufferSize = doubles;
}

// Positions and counts are in elements, and the buffer must already reach at + count. Item values
// are ids valid only in the sender's collection, so each item is cloned and its new id stored, or
// 0 without a source collection. Items overwritten here must have been removed before, as their
// ids are lost.
void CAudioEvent::writeValues(int at, const CAudioParamChangeData& from, int count)
{
    double* target = values + valueCount(at);
    const int doubles = valueCount(count);
    if (doubles <= 0 || !from.values)
        return;
    if (!isItemType()) {
        if (doubles == 1)
            *target = *from.values; // the common single value, without a call
        else
            std::memmove(target, from.values, size_t(doubles) * sizeof(double));
        return;
    }
    for (int i = 0; i < doubles; ++i)
        target[i] = from.items ? items->copyItem(int(std::lround(from.values[i])), *from.items) : 0;
}

// Drops the items of elements from up to, but not including, to. An empty or reversed range does
// nothing, which combine relies on.
void CAudioEvent::removeItems(int from, int to)
{
    if (!isItemType())
        return;
    for (int i = valueCount(from); i < valueCount(to); ++i)
        items->removeItem(int(std::lround(values[i])));
}

// Merges next into this event so that it covers both runs of elements, with next's values winning.
// Returning false leaves the event as it was.
bool CAudioEvent::combine(const CAudioParamChangeData& next)
{
    if (next.elementSize != change.elementSize || next.dataType != change.dataType || next.revision != change.revision)
        return false;
    const int first = change.element;
    const int count = change.count > 0 ? change.count : 0;
    const int nextCount = next.count > 0 ? next.count : 0;

    if (next.element > first) {
        if (next.element > first + count)
            return false; // a gap between the two runs
        // Event elements 2 to 5 and next's 4 to 6 give offset 2 and end 5: the items of 4 and 5
        // go, the buffer grows to five elements, and the event covers 2 to 6.
        const int offset = next.element - first;
        const int end = offset + nextCount;
        removeItems(offset, end < count ? end : count);
        if (end > count) {
            growBuffer(valueCount(end));
            change.count = end;
        }
        writeValues(offset, next, nextCount);
        // A replacing change also ends the run: with event elements 0 to 5 and next holding only
        // element 2, end is 3 and elements 3 to 5 are dropped.
        if (next.isReplacing) {
            removeItems(end, change.count);
            change.count = end;
            change.isReplacing = true;
        }
    } else if (!next.isReplacing) {
        if (first > next.element + nextCount)
            return false;
        // Event elements 3 and 4 with next's 1 to 3 give shift 2, end 4 and keptFrom 1: only
        // element 4 is kept, moved from position 1 to 3.
        const int shift = first - next.element;
        const int end = shift + count; // the event's end counted from next's first element
        if (nextCount >= end) {
            removeItems(0, count);
            growBuffer(valueCount(nextCount));
            writeValues(0, next, nextCount);
            change.count = nextCount;
        } else {
            // next's elements, then the event's elements behind them. Ids only
            // grow, so dropping the covered items before cloning next's
            // gives the ids the stated order would.
            const int keptFrom = nextCount - shift;
            removeItems(0, keptFrom);
            growBuffer(valueCount(end));
            // The kept values move before next's are written, which would otherwise overwrite
            // them.
            std::memmove(values + valueCount(nextCount), values + valueCount(keptFrom),
                         size_t(valueCount(end - nextCount)) * sizeof(double));
            writeValues(0, next, nextCount);
            change.count = end;
        }
        change.element = next.element;
    } else {
        // A replacing change that starts at or before the event leaves nothing of it, so a gap
        // between them does not matter.
        removeItems(0, count);
        growBuffer(valueCount(nextCount));
        change.element = next.element;
        change.count = nextCount;
        change.isReplacing = true;
        writeValues(0, next, nextCount);
    }
    // Growing may have moved the values to another block.
    updateValuesPointer();
    return true;
}

CAudioEventList::~CAudioEventList()
{
    // The events are released while their nodes still exist; the chunks holding the nodes go
    // afterwards.
    clear();
    for (int i = 0; i < chunkCount; ++i)
        freemem(chunks[i]);
}

// Each chunk doubles the one before: 1, 2, 4 nodes, so three chunks give a capacity of 7. Call it
// only with an empty free list, because the new chunk replaces that list. False means that the
// pool is at its limit.
bool CAudioEventList::growPool()
{
    if (chunkCount == MaxChunks)
        return false;
    const int size = 1 << chunkCount;
    auto* chunk = static_cast<CNode*>(allocmem(size_t(size) * sizeof(CNode)));
    for (int i = 0; i < size; ++i)
        chunk[i].next = i + 1 < size ? &chunk[i + 1] : nullptr;
    chunks[chunkCount++] = chunk;
    capacity += size;
    freeNodes = chunk;
    return true;
}

CAudioEvent* CAudioEventList::addEvent(CAudioParam* param, const CAudioParamChangeData& change, double time,
                                       CAudioParamStorage* storage)
{
    CAudioEvent* event = CAudioEvent::create(param, change, time);
    CNode* node = takeNodeFor(event);
    if (!node) {
        // 2^24 - 1 queued events: the change is dropped rather than the pool
        // overrun.
        event->release();
        return nullptr;
    }
    if (renderSide)
        event->renderReferences = 1; // the creation's reference is the render side's
    node->event = event;
    node->storage = storage;
    return event;
}

// However many render-side lists hold an event, they share one atomic reference and count
// themselves in renderReferences.
void CAudioEventList::setSide(Side side)
{
    const bool toRenderSide = side == RenderSide;
    if (toRenderSide == renderSide)
        return;
    for (CNode* node = head; node; node = node->next) {
        CAudioEvent* event = node->event;
        if (toRenderSide) {
            // The list's atomic reference becomes the render side's, unless
            // the render side holds one already.
            if (event->renderReferences++ > 0)
                event->release();
        } else if (--event->renderReferences > 0) {
            // Other render-side lists keep the shared reference, so this list needs its own. When
            // the count reaches 0, the list simply keeps the shared one.
            event->addReference();
        }
    }
    renderSide = toRenderSide;
}

bool CAudioEventList::combineEvent(CAudioParam* param, const CAudioParamChangeData& change, double time)
{
    // The search starts behind the last queued reinit event, so that a change is not merged into
    // an event from before it.
    CNode* start = head;
    for (CNode* node = head; node; node = node->next)
        if (node->event->getChange().group == CAudioParamChangeData::ReinitGroup)
            start = node->next;
    for (CNode* node = start; node; node = node->next) {
        CAudioEvent* event = node->event;
        // The first match decides: if it cannot take the change, later events are not tried.
        if (event->getParam() == param && event->getChange().group == change.group
            && std::fabs(event->time - time) <= CAudioEvent::TimeTolerance)
            return event->combine(change);
    }
    return false;
}

void CAudioEventList::clear()
{
    while (head)
        removeNode(nullptr, head);
}

} // namespace tul
