#pragma once

#include "Platform/Sync/CSpinLock.h"

#include <atomic>
#include <cstdint>

namespace tul {

struct CDCDAWSchedule;
struct CDCDAWDFTObject;
class CDCDAWWorker;

// A kernel: reads the schedule's length, scalar and data pointers, writes the
// arguments of its written mask, reports nothing.
using CDCDAWFunction = void (*)(const CDCDAWSchedule&);

// A block handle: the block index in bits 0 to 11, a signed byte offset into
// the block's storage in bits 12 to 31. Sample k of a block of doubles is the
// block's handle plus (k << 15).
using CDCDAWHandle = uint32_t;
inline constexpr CDCDAWHandle NoBlock = 0xFFFFFFFFu;

// One kernel of the registry.
struct CDCDAWFunctionEntry {
    static constexpr int MaxIdentifierLength = 64;

    char identifier[MaxIdentifierLength + 1];
    CDCDAWFunction function;
    int32_t blockArgs;     // 0 to 5
    int32_t writtenMask;   // bit i: the kernel writes block argument i
    int32_t next;          // next entry of the same hash bucket, -1 at the end
    int32_t fixedCost;     // cost units of the worker dispatcher
    int32_t perSampleCost;
};

// A record of the worker dispatcher's waiting lists, which this system never
// starts: the records are only kept on their free list.
struct CDCDAWWaiter {
    uint32_t subject;
    CDCDAWWaiter* next;
    uint32_t written;
};

// A reference-counted piece of sample storage on the system heap. A released
// block keeps its storage for the next user.
struct CDCDAWBlock {
    uint8_t* data;
    int32_t capacity; // bytes
    // References while in use; while free, the index of the next free block
    // (-1 at the end of the free list).
    int32_t refCount;
    // Bits 0 to 2: the dispatcher's thread of the block (7 after construction).
    uint32_t flags;
    CDCDAWWaiter* waitHead;
    CDCDAWWaiter* waitTail;
    uint8_t* notifyFlag0;
    uint8_t* notifyFlag1;
};

// One kernel call: argument 0 is the output (for an initialise or update
// kernel, the state it writes); the inputs follow in the kernel's order.
// A kernel reads only length, scalar and data.
struct CDCDAWSchedule {
    static constexpr int MaxArgs = 5;

    const CDCDAWFunctionEntry* function;
    int32_t length;  // samples, unless the kernel packs more into it
    double scalar;   // 0.0 unless the caller sets it
    CDCDAWHandle handles[MaxArgs];
    void* data[MaxArgs]; // storage of handles[i] plus its offset
    CDCDAWBlock* slots[MaxArgs];
    int32_t cost;
    CDCDAWSchedule* next;

    double* samples(int argument) const { return static_cast<double*>(data[argument]); }
};

// One row of the filter-family table: the kernels of a recursive filter
// family and the size of its state (coefficients first). The row number is
// the filter type.
struct CDCDAWFilterFamily {
    int32_t initKernel;        // sets up a state from coefficients
    int32_t updateKernel;      // new coefficients, running state kept
    int32_t processKernel;     // filters a block
    int32_t gainProcessKernel; // filters a block with the scalar as gain
    int32_t stateBytes;
};

// The DSP execution context of one plug-in instance: the kernel registry,
// 2048 reference-counted sample blocks and a pool of 512 schedules. Kernels
// run at once on the calling thread; the worker dispatcher is not built, so
// the worker count stays 0 and waitForCompletion returns at once.
//
// Threads: one thread at a time (the one that runs or configures the
// instance's graph); nothing here locks, and the free lists and reference
// counts are plain integers.
//
// Memory: a plain class with every table inside, about 350 KB; its owner
// allocates it on the heap. Only a block whose storage must grow allocates.
// The records of the free lists are set up as they are first taken, so a
// new context touches a few pages of the table, not all of it.
//
// Pools: an exhausted pool, storage that cannot grow, a kernel index that was
// never registered, "no block" (-1) and "no schedule" (null) are refused
// rather than used as an index: acquireBlock returns NoBlock, allocSchedule
// null, and the others do nothing. getRefusalCount counts every refusal.
class CDCDAWContext {
public:
    static constexpr int FixedKernelCount = 34;
    static constexpr int FilterFamilyCount = 24;
    static constexpr int BlockCount = 2048;
    static constexpr int WaiterCount = 4096;
    static constexpr int FunctionCapacity = 512;
    static constexpr int BucketCount = 1024;
    static constexpr int ScheduleCount = 512;
    static constexpr int MaxWorkers = 7;
    static constexpr int DFTSizeCount = 15; // transform sizes 2^1 to 2^15
    static constexpr int BuiltInRegistrations = 104;
    // The block index bits of a handle.
    static constexpr uint32_t BlockIndexMask = 4095;

