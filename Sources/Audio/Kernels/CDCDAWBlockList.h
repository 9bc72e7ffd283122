#pragma once

#include "Audio/Kernels/CDCDAWContext.h"
#include "Core/CCheckedObject.h"

namespace tul {

// A sample sequence (an impulse response) held as an ordered list of pieces
// of DSP blocks, each piece a handle whose offset marks where its samples
// start and a sample count. The list owns one reference to each piece's
// block and drops it, on the piece's context, when it is cleared or
// destroyed. Items come from the pool allocator.
class CDCDAWBlockList {
public:
    struct CItem : public CCheckedObject {
        CDCDAWContext* context;
        CDCDAWHandle handle;
        int32_t length; // samples
        CItem* next;
    };

    // A read position: the current item (null when the list is exhausted),
    // the handle of its next unread sample and the samples left in it.
    class CIterator {
    public:
        explicit CIterator(const CDCDAWBlockList& list);
        // Consumes k samples, 0 <= k <= remaining: moves on by k samples, or
        // to the next item when k is all that was left.
        void advance(int k);

        CItem* item;
        CDCDAWHandle handle;
        int32_t remaining;
    };

    CDCDAWBlockList() = default;
    ~CDCDAWBlockList() { clear(); }
    CDCDAWBlockList(const CDCDAWBlockList&) = delete;
    CDCDAWBlockList& operator=(const CDCDAWBlockList&) = delete;

    // Appends length samples (0 or more) from handle on, taking a reference
    // to its block. NoBlock is not appended.
    void append(CDCDAWContext* context, CDCDAWHandle handle, int length);
    // Drops every item and its block reference.
    void clear();

    int getLength() const { return length; }
    const CItem* getFirst() const { return first; }

private:
    int32_t length = 0; // samples over all items
    CItem* first = nullptr;
    CItem* last = nullptr;
};

} // namespace tul
