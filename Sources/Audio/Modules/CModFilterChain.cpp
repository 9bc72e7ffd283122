/*
 * Turns generator output into runnable filter stages and pushes blocks of samples through them.
 * updateParams compares each filter's parameters with its cached values, redesigns what changed
 * through calcFilter and relinks the active filters; process then feeds the input to the first
 * filter's queues and lets the filters drain theirs in chain order, handOn passing each piece to
 * the next filter or into the step's output. Whoever holds a block owns one counted reference: a
 * queued segment, a stage state, a sum slot, the output. The context has to be set before a design
 * or a step, since states, queues and scratch blocks all come from it.
 */
#include "Audio/Modules/CModFilterChain.h"

#include "Audio/Kernels/CDCDAWBlockList.h"
#include "Audio/Kernels/KernelCalls.h"
#include "Core/CMemoryBlockPoolAllocator.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tul {

namespace {

// Guards the indexing of the context's filterFamilies table. The convolution type lies among the
// table's numbers but is excluded, as a CConvolver runs it instead of kernels.
bool isKernelType(int type)
{
    return type >= 0 && type < CDCDAWContext::FilterFamilyCount && type != CModFilterChain::ConvolutionType;
}

} // namespace

int CModFilterChain::roundParam(double value)
{
    // The test is written negated so that NaN, for which both comparisons are false, also ends at
    // -1. Checking the range first matters because converting an out-of-range result to int would
    // be undefined. Halves round away from zero: 2.5 gives 3.
    if (!(value > double(INT_MIN) && value < double(INT_MAX)))
        return -1;
    return int(std::lround(value));
}

CModFilterChain::~CModFilterChain()
{
    // Queues go first: destroyFilter clears the queue array without releasing the segments' block
    // references. The pages go last because the queued records live inside them.
    for (CFilter& filter : filters)
        releaseQueues(filter);
    while (!filters.isEmpty()) {
        destroyFilter(filters.last());
        filters.setItemCount(filters.getCount() - 1);
    }
    for (CSegment* page : pages)
        freemem(page);
}

// Parameters and design.

void CModFilterChain::updateParams(int filterCount, const CParams& params, double sampleRate)
{
    // With no chain, process hands its input straight back, so the early return below makes the
    // module transparent. That return leaves the filters and a pending rebuild as they are for a
    // later call.
    activeChain = nullptr;
    if (!params.areExtrasDescribed()) {
        latency = 0;
        return;
    }
    // roundParam's -1 for an unreadable count becomes 0 here, which removes all filters.
    filterCount = std::clamp(filterCount, 0, MaxFilters);

    while (filters.getCount() > filterCount) {
        CFilter& surplus = filters.last();
        releaseQueues(surplus);
        destroyFilter(surplus);
        filters.setItemCount(filters.getCount() - 1);
    }
    // Existing filters keep their index, so a larger count adds at the end and leaves the earlier
    // filters' memory alone.
    for (int i = 0; i < filterCount; ++i) {
        const bool isNew = i >= filters.getCount();
        CFilter& filter = isNew ? filters.add() : filters[i];
        // readFilterParams has to stay the first operand: it also stores the current values, which
        // must happen even when rebuild forces the design anyway.
        if (!readFilterParams(filter, i, params, isNew) && !rebuild)
            continue;
        if (filter.generator)
            calcFilter(filter, sampleRate);
        else
            filter.active = false;
    }
    // Runs even when no filter was redesigned, because the chain was dropped at the start of this
    // call.
    buildActiveChain();
    rebuild = false;
}