    // Identifiers are IdentifierPrefix, ".dcdaw." and the kernel's name.
    static constexpr char IdentifierPrefix[] = "com.tulmera";
    static constexpr char KernelInfix[] = ".dcdaw.";

    CDCDAWContext();
    ~CDCDAWContext();
    CDCDAWContext(const CDCDAWContext&) = delete;
    CDCDAWContext& operator=(const CDCDAWContext&) = delete;

    // The entry index of the identifier (its first 64 characters), or -1:
    // registry full, more than 5 (or fewer than 0) block arguments, a null
    // identifier or function, or the identifier already registered with
    // another function, argument count or written mask. The
    // same identifier with the same function, count and mask returns the
    // existing index and keeps its costs.
    int registerFunction(const char* identifier, CDCDAWFunction function, int blockArgs, int writtenMask,
                         int fixedCost, int perSampleCost);
    // The index registered under identifier, or -1.
    int findFunction(const char* identifier) const;
    // The same by kernel name ("denorm"), the identifier's prefix added.
    int registerKernel(const char* name, CDCDAWFunction function, int blockArgs, int writtenMask, int fixedCost,
                       int perSampleCost);
    int findKernel(const char* name) const;
    // Writes IdentifierPrefix, KernelInfix and name, cut to 64 characters.
    static void makeIdentifier(char (&identifier)[CDCDAWFunctionEntry::MaxIdentifierLength + 1], const char* name);

    int getFunctionCount() const { return functionCount; }
    // The entry of a registry index, null for an index not registered.
    const CDCDAWFunctionEntry* getFunctionEntry(int index) const;

    // A block of at least size bytes with one reference, its storage not
    // cleared; NoBlock when every block is taken, storage cannot grow or
    // the size is negative.
    // Inline, as are the three below: the render path makes a few of these
    // calls per channel and step, and each is a handful of loads.
    CDCDAWHandle acquireBlock(int size)
    {
        if (freeBlockHead == -1 || size < 0) {
            refuse();
            return NoBlock;
        }
        const int index = freeBlockHead;
        CDCDAWBlock& block = blocks[index];
        if (block.capacity < size && !growBlock(block, size))
            return NoBlock;
        freeBlockHead = block.refCount;
        if (freeBlockHead == threadedBlocks)
            threadBlock();
        block.refCount = 1;
        block.waitHead = nullptr;
        return static_cast<CDCDAWHandle>(index);
    }
    void addBlockRef(CDCDAWHandle handle)
    {
        if (!isBlockHandle(handle)) {
            refuse();
            return;
        }
        ++blocks[handle & BlockIndexMask].refCount;
    }
    // Drops one reference; the last one puts the block at the head of the
    // free list, so it is the next one handed out.
    void releaseBlock(CDCDAWHandle handle)
    {
        if (!isBlockHandle(handle)) {
            refuse();
            return;
        }
        const int index = static_cast<int>(handle & BlockIndexMask);
        CDCDAWBlock& block = blocks[index];
        if (block.refCount == 1) {
            block.refCount = freeBlockHead;
            freeBlockHead = index;
        } else {
            --block.refCount;
        }
    }
    // The block's storage plus the handle's offset; null for NoBlock.
    uint8_t* getBlockData(CDCDAWHandle handle) const
    {
        if (!isBlockHandle(handle))
            return nullptr;
        return blocks[handle & BlockIndexMask].data + (static_cast<int32_t>(handle) >> 12);
    }
    // The block record of a handle's index, null for NoBlock (tests).
    const CDCDAWBlock* getBlock(CDCDAWHandle handle) const
    {
        return isBlockHandle(handle) ? &blocks[handle & BlockIndexMask] : nullptr;
    }

    // One kernel call with the effects of allocSchedule, setScheduleArg for
    // each handle in order and executeSchedule, refusals counted alike, but
    // on a schedule of the caller's stack and without block references:
    // the kernel runs at once on this thread, so nothing can release an
    // argument's block while it runs, and the references a pooled schedule
    // would take and drop change nothing. This is the render path's call;
    // it costs a few loads where the pooled one costs some thirty.
    void runNow(int kernelIndex, int length, double scalar, const CDCDAWHandle* handles, int count)
    {
        // The common call, every argument given and valid, in a few loads;
        // anything else, refusals counted, in runChecked.
        if (kernelIndex >= 0 && kernelIndex < functionCount && freeScheduleHead &&
            count == functions[kernelIndex].blockArgs) {
            CDCDAWSchedule schedule;
            bool valid = true;
            for (int argument = 0; argument < count; ++argument) {
                const CDCDAWHandle handle = handles[argument];
                if (!isBlockHandle(handle)) {
                    valid = false;
                    break;
                }
                schedule.handles[argument] = handle;
                schedule.data[argument] = blocks[handle & BlockIndexMask].data + (static_cast<int32_t>(handle) >> 12);
            }
            if (valid) {
                schedule.function = &functions[kernelIndex];
                schedule.length = length;
                schedule.scalar = scalar;
                schedule.function->function(schedule);
                return;
            }
        }
        runChecked(kernelIndex, length, scalar, handles, count);
    }

