/*
 * Binds a definition's parameters to slots, turns timed events into flag writes, and tells modules
 * which parameter changes concern them. A request takes a record from a pool, joins the live list
 * and queues an event on the record's own `fired`; a later handleFiredFlag call sets the caller's
 * flag and returns the record to the pool. The rest serves module outputs: their published layout,
 * crossfade states, and the matching of channels between input ports. init has to come first,
 * since the slots and the crossfade length are read from the definition there.
 */
#include "Audio/Modules/CAudioProcessTerminalBase.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Modules/CAudioModule.h"
#include "Core/CConsole.h"

#include <cmath>

namespace tul {

namespace {

constexpr char RegModuleParamError[] = "regModuleParam error %d %s";
constexpr char FlagsFullMessage[] = "flag records full: flag dropped";
constexpr int FadeStateDoubles = 3;

} // namespace

CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    // The chunks own the records; the live and free lists merely link into them, so neither list
    // needs walking.
    for (int i = 0; i < flagChunkCount; ++i)
        freemem(flagChunks[i]);
}

unsigned long CAudioProcessTerminalBase::init()
{
    const CAudioProcessDefBase* def = getDef();
    const CAudioProcessDefBase::CParamAllocMap& allocs = def->getParamAllocs();
    // Sized first: the slots' changed-groups words must not move once bound.
    paramSlots.setItemCount(allocs.getCount());
    // Slot i takes the i-th node of the map, so slots follow the map's order and not the parameter
    // index; regModuleParam therefore searches by index.
    int i = 0;
    for (const auto* node = allocs.firstNode(); node; node = allocs.nextNode(node), ++i) {
        CParamSlot& slot = paramSlots[i];
        slot.index = node->key;
        allocateParam(node->value, slot.storage, &slot.changedGroups);
    }
    terminalWhole = def->isTerminalWhole();
    grouped = def->isGrouped();
    smoothUpdate = def->isSmoothUpdate();
    group0 = def->isGroup0();
    crossfadeLength = def->getDoubleAttribute(CString(XfadeLengthAttr), DefaultXfadeLength);
    // The negated test also catches NaN, which `crossfadeLength < MinXfadeLength` would let
    // through.
    if (!(crossfadeLength >= MinXfadeLength))
        crossfadeLength = MinXfadeLength;
    return 0;
}

void CAudioProcessTerminalBase::regModuleParam(int index, CAudioParamStorageP*& storage)
{
    for (const CParamSlot& slot : paramSlots)
        if (slot.index == index) {
            storage = slot.storage;
            return;
        }
    echoMessage(CString::EmptyString, RegModuleParamError, index, getName() ? getName()->getChars() : "");
}

// Flag records.

CAudioProcessTerminalBase::CFlagRecord* CAudioProcessTerminalBase::takeFlagRecord()
{
    // Chunks of 16 records, at most 16 of them, cap the pool at 256 records. Chunks are neither
    // moved nor freed before the destructor, because queued events hold addresses inside them.
    if (!freeFlags) {
        if (flagChunkCount == MaxFlagChunks)
            return nullptr;
        auto* chunk = static_cast<CFlagRecord*>(allocmem(FlagChunkSize * sizeof(CFlagRecord)));
        flagChunks[flagChunkCount++] = chunk;
        // Links the new records in array order: 0 to 1 and so on up to 15, whose next is null.
        for (int i = 0; i < FlagChunkSize; ++i)
            chunk[i].next = i + 1 < FlagChunkSize ? &chunk[i + 1] : nullptr;
        freeFlags = chunk;
    }
    CFlagRecord* record = freeFlags;
    freeFlags = record->next;
    return record;
}

void CAudioProcessTerminalBase::scheduleEvent(void* key, bool* flag, double time)
{
    // A withdrawn record stays in the live list, since its event is still queued and points at it;
    // handleFiredFlag recycles it once that event has fired. One match is enough, as this loop
    // keeps a flag from being held by two live records.
    for (CFlagRecord* record = flags; record; record = record->next)
        if (record->flag == flag) {
            record->flag = nullptr;
            break;
        }
    CFlagRecord* record = takeFlagRecord();
    if (!record) {
        echoMessage(CString::EmptyString, FlagsFullMessage);
        return;
    }
    *record = {false, flag, static_cast<CAudioModule*>(key), flags};
    flags = record;
    queueScheduledEvent(time, &record->fired);
}

// Unlinks the first fired record from the head of the list. False does not mean that nothing
// fired: a withdrawn record, or one without a key, is consumed as well and yields false.
bool CAudioProcessTerminalBase::handleFiredFlag()
{
    CFlagRecord* previous = nullptr;
    CFlagRecord* record = flags;
    while (record && !record->fired) {
        previous = record;
        record = record->next;
    }
    if (!record)
        return false;
    bool marked = false;
    if (record->flag) {
        *record->flag = true;
        if (record->key) {
            record->key->requestUpdate();
            marked = true;
        }
    }
    (previous ? previous->next : flags) = record->next;
    // The record can be reused from here on because its event has already fired.
    record->next = freeFlags;
    freeFlags = record;
    return marked;
}