// Refreshes the cached generator and values and reports whether they differ from the last design.
// The generator is looked up again only for a new filter or a changed rounded index, so a move
// from 1.2 to 1.4 changes nothing.
bool CModFilterChain::readFilterParams(CFilter& filter, int index, const CParams& params, bool isNew)
{
    bool changed = isNew;
    const int generatorIndex = roundParam(params.getIndex(index));
    if (isNew || generatorIndex != filter.generatorIndex) {
        filter.generatorIndex = generatorIndex;
        filter.generator = params.getGenerator(generatorIndex);
        changed = true;
    }
    const int extraCount = params.getExtraCount();
    // With a different number of values the old ones cannot be matched by position, so all are
    // taken over and the filter counts as changed.
    if (int(filter.values.getSize()) != extraCount) {
        filter.values.realloc(extraCount);
        changed = true;
        for (int j = 0; j < extraCount; ++j)
            filter.values[j] = params.getExtra(j, index);
        return changed;
    }
    for (int j = 0; j < extraCount; ++j) {
        const double value = params.getExtra(j, index);
        if (value != filter.values[j]) {
            filter.values[j] = value;
            changed = true;
        }
    }
    return changed;
}

// Empties the filter but leaves its entry in the array for the caller to cut. Callers run
// releaseQueues first, as clearing the queue array here drops only the pointers.
void CModFilterChain::destroyFilter(CFilter& filter)
{
    filter.stack.clear();
    while (!filter.stages.isEmpty()) {
        releaseState(filter.stages.last());
        filter.stages.setItemCount(filter.stages.getCount() - 1);
    }
    filter.queues.clear();
    filter.values.realloc(0);
}

// Serial stacks add 128 samples per convolution stage, parallel ones 128
// at most: their branches run side by side.
void CModFilterChain::buildActiveChain()
{
    // Relinks from nothing, so links to filters that became inactive or were removed do not
    // survive. As an example, a stack latency of 10 with two convolution stages gives 10 + 256 =
    // 266 samples in a serial filter and 10 + 128 = 138 in a parallel one.
    activeChain = nullptr;
    latency = 0;
    CFilter* tail = nullptr;
    for (CFilter& filter : filters) {
        if (!filter.active)
            continue;
        filter.next = nullptr;
        (tail ? tail->next : activeChain) = &filter;
        tail = &filter;
        int convolvers = 0;
        for (const CFilterStage& stage : filter.stages)
            if (stage.convolver)
                ++convolvers;
        if (filter.parallel)
            convolvers = std::min(convolvers, 1);
        latency += filter.stack.latency + convolvers * ConvolverBlockLength;
    }
}

