#include "Audio/Kernels/CModUtilDelay.h"

#include "Audio/Kernels/KernelCalls.h"

#include <algorithm>

namespace tul {

namespace {

constexpr int GlideStateSamples = 3;

} // namespace

CModUtilDelay::~CModUtilDelay()
{
    releaseRing();
    ring.clear();
    releaseOwnBlock(glideState);
    releaseOwnBlock(fillBlock);
}

void CModUtilDelay::releaseOwnBlock(CDCDAWHandle& handle)
{
    if (handle != NoBlock)
        context->releaseBlock(handle);
    handle = NoBlock;
}

void CModUtilDelay::releaseRing()
{
    for (CDCDAWHandle& entry : ring)
        releaseOwnBlock(entry);
}

void CModUtilDelay::init(CDCDAWContext* newContext, int newBlockLength, int newTransitionLength,
                         double newSteadyValue, bool newFillFromFirstSample)
{
    // Blocks held so far belong to the context they came from.
    if (context) {
        releaseRing();
        releaseOwnBlock(glideState);
        releaseOwnBlock(fillBlock);
    }
    context = newContext;
    blockLength = newBlockLength < 1 ? 1 : newBlockLength;
    transitionLength = newTransitionLength < 1 ? 1 : newTransitionLength;
    steadyValue = newSteadyValue;
    fillFromFirstSample = newFillFromFirstSample;
    if (fillFromFirstSample)
        fillBlock = context->acquireBlock(int(sizeof(double)));
    delay = 0;
    gliding = false;
    ring.clear();
    minimumLength = 0;
    clear();
    updateBlockCount(true);
    splitDelays();
}

void CModUtilDelay::clear()
{
    releaseRing();
    head = 0;
    writeOffset = 0;
    isReset = true;
    if (gliding) {
        if (pendingDelay != -1) {
            delay = pendingDelay;
            updateBlockCount(true);
            splitDelays();
        }
        gliding = false;
    }
}

int CModUtilDelay::requiredBlockCount() const
{
    const int needed = delay + RingMargin > minimumLength ? delay + RingMargin : minimumLength;
    return needed / blockLength + 1;
}

// The old entries keep their order from the head. Added entries go right
// after the head entry, and the head block's samples from writeOffset on (the
// oldest of the ring) move into the last added block: every stored sample
// keeps its distance behind the write position, so a glide that starts at
// the old tap reads what it read before the ring grew. The head block's part
// they leave now lies further back than anything written, and gets the fill
// value like every other sample the ring did not hold.
void CModUtilDelay::updateBlockCount(bool allowShrink)
{
    const int oldCount = ring.getCount();
    const int newCount = requiredBlockCount();
    if (newCount == oldCount || (newCount < oldCount && !allowShrink))
        return;

    CArray<CDCDAWHandle, 16 * sizeof(CDCDAWHandle)> rebuilt;
    rebuilt.setItemCount(newCount);
    if (newCount < oldCount) {
        for (int i = 0; i < oldCount; ++i) {
            CDCDAWHandle& entry = ring[(head + i) % oldCount];
            if (i < newCount)
                rebuilt[i] = entry;
            else
                releaseOwnBlock(entry);
        }
    } else {
        const int added = newCount - oldCount;
        for (int i = 0; i < newCount; ++i)
            rebuilt[i] = NoBlock;
        if (oldCount > 0) {
            // The head block's tail is written below: never in a block a
            // reference handed out still holds (without a block for its
            // copy, the head block's samples are given up).
            CDCDAWHandle& headEntry = ring[head];
            if (headEntry != NoBlock && context->getBlock(headEntry)->refCount != 1 &&
                makeHeadWritable() == NoBlock)
                releaseOwnBlock(headEntry);
            rebuilt[0] = ring[head];
            for (int i = 1; i < oldCount; ++i)
                rebuilt[added + i] = ring[(head + i) % oldCount];
            if (rebuilt[0] != NoBlock) {
                const CDCDAWHandle moved = context->acquireBlock(blockLength * int(sizeof(double)));
                if (moved != NoBlock) {
                    fillWithFillValue(moved, blockLength);
                    runKernel(*context, context->kernelCopy, blockLength - writeOffset, 0.0,
                              {offsetHandle(moved, writeOffset), offsetHandle(rebuilt[0], writeOffset)});
                }
                fillWithFillValue(offsetHandle(rebuilt[0], writeOffset), blockLength - writeOffset);
                rebuilt[added] = moved;
            }
        }
    }
    totalLength = newCount * blockLength;
    ring.setItemCount(newCount);
    for (int i = 0; i < newCount; ++i)
        ring[i] = rebuilt[i];
    head = 0;
}

void CModUtilDelay::setDelay(int newDelay)
{
    // Taps are found for delays of 0 or more only (findTap).
    if (newDelay < 0)
        newDelay = 0;
    if (gliding) {
        pendingDelay = newDelay == delay ? -1 : newDelay;
        return;
    }
    if (newDelay == delay)
        return;
    if (isReset) {
        delay = newDelay;
        updateBlockCount(true);
        splitDelays();
        return;
    }
    startGlide(newDelay);
}

void CModUtilDelay::startGlide(int targetDelay)
{
    gliding = true;
    previousDelay = delay;
    delay = targetDelay;
    pendingDelay = -1;
    updateBlockCount(false);
    splitDelays();
    glideRemaining = transitionLength;
    releaseOwnBlock(glideState);
    glideState = context->acquireBlock(GlideStateSamples * int(sizeof(double)));
    runKernel(*context, context->kernelXfadei, transitionLength, 0.0, {glideState});
}

void CModUtilDelay::splitDelays()
{
    delaySplit = splitDistance(delay);
    previousSplit = splitDistance(previousDelay);
}

CModUtilDelay::CTap CModUtilDelay::findTap(const CDistance& d) const
{
    int offset = writeOffset - d.samples;
    int entry = head - d.blocks;
    if (offset < 0) {
        offset += blockLength;
        --entry;
    }
    while (entry < 0)
        entry += ring.getCount();
    return {entry, offset};
}

void CModUtilDelay::fillWithFillValue(CDCDAWHandle handle, int count)
{
    if (fillFromFirstSample && fillBlock != NoBlock)
        runKernel(*context, context->kernelFilld, count, 0.0, {handle, fillBlock});
    else
        runKernel(*context, context->kernelFillc, count, fillFromFirstSample ? 0.0 : steadyValue, {handle});
}

CDCDAWHandle CModUtilDelay::makeHeadWritable()
{
    CDCDAWHandle& entry = ring[head];
    if (entry == NoBlock) {
        const CDCDAWHandle filled = fillEntry(head);
        return filled == NoBlock ? NoBlock : offsetHandle(filled, writeOffset);
    }
    const CDCDAWHandle copy = context->acquireBlock(blockLength * int(sizeof(double)));
    if (copy == NoBlock)
        return NoBlock;
    runKernel(*context, context->kernelCopy, blockLength, 0.0, {copy, entry});
    context->releaseBlock(entry);
    entry = copy;
    return offsetHandle(copy, writeOffset);
}

CDCDAWHandle CModUtilDelay::fillEntry(int index)
{
    CDCDAWHandle& entry = ring[index];
    entry = context->acquireBlock(blockLength * int(sizeof(double)));
    if (entry != NoBlock)
        fillWithFillValue(entry, blockLength);
    return entry;
}

void CModUtilDelay::process(CDCDAWHandle input, CDCDAWHandle output, int count)
{
    if (isReset && fillFromFirstSample) {
        if (count <= 0)
            return;
        runKernel(*context, context->kernelCopy, 1, 0.0, {fillBlock, input});
    }
    int done = 0;
    while (count > 0) {
        isReset = false;
        const CTap tap = findTap(delaySplit);
        int n = count;
        if (blockLength - writeOffset < n)
            n = blockLength - writeOffset;
        if (blockLength - tap.offset < n)
            n = blockLength - tap.offset;
        if (totalLength - delay < n)
            n = totalLength - delay;
        CTap previousTap{};
        if (gliding) {
            previousTap = findTap(previousSplit);
            if (blockLength - previousTap.offset < n)
                n = blockLength - previousTap.offset;
            if (totalLength - previousDelay < n)
                n = totalLength - previousDelay;
            if (glideRemaining < n)
                n = glideRemaining;
        }

        // The write handle first: a fresh head block is filled, and a shared
        // one replaced by its copy, before a tap in it is taken, so that no
        // tap reads an undefined sample or a block handed out.
        const CDCDAWHandle writeHandle = getWriteHandle();
        const CDCDAWHandle tapHandle = getTapHandle(tap);
        const CDCDAWHandle previousHandle = gliding ? getTapHandle(previousTap) : NoBlock;
        if (writeHandle != NoBlock)
            runKernel(*context, context->kernelCopy, n, 0.0, {writeHandle, offsetHandle(input, done)});

        const CDCDAWHandle out = offsetHandle(output, done);
        if (!gliding) {
            if (tapHandle != NoBlock)
                runKernel(*context, context->kernelCopy, n, 0.0, {out, tapHandle});
            else
                fillWithFillValue(out, n);
        } else {
            if (tapHandle != NoBlock && previousHandle != NoBlock && glideState != NoBlock)
                runKernel(*context, context->kernelXfade, n, 0.0, {out, glideState, tapHandle, previousHandle});
            else
                fillWithFillValue(out, n);
            if (n < glideRemaining) {
                glideRemaining -= n;
            } else if (pendingDelay == -1) {
                gliding = false;
            } else {
                startGlide(pendingDelay);
            }
        }

        advance(n);
        count -= n;
        done += n;
    }
}

bool CModUtilDelay::write(CDCDAWHandle input, int count)
{
    if (gliding || isReset)
        return false;
    writeSamples(input, count);
    return true;
}

void CModUtilDelay::writeSamples(CDCDAWHandle input, int count)
{
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, blockLength - writeOffset);
        const CDCDAWHandle writeHandle = getWriteHandle();
        if (writeHandle != NoBlock)
            runKernel(*context, context->kernelCopy, n, 0.0, {writeHandle, offsetHandle(input, done)});
        advance(n);
        done += n;
    }
}

CDCDAWHandle CModUtilDelay::processToHandle(CDCDAWHandle input, CDCDAWHandle output, int count)
{
    // The samples read are those count samples from the tap on, after the
    // write; the write reaches none of them while count fits the ring's room
    // beyond the tap.
    if (!gliding && !isReset && count > 0 && count <= totalLength - delay) {
        const CTap tap = findTap(delaySplit);
        if (tap.offset + count <= blockLength) {
            writeSamples(input, count);
            const CDCDAWHandle tapHandle = getTapHandle(tap);
            if (tapHandle != NoBlock) {
                context->addBlockRef(tapHandle);
                if (output != NoBlock)
                    context->releaseBlock(output);
                return tapHandle;
            }
            if (output == NoBlock && (output = context->acquireBlock(count * int(sizeof(double)))) != NoBlock)
                fillWithFillValue(output, count);
            return output;
        }
    }
    if (output == NoBlock && (output = context->acquireBlock(count * int(sizeof(double)))) == NoBlock)
        return NoBlock;
    process(input, output, count);
    return output;
}

} // namespace tul
