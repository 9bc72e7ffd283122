/*
 * Convolves a stream with the partitions of one size, using counters and recycled spectrum
 * records. init transforms the response and makes the records; prepareProcess must then set the
 * counters before process runs. process gathers input into a segment and transforms it when full,
 * processMultiplies sums its products into the output queue, and each period's end transforms the
 * front of that queue back. Used records return to the free list, from which takeRecord serves the
 * next segment or queue entry.
 */
#include "Audio/Kernels/CConvolverLevel.h"

#include "Audio/Kernels/CDCDAWDFTObject.h"
#include "Audio/Kernels/KernelCalls.h"

#include <algorithm>

namespace tul {

CStaticInstance<CCriticalRegion> CConvolverLevel::ProcessOffsetSync;
int32_t CConvolverLevel::ProcessOffsetUse[ProcessOffsetRows][PhaseSlotCount] = {};
// While the counts tie, slots are taken in this order, so early levels land far apart: phases 0, 4
// and 2 are half and a quarter of a period from the first.
const int32_t CConvolverLevel::ProcessOffsetRemap[PhaseSlotCount] = {0, 4, 2, 7, 1, 5, 3, 6};

// Record lists.

void CConvolverRecordList::pushBack(CConvolverRecord* record)
{
    record->next = nullptr;
    if (last)
        last->next = record;
    else
        first = record;
    last = record;
    ++count;
}

void CConvolverRecordList::pushFront(CConvolverRecord* record)
{
    record->next = first;
    first = record;
    if (!last)
        last = record;
    ++count;
}

CConvolverRecord* CConvolverRecordList::popFront()
{
    CConvolverRecord* record = first;
    if (!record)
        return nullptr;
    first = record->next;
    // Otherwise the next pushBack would link behind the removed record and leave first null.
    if (!first)
        last = nullptr;
    record->next = nullptr;
    --count;
    return record;
}

// The level.

CConvolverLevel::~CConvolverLevel()
{
    // Without a context init never ran, so there is no block to release and no slot to give back.
    if (!context)
        return;
    for (CConvolverRecordList* list : {&outputQueue, &responseSpectra, &freeRecords})
        while (CConvolverRecord* record = list->popFront())
            deleteRecord(record);
    for (CConvolverRecord* record : {inputRecord, pendingRecord, outputRecord})
        deleteRecord(record);
    for (CDCDAWHandle block : {primeBlock, steadyBlock, dcSumBlock, historyBlock})
        if (block != NoBlock)
            context->releaseBlock(block);
    CDCDAWDFTObject::destroy(dft);
    if (!isSynchronous) {
        CCriticalRegionKeeper keeper(ProcessOffsetSync.get());
        --ProcessOffsetUse[sizeExponent][phaseSlot];
    }
}

void CConvolverLevel::deleteRecord(CConvolverRecord* record)
{
    if (!record)
        return;
    if (record->block != NoBlock)
        context->releaseBlock(record->block);
    delete record;
}

void CConvolverLevel::run(int kernel, int length, double scalar, std::initializer_list<CDCDAWHandle> arguments)
{
    runKernel(*context, kernel, length, scalar, arguments);
}

// A reused block keeps its old samples. Only binsWritten is reset, so whoever takes a record must
// overwrite the block or go by that count.
CConvolverRecord* CConvolverLevel::takeRecord()
{
    CConvolverRecord* record = freeRecords.popFront();
    if (!record) {
        record = new CConvolverRecord;
        record->next = nullptr;
        record->block = acquireWrittenBlock(2 * size);
    }
    record->binsWritten = 0;
    return record;
}

CDCDAWHandle CConvolverLevel::acquireWrittenBlock(int samples)
{
    const CDCDAWHandle block = context->acquireBlock(samples * static_cast<int>(sizeof(double)));
    if (block != NoBlock)
        run(context->kernelFill0, samples, 0.0, {block});
    return block;
}

void CConvolverLevel::init(CDCDAWContext* context, int sizeExponent, int partitionCount, int phaseBase, bool isFirst,
                           bool isSynchronous, CDCDAWBlockList::CIterator& response)
{
    this->context = context;
    this->isSynchronous = isSynchronous;
    this->sizeExponent = sizeExponent;
    size = 1 << sizeExponent;
    this->isFirst = isFirst;
    phaseStep = size / 8;
    binCount = size + 1;

    kernelConvacquire = context->registerKernel("convacquire", DCDAW_convacquire, 3, 3, 200, 8);
    kernelConvmult = context->registerKernel("convmult", DCDAW_convmult, 3, 1, 200, 9);
    kernelConvmultadd = context->registerKernel("convmultadd", DCDAW_convmultadd, 3, 1, 200, 12);
    dft = CDCDAWDFTObject::create(context, sizeExponent + 1);
    historyBlock = acquireWrittenBlock(size);
    // Priming rewrites these two in place, so that the first step acquires
    // no block.
    primeBlock = acquireWrittenBlock(1);
    steadyBlock = acquireWrittenBlock(1);
    // The first level's kernels overwrite the output, so it must run before the levels that add,
    // or their share would be lost.
    outputKernel = isFirst ? context->kernelCopy : context->kernelAdd2i;
    steadyKernel = isFirst ? context->kernelFilld : context->kernelAddcid;

    margin = 0;
    phaseOffset = 0;
    startLag = 0;
    if (!isSynchronous) {
        margin = phaseStep / 2;
        choosePhaseSlot(phaseBase);
    }

    inputRecord = takeRecord();
    outputRecord = takeRecord();
    this->partitionCount = partitionCount;
    dcSumBlock = acquireWrittenBlock(1);

    const double responseScale = 1.0 / size;
    for (int partition = 0; partition < partitionCount; ++partition) {
        CConvolverRecord* spectrum = takeRecord();
        int filled = 0;
        while (filled < size && response.item) {
            const int count = std::min(size - filled, static_cast<int>(response.remaining));
            if (count > 0)
                run(context->kernelMulc, count, responseScale, {offsetHandle(spectrum->block, filled), response.handle});
            response.advance(count);
            filled += count;
        }
        if (filled < size)
            run(context->kernelFill0, size - filled, 0.0, {offsetHandle(spectrum->block, filled)});
        // With a zero upper half, the circular product wraps only into the previous N input
        // samples stored in the segment, so the first N samples of each inverse are true
        // convolution output.
        run(context->kernelFill0, size, 0.0, {offsetHandle(spectrum->block, size)});
        run(dft->kernelRdftf, 2 * size, 0.0, {spectrum->block, dft->ipBlock, dft->wBlock});
        // The first sample of a transformed block is bin 0, the sum of the partition's scaled
        // samples.
        run(context->kernelAdd2i, 1, 0.0, {dcSumBlock, spectrum->block});
        responseSpectra.pushBack(spectrum);
        outputQueue.pushBack(takeRecord());
    }
    // The half cancels the 2 in primeBlock, which is 2N times x0. With N = 32, a response sum of 3
    // and x0 = 2, this block holds 3 / 32 / 2 = 0.046875, and steadyBlock becomes 128 x 0.046875 =
    // 6, which is 2 x 3.
    run(context->kernelMulci, 1, 0.5, {dcSumBlock});

    // Processing takes new records while its first periods run (a pending
    // record, and in balanced mode a second input record). Making them now
    // keeps block allocation and the first touch of fresh storage out of the
    // render thread.
    CConvolverRecord* spares[2] = {takeRecord(), isSynchronous ? nullptr : takeRecord()};
    // Freed only after both are taken; freeing the first one earlier would hand the same record
    // out twice.
    for (CConvolverRecord* spare : spares)
        if (spare)
            freeRecord(spare);
    isPrimingPending = true;
}

// The latest phase k (in eighths) at which a level of this size can still
// start within its period after the phase base, then the least used slot of
// phase k or earlier, slot 0 (phase 0) winning ties.
void CConvolverLevel::choosePhaseSlot(int phaseBase)
{
    const int available = size - margin;
    // With N = 64, phaseStep is 8 and margin 4; for base 16, 60 - 16 - 8k stays positive up to k =
    // 5.
    auto latestPhase = [&](int base) {
        for (int k = PhaseSlotCount - 1; k >= 0; --k)
            if (available - base - k * phaseStep > 0)
                return k;
        return -1;
    };
    int latest = latestPhase(phaseBase);
    // The base alone uses up the period, so it is dropped, from startLag as well. With base 0 the
    // result is 7, as 7/8 + 1/16 of a period is less than one.
    if (latest < 0) {
        phaseBase = 0;
        latest = latestPhase(phaseBase);
    }

    // Comparing the counts and claiming a slot happen under one lock, so two levels cannot both
    // act on the same old counts.
    CCriticalRegionKeeper keeper(ProcessOffsetSync.get());
    int32_t* use = ProcessOffsetUse[sizeExponent];
    int chosen = 0;
    for (int slot = 1; slot < PhaseSlotCount; ++slot)
        if (ProcessOffsetRemap[slot] <= latest && use[slot] < use[chosen])
            chosen = slot;
    ++use[chosen];
    phaseSlot = chosen;
    phaseOffset = ProcessOffsetRemap[chosen] * phaseStep;
    startLag = phaseOffset + phaseBase;
}

void CConvolverLevel::prepareProcess(CDCDAWHandle input)
{
    if (!isPrimingPending)
        return;
    // A constant x0 over 2N samples has 2N times x0 in bin 0 and zeros elsewhere, so one sample
    // describes the whole past.
    run(context->kernelMulc, 1, 2.0 * size, {primeBlock, input});
    run(context->kernelMul2, 1, 0.0, {steadyBlock, primeBlock, dcSumBlock});
    lagLeft = startLag;
    isDcCorrectionPending = true;
    inputLeft = size;
    if (isSynchronous) {
        outputLeft = size;
    } else {
        // A short first period puts every later period end margin samples after a segment end. For
        // N = 32, periods end at 2, 34 and 66 samples after the start lag, and the third delivers
        // the first segment's products.
        outputLeft = margin;
        run(context->kernelFilld, 2 * size, 0.0, {inputRecord->block, input});
    }
    if (pendingRecord) {
        freeRecord(pendingRecord);
        pendingRecord = nullptr;
    }
    run(context->kernelFilld, size, 0.0, {historyBlock, input});
    run(context->kernelFilld, size, 0.0, {outputRecord->block, steadyBlock});
    // Marks old sums as empty: products will overwrite them, and a period ending before any arrive
    // plays steadyBlock.
    for (CConvolverRecord* record = outputQueue.first; record; record = record->next)
        record->binsWritten = 0;
    isPrimingPending = false;
}

void CConvolverLevel::process(CDCDAWHandle input, CDCDAWHandle output, int n)
{
    // During the start lag the level delivers the steady value and gathers no input. With 10
    // samples left and n = 64, 10 steady samples go out and the other 54 enter the loop.
    if (lagLeft > 0) {
        if (lagLeft >= n) {
            run(steadyKernel, n, 0.0, {output, steadyBlock});
            lagLeft -= n;
            return;
        }
        run(steadyKernel, lagLeft, 0.0, {output, steadyBlock});
        input = offsetHandle(input, lagLeft);
        output = offsetHandle(output, lagLeft);
        n -= lagLeft;
        lagLeft = 0;
    }

    while (n > 0) {
        // Stopping at the nearer of segment end and period end makes both fall exactly on the end
        // of a chunk.
        const int chunk = std::min({n, static_cast<int>(inputLeft), static_cast<int>(outputLeft)});
        const bool segmentComplete = chunk == inputLeft;
        const bool periodEnds = chunk == outputLeft;

        run(kernelConvacquire, makeSpectralLength(chunk, sizeExponent), 1.0,
            {offsetHandle(inputRecord->block, size - inputLeft), offsetHandle(historyBlock, size - inputLeft), input});
        run(outputKernel, chunk, 0.0, {output, offsetHandle(outputRecord->block, size - outputLeft)});

        if (pendingRecord) {
            samplesSinceTransform += chunk;
            // Products wait 2 x margin samples, past the period end that pops the queue, and
            // finish as the next segment completes. For N = 32 (margin 2, 33 bins), 18 samples
            // give 14 x 33 / 28 = 16 bins and 32 samples give all 33; earlier negative values
            // clamp to 0.
            const int64_t spread = static_cast<int64_t>(samplesSinceTransform - 2 * margin) * binCount;
            const int due = std::clamp(static_cast<int>(spread / (size - 2 * margin)), 0, static_cast<int>(binCount));
            if (due > binsDone) {
                processMultiplies(binsDone, due - binsDone);
                binsDone = due;
            }
        }

        if (segmentComplete) {
            // Its bins are all multiplied by now, and freeing it first lets takeRecord reuse it as
            // the new input record.
            if (pendingRecord)
                freeRecord(pendingRecord);
            pendingRecord = inputRecord;
            inputRecord = takeRecord();
            run(dft->kernelRdftf, 2 * size, 0.0, {pendingRecord->block, dft->ipBlock, dft->wBlock});
            // Both ends coincide in synchronous mode, where the products must be in the queue
            // before its front is popped below.
            if (periodEnds) {
                processMultiplies(0, binCount);
                freeRecord(pendingRecord);
                pendingRecord = nullptr;
            } else {
                samplesSinceTransform = 0;
                binsDone = 0;
            }
            inputLeft = size;
        } else {
            inputLeft -= chunk;
        }

        if (periodEnds) {
            // The freed record returns at once as the empty tail, so the queue keeps one record
            // per partition.
            freeRecord(outputRecord);
            outputRecord = outputQueue.popFront();
            outputQueue.pushBack(takeRecord());
            if (outputRecord->binsWritten == 0)
                run(context->kernelFilld, size, 0.0, {outputRecord->block, steadyBlock});
            else
                run(dft->kernelRdfti, 2 * size, 0.0, {outputRecord->block, dft->ipBlock, dft->wBlock});
            outputLeft = size;
        } else {
            outputLeft -= chunk;
        }

        n -= chunk;
        input = offsetHandle(input, chunk);
        output = offsetHandle(output, chunk);
    }
}

void CConvolverLevel::processMultiplies(int firstBin, int count)
{
    if (count == 0)
        return;
    const int end = firstBin + count;
    const int32_t length = makeSpectralLength(count, sizeExponent);
    CConvolverRecord* spectrum = responseSpectra.first;
    for (CConvolverRecord* target = outputQueue.first; target && spectrum;
         target = target->next, spectrum = spectrum->next) {
        int kernel = kernelConvmultadd;
        // Bins not yet written hold stale samples and are overwritten, others are added to. With
        // ranges ending at 16 and 33, a fresh record's count goes 0, 16, 33; later segments find
        // 33 and add.
        if (target->binsWritten < end) {
            kernel = kernelConvmult;
            target->binsWritten = end;
        }
        run(kernel, length, firstBin, {target->block, pendingRecord->block, spectrum->block});
    }

    // Must follow the loop above, whose first products overwrite bin 0.
    if (!isDcCorrectionPending)
        return;
    isDcCorrectionPending = false;
    // The constant x0 before the start reaches output j through every
    // partition k > j.
    CConvolverRecord* target = outputQueue.first;
    // With three partitions, output 0 takes partitions 1 and 2, output 1 takes partition 2, and
    // output 2 takes none. Length 1 is enough, as a constant reaches bin 0 only.
    CConvolverRecord* reaching = responseSpectra.first ? responseSpectra.first->next : nullptr;
    for (; target && reaching; target = target->next, reaching = reaching->next)
        for (CConvolverRecord* partition = reaching; partition; partition = partition->next)
            run(context->kernelMul2addi, 1, 0.0, {target->block, primeBlock, partition->block});
}

} // namespace tul