// Generates the filter's stack anew and fits queues and stages to it. The order matters: the old
// types and delays are noted before generate overwrites the stack, and the queues are settled
// before the stages, because their lead-in zeros depend on the new delays.
void CModFilterChain::calcFilter(CFilter& filter, double sampleRate)
{
    // During a rebuild the snapshot stays empty, so no stage counts as keeping its type and each
    // one starts from silence.
    snapshot.clear();
    if (!rebuild)
        for (const CAudioFilterStackItem& item : filter.stack.items)
            snapshot.add({item.type, item.delay});

    filter.generator->generate(filter.stack, sampleRate, filter.values.getData(), int(filter.values.getSize()));
    const int itemCount = filter.stack.items.getCount();
    // One branch has nothing to be summed with, so a stack of fewer than two items runs as serial.
    if (itemCount < 2)
        filter.stack.parallel = false;
    filter.parallel = filter.stack.parallel;

    bool branchesChanged = false;
    if (!filter.parallel) {
        // A serial filter reads from one queue. Whatever waited in earlier branch queues is
        // released before the array shrinks, or its blocks and records would be lost.
        releaseQueues(filter);
        filter.queues.setItemCount(1);
        filter.queues[0] = nullptr;
    } else {
        const int oldQueues = filter.queues.getCount();
        // Surplus branches are released before setItemCount cuts them off, and added ones start as
        // null, which appendSegment reads as an empty queue.
        for (int i = itemCount; i < oldQueues; ++i)
            releaseQueue(filter.queues[i]);
        filter.queues.setItemCount(itemCount);
        for (int i = oldQueues; i < itemCount; ++i)
            filter.queues[i] = nullptr;
        // The zeros queued ahead of each branch encode the delay differences. If branch count and
        // delays stay the same, the queues are kept and a coefficient change does not interrupt
        // the signal; otherwise they are refilled at the end. An empty snapshot counts as a
        // change.
        branchesChanged = oldQueues != itemCount || snapshot.getCount() != itemCount;
        for (int i = 0; i < snapshot.getCount() && i < itemCount; ++i)
            if (snapshot[i].second != filter.stack.items[i].delay)
                branchesChanged = true;
    }

    // States are released by hand before the stage is cut, so that the block returns to the
    // context it came from.
    while (filter.stages.getCount() > itemCount) {
        releaseState(filter.stages.last());
        filter.stages.setItemCount(filter.stages.getCount() - 1);
    }
    // An empty stack leaves the filter out of the chain, so the signal passes it by.
    if (itemCount == 0) {
        filter.active = false;
        return;
    }
    filter.active = true;

    for (int i = 0; i < itemCount; ++i) {
        const CAudioFilterStackItem& item = filter.stack.items[i];
        CFilterStage& stage = i < filter.stages.getCount() ? filter.stages[i] : filter.stages.add();
        int coeffCount = 0;
        bool temporary = false;
        const CDCDAWHandle coeffs = acquireCoeffs(item, coeffCount, temporary);
        // Items are matched by position only: inserting one at the front shifts the others, and a
        // stage whose type then differs starts from silence.
        const bool keepsType = i < snapshot.getCount() && snapshot[i].first == item.type;
        setUpStage(stage, item, coeffs, coeffCount, keepsType);
        // This ends the reference acquireCoeffs created. A block belonging to the item itself is
        // not released here, as the item still needs it for reset.
        if (temporary)
            context->releaseBlock(coeffs);
    }

    // Branches that changed restart together with fresh lead-in zeros, which brings them back into
    // step with each other.
    if (filter.parallel && branchesChanged)
        clearParallelInputs(filter);
}

// Brings one stage in line with its item in one of three ways: a new convolver, an update that
// carries the filter memory over, or a fresh state. A stage holds either a convolver or a state,
// not both, and each path keeps it so.
void CModFilterChain::setUpStage(CFilterStage& stage, const CAudioFilterStackItem& item, CDCDAWHandle coeffs,
                                 int coeffCount, bool keepsType)
{
    stage.gain = item.gain;
    if (item.type == ConvolutionType) {
        // A new convolver every time: the response goes in as its pending
        // engine, which the next step installs under the convolver's lock.
        auto* convolver = new CConvolver(context, ConvolverBlockLength, true);
        CDCDAWBlockList response;
        response.append(context, coeffs, coeffCount);
        convolver->installResponse(response);
        stage.convolver = convolver;
        // The stage may have been a kernel stage before. Dropping its state also keeps the update
        // path below from being taken if the type changes back later.
        releaseState(stage);
        stage.processKernel = stage.gainKernel = -1;
        return;
    }
    // The update kernel builds a new state from the old one and the new coefficients, so the old
    // block may be released only after the kernel call. The kernel numbers stay as they are
    // because the type did not change.
    if (keepsType && stage.state != NoBlock && isKernelType(item.type)) {
        const CDCDAWFilterFamily& family = context->filterFamilies[item.type];
        const CDCDAWHandle newState = context->acquireBlock(family.stateBytes);
        runKernel(*context, family.updateKernel, 0, 0.0, {newState, stage.state, coeffs});
        releaseState(stage);
        stage.state = newState;
        stage.stateContext = context;
        return;
    }
    // runStage prefers a convolver over a state, so a leftover one would go on running in place of
    // the new kernels.
    stage.convolver.clear();
    startState(stage, item.type, coeffs);
    if (isKernelType(item.type)) {
        stage.processKernel = context->filterFamilies[item.type].processKernel;
        stage.gainKernel = context->filterFamilies[item.type].gainProcessKernel;
    } else {
        stage.processKernel = stage.gainKernel = -1;
    }
}