    // A schedule of the kernel at kernelIndex over length samples, scalar
    // 0.0; null when every schedule is taken or the index is not registered.
    CDCDAWSchedule* allocSchedule(int kernelIndex, int length);
    // Gives argument i (0 to the kernel's block arguments - 1) one reference
    // to handle. Setting an argument again drops the reference it held.
    void setScheduleArg(CDCDAWSchedule* schedule, int argument, CDCDAWHandle handle);
    // Runs the kernel, then releases the arguments from the last to the
    // first and returns the schedule to the pool. A schedule missing an
    // argument runs no kernel but still releases what it holds.
    void executeSchedule(CDCDAWSchedule* schedule);
    // Waits for the workers' schedules: none exist, so returns at once.
    void waitForCompletion() {}
    // The two halves of executeSchedule, for a worker thread: runSchedule
    // runs the kernel (a schedule missing an argument runs none);
    // freeSchedule, under the queue lock, releases the arguments, returns
    // the schedule to the pool and sets wakeMask to the workers that may now
    // run: none, since no dispatcher queues dependent schedules.
    void runSchedule(CDCDAWSchedule& schedule);
    void freeSchedule(CDCDAWSchedule& schedule, int workerIndex, int& wakeMask);
    // The lock over the worker queues.
    CSpinLock& getQueueLock() { return lock; }
    // Wake-ups of workers, counted process-wide.
    static std::atomic<int> SignalCount;

    // The cached real-DFT kernel set of size 2^sizeExponent (1 to 15), made
    // on first use and owned by the context; null (a refusal) for another
    // exponent.
    CDCDAWDFTObject* getDFTObject(int sizeExponent);

    int getRefusalCount() const { return refusalCount; }
    int getWorkerCount() const { return workerCount; }

    // The fixed kernel indices, in registration order; users schedule these
    // kernels without looking identifiers up.
    int32_t kernelCopy;
    int32_t kernelAddc;
    int32_t kernelAddcid;
    int32_t kernelAdd2;
    int32_t kernelAdd2i;
    int32_t kernelAdd3;
    int32_t kernelAdd4;
    int32_t kernelSub2;
    int32_t kernelMax2;
    int32_t kernelMax2i;
    int32_t kernelMax3;
    int32_t kernelMax4;
    int32_t kernelMin2;
    int32_t kernelMin3;
    int32_t kernelMin4;
    int32_t kernelMix;
    int32_t kernelMix2;
    int32_t kernelMixb;
    int32_t kernelMixbc;
    int32_t kernelAdd2mul;
    int32_t kernelAdd3mul;
    int32_t kernelMulc;
    int32_t kernelMulci;
    int32_t kernelMul2;
    int32_t kernelMul2i;
    int32_t kernelMul2addi;
    int32_t kernelDiv2;
    int32_t kernelAbs;
    int32_t kernelSqrt;
    int32_t kernelFill0;
    int32_t kernelFillc;
    int32_t kernelFilld;
    int32_t kernelXfadei;
    int32_t kernelXfade;

    // Indexed by filter type; row 21 (convolution) holds -1 kernels and 0
    // state bytes, since convolution does not run through this table.
    CDCDAWFilterFamily filterFamilies[FilterFamilyCount];

private:
    static uint32_t hashIdentifier(const char* identifier);
    bool isBlockHandle(CDCDAWHandle handle) const { return (handle & BlockIndexMask) < BlockCount; }
    // Reallocates a block's storage to exactly size bytes; false (a refusal)
    // when none can be had.
    bool growBlock(CDCDAWBlock& block, int size);
    void registerBuiltInKernels();
    // The free lists start as their first record; the others are threaded
    // on in index order as the one before them leaves the list, so that a
    // context touches only the records it uses (the whole table is some
    // 90 pages, each a page fault on first touch). A record at or beyond
    // its threaded count has never been handed out and holds nothing.
    void threadBlock();
    void threadSchedule();
    // runNow's call when an argument is missing, extra or no block, or the
    // kernel or the schedules are refused.
    void runChecked(int kernelIndex, int length, double scalar, const CDCDAWHandle* handles, int count);
    // Drops the cached real-DFT kernel sets with their block references.
    void releaseDFTObjects();
    void refuse() { ++refusalCount; }

