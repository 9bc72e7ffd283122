#pragma once

#include "Audio/Kernels/CDCDAWBlockList.h"
#include "Audio/Kernels/CDCDAWContext.h"
#include "Core/CCheckedObject.h"
#include "Core/CStaticInstance.h"
#include "Platform/Sync/CCriticalRegion.h"

#include <initializer_list>

namespace tul {

struct CDCDAWDFTObject;

// A spectrum record of a level: a block of 2N samples and how many bins,
// from bin 0, hold a partial sum (0: empty).
struct CConvolverRecord : public CCheckedObject {
    CConvolverRecord* next;
    int32_t binsWritten;
    CDCDAWHandle block;
};

// A singly linked list of records with a count.
struct CConvolverRecordList {
    int32_t count = 0;
    CConvolverRecord* first = nullptr;
    CConvolverRecord* last = nullptr;

    void pushBack(CConvolverRecord* record);
    void pushFront(CConvolverRecord* record);
    CConvolverRecord* popFront();
};

// The partitions of one size of a partitioned convolution: N = 2^e samples
// each (the period), C of them, transformed at length 2N with M = N + 1 bins.
// The level holds the spectra of its consecutive response partitions, turns
// the input into overlap-save segments [new N | previous N], multiplies each
// segment's spectrum with every partition spectrum into a queue of output
// spectra (partition k feeding the output delivered k periods later) and
// transforms one output spectrum back per period. All arithmetic runs as
// kernels on blocks of the engine's context; the level keeps counters and
// lists of records.
//
// The response is scaled by 1/N when loaded, so the unscaled inverse of a
// product is the exact circular convolution. A level starts as if its input
// had always been its first sample x0 (priming): it delivers x0 times the
// sum of its response samples until its first real output, and the first
// products carry the contribution of that constant past.
//
// Modes: a synchronous level does all spectral work when a segment
// completes, and its output lags its input by N. A balanced level spreads
// the products of a segment over the following period (after a margin of
// N/16) and starts at a staggered phase, chosen among eight slots so that
// levels of one size across every convolver of the process transform on
// different samples; its output lags by 2N + N/16.
//
// Set-up: init makes everything processing uses and writes it once (the
// transform tables, built by the first response transform, the spectra,
// every record and block, spares included), so that the first step, on the
// render thread, allocates nothing and touches no fresh page; it costs what
// any later step costs.
//
// Threads: init on the thread that builds the engine, the rest on the
// thread that drives it; never two at once. Balanced levels take
// ProcessOffsetSync while they take and return their slot.
class CConvolverLevel : public CCheckedObject {
public:
    static constexpr int PhaseSlotCount = 8;
    // Size exponents 0 to 14: levels run from 32 to 16384 samples.
    static constexpr int ProcessOffsetRows = 15;

    // Guards ProcessOffsetUse; prepared after the application start-up and
    // released at the unload (registerAudioStatics).
    static CStaticInstance<CCriticalRegion> ProcessOffsetSync;
    // Live balanced levels per size exponent and slot, over the process.
    static int32_t ProcessOffsetUse[ProcessOffsetRows][PhaseSlotCount];
    // The phase of each slot in eighths of a period.
    static const int32_t ProcessOffsetRemap[PhaseSlotCount];

    CConvolverLevel() = default; // cleared: no kernel set, blocks or records
    ~CConvolverLevel();
    CConvolverLevel(const CConvolverLevel&) = delete;
    CConvolverLevel& operator=(const CConvolverLevel&) = delete;

    // Prepares the level and consumes N x C samples of the response from the
    // iterator (fewer when it ends; missing samples are zeros). phaseBase is
    // the engine's phase base for balanced levels.
    void init(CDCDAWContext* context, int sizeExponent, int partitionCount, int phaseBase, bool isFirst,
              bool isSynchronous, CDCDAWBlockList::CIterator& response);
    // Primes the level from the first sample of input; only the first call
    // does anything.
    void prepareProcess(CDCDAWHandle input);
    // The next prepareProcess primes the level again: its past is forgotten.
    void requestPrepare() { isPrimingPending = true; }
    // Consumes n samples of input and delivers n samples into output, written
    // by the engine's first level and added by the others.
    void process(CDCDAWHandle input, CDCDAWHandle output, int n);

    int getSizeExponent() const { return sizeExponent; }
    int getPartitionCount() const { return partitionCount; }
    int getPhaseSlot() const { return phaseSlot; }
    int getStartLag() const { return startLag; }

private:
    // Multiplies the pending spectrum into the output queue for one range
    // of bins.
    void processMultiplies(int firstBin, int binCount);
    void choosePhaseSlot(int phaseBase);
    // A record with binsWritten 0: the most recently freed one, else a new
    // one with a new block of 2N zeros.
    CConvolverRecord* takeRecord();
    void freeRecord(CConvolverRecord* record) { freeRecords.pushFront(record); }
    void deleteRecord(CConvolverRecord* record);
    void run(int kernel, int length, double scalar, std::initializer_list<CDCDAWHandle> arguments);
    // A new block of that many zeros: written once here, on the thread that
    // builds the level, so that the render thread never faults its pages in.
    CDCDAWHandle acquireWrittenBlock(int samples);

    bool isPrimingPending = false;
    CDCDAWContext* context = nullptr;
    int32_t isSynchronous = 0;
    int32_t outputKernel = -1;
    int32_t steadyKernel = -1;
    int32_t sizeExponent = 0;
    int32_t size = 0;
    int32_t partitionCount = 0;
    bool isFirst = false;
    int32_t phaseSlot = 0;
    int32_t phaseStep = 0;
    int32_t phaseOffset = 0;
    int32_t margin = 0;
    int32_t binCount = 0;
    int32_t kernelConvacquire = -1;
    int32_t kernelConvmult = -1;
    int32_t kernelConvmultadd = -1;
    CDCDAWDFTObject* dft = nullptr;
    CDCDAWHandle primeBlock = NoBlock;
    CDCDAWHandle steadyBlock = NoBlock;
    CDCDAWHandle dcSumBlock = NoBlock;
    CDCDAWHandle historyBlock = NoBlock;
    CConvolverRecord* inputRecord = nullptr;
    CConvolverRecord* pendingRecord = nullptr;
    CConvolverRecord* outputRecord = nullptr;
    int32_t startLag = 0;
    int32_t lagLeft = 0;
    int32_t outputLeft = 0;
    int32_t inputLeft = 0;
    int32_t samplesSinceTransform = 0;
    int32_t binsDone = 0;
    bool isDcCorrectionPending = false;
    CConvolverRecordList outputQueue;
    CConvolverRecordList responseSpectra;
    CConvolverRecordList freeRecords;
};

} // namespace tul