// A stage of a type outside the family table keeps no state and outputs
// silence.
void CModFilterChain::startState(CFilterStage& stage, int type, CDCDAWHandle coeffs)
{
    releaseState(stage);
    if (!isKernelType(type))
        return;
    const CDCDAWFilterFamily& family = context->filterFamilies[type];
    stage.state = context->acquireBlock(family.stateBytes);
    stage.stateContext = context;
    // The init kernel writes the state from the coefficients alone; nothing of the previous signal
    // enters it.
    runKernel(*context, family.initKernel, 0, 0.0, {stage.state, coeffs});
}

// Returns the block to the context that made it, which the stage remembers apart from the chain's
// current one. Calling it on a stage without a state does nothing, so callers need not check.
void CModFilterChain::releaseState(CFilterStage& stage)
{
    if (stage.state != NoBlock && stage.stateContext)
        stage.stateContext->releaseBlock(stage.state);
    stage.state = NoBlock;
}

// Uses the item's own coefficient block if it belongs to this chain's context, and otherwise
// copies a and b into a new one. The temporary flag tells the caller whether it has a reference to
// release.
CDCDAWHandle CModFilterChain::acquireCoeffs(const CAudioFilterStackItem& item, int& count, bool& temporary)
{
    if (item.getCoeffBlock() != NoBlock && item.getCoeffContext() == context) {
        count = item.getCoeffCount();
        temporary = false;
        return item.getCoeffBlock();
    }
    const int aCount = int(item.a.getSize());
    const int bCount = int(item.b.getSize());
    count = aCount + bCount;
    temporary = true;
    // The padding gives kernels that read a fixed number of coefficients defined values. With 2
    // values in a and 3 in b, count is 5 and the block holds 16 doubles, the last 11 of them zero;
    // count leaves the padding out.
    const int size = std::max(count, MinCoeffBlock);
    const CDCDAWHandle block = context->acquireBlock(size * int(sizeof(double)));
    auto* values = reinterpret_cast<double*>(context->getBlockData(block));
    if (!values)
        return block;
    std::copy(item.a.begin(), item.a.end(), values);
    std::copy(item.b.begin(), item.b.end(), values + aCount);
    std::fill(values + count, values + size, 0.0);
    return block;
}

// Keeps the design and discards the signal: stacks, gains and kernel numbers stay, while states
// are made anew from the same coefficients. Only filters in the active chain are touched.
void CModFilterChain::reset()
{
    for (CFilter* filter = activeChain; filter; filter = filter->next) {
        for (int i = 0; i < filter->stages.getCount() && i < filter->stack.items.getCount(); ++i) {
            CFilterStage& stage = filter->stages[i];
            // A convolver keeps its response through restart, so no coefficients are fetched for
            // it.
            if (stage.convolver) {
                stage.convolver->restart();
                continue;
            }
            int coeffCount = 0;
            bool temporary = false;
            const CAudioFilterStackItem& item = filter->stack.items[i];
            const CDCDAWHandle coeffs = acquireCoeffs(item, coeffCount, temporary);
            startState(stage, item.type, coeffs);
            if (temporary)
                context->releaseBlock(coeffs);
        }
        // A parallel filter needs its lead-in zeros back, or its branches would lose their
        // relative delays; a serial one just starts with an empty queue.
        if (filter->parallel)
            clearParallelInputs(*filter);
        else
            releaseQueues(*filter);
    }
}

