#pragma once

#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Kernels/KernelCalls.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

#include <cstdint>

namespace tul {

// A whole-sample delay line for one channel of doubles: a ring of sample
// blocks of the instance's DSP context, every sample moved by a kernel run
// on that context ("copy" in and out, "fillc"/"filld" for blocks read before
// they were written, "xfadei"/"xfade" for glides). A new delay while audio
// runs glides from the old tap to the new one along a half cosine over
// transitionLength output samples; a change during a glide waits for its
// end, a newer one replacing it. In the reset state (after init or clear) a
// new delay is taken at once.
//
// Positions count backwards from the write position: the sample written k
// samples ago lies k samples behind (head, writeOffset), wrapping through
// the ring. The ring always holds more than delay + 256 samples. process
// moves the samples in chunks that stay inside one block at the write
// position and at each tap, and that are no longer than what the ring holds
// beyond the farthest tap (at least 257), so that a chunk's write never
// reaches what the same chunk reads; the write precedes the read, so
// processing in place is safe. The taps' distances are kept split into
// whole blocks and a remainder, so that a chunk needs no division.
//
// Threads: the owner's processing thread only; no lock. Allocates only when
// the ring's block count changes (a new delay) and when a context block's
// storage must grow.
class CModUtilDelay : public CCheckedObject {
public:
    // What the ring holds beyond the delay, at least.
    static constexpr int RingMargin = 256;

    CModUtilDelay() = default;
    ~CModUtilDelay();
    CModUtilDelay(const CModUtilDelay&) = delete;
    CModUtilDelay& operator=(const CModUtilDelay&) = delete;

    // Sets the line up, reset with delay 0. blockLength and transitionLength
    // below 1 count as 1 (a glide of length 0 would never end, a block of 0
    // samples would divide by zero).
    void init(CDCDAWContext* context, int blockLength, int transitionLength, double steadyValue,
              bool fillFromFirstSample);
    // Forgets every sample and returns to the reset state; a delay waiting
    // for the end of a glide becomes the delay.
    void clear();
    // A delay in samples, 0 or more.
    void setDelay(int newDelay);
    // Writes count samples from input into the line and count delayed
    // samples to output (handles of the first sample; output may be input).
    // The caller holds its own references to both blocks.
    void process(CDCDAWHandle input, CDCDAWHandle output, int count);
    // As process, but the delayed samples come back as a handle of which the
    // caller receives one reference: outside a glide, when they lie in one
    // ring block, a reference into the ring (no copy); else output, or a new
    // block when output is NoBlock (NoBlock when the context has none left).
    // A ring block still referenced elsewhere is never written: the line
    // writes into a copy of it instead.
    CDCDAWHandle processToHandle(CDCDAWHandle input, CDCDAWHandle output, int count);
    // Writes count samples from input into the line and reads none, for a
    // consumer that leaves this step's delayed samples unread: what later
    // steps read is the same as after process. Only outside a glide and the
    // reset state, where reading moves no state of the line; false, and
    // nothing written, otherwise (the caller then runs process).
    bool write(CDCDAWHandle input, int count);
    // Fits the ring to the delay: grows always, shrinks only when allowed.
    void updateBlockCount(bool allowShrink);

    int getDelay() const { return delay; }
    int getPreviousDelay() const { return previousDelay; }
    int getPendingDelay() const { return pendingDelay; }
    bool isGliding() const { return gliding; }
    bool isInResetState() const { return isReset; }
    int getRingCount() const { return ring.getCount(); }
    int getTotalLength() const { return totalLength; }

private:
    // Ring entry and sample offset of a tap.
    struct CTap {
        int entry;
        int offset;
    };
    // A distance behind the write position in whole blocks and samples.
    struct CDistance {
        int blocks;
        int samples;
    };

    CDistance splitDistance(int d) const { return {d / blockLength, d % blockLength}; }
    // The splits of delay and previousDelay, after either or the block
    // length changed.
    void splitDelays();
    CTap findTap(const CDistance& d) const;
    // The handle of the tap's sample, its block acquired and filled when the
    // entry was empty; NoBlock when the context has none left.
    CDCDAWHandle getTapHandle(const CTap& tap)
    {
        CDCDAWHandle entry = ring[tap.entry];
        if (entry == NoBlock && (entry = fillEntry(tap.entry)) == NoBlock)
            return NoBlock;
        return offsetHandle(entry, tap.offset);
    }
    // The handle of the write position, its block filled when the entry was
    // empty and replaced by a copy when a reference handed out by
    // processToHandle still holds it; NoBlock when the context has none left.
    CDCDAWHandle getWriteHandle()
    {
        const CDCDAWHandle entry = ring[head];
        if (entry == NoBlock || context->getBlock(entry)->refCount != 1)
            return makeHeadWritable();
        return offsetHandle(entry, writeOffset);
    }
    CDCDAWHandle makeHeadWritable();
    // Writes count samples from input at the write position, in chunks that
    // end at block edges, and moves the position on; reads nothing.
    void writeSamples(CDCDAWHandle input, int count);
    // Moves the write position on by n samples (n up to the block's end).
    void advance(int n)
    {
        writeOffset += n;
        if (writeOffset == blockLength) {
            writeOffset = 0;
            if (++head == ring.getCount())
                head = 0;
        }
    }
    // Acquires and fills the block of an empty entry; NoBlock when the
    // context has none left.
    CDCDAWHandle fillEntry(int entry);
    // Writes the fill value over count samples from handle.
    void fillWithFillValue(CDCDAWHandle handle, int count);
    void startGlide(int targetDelay);
    void releaseRing();
    void releaseOwnBlock(CDCDAWHandle& handle);
    int requiredBlockCount() const;

    CDCDAWContext* context = nullptr;
    int32_t blockLength = 1;
    int32_t transitionLength = 1;
    double steadyValue = 0.0;
    CDCDAWHandle fillBlock = NoBlock; // one sample: the first input after each reset
    bool fillFromFirstSample = false;
    int32_t totalLength = 0; // ring count * blockLength
    int32_t minimumLength = 0;
    int32_t delay = 0;         // while gliding, the delay the glide goes to
    int32_t previousDelay = 0; // while gliding, the delay the glide comes from
    int32_t pendingDelay = -1; // waiting for the glide's end, -1 none
    CDistance delaySplit{0, 0};
    CDistance previousSplit{0, 0};
    bool gliding = false;
    CDCDAWHandle glideState = NoBlock; // three doubles: the crossfade oscillator
    int32_t glideRemaining = 0;
    bool isReset = true;
    CArray<CDCDAWHandle> ring; // block handles, NoBlock (-1) empty
    int32_t head = 0;
    int32_t writeOffset = 0;
};

} // namespace tul