    CDCDAWBlock blocks[BlockCount];
    int32_t freeBlockHead;
    int32_t threadedBlocks;
    CDCDAWWaiter waiters[WaiterCount];
    CDCDAWWaiter* freeWaiterHead;
    CDCDAWFunctionEntry functions[FunctionCapacity];
    int32_t functionCount;
    int32_t buckets[BucketCount];
    CDCDAWSchedule schedules[ScheduleCount];
    CDCDAWSchedule* freeScheduleHead;
    int32_t threadedSchedules;

    // Bookkeeping of the worker dispatcher: set by construction, never used.
    CSpinLock lock;
    CDCDAWWorker* workers[MaxWorkers];
    int32_t threadLoad[MaxWorkers + 1];
    int32_t workerCount;
    CDCDAWSchedule* mainQueueHead;
    CDCDAWSchedule* mainQueueTail;
    CDCDAWWaiter* deferredReleases;
    CDCDAWSchedule* deferredSchedules;
    bool mainBusy;

    CDCDAWDFTObject* dftObjects[DFTSizeCount];
    int32_t refusalCount;
};

// The kernels, DCDAW_ plus the kernel's name. Elementwise:
void DCDAW_copy(const CDCDAWSchedule& schedule);
void DCDAW_addc(const CDCDAWSchedule& schedule);
void DCDAW_addcid(const CDCDAWSchedule& schedule);
void DCDAW_add2(const CDCDAWSchedule& schedule);
void DCDAW_add2i(const CDCDAWSchedule& schedule);
void DCDAW_add3(const CDCDAWSchedule& schedule);
void DCDAW_add4(const CDCDAWSchedule& schedule);
void DCDAW_sub2(const CDCDAWSchedule& schedule);
void DCDAW_max2(const CDCDAWSchedule& schedule);
void DCDAW_max2i(const CDCDAWSchedule& schedule);
void DCDAW_max3(const CDCDAWSchedule& schedule);
void DCDAW_max4(const CDCDAWSchedule& schedule);
void DCDAW_min2(const CDCDAWSchedule& schedule);
void DCDAW_min3(const CDCDAWSchedule& schedule);
void DCDAW_min4(const CDCDAWSchedule& schedule);
void DCDAW_mix(const CDCDAWSchedule& schedule);
void DCDAW_mix2(const CDCDAWSchedule& schedule);
void DCDAW_mixb(const CDCDAWSchedule& schedule);
void DCDAW_mixbc(const CDCDAWSchedule& schedule);
void DCDAW_add2mul(const CDCDAWSchedule& schedule);
void DCDAW_add3mul(const CDCDAWSchedule& schedule);
void DCDAW_mulc(const CDCDAWSchedule& schedule);
void DCDAW_mulci(const CDCDAWSchedule& schedule);
void DCDAW_mul2(const CDCDAWSchedule& schedule);
void DCDAW_mul2i(const CDCDAWSchedule& schedule);
void DCDAW_mul2addi(const CDCDAWSchedule& schedule);
void DCDAW_div2(const CDCDAWSchedule& schedule);
void DCDAW_abs(const CDCDAWSchedule& schedule);
void DCDAW_sqrt(const CDCDAWSchedule& schedule);
void DCDAW_fill0(const CDCDAWSchedule& schedule);
void DCDAW_fillc(const CDCDAWSchedule& schedule);
void DCDAW_filld(const CDCDAWSchedule& schedule);

// Crossfade, noise and smoothing:
void DCDAW_xfadei(const CDCDAWSchedule& schedule);
void DCDAW_xfade(const CDCDAWSchedule& schedule);
void DCDAW_xfade0(const CDCDAWSchedule& schedule);
void DCDAW_denorm(const CDCDAWSchedule& schedule);
void DCDAW_denormn(const CDCDAWSchedule& schedule);
void DCDAW_wssmootheri(const CDCDAWSchedule& schedule);
void DCDAW_wssmootherc(const CDCDAWSchedule& schedule);
void DCDAW_wssmoother(const CDCDAWSchedule& schedule);
void DCDAW_wssmoother2(const CDCDAWSchedule& schedule);

// Biquad filters:
void DCDAW_fltbiqi(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqu(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqcommon(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqcommong(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqlp(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqlpg(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqhp(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqhpg(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqbp(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqbpg(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqnotch(const CDCDAWSchedule& schedule);
void DCDAW_fltbiqnotchg(const CDCDAWSchedule& schedule);

// First-order, all-pass and level-dependent filters:
void DCDAW_fltlphp1i(const CDCDAWSchedule& schedule);
void DCDAW_fltlphp1u(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1a(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1ag(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1b(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1bg(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1c(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1cg(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1d(const CDCDAWSchedule& schedule);
void DCDAW_fltlp1dg(const CDCDAWSchedule& schedule);
void DCDAW_flthp1a(const CDCDAWSchedule& schedule);
void DCDAW_flthp1ag(const CDCDAWSchedule& schedule);
void DCDAW_flthp1b(const CDCDAWSchedule& schedule);
void DCDAW_flthp1bg(const CDCDAWSchedule& schedule);
void DCDAW_flthp1c(const CDCDAWSchedule& schedule);
void DCDAW_flthp1cg(const CDCDAWSchedule& schedule);
void DCDAW_flthp1d(const CDCDAWSchedule& schedule);
void DCDAW_flthp1dg(const CDCDAWSchedule& schedule);
void DCDAW_fltapf1_6i(const CDCDAWSchedule& schedule);
void DCDAW_fltapf1_6u(const CDCDAWSchedule& schedule);
void DCDAW_fltapf1_6(const CDCDAWSchedule& schedule);
void DCDAW_fltapf1_6g(const CDCDAWSchedule& schedule);
void DCDAW_fltheqi(const CDCDAWSchedule& schedule);
void DCDAW_flthequ(const CDCDAWSchedule& schedule);
void DCDAW_fltheq(const CDCDAWSchedule& schedule);

// Half-band filters and resampling:
void DCDAW_flthbf2i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf2u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf2(const CDCDAWSchedule& schedule);
void DCDAW_flthbf2g(const CDCDAWSchedule& schedule);
void DCDAW_flthbf4i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf4u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf4(const CDCDAWSchedule& schedule);
void DCDAW_flthbf4g(const CDCDAWSchedule& schedule);
void DCDAW_flthbf6i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf6u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf6(const CDCDAWSchedule& schedule);
void DCDAW_flthbf6g(const CDCDAWSchedule& schedule);
void DCDAW_flthbf8i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf8u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf8(const CDCDAWSchedule& schedule);
void DCDAW_flthbf8g(const CDCDAWSchedule& schedule);
void DCDAW_flthbf10i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf10u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf10(const CDCDAWSchedule& schedule);
void DCDAW_flthbf10g(const CDCDAWSchedule& schedule);
void DCDAW_flthbf12i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf12u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf12(const CDCDAWSchedule& schedule);
void DCDAW_flthbf12g(const CDCDAWSchedule& schedule);
void DCDAW_flthbf14i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf14u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf14(const CDCDAWSchedule& schedule);
void DCDAW_flthbf14g(const CDCDAWSchedule& schedule);
void DCDAW_flthbf16i(const CDCDAWSchedule& schedule);
void DCDAW_flthbf16u(const CDCDAWSchedule& schedule);
void DCDAW_flthbf16(const CDCDAWSchedule& schedule);
void DCDAW_flthbf16g(const CDCDAWSchedule& schedule);
void DCDAW_interp2(const CDCDAWSchedule& schedule);
void DCDAW_decim2(const CDCDAWSchedule& schedule);
void DCDAW_decim2s(const CDCDAWSchedule& schedule);

// Spectral kernels on packed real spectra (fft4g.h). rdftf and rdfti
// transform argument 0 in place with the tables in arguments 1 and 2, length
// the transform length. convacquire, convmult and convmultadd read their
// length as a count in bits 0 to 23 and a signed exponent s in bits 24 to 31
// (makeSpectralLength), 2^s being half the transform length:
void DCDAW_rdftf(const CDCDAWSchedule& schedule);
void DCDAW_rdfti(const CDCDAWSchedule& schedule);
void DCDAW_rdftm(const CDCDAWSchedule& schedule);
void DCDAW_rdftma(const CDCDAWSchedule& schedule);
void DCDAW_rdftsqr(const CDCDAWSchedule& schedule);
void DCDAW_convacquire(const CDCDAWSchedule& schedule);
void DCDAW_convmult(const CDCDAWSchedule& schedule);
void DCDAW_convmultadd(const CDCDAWSchedule& schedule);

// The length word of the spectral-range kernels.
inline int32_t makeSpectralLength(int count, int exponent)
{
    return static_cast<int32_t>((static_cast<uint32_t>(count) & 0xFFFFFFu) | (static_cast<uint32_t>(exponent) << 24));
}

} // namespace tul