// Delays of 5, 8 and 5 give leads of 0, 3 and 0 zeros: only the difference is queued, not the 5
// samples that the branches share.
void CModFilterChain::clearParallelInputs(CFilter& filter)
{
    const int count = std::min(filter.queues.getCount(), filter.stack.items.getCount());
    int smallest = INT_MAX;
    for (int i = 0; i < count; ++i)
        smallest = std::min(smallest, filter.stack.items[i].delay);
    for (int i = 0; i < count; ++i) {
        releaseQueue(filter.queues[i]);
        // Widened before subtracting, since the difference of two extreme int delays would not fit
        // an int.
        const int64_t lead = int64_t(filter.stack.items[i].delay) - smallest;
        // A lead whose byte count does not fit a block size is not made.
        if (lead <= 0 || lead > INT_MAX / int64_t(sizeof(double)))
            continue;
        const int samples = int(lead);
        const CDCDAWHandle zeros = context->acquireBlock(samples * int(sizeof(double)));
        if (zeros == NoBlock)
            continue;
        runKernel(*context, context->kernelFill0, samples, 0.0, {zeros});
        appendSegment(filter.queues[i], zeros, samples);
        // appendSegment took a reference of its own, so the one from acquireBlock is dropped and
        // the queue alone keeps the zeros alive.
        context->releaseBlock(zeros);
    }
}

// Segments.

CModFilterChain::CSegment* CModFilterChain::takeSegment()
{
    // A page is allocated only when the free list is empty, and its records are linked into that
    // list. Pages stay until the destructor, so once the queues have reached their usual depth,
    // steps reuse records without allocating.
    if (!freeSegments) {
        auto* page = static_cast<CSegment*>(allocmem(SegmentPageSize * sizeof(CSegment)));
        if (!page)
            return nullptr;
        pages.add(page);
        for (int i = 0; i < SegmentPageSize; ++i)
            page[i].next = i + 1 < SegmentPageSize ? &page[i + 1] : nullptr;
        freeSegments = page;
    }
    CSegment* segment = freeSegments;
    freeSegments = segment->next;
    ++segmentsInUse;
    return segment;
}

// Adds a block to the end of a queue in constant time through the last pointer of the first
// record. The queue takes its own reference, so the caller still has to release any it holds. If
// no record can be had, queue and reference count stay unchanged.
void CModFilterChain::appendSegment(CSegment*& queue, CDCDAWHandle block, int length)
{
    CSegment* segment = takeSegment();
    if (!segment)
        return;
    context->addBlockRef(block);
    segment->block = block;
    segment->length = length;
    segment->next = nullptr;
    // Only the first record's last pointer is kept up to date. It points to itself here for the
    // case that this record becomes the first.
    segment->last = segment;
    if (queue) {
        queue->last->next = segment;
        queue->last = segment;
    } else {
        queue = segment;
    }
}

void CModFilterChain::popSegment(CSegment*& queue)
{
    CSegment* first = queue;
    context->releaseBlock(first->block);
    queue = first->next;
    // The new first record inherits the pointer to the end; its own may be stale, as later appends
    // updated only the old first record.
    if (queue)
        queue->last = first->last;
    first->next = freeSegments;
    freeSegments = first;
    --segmentsInUse;
}

// Leaves the queue pointer null, ready for appendSegment.
void CModFilterChain::releaseQueue(CSegment*& queue)
{
    while (queue)
        popSegment(queue);
}

void CModFilterChain::releaseQueues(CFilter& filter)
{
    for (CSegment*& queue : filter.queues)
        releaseQueue(queue);
}

// Processing.

CDCDAWHandle CModFilterChain::process(CDCDAWHandle input, int length)
{
    // The extra reference makes this path look like the normal one to the caller, who releases the
    // result in either case.
    if (!activeChain || length <= 0) {
        context->addBlockRef(input);
        return input;
    }
    // handOn and the filter passes below share these fields, so they are set before the first
    // piece moves.
    stepLength = length;
    output = NoBlock;
    outputFilled = 0;
    runningGain = 1.0;
    // Each filter drains its queues into the next one's, so a single pass in chain order carries
    // the input to the end within this step.
    handOn(activeChain, input, length);
    for (CFilter* filter = activeChain; filter; filter = filter->next) {
        if (filter->parallel)
            processParallel(*filter);
        else
            processSerial(*filter);
    }
    // Branches that yield less than the step (only after their queues were
    // reset in the middle of a stream) leave the rest silent.
    if (output == NoBlock) {
        output = context->acquireBlock(stepLength * int(sizeof(double)));
        outputFilled = 0;
    }
    // Clears just the part after the last sample written; with a full output nothing is left to
    // do.
    if (outputFilled < stepLength)
        runKernel(*context, context->kernelFill0, stepLength - outputFilled, 0.0,
                  {offsetHandle(output, outputFilled)});
    const CDCDAWHandle result = output;
    // The reference passes to the caller, so the chain must forget the handle.
    output = NoBlock;
    return result;
}

