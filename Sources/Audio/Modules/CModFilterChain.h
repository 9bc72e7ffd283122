#pragma once

#include "Audio/Kernels/Filters/CAudioFilterGen.h"
#include "Audio/Kernels/Filters/CAudioFilterStack.h"
#include "Audio/Kernels/CConvolver.h"
#include "Audio/Kernels/CDCDAWContext.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPtrKeeper.h"

#include <cstdint>

namespace tul {

// The filters of one filter module: their design from filter generators and
// the processing of one channel through them.
//
// A filter is one generator's stack of items; each item becomes a stage, a
// recursive kernel stage (a state block of the item's family and the
// family's process and gain-process kernels) or a convolution stage (a
// CConvolver of block length 128, adding 128 samples of latency). A serial
// filter runs its stages one after the other; a parallel one runs each
// stage on its own branch, delayed by the item's delay minus the stack's
// smallest delay, and sums the branches. The active filters (those with a
// generator and at least one item) form a chain in filter order.
//
// Filter memory: when a redesign keeps an item's type at its position, the
// family's update kernel carries the stage's memory over to the new
// coefficients; a changed type, a rebuild (after a configuration) and
// reset start from silence. A convolution stage starts from silence at
// every design.
//
// Blocks travel by reference: a filter's input waits in its branch queues as
// segment records {block at the offset of its first unread sample, samples
// left}, which come from a pool of 16-record pages kept by the chain. Only a
// last filter that yields several pieces in one step (a parallel filter whose
// delays differ) has its pieces copied into one output block.
//
// Threads: everything runs on the thread that drives the graph; the only
// lock is each convolver's, around the hand-over of its pending engine.
// Steady processing allocates nothing but sample blocks of the context.
class CModFilterChain {
public:
    static constexpr int ConvolutionType = 21;
    static constexpr int ConvolverBlockLength = 128;
    static constexpr int SegmentPageSize = 16;
    // The pages the page table holds in place; more are added on demand.
    static constexpr int SegmentPageTable = 16;
    // The most coefficients any family's init or update kernel reads: a
    // temporary coefficient block is padded with zeros up to it.
    static constexpr int MinCoeffBlock = 16;
    // Filters a module runs at most; a larger count is cut to it.
    static constexpr int MaxFilters = 256;

    // One segment of a branch queue. The first record of a queue also
    // points at its last one.
    struct CSegment {
        CDCDAWHandle block;
        int32_t length;
        CSegment* next;
        CSegment* last;
    };

    // The run-time form of one stack item.
    struct CFilterStage {
        CDCDAWContext* stateContext = nullptr;
        CDCDAWHandle state = NoBlock;
        int32_t processKernel = -1;
        int32_t gainKernel = -1;
        double gain = 1.0;
        CPtrKeeper<CConvolver*> convolver;
    };

    struct CFilter {
        bool active = false;
        int32_t generatorIndex = 0;
        bool parallel = false;
        const CAudioFilterGen* generator = nullptr;
        CBuffer<double, 8 * sizeof(double)> values;
        CStructArray<CFilterStage> stages;
        CAudioFilterStack stack;
        CArray<CSegment*> queues;
        CFilter* next = nullptr;
    };

    // What a design reads: the filters' parameter values and the generators
    // they name.
    class CParams {
    public:
        virtual ~CParams() = default;
        // False while a parameter handed to the generators has no
        // description yet: no filter is active until it has.
        virtual bool areExtrasDescribed() const = 0;
        virtual int getExtraCount() const = 0;
        // The generator index value of filter i (rounded by the chain).
        virtual double getIndex(int filter) const = 0;
        virtual double getExtra(int extra, int filter) const = 0;
        // The generator at an index, null when there is none.
        virtual const CAudioFilterGen* getGenerator(int index) const = 0;
    };

    // lround of a parameter value; NaN or a value beyond int reads as -1
    // (no generator, no filter).
    static int roundParam(double value);

    CModFilterChain() = default;
    // Releases every queued segment with its block reference, the pages,
    // the filters from the last, their stages, states and convolvers.
    ~CModFilterChain();
    CModFilterChain(const CModFilterChain&) = delete;
    CModFilterChain& operator=(const CModFilterChain&) = delete;