void CAudioProcessTerminalBase::dropFlagRecords()
{
    while (CFlagRecord* record = flags) {
        flags = record->next;
        record->next = freeFlags;
        freeFlags = record;
    }
    // The records just recycled may still be the targets of queued events. Without the new
    // generation, an old event could set `fired` in a record that by then serves another request.
    advanceEventSequence();
}

// Parameters and layout.

bool CAudioProcessTerminalBase::markChangedParams(CAudioModule& module)
{
    bool marked = false;
    // The words are read and not cleared here, so the same change can still be found for the next
    // module.
    for (const CParamSlot& slot : paramSlots) {
        if (slot.changedGroups == 0)
            continue;
        const bool allModules = (slot.storage && slot.storage->isGroup0) || (group0 && (slot.changedGroups & 1)) ||
                                usesAllParamGroups();
        // With changedGroups 4 (bit 2), a module of group 2 gets 4 >> 2 = 1 and is marked, while
        // one of group 1 gets 2, whose low bit is 0, and is passed over. The mask keeps the shift
        // below 32, so groups 32 apart share a bit.
        if (!allModules && !((uint32_t(slot.changedGroups) >> (module.getChannelGroup() & 31)) & 1u))
            continue;
        module.markParamChanged(slot.index);
        module.requestUpdate();
        marked = true;
    }
    return marked;
}

void CAudioProcessTerminalBase::publishOutputs(const COutputChannel* channels, int count, double rate)
{
    CAudioChannelDesc layout[MaxOutputChannels];
    // The layout array is fixed in size; outputs beyond it are left out of the published layout.
    if (count > MaxOutputChannels)
        count = MaxOutputChannels;
    for (int i = 0; i < count; ++i) {
        const CAudioChannelDesc& output = channels[i].module->getOutput(channels[i].index);
        layout[i].channel = output.channel;
        layout[i].group = output.group;
        layout[i].latency = output.latency;
    }
    setOutputChannels(layout, count, rate);
}

void CAudioProcessTerminalBase::computeCrossfadeSamples()
{
    // At least one sample: below 5 kHz the rounding would give 0, and a
    // crossfade of 0 samples has no shape and never ends.
    const long samples = std::lround(getSampleRate() * crossfadeLength);
    // For example, 0.015 s at 48000 Hz gives 720 samples, while 0.0001 s at 4000 Hz rounds to 0
    // and is raised to 1.
    crossfadeSamples = samples < 1 ? 1 : int32_t(samples);
}

CDCDAWHandle CAudioProcessTerminalBase::makeFadeState()
{
    CDCDAWContext& context = *getContext();
    const CDCDAWHandle state = context.acquireBlock(FadeStateDoubles * int(sizeof(double)));
    // computeCrossfadeSamples has to run before this: the field starts at 1, and the state would
    // be set up for a fade of a single sample.
    if (state != NoBlock)
        runKernel(context, context.kernelXfadei, crossfadeSamples, 0.0, {state});
    return state;
}

// Block lookup.

const CAudioChannelDesc* CAudioProcessTerminalBase::channelOfSlot(CAudioChannelDesc* const* slot) const
{
    for (int i = 0; i < getInputPortCount(); ++i) {
        const CInputPortData& record = getInputPort(i);
        // channelSlots and channels run in parallel, so a slot's position in its array is also the
        // index of its channel record.
        const std::ptrdiff_t j = slot - record.channelSlots;
        if (j >= 0 && j < record.channelCount)
            return &record.channels[j];
    }
    return nullptr;
}

// Resolves each input slot to its channel record, then searches the target port for the same group
// and channel. The result is the slot's address and not its block, so a caller can keep it and
// read the current block at each step.
void CAudioProcessTerminalBase::findBlockPtrs(CAudioChannelDesc* const** out, CAudioChannelDesc* const* const* in,
                                              int count, int port)
{
    const CInputPortData* record = findInputPort(port);
    for (int i = 0; i < count; ++i) {
        out[i] = nullptr;
        // A missing port, or a slot that no port holds, leaves this entry null and the others go
        // on.
        const CAudioChannelDesc* wanted = record ? channelOfSlot(in[i]) : nullptr;
        if (!wanted)
            continue;
        int sameGroup = -1;
        for (int j = 0; j < record->channelCount; ++j) {
            const CAudioChannelDesc& channel = record->channels[j];
            if (channel.group != wanted->group)
                continue;
            if (channel.channel == wanted->channel) {
                out[i] = &record->channelSlots[j];
                break;
            }
            sameGroup = j;
        }
        // If the port holds channels 0 and 1 of group 0 and channel 2 of that group is wanted, a
        // call with count 1 gets the slot of channel 1; with count 2 the entry stays null.
        if (!out[i] && count == 1 && sameGroup >= 0)
            out[i] = &record->channelSlots[sameGroup];
    }
}

} // namespace tul