// The gains of consecutive kernel stages fold into the last one's gain
// kernel unless every stage is to apply its own.
void CModFilterChain::processSerial(CFilter& filter)
{
    // A product of gains is carried across neighbouring serial filters and applied before a
    // parallel filter or at the chain's end. With gains 0.5 and 4 here and 3 in a following last
    // filter, this one passes on 2 and the last kernel stage applies 6.
    const int stageCount = filter.stages.getCount();
    const bool appliesProduct = !filter.next || filter.next->parallel;
    double product = runningGain;
    for (const CFilterStage& stage : filter.stages)
        product *= stage.gain;

    CSegment*& queue = filter.queues[0];
    while (queue) {
        CDCDAWHandle input = queue->block;
        const int n = queue->length;
        // Popping the record drops the queue's reference, so one is taken first to keep the block
        // alive while the stages read it.
        context->addBlockRef(input);
        popSegment(queue);
        for (int k = 0; k < stageCount; ++k) {
            CFilterStage& stage = filter.stages[k];
            int kernel = stage.processKernel;
            double factor = 0.0;
            if (useGainAlways) {
                kernel = stage.gainKernel;
                factor = k == 0 ? stage.gain * runningGain : stage.gain;
            } else if (k == stageCount - 1 && appliesProduct) {
                kernel = stage.gainKernel;
                factor = product;
            }
            const CDCDAWHandle stageOutput = context->acquireBlock(n * int(sizeof(double)));
            runStage(stage, input, stageOutput, n, kernel, factor);
            // The stage has read its input, so the block can go; the stage's output becomes the
            // input of the next stage.
            context->releaseBlock(input);
            input = stageOutput;
        }
        handOn(filter.next, input, n);
        context->releaseBlock(input);
    }
    // If the product was applied here because a parallel filter follows, the value left over has
    // no effect: processParallel does not read it and sets it back to 1.
    runningGain = useGainAlways ? 1.0 : product;
}

// Works in chunks as long as the shortest first segment. With a step of 100 and leads of 0 and 20,
// the queues hold {100} and {20, 100}: the first chunk is 20, the second 80, and the second branch
// keeps 20 samples for the next step.
void CModFilterChain::processParallel(CFilter& filter)
{
    const int branchCount = std::min(filter.queues.getCount(), filter.stages.getCount());
    for (;;) {
        int n = INT_MAX;
        // An empty branch gives 0 and ends the loop, since a sum needs samples from each branch.
        for (int i = 0; i < branchCount; ++i)
            n = std::min(n, filter.queues[i] ? int(filter.queues[i]->length) : 0);
        if (n <= 0 || branchCount == 0)
            break;
        // addToSum and finishSum take the chunk's length and the number of filled slots from these
        // fields.
        chunkLength = n;
        sumCount = 0;
        for (int i = 0; i < branchCount; ++i) {
            CFilterStage& stage = filter.stages[i];
            const CDCDAWHandle branchOutput = context->acquireBlock(n * int(sizeof(double)));
            // Every branch applies its own gain before the sum, as differing gains cannot be
            // folded into one factor afterwards.
            runStage(stage, filter.queues[i]->block, branchOutput, n, stage.gainKernel, stage.gain);
            addToSum(branchOutput);
        }
        const CDCDAWHandle sum = finishSum();
        handOn(filter.next, sum, n);
        context->releaseBlock(sum);

        bool anyEmpty = false;
        for (int i = 0; i < branchCount; ++i) {
            CSegment*& queue = filter.queues[i];
            // The record moves forward in place and keeps its one reference, so a partly read
            // block needs neither a copy nor a new record.
            queue->length -= n;
            queue->block = offsetHandle(queue->block, n);
            if (queue->length == 0)
                popSegment(queue);
            anyEmpty = anyEmpty || !queue;
        }
        if (anyEmpty)
            break;
    }
    runningGain = 1.0;
}