    // The context that holds states, queued blocks and outputs.
    void setContext(CDCDAWContext* dcdawContext) { context = dcdawContext; }
    void setUseGainAlways(bool value) { useGainAlways = value; }
    // The next updateParams designs every filter from silence.
    void requestRebuild() { rebuild = true; }
    bool isRebuildPending() const { return rebuild; }

    // Reads the parameters and designs the filters whose generator index or
    // values changed (all of them after requestRebuild), at sampleRate.
    // A filter count below 0 counts as 0.
    void updateParams(int filterCount, const CParams& params, double sampleRate);
    // Designs one filter from its generator.
    void calcFilter(CFilter& filter, double sampleRate);
    // Silences the active filters: states from their init kernels,
    // convolvers restarted, branch queues reset.
    void reset();
    // Empties the branch queues of a parallel filter and puts d - m zeros
    // in front of branch i, d its delay and m the smallest.
    void clearParallelInputs(CFilter& filter);

    // One step of length samples: the input block (the caller keeps its
    // reference) through the active chain. Returns a block of length samples
    // with one reference for the caller: the input itself when no filter is
    // active.
    CDCDAWHandle process(CDCDAWHandle input, int length);

    // Samples the active filters add.
    int getLatency() const { return latency; }
    const CFilter* getActiveChain() const { return activeChain; }
    int getFilterCount() const { return filters.getCount(); }
    const CFilter& getFilter(int index) const { return filters[index]; }
    // Segment records in use and pages taken (tests).
    int getSegmentsInUse() const { return segmentsInUse; }
    int getSegmentPageCount() const { return pages.getCount(); }

private:
    // Reads generator index and values; true when the filter must be
    // designed.
    bool readFilterParams(CFilter& filter, int index, const CParams& params, bool isNew);
    void destroyFilter(CFilter& filter);
    void buildActiveChain();
    void setUpStage(CFilterStage& stage, const CAudioFilterStackItem& item, CDCDAWHandle coeffs, int coeffCount,
                    bool keepsType);
    // The item's coefficients: its own block, or a new one holding a then b
    // (released by the caller through releaseCoeffs).
    CDCDAWHandle acquireCoeffs(const CAudioFilterStackItem& item, int& count, bool& temporary);
    void startState(CFilterStage& stage, int type, CDCDAWHandle coeffs);
    void releaseState(CFilterStage& stage);

    CSegment* takeSegment();
    void appendSegment(CSegment*& queue, CDCDAWHandle block, int length);
    // Drops the first record of a non-empty queue with its block reference.
    void popSegment(CSegment*& queue);
    void releaseQueue(CSegment*& queue);
    void releaseQueues(CFilter& filter);

    void processSerial(CFilter& filter);
    void processParallel(CFilter& filter);
    // Runs a stage over n samples; kernel is the stage's process or gain
    // kernel, scalar its factor. A missing kernel or state writes silence.
    void runStage(CFilterStage& stage, CDCDAWHandle input, CDCDAWHandle output, int n, int kernel, double scalar);
    void addToSum(CDCDAWHandle branchOutput);
    CDCDAWHandle finishSum();
    // Passes a piece of n samples on to the next filter's queues or into
    // the step's output; the caller keeps its reference.
    void handOn(CFilter* next, CDCDAWHandle block, int n);

    CDCDAWContext* context = nullptr;
    bool useGainAlways = false;
    bool rebuild = true;
    int32_t latency = 0;
    // Items are allocated one by one: the chain links stay valid.
    CStructArray<CFilter> filters;
    CFilter* activeChain = nullptr;

    // Scratch of the processing step.
    int32_t stepLength = 0;
    CDCDAWHandle output = NoBlock;
    int32_t outputFilled = 0;
    double runningGain = 1.0;
    int32_t chunkLength = 0;
    CDCDAWHandle sumSlots[3] = {NoBlock, NoBlock, NoBlock};
    int32_t sumCount = 0;

    // Scratch of a design: the previous items' types and delays.
    CArray<CPair<int32_t, int32_t>> snapshot;

    CSegment* freeSegments = nullptr;
    int32_t segmentsInUse = 0;
    CArray<CSegment*, SegmentPageTable * sizeof(void*)> pages;
};

} // namespace tul
