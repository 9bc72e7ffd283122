#pragma once

#include "Audio/Params/CAudioParamChangeData.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"

#include <atomic>
#include <cstdint>

namespace tul {

class CAudioParam;
class CAudioParamStorage;

// One queued change of one parameter: a copy of the change record whose
// values and items are the event's own, and the time it takes effect (an
// offset from the next distribution while pending, running-time seconds
// once distributed).
//
// One event may sit in several lists (every subscriber of its parameter gets
// the same event); each list holds one reference. The count is atomic: a
// temporary list attached to the pending queue releases its references on
// its own thread while the render thread may already be distributing the
// same events. The render side's lists (see CAudioEventList) count their
// references apart, in a plain count of the render thread, and hold one
// reference of the atomic count together, so that handing an event to
// every subscriber takes no atomic step.
class CAudioEvent : public CCheckedObject {
public:
    // Values up to this many doubles need no allocation beyond the event.
    static constexpr int InlineValues = 16;
    // Times closer than this are the same time for merging.
    static constexpr double TimeTolerance = 2.220446049250313e-16;

    // A new event with reference count 1; for the item types every value's
    // item is cloned from the record's items under a new id of the event.
    static CAudioEvent* create(CAudioParam* param, const CAudioParamChangeData& change, double time);

    void addReference() { references.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the event.
    void release()
    {
        // A holder of the only reference is alone with the event: no other
        // thread can take or drop one, so no atomic step is needed.
        if (references.load(std::memory_order_acquire) == 1
            || references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }

    // Merges a later change of the same parameter, group and time into this
    // event; false (and the event unchanged) when the two cannot merge: a
    // different shape or revision, or a gap between the two element runs.
    // Time, parameter, group and source never change.
    [[nodiscard]] bool combine(const CAudioParamChangeData& change);

    const CAudioParamChangeData& getChange() const { return change; }
    CAudioParam* getParam() const { return param; }
    double time = 0;
    // Number of doubles the value buffer holds; a merge never shrinks it.
    int getBufferSize() const { return bufferSize; }
    bool hasInlineValues() const { return values == inlineValues; }
    // Every list's reference, the render side's counted one by one; only
    // where no other thread touches the event.
    int getReferenceCount() const
    {
        return references.load(std::memory_order_relaxed) + (renderReferences > 0 ? renderReferences - 1 : 0);
    }

private:
    friend class CAudioEventList;

    // The record's fields copied once, without default values first.
    CAudioEvent(CAudioParam* param, const CAudioParamChangeData& change, double time)
        : time(time), param(param), change(change)
    {
    }
    ~CAudioEvent() = default;
    // values may point into the event itself.
    CAudioEvent(const CAudioEvent&) = delete;
    CAudioEvent& operator=(const CAudioEvent&) = delete;
    void destroy();

    bool isItemType() const { return change.dataType != AudioParamDataType::Float; }
    int valueCount(int elements) const { return elements * change.elementSize; }
    void growBuffer(int doubles);
    // Copies count elements of the record's values to element position at.
    void writeValues(int at, const CAudioParamChangeData& from, int count);
    void removeItems(int from, int to);
    void updateValuesPointer() { change.values = change.count > 0 ? values : nullptr; }

    // What is touched for each event comes first: the counts, the record,
    // the buffer's bounds and the first values share the first two cache
    // lines, so that an event of a few values is made, handed over, applied
    // and released within them.
    CAudioParam* param = nullptr;
    std::atomic<int32_t> references{1};
    // References of the render side's lists; while above 0 they hold one of
    // `references`. Touched by the render thread only.
    int32_t renderReferences = 0;
    CAudioParamChangeData change;
    // The value buffer: the inline values, or a pooled block beyond them.
    double* values = inlineValues;
    int32_t bufferSize = 0;
    // The event's own item collection, made for the item types only: a float
    // event has none, so making and dropping one costs nothing extra.
    CAudioParamData* items = nullptr;
    double inlineValues[InlineValues];
};

// A singly linked list of event references in the order of appending, with a
// node pool that grows by chunks of 1, 2, 4, ... nodes and recycles nodes
// through a free list, so that a list that has grown allocates no nodes
// again. Owns its chunks and one reference on each event in it.
//
// No lock: the owner guards it (the collector's pending list under the audio
// environment's spin lock, the render thread for the rest).
//
// A list of the render side (the parameters' own lists and the subscribers'
// queues) counts its references in the events' plain render-thread count;
// every other list (the pending list, temporary batches) in their atomic
// count.
class CAudioEventList {
public:
    static constexpr int MaxChunks = 24;

    struct CNode {
        CAudioEvent* event;
        CNode* next;
        // For an event handed to a subscriber: the storage it subscribed
        // with, so that the process applies the event without looking its
        // parameter up. Null otherwise.
        CAudioParamStorage* storage;
    };

    enum Side { AnyThread, RenderSide };

    explicit CAudioEventList(Side side = AnyThread) : renderSide(side == RenderSide) {}
    ~CAudioEventList();
    CAudioEventList(const CAudioEventList&) = delete;
    CAudioEventList& operator=(const CAudioEventList&) = delete;

    // Creates an event (reference count 1) and appends it; storage as for
    // appendEvent.
    CAudioEvent* addEvent(CAudioParam* param, const CAudioParamChangeData& change, double time,
                          CAudioParamStorage* storage = nullptr);
    // Appends an existing event, taking a reference; storage is the
    // subscriber's storage of the event's parameter, if any.
    void appendEvent(CAudioEvent* event, CAudioParamStorage* storage = nullptr)
    {
        if (CNode* node = takeNode()) {
            holdReference(event);
            node->event = event;
            node->storage = storage;
        }
    }
    // Appends an event together with a reference of the atomic count that
    // the caller hands over (one takeHead returned); false, and the
    // reference dropped, when the pool is at its limit (and dropped too when
    // memory runs out, which throws).
    bool adoptEvent(CAudioEvent* event)
    {
        if (CNode* node = takeNodeFor(event)) {
            if (renderSide && event->renderReferences++ > 0)
                event->release(); // the render side holds one already
            node->event = event;
            node->storage = nullptr;
            return true;
        }
        event->release();
        return false;
    }
    // For a render-side list whose event the render side already holds:
    // appends it without counting, which the caller does for all such lists
    // at once (addRenderReferences). False when the pool is at its limit.
    bool appendUncounted(CAudioEvent* event, CAudioParamStorage* storage)
    {
        CNode* node = takeNode();
        if (!node)
            return false;
        node->event = event;
        node->storage = storage;
        return true;
    }
    // Counts references taken by appendUncounted; render thread only, the
    // event held by the render side.
    static void addRenderReferences(CAudioEvent* event, int count) { event->renderReferences += count; }
    // Unlinks the first node and returns its event with a reference of the
    // atomic count, now the caller's (see adoptEvent); null for an empty
    // list.
    CAudioEvent* takeHead()
    {
        CNode* node = head;
        if (!node)
            return nullptr;
        head = node->next;
        if (!head)
            tail = nullptr;
        node->next = freeNodes;
        freeNodes = node;
        CAudioEvent* event = node->event;
        if (renderSide && --event->renderReferences > 0)
            event->addReference();
        return event;
    }
    static void releaseEvent(CAudioEvent* event) { event->release(); }
    // Merges the change into the first event after the latest
    // re-initialisation that has the parameter, the group and the time; false
    // when there is none or it refuses.
    [[nodiscard]] bool combineEvent(CAudioParam* param, const CAudioParamChangeData& change, double time);

    CNode* getHead() const { return head; }
    bool isEmpty() const { return head == nullptr; }
    // Unlinks node (previous is the node before it, null for the head),
    // releases its event, recycles it and returns the node that followed.
    CNode* removeNode(CNode* previous, CNode* node)
    {
        CNode* next = node->next;
        if (previous)
            previous->next = next;
        else
            head = next;
        if (tail == node)
            tail = previous;
        dropReference(node->event);
        node->next = freeNodes;
        freeNodes = node;
        return next;
    }
    // Hands every event due before dueTime to apply(event, node's storage),
    // in list order, unlinks it and releases it; the other events stay in
    // order. What a process does at each step start.
    template <class Apply>
    void consumeDue(double dueTime, Apply apply)
    {
        CNode** link = &head;
        CNode* kept = nullptr;
        // *link is read after apply, which may append to this list.
        for (CNode* node = head; node; node = *link) {
            CAudioEvent* event = node->event;
            if (event->time >= dueTime) {
                kept = node;
                link = &node->next;
                continue;
            }
            apply(*event, node->storage);
            *link = node->next;
            dropReference(event);
            node->next = freeNodes;
            freeNodes = node;
        }
        tail = kept;
    }
    // Releases every event; the nodes stay for reuse.
    void clear();
    int getCapacity() const { return capacity; }
    // Moves the list's references to the other count; on the render thread,
    // or while no distribution runs.
    void setSide(Side side);
    bool isRenderSide() const { return renderSide; }

private:
    // A node linked after the tail; null when the pool is at its limit.
    CNode* takeNode()
    {
        if (!freeNodes && !growPool())
            return nullptr;
        CNode* node = freeNodes;
        freeNodes = node->next;
        node->next = nullptr;
        if (tail)
            tail->next = node;
        else
            head = node;
        tail = node;
        return node;
    }
    bool growPool();
    // takeNode for an event whose reference the caller holds: memory that
    // runs out drops that reference and passes on.
    CNode* takeNodeFor(CAudioEvent* event)
    {
        try {
            return takeNode();
        } catch (...) {
            event->release();
            throw;
        }
    }
    void holdReference(CAudioEvent* event)
    {
        if (!renderSide || event->renderReferences++ == 0)
            event->addReference();
    }
    void dropReference(CAudioEvent* event)
    {
        if (!renderSide || --event->renderReferences == 0)
            event->release();
    }

    CNode* freeNodes = nullptr;
    CNode* head = nullptr;
    CNode* tail = nullptr;
    bool renderSide;
    int capacity = 0;
    int chunkCount = 0;
    CNode* chunks[MaxChunks] = {};
};

} // namespace tul