void CModFilterChain::runStage(CFilterStage& stage, CDCDAWHandle input, CDCDAWHandle output, int n, int kernel,
                               double scalar)
{
    // Tested before the kernel number, because a convolution stage has -1 there and would
    // otherwise come out silent.
    if (stage.convolver) {
        stage.convolver->process(input, output, n);
        return;
    }
    if (kernel < 0 || stage.state == NoBlock) {
        runKernel(*context, context->kernelFill0, n, 0.0, {output});
        return;
    }
    // The block order is fixed by the kernels: output, state, input.
    runKernel(*context, kernel, n, scalar, {output, stage.state, input});
}

// The slots take over the branch outputs' references. Four values make a
// partial sum in slot 0; two or three at the end are added once.
void CModFilterChain::addToSum(CDCDAWHandle branchOutput)
{
    // With six branches, three fill the slots, the fourth triggers a four-way add into slot 0, and
    // the last two take slots 1 and 2 for finishSum to add.
    if (sumCount < 3) {
        sumSlots[sumCount++] = branchOutput;
        return;
    }
    const CDCDAWHandle partial = context->acquireBlock(chunkLength * int(sizeof(double)));
    runKernel(*context, context->kernelAdd4, chunkLength, 0.0,
              {partial, sumSlots[0], sumSlots[1], sumSlots[2], branchOutput});
    for (CDCDAWHandle added : {sumSlots[0], sumSlots[1], sumSlots[2], branchOutput})
        context->releaseBlock(added);
    sumSlots[0] = partial;
    sumCount = 1;
}

// Hands the caller one reference to the chunk's sum. A single filled slot is already the result,
// so its block is passed on as it is; otherwise the slots are added into a new block and released.
// At least one branch must have been added before.
CDCDAWHandle CModFilterChain::finishSum()
{
    if (sumCount == 1)
        return sumSlots[0];
    const CDCDAWHandle sum = context->acquireBlock(chunkLength * int(sizeof(double)));
    if (sumCount == 2)
        runKernel(*context, context->kernelAdd2, chunkLength, 0.0, {sum, sumSlots[0], sumSlots[1]});
    else
        runKernel(*context, context->kernelAdd3, chunkLength, 0.0, {sum, sumSlots[0], sumSlots[1], sumSlots[2]});
    for (int i = 0; i < sumCount; ++i)
        context->releaseBlock(sumSlots[i]);
    sumCount = 0;
    return sum;
}

// The last filter's pieces make the step's output: a piece covering the
// whole step is taken by reference; smaller pieces are copied into one block
// at their offsets, so that the step still yields one block of its length.
void CModFilterChain::handOn(CFilter* next, CDCDAWHandle block, int n)
{
    // All branches of the next filter queue the same block, each with a reference of its own, so
    // splitting the signal copies no samples.
    if (next) {
        for (CSegment*& queue : next->queues)
            appendSegment(queue, block, n);
        return;
    }
    if (output == NoBlock && outputFilled == 0 && n == stepLength) {
        context->addBlockRef(block);
        output = block;
        outputFilled = n;
        return;
    }
    // Samples beyond the step's length are not stored, which keeps the writes inside the output
    // block.
    const int room = stepLength - outputFilled;
    if (room <= 0)
        return;
    if (output == NoBlock)
        output = context->acquireBlock(stepLength * int(sizeof(double)));
    const int count = std::min(n, room);
    // With a step of 100 and pieces of 20 and 80, the first is copied to offset 0 and the second
    // to offset 20.
    runKernel(*context, context->kernelCopy, count, 0.0, {offsetHandle(output, outputFilled), block});
    outputFilled += count;
}

} // namespace tul
