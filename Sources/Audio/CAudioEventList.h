#pragma once

#include "Audio/CAudioParamChangeData.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"

#include <atomic>
#include <cstdint>

namespace tul {

class CAudioParam;

// One queued change of one parameter: a copy of the change record whose
// values and items are the event's own, and the time it takes effect (an
// offset from the next distribution while pending, running-time seconds
// once distributed).
//
// One event may sit in several lists (every subscriber of its parameter gets
// the same event); each list holds one reference. The count is atomic: a
// temporary list attached to the pending queue releases its references on
// its own thread while the render thread may already be distributing the
// same events.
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
    void release();

    // Merges a later change of the same parameter, group and time into this
    // event; false (and the event unchanged) when the two cannot merge: a
    // different shape or revision, or a gap between the two element runs.
    // Time, parameter, group and source never change.
    [[nodiscard]] bool combine(const CAudioParamChangeData& change);

    const CAudioParamChangeData& getChange() const { return change; }
    CAudioParam* getParam() const { return param; }
    double time = 0;
    // Number of doubles the value buffer holds; a merge never shrinks it.
    int getBufferSize() const { return valueBuffer.getSize(); }
    bool hasInlineValues() const { return valueBuffer.isInline(); }
    int getReferenceCount() const { return references.load(std::memory_order_relaxed); }

private:
    CAudioEvent() = default;
    ~CAudioEvent() = default;

    bool isItemType() const { return change.dataType != AudioParamDataType::Float; }
    int valueCount(int elements) const { return elements * change.elementSize; }
    void growBuffer(int doubles);
    // Copies count elements of the record's values to element position at.
    void writeValues(int at, const CAudioParamChangeData& from, int count);
    void removeItems(int from, int to);
    void updateValuesPointer();

    CAudioParam* param = nullptr;
    CAudioParamChangeData change;
    CBuffer<double, InlineValues * sizeof(double)> valueBuffer;
    CAudioParamData items;
    std::atomic<int32_t> references{1};
};

// A singly linked list of event references in the order of appending, with a
// node pool that grows by chunks of 1, 2, 4, ... nodes and recycles nodes
// through a free list, so that a list that has grown allocates no nodes
// again. Owns its chunks and one reference on each event in it.
//
// No lock: the owner guards it (the collector's pending list under the audio
// environment's spin lock, the render thread for the rest).
class CAudioEventList {
public:
    static constexpr int MaxChunks = 24;

    struct CNode {
        CAudioEvent* event;
        CNode* next;
    };

    CAudioEventList() = default;
    ~CAudioEventList();
    CAudioEventList(const CAudioEventList&) = delete;
    CAudioEventList& operator=(const CAudioEventList&) = delete;

    // Creates an event (reference count 1) and appends it.
    CAudioEvent* addEvent(CAudioParam* param, const CAudioParamChangeData& change, double time);
    // Appends an existing event, taking a reference.
    void appendEvent(CAudioEvent* event);
    static void releaseEvent(CAudioEvent* event) { event->release(); }
    // Merges the change into the first event after the latest
    // re-initialisation that has the parameter, the group and the time; false
    // when there is none or it refuses.
    [[nodiscard]] bool combineEvent(CAudioParam* param, const CAudioParamChangeData& change, double time);

    CNode* getHead() const { return head; }
    bool isEmpty() const { return head == nullptr; }
    // Unlinks node (previous is the node before it, null for the head),
    // releases its event, recycles it and returns the node that followed.
    CNode* removeNode(CNode* previous, CNode* node);
    // Releases every event; the nodes stay for reuse.
    void clear();
    int getCapacity() const { return capacity; }

private:
    CNode* takeNode();

    int capacity = 0;
    int chunkCount = 0;
    CNode* chunks[MaxChunks] = {};
    CNode* freeNodes = nullptr;
    CNode* head = nullptr;
    CNode* tail = nullptr;
};

} // namespace tul
