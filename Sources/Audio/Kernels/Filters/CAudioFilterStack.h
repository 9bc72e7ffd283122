#pragma once

#include "Audio/Kernels/CDCDAWContext.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"

namespace tul {

// One filter of a stack: the filter family that runs it (a row of the DSP
// context's filter-family table; 21 names an impulse response for the
// convolver), its output gain and its coefficients, either as the lists "a"
// and "b" (the coefficient block is a followed by b) or as a ready-made
// coefficient block of the context.
class CAudioFilterStackItem {
public:
    CAudioFilterStackItem() = default;
    // An item holds a block reference: copying it would release it twice.
    CAudioFilterStackItem(const CAudioFilterStackItem&) = delete;
    CAudioFilterStackItem& operator=(const CAudioFilterStackItem&) = delete;
    // Releases the coefficient block reference, if any.
    ~CAudioFilterStackItem();

    // Takes over the caller's reference to a coefficient block of count
    // values; the reference held before is released.
    void setCoeffBlock(CDCDAWContext* context, CDCDAWHandle handle, int count);
    void releaseCoeffBlock();
    CDCDAWContext* getCoeffContext() const { return coeffContext; }
    CDCDAWHandle getCoeffBlock() const { return coeffBlock; }
    int getCoeffCount() const { return coeffCount; }

    int type = 0;
    double gain = 1.0;
    // Input delay in samples, honoured in parallel stacks.
    int delay = 0;
    CBuffer<double, 32> a;
    CBuffer<double, 32> b;

private:
    CDCDAWContext* coeffContext = nullptr;
    CDCDAWHandle coeffBlock = NoBlock;
    int coeffCount = 0;
};

// The filters that a generator describes, owned by the user that runs them
// (the filter module); a generator only refills it.
class CAudioFilterStack {
public:
    CAudioFilterStack() = default;
    CAudioFilterStack(const CAudioFilterStack&) = delete;
    CAudioFilterStack& operator=(const CAudioFilterStack&) = delete;

    // Back to an empty serial stack: the items go from the last to the first.
    void clear();
    // A new item with empty lists and no coefficient block.
    CAudioFilterStackItem& addItem() { return items.add(); }

    // The items filter the input side by side (with two or more items),
    // each delayed by its delay minus the smallest delay of the stack.
    bool parallel = false;
    // Samples of latency that the stack adds.
    int latency = 0;
    CStructArray<CAudioFilterStackItem, 32> items;
};

} // namespace tul
