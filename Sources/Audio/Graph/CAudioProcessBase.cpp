/*
 * Moves reference-counted sample blocks through one node of an audio graph, one step at a time.
 * acquireInputStep finds how many samples all inputs can deliver, takes in configuration changes
 * and due parameter events, aligns channels through the delayers and leaves one descriptor per
 * channel in channelSlots. closeInputStep then hands those blocks to the routes and consumes
 * stepLength samples from the inputs, so stepLength must stay the same between the two. When no
 * channel needs mixing, null-terminated fast lists mirror the port records, and a change of ports
 * or routes has to rebuild them or switch them off. Connections start at the sender, which asks
 * the receiver for a port and pushes into the configuration set up there.
 */
#include "Audio/Graph/CAudioProcessBase.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Graph/CAudioProcessEnv.h"
#include "Core/CConsole.h"

#include <cmath>
#include <cstdlib>

namespace tul {

namespace {

// Times closer than this count as the same moment, so connectInputPort requests initial delays
// only for a connection made at a time other than the node's own.
constexpr double TimeEpsilon = 2.220446049250313e-16;
// The rate in force until an input object supplies one, and again once updateInputConfig finds no
// input object left.
constexpr double DefaultSampleRate = 44100.0;

constexpr char TargetsFullMessage[] = "output targets full: attachment to port %d refused";
constexpr char RoutesFullMessage[] = "port %d routes full: route refused";
constexpr char OutputChannelsMessage[] = "output channels full: %d of %d kept";
constexpr char ScheduledFullMessage[] = "scheduled events full: event dropped";
constexpr char NoBlockMessage[] = "no free block: %s of channel %d skipped";
constexpr char LocalWordsFullMessage[] = "private parameter slots full: slot refused";

} // namespace

// Records.

CAudioProcessBase::CInputPortObject::~CInputPortObject()
{
    // The object owns its delayers and its initial-delay record; unused slots are null, on which
    // delete does nothing. The process's flat delayers list only borrows these pointers, so
    // updateDelayers has to rebuild it after an object is deleted and before the next step walks
    // it.
    for (int slot = MaxChannels - 1; slot >= 0; --slot)
        delete channelDelayers[slot];
    delete initialDelayBlocks;
}

void CAudioProcessBase::CInputPortObject::refreshEntries()
{
    // The ring heads are copied into fixed slots because sourceSlots and the delayers keep the
    // address of a slot, not of an entry. Slots beyond the last ring keep their old content, so
    // readers bound their loops by currentChannelCount.
    int i = 0;
    for (CChannelRing* ring = port.currentRing; ring && i < MaxChannels; ring = ring->nextRing)
        currentEntries[i++] = ring->readPos;
    // These two values record which state of the port the cached entries belong to.
    entriesGeneration = port.currentGeneration;
    entriesRingCount = *port.currentRingCount;
}

CAudioProcessBase::CInputPortData::CInputPortData(int index) : portIndex(index) {}

CAudioProcessBase::CInputPortData::~CInputPortData()
{
    for (CInputPortObject* object : objects)
        delete object;
}

// Lifecycle.

CAudioProcessBase::CAudioProcessBase(bool hasOutputPorts) : hasOutputPorts(hasOutputPorts) { delayers.add(nullptr); }

CAudioProcessBase::~CAudioProcessBase()
{
    // Subscriptions go first: the collector was given the addresses of eventList, eventsPending
    // and the slots' storages, and all of these disappear below. The next link is read before the
    // call because the record is not touched after it.
    for (CAudioParamSubscriber* record = paramSubscriptions; record;) {
        CAudioParamSubscriber* next = record->ownerLink;
        CAudioParamCollector::unregisterSubscriber(record);
        record = next;
    }
    for (int i = 0; i < localParamWordCount; ++i)
        freemem(localParamWords[i]);
    for (int i = 0; i < scheduledChunkCount; ++i)
        freemem(scheduledChunks[i]);
    // The map holds plain pointers, so the slots are deleted here before the nodes that lead to
    // them are removed.
    for (auto* node = regParams.firstNode(); node; node = regParams.nextNode(node))
        delete node->value;
    regParams.removeAll();
    if (setup.env && setup.env->collector)
        for (const CString& held : heldParamNames)
            setup.env->collector->releaseRemap(held);
    for (CInputPortData* record : inputPorts)
        delete record;
    inputPorts.clear();
}

void CAudioProcessBase::setUp(const CSetup& given)
{
    // Needed before other use of the process, since most methods reach the context or the
    // environment through the members set here; env is dereferenced without a test. The last line
    // creates the record of port 0, which updateInputConfig never removes.
    setup = given;
    audioEnv = setup.env->audioEnv;
    dcdawContext = setup.env->dcdawContext;
    processTime = setup.time;
    sampleRate = DefaultSampleRate;
    samplePeriod = 1.0 / DefaultSampleRate;
    mainInputPort = getInputPortData(0);
}

void CAudioProcessBase::clear()
{
    for (CInputPortData* record : inputPorts)
        for (CInputPortObject* object : record->objects) {
            // Once only the newest configuration is left, index 0 is the one to empty. A ring
            // count of 0 is raised to 1, so the first ring is emptied even when no channel is
            // announced.
            object->port.keepNewestOnly();
            CAudioConfig* config = object->port.getConfig(0);
            const int ringCount = config->ringCount > 0 ? config->ringCount : 1;
            for (int i = 0; i < ringCount; ++i)
                config->rings[i]->releaseQueued(*dcdawContext);
            // Emptying the rings can move their read positions, so the cached entries are read
            // again.
            object->refreshEntries();
        }
    // The delay lines still hold samples from before the clear, which would otherwise sound in the
    // next steps.
    for (CInputPortObjectDelayer** delayer = delayers.getSlots(); *delayer; ++delayer)
        (*delayer)->line.clear();
}

void CAudioProcessBase::disconnect()
{
    // Detaching shifts the array down, so index 0 is taken again each time, and the target is
    // copied because its place is overwritten during the call.
    while (outputTargetCount > 0) {
        const COutputTarget target = outputTargets[0];
        detachProcessFromOutput(target.process, target.outPort, target.targetPort);
    }
    // Cleared only after the targets are gone: for a process without output ports,
    // detachProcessFromOutput passes the call on to the children in this list.
    childOutputs.clear();
    for (CInputPortData* record : inputPorts) {
        // The receiver only marks the connection inactive, so samples already queued there are
        // still played before it is removed.
        for (int r = 0; r < record->routeCount; ++r)
            record->routes[r].target->closeInputConnection(record->routes[r].targetPort, record->routes[r].port);
        record->routeCount = 0;
    }
}

// The step.

bool CAudioProcessBase::scanInputObject(CInputPortObject& object)
{
    // Availability carries two facts. Its size is the number of samples ready, and a negative sign
    // says that they come under a configuration not yet taken over: -256 means 256 samples plus a
    // change of channels or rate.
    object.refreshStaleEntries();
    const int availability = object.port.availability();
    object.available = availability;
    if (availability == 0) {
        // An active input without data holds the whole step back; an
        // inactive one is due for removal.
        if (object.isActive)
            return false;
        // Two counters are raised: the process-wide one makes this step run updateInputConfig, and
        // the one reached through the pointer belongs to the port record and makes that port's
        // routes set up their configuration again.
        ++pendingConfigChanges;
        ++*object.configChangeCounter;
        return true;
    }
    if (availability < 0) {
        const CAudioConfig* config = object.port.getConfig(0);
        object.currentChannelCount = config->ringCount;
        object.currentSampleRate = config->sampleRate;
        ++pendingConfigChanges;
        ++*object.configChangeCounter;
        object.available = -availability;
    }
    // The shortest input decides the step: with 512 and 200 samples ready, stepLength becomes 200
    // and the first input keeps 312 for later.
    if (object.available < stepLength)
        stepLength = object.available;
    return true;
}

bool CAudioProcessBase::acquireInputStep(bool fast)
{
    // Start value that the scans can only lower. If it is still there afterwards, no object
    // offered samples, for instance because the ports have no connections, and there is no step.
    stepLength = NoStep;
    if (inputPorts.isEmpty())
        return false;
    if (fast) {
        for (CInputPortObject** object = fastRouteObjects.getSlots(); *object; ++object)
            if (!scanInputObject(**object))
                return false;
    } else {
        for (CInputPortData* record : inputPorts)
            for (CInputPortObject* object : record->objects)
                if (!scanInputObject(*object))
                    return false;
    }
    if (stepLength == NoStep)
        return false;

    // updateInputConfig runs whenever a change is pending, but only a true result marks the
    // parameters as changed. Setting all bits of the masks lets update() recompute values that
    // depend on rate or latency even though no parameter event arrived.
    if (pendingConfigChanges > 0 && updateInputConfig()) {
        configChangedInStep = true;
        for (auto* node = regParams.firstNode(); node; node = regParams.nextNode(node))
            if (node->value->changedMask)
                *node->value->changedMask = -1;
        paramsChanged = true;
        processEvents();
    } else if (eventsPending) {
        // Reached also when the configuration was updated without a relevant difference, so that
        // due events are not held back by it.
        processEvents();
    }

    // The delayers come port by port: the process is asked once per port.
    int askedPort = -1;
    bool reads = true;
    // The delay lines advance by stepLength, so they run only after processEvents, which may have
    // cut the step short at an upcoming event.
    for (CInputPortObjectDelayer** delayer = delayers.getSlots(); *delayer; ++delayer) {
        if ((*delayer)->portIndex != askedPort) {
            askedPort = (*delayer)->portIndex;
            reads = readsDelayedInput(askedPort);
        }
        processDelayer(**delayer, reads);
    }

    // Asked again instead of relying on the argument, because updateInputConfig may have rebuilt
    // or switched off the fast lists earlier in this step.
    if (useFastRoute()) {
        for (const CFastRouteChannel* channel = fastRouteChannels.getSlots(); channel->source; ++channel)
            *channel->slot = *channel->source;
        return true;
    }
    for (CInputPortData* record : inputPorts) {
        // The sources of a port lie in sourceSlots channel after channel, and a channel's length
        // field holds its number of sources, not samples. With lengths 2 and 1, channel 0 uses
        // sources 0 and 1, and channel 1 uses source 2.
        int source = 0;
        for (int j = 0; j < record->channelCount; ++j) {
            const int count = record->channels[j].length;
            if (count == 1)
                record->channelSlots[j] = *record->sourceSlots[source];
            else if (count > 1)
                mixChannel(*record, j);
            source += count;
        }
    }
    return true;
}

// Sums the sources in groups of four ("add4"), each sum the first of the
// next group; the last one to three finish with add2/add3, or scaled by
// 1/n with mulc/add2mul/add3mul for a weighted input.
void CAudioProcessBase::mixChannel(CInputPortData& record, int channel)
{
    CDCDAWContext& context = *dcdawContext;
    // The sources of the earlier channels come first in sourceSlots, so their counts add up to the
    // index of this channel's first source.
    int first = 0;
    for (int j = 0; j < channel; ++j)
        first += record.channels[j].length;
    const int count = record.channels[channel].length;
    CAudioChannelDesc*** sources = &record.sourceSlots[first];

    CDCDAWHandle group[4];
    int held = 0;
    bool ownsFirst = false; // group[0] is an intermediate sum of ours
    // Sums the held blocks into a new one. Argument 0 is the output and the inputs follow from 1.
    // If the first input is an earlier partial sum, its reference is given back here, as nothing
    // else holds it.
    auto sumInto = [&](int kernel, int inputs, double scalar) {
        const CDCDAWHandle sum = context.acquireBlock(stepLength * int(sizeof(double)));
        CDCDAWSchedule* schedule = context.allocSchedule(kernel, stepLength);
        if (schedule) {
            schedule->scalar = scalar;
            context.setScheduleArg(schedule, 0, sum);
            for (int i = 0; i < inputs; ++i)
                context.setScheduleArg(schedule, i + 1, group[i]);
            context.executeSchedule(schedule);
        }
        if (ownsFirst)
            context.releaseBlock(group[0]);
        return sum;
    };
    // For six sources, the first four are summed into group[0], sources five and six join it, and
    // the loop ends with held at 3, so one three-input sum finishes the mix.
    for (int i = 0; i < count; ++i) {
        group[held++] = (*sources[i])->block;
        if (held == 4) {
            group[0] = sumInto(context.kernelAdd4, 4, 0.0);
            ownsFirst = true;
            held = 1;
        }
    }
    CDCDAWHandle mixed;
    if (setup.isWeightedInput) {
        // Scaling happens once, in the last kernel, by the full number of sources. With five
        // sources, four are summed unscaled, then add2mul adds the fifth and multiplies by 0.2.
        const double weight = 1.0 / count;
        const int kernels[] = {context.kernelMulc, context.kernelAdd2mul, context.kernelAdd3mul};
        mixed = sumInto(kernels[held - 1], held, weight);
    } else if (held == 1) {
        // With exactly four unweighted sources the partial sum is already the result, and its
        // reference passes to the channel. A block borrowed from a source needs a reference of its
        // own, because closeInputStep releases the block of a mixed channel.
        mixed = group[0];
        if (!ownsFirst)
            context.addBlockRef(mixed);
    } else {
        mixed = sumInto(held == 2 ? context.kernelAdd2 : context.kernelAdd3, held, 0.0);
    }
    record.channels[channel].block = mixed;
    record.channelSlots[channel] = &record.channels[channel];
}

void CAudioProcessBase::handToRoute(const CAudioConfig* config, CAudioChannelDesc* const* slots, int count)
{
    if (!config)
        return;
    // The receiver's configuration may have fewer rings than this port has channels; channels
    // beyond them are not sent.
    const int rings = count < config->ringCount ? count : config->ringCount;
    for (int j = 0; j < rings; ++j) {
        // Each queued entry holds its own reference, which the receiver gives back in
        // consumeInputObject, so one is added per push and several routes can share the same block
        // without copying.
        const CDCDAWHandle block = slots[j]->block;
        dcdawContext->addBlockRef(block);
        config->rings[j]->push(*dcdawContext, block, stepLength);
    }
}

bool CAudioProcessBase::consumeInputObject(CInputPortObject& object)
{
    CDCDAWContext& context = *dcdawContext;
    CAudioProcessPort& port = object.port;
    CChannelRing* first = port.currentRing;
    CAudioChannelDesc* entry = first->readPos;
    // The first ring decides for all: the rings of a configuration advance by the same step. With
    // 512 samples queued and a step of 200, the entry keeps 312 and its handle moves 200 samples
    // on, so the block stays referenced and nothing is copied.
    entry->length -= stepLength;
    if (entry->length > 0) {
        entry->block = offsetHandle(entry->block, stepLength);
        for (CChannelRing* ring = first->nextRing; ring; ring = ring->nextRing) {
            ring->readPos->length -= stepLength;
            ring->readPos->block = offsetHandle(ring->readPos->block, stepLength);
        }
        port.markSeen();
        return false;
    }
    // The read positions move on, and currentEntries with them.
    entry->length = 0;
    // An empty ring has no entry to give back, and its read position must stay where it is.
    if (!first->isEmpty()) {
        context.releaseBlock(entry->block);
        entry->block = NoBlock;
        first->readPos = entry->next;
        // The slot is updated in place, so the source pointers and delayers that hold its address
        // see the new entry in the next step without a rebuild.
        object.currentEntries[0] = first->readPos;
    }
    int i = 1;
    for (CChannelRing* ring = first->nextRing; ring; ring = ring->nextRing, ++i) {
        if (ring->isEmpty())
            continue;
        ring->readPos->length = 0;
        context.releaseBlock(ring->readPos->block);
        ring->readPos->block = NoBlock;
        ring->readPos = ring->readPos->next;
        if (i < MaxChannels)
            object.currentEntries[i] = ring->readPos;
    }
    // False means that something is left to read. Only an object with all samples used and no
    // further configuration waiting reports true.
    if (!first->isEmpty()) {
        port.markSeen();
        return false;
    }
    // The samples under the old configuration are used up and a newer one is queued behind it.
    // Dropping the old one brings the newer one to the front for the next scan.
    if (port.getConfigCount() > 1) {
        port.dropFirstConfig();
        return false;
    }
    port.markSeen();
    return true;
}

bool CAudioProcessBase::closeInputStep(bool fast)
{
    bool drained = true;
    if (inputPorts.isEmpty())
        return true;
    if (fast) {
        // The routes are served before the inputs are consumed, because consuming can release the
        // blocks that the channel slots still refer to.
        for (const CFastRouteConfig* route = fastRouteConfigs.getSlots(); route->config; ++route)
            handToRoute(route->config, route->slots, route->count);
        // The call stands to the left of && on purpose: each object has to be consumed even after
        // an earlier one has reported samples left, or the inputs would drift apart.
        for (CInputPortObject** object = fastRouteObjects.getSlots(); *object; ++object)
            drained = consumeInputObject(**object) && drained;
        return drained;
    }
    for (CInputPortData* record : inputPorts) {
        for (int r = 0; r < record->routeCount; ++r)
            handToRoute(record->routes[r].config, record->channelSlots, record->channelCount);
        // A channel with more than one source owns the block that mixChannel made. It is released
        // once the routes have taken their references; a channel with one source only borrows the
        // block of its input entry.
        for (int j = 0; j < record->channelCount; ++j)
            if (record->channels[j].length > 1 && record->channels[j].block != NoBlock) {
                dcdawContext->releaseBlock(record->channels[j].block);
                record->channels[j].block = NoBlock;
            }
        for (CInputPortObject* object : record->objects)
            drained = consumeInputObject(*object) && drained;
    }
    return drained;
}

void CAudioProcessBase::applyDueEvents()
{
    if (regParams.isEmpty())
        return;
    dropDueEvents();
}

void CAudioProcessBase::dropDueEvents()
{
    eventList.consumeDue(eventDueTime, [this](const CAudioEvent& event, CAudioParamStorage* reached) {
        // Every storage subscribed here is a CAudioParamStorageP. One that
        // is no slot's (attachParamByName) leaves the lookup to the map: the
        // parameter may still have a slot.
        auto* storage = static_cast<CAudioParamStorageP*>(reached);
        CRegParam* slot = storage ? static_cast<CRegParam*>(storage->slot) : nullptr;
        if (!slot) {
            auto* node = regParams.findNode(static_cast<void*>(event.getParam()));
            if (!node)
                return;
            slot = node->value;
        }
        CRegParam& param = *slot;
        const CAudioParamChangeData& change = event.getChange();
        param.storage.setElements(change);
        // Each change group has one bit, and numbers from 32 up wrap around: groups 3 and 35 both
        // set the value 8. A reinitialisation sets all bits.
        if (param.changedMask)
            *param.changedMask |= change.group == CAudioParamChangeData::ReinitGroup ? -1 : 1 << (change.group & 31);
        paramsChanged = true;
    });
}

void CAudioProcessBase::processEvents()
{
    // The limit lies one sample after the start of the step, so an event that falls inside the
    // first sample is applied now rather than asking for a step shorter than one sample.
    eventDueTime = processTime + samplePeriod;
    CScheduledEvent* previous = nullptr;
    for (CScheduledEvent* event = scheduledHead; event;) {
        CScheduledEvent* next = event->next;
        // Events stamped with an older sequence number are taken off the list without raising
        // their flag; those of the current sequence raise it when due. Both go back to the free
        // list.
        const bool stale = event->sequence < eventSequence;
        if (stale || event->time < eventDueTime) {
            if (!stale)
                *event->flag = true;
            (previous ? previous->next : scheduledHead) = next;
            if (scheduledTail == event)
                scheduledTail = previous;
            event->next = freeScheduledEvents;
            freeScheduledEvents = event;
        } else {
            previous = event;
        }
        event = next;
    }
    // Parameter events are timed without the input latency, scheduled ones with it. With a shift
    // of 0.01 s, a limit of 2.0 becomes 1.99 for the event list; the search for the earliest event
    // below adds the shift back.
    eventDueTime -= timeShift;
    applyDueEvents();

    // Called after the slots took their due values and before the masks and configChangedInStep
    // are reset, so an override can see both the new values and what changed.
    update();
    // A process without slots leaves its events to update(); whatever that
    // leaves due is consumed, else a past event would cut every later step
    // to one sample.
    if (regParams.isEmpty())
        dropDueEvents();

    if (paramsChanged) {
        paramsChanged = false;
        for (auto* node = regParams.firstNode(); node; node = regParams.nextNode(node))
            if (node->value->changedMask)
                *node->value->changedMask = 0;
    }
    configChangedInStep = false;
    // With nothing queued in either list the flag is dropped, and later steps skip this method
    // until an event or a configuration change comes.
    if (eventList.isEmpty() && !scheduledHead) {
        eventsPending = false;
        return;
    }
    eventsPending = true;
    double earliest = HUGE_VAL;
    for (const CScheduledEvent* event = scheduledHead; event; event = event->next)
        earliest = std::fmin(earliest, event->time);
    for (const CAudioEventList::CNode* node = eventList.getHead(); node; node = node->next)
        earliest = std::fmin(earliest, timeShift + node->event->time);
    // The next step starts at the event, and no step is shorter than one
    // sample. An event at or beyond the step's end leaves it as it is.
    const double samples = (earliest - processTime) * sampleRate;
    // An event 100.4 samples ahead cuts a step of 256 to 100 samples, so the next step begins at
    // the event. One 0.3 samples ahead would round to 0 and gives a step of 1 instead.
    if (samples < double(stepLength)) {
        const long n = std::lround(samples);
        stepLength = n <= 1 ? 1 : int(n);
    }
}

CAudioProcessBase::CScheduledEvent* CAudioProcessBase::takeScheduledEvent()
{
    if (!freeScheduledEvents) {
        // New memory is taken only when the free list is empty, and up to a fixed number of
        // chunks. Used events return to the free list, so a steady flow of them needs no further
        // allocation.
        if (scheduledChunkCount == MaxScheduledChunks)
            return nullptr;
        auto* chunk = static_cast<CScheduledEvent*>(allocmem(ScheduledChunkSize * sizeof(CScheduledEvent)));
        scheduledChunks[scheduledChunkCount++] = chunk;
        // Links the new chunk into a free list in address order, ending in null.
        for (int i = 0; i < ScheduledChunkSize; ++i)
            chunk[i].next = i + 1 < ScheduledChunkSize ? &chunk[i + 1] : nullptr;
        freeScheduledEvents = chunk;
    }
    CScheduledEvent* event = freeScheduledEvents;
    freeScheduledEvents = event->next;
    return event;
}

// Parameter slots.

int32_t* CAudioProcessBase::takeLocalParamWord()
{
    // The address of a word serves as the map key of a private slot, so it must be unique and must
    // not move. Words are therefore handed out from fixed chunks, and the remainder of the running
    // count is the place within the chunk. Null means that all chunks are used.
    const int chunk = localParamWordCount / LocalWordChunkSize;
    if (chunk == MaxLocalWordChunks)
        return nullptr;
    if (localParamWordCount % LocalWordChunkSize == 0)
        localParamWords[chunk] = static_cast<int32_t*>(allocmem(LocalWordChunkSize * sizeof(int32_t)));
    return &localParamWords[chunk][localParamWordCount++ % LocalWordChunkSize];
}

CAudioProcessBase::CRegParam* CAudioProcessBase::insertSlot(void* key, int* changedMask, bool isGroup0,
                                                            bool isElement0)
{
    // A node that already has a value means that the key was bound before; the existing slot is
    // kept, and null tells the caller to look it up.
    auto* node = regParams.insertNode(key);
    if (node->value)
        return nullptr;
    auto* slot = new CRegParam;
    slot->target = key;
    slot->changedMask = changedMask;
    slot->isGroup0 = isGroup0;
    slot->isElement0 = isElement0;
    slot->storage.isGroup0 = isGroup0;
    slot->storage.isElement0 = isElement0;
    // The back pointer leads dropDueEvents from the storage an event reached to its slot without a
    // map lookup.
    slot->storage.slot = slot;
    node->value = slot;
    return slot;
}

void CAudioProcessBase::chainSubscription(CAudioParamSubscriber* record)
{
    // Puts the record at the head of the list that the destructor walks to unregister; a record
    // left out of it would keep pointing into a destroyed process.
    record->ownerLink = paramSubscriptions;
    paramSubscriptions = record;
}

void CAudioProcessBase::allocateParam(int index, CAudioParamStorageP*& slot, int* changedMask)
{
    // Without a definition, or without an entry for the index, the caller's slot pointer stays
    // untouched. getParamValue accepts a null slot and answers with the default.
    if (!setup.def)
        return;
    if (const auto* node = setup.def->getParamAllocs().findNode(index); node && node->value)
        allocateParam(node->value, slot, changedMask);
}

void CAudioProcessBase::allocateParam(const CAudioParamAllocDef* entry, CAudioParamStorageP*& slot, int* changedMask)
{
    const CAudioProcessDefBase* def = setup.def;
    // The definition gives the defaults, and a scope on the entry replaces only those of the two
    // settings that it actually states.
    bool isGroup0 = def && def->isGroup0();
    bool isElement0 = def && def->isElement0();
    if (const CAudioParamScopeDef* scope = entry->getScope()) {
        if (scope->hasGroup0())
            isGroup0 = scope->isGroup0();
        if (scope->hasElement0())
            isElement0 = scope->isElement0();
    }
    // The full name joins process and parameter: a process "eq1" with a parameter "gain" looks for
    // "eq1.gain". Only a remapped name or a global parameter is shared through the collector; any
    // other becomes a private slot.
    const CString fullName = (setup.name ? *setup.name : CString()) + "." + entry->getParamName();
    const CAudioParamDef* paramDef = entry->getParamDef();
    CAudioParamCollector* collector = setup.env ? setup.env->collector : nullptr;
    const bool bound = collector && (collector->isParamRemapped(fullName) || (paramDef && paramDef->getParamInfo().isGlobal));

    if (!bound) {
        int32_t* key = takeLocalParamWord();
        if (!key) {
            echoMessage(fullName, LocalWordsFullMessage);
            return;
        }
        CRegParam* made = insertSlot(key, changedMask, isGroup0, isElement0);
        // A private slot has no subscription, so its starting values come straight from the
        // definition.
        if (paramDef)
            made->storage.copyParamInfo(paramDef->getParamInfo(), setup.groupIndex, setup.elementIndex);
        slot = &made->storage;
        return;
    }

    CAudioParam* param = collector->getParamRemapped(fullName);
    CRegParam* made = insertSlot(param, changedMask, isGroup0, isElement0);
    // Two entries of a process can lead to the same shared parameter. The second gets the storage
    // of the first, and no new subscription is made, so the changed mask of the first binding
    // stays the one in use.
    if (!made) {
        // Bound before in this process: one slot and one subscription.
        slot = &regParams.findNode(static_cast<void*>(param))->value->storage;
        return;
    }
    made->storage.param = param;
    slot = &made->storage;
    // An index of -1 replaces the process's own when it uses all elements or groups or shares
    // index 0. The group is also narrowed only for a group instance.
    const int element = setup.useAllParamElements || isElement0 ? -1 : setup.elementIndex;
    const int group = setup.isGroupInstance && !setup.useAllParamGroups && !isGroup0 ? setup.groupIndex : -1;
    chainSubscription(collector->registerSubscriber(param, &eventList, &made->storage, &eventsPending, group, element,
                                                    processTime));
}

CAudioParamSubscriber* CAudioProcessBase::attachParamByName(const CString& paramName, CAudioParamStorageP& storage,
                                                             bool allElements, bool allGroups)
{
    CAudioParamCollector* collector = setup.env->collector;
    CAudioParam* param = collector->getParamRemapped(paramName);
    const bool isGroup0 = setup.def && setup.def->isGroup0();
    const bool isElement0 = setup.def && setup.def->isElement0();
    // The storage belongs to the caller and gets no slot here. It has to stay alive as long as the
    // subscription, which otherwise lasts until the destructor.
    storage.param = param;
    storage.isGroup0 = isGroup0;
    storage.isElement0 = isElement0;
    const int element = allElements || isElement0 ? -1 : setup.elementIndex;
    const int group = allGroups || isGroup0 ? -1 : setup.groupIndex;
    CAudioParamSubscriber* record =
        collector->registerSubscriber(param, &eventList, &storage, &eventsPending, group, element, processTime);
    chainSubscription(record);
    return record;
}

double CAudioProcessBase::getParamValue(const CAudioParamStorageP* slot, double defaultValue) const
{
    // A missing slot, a storage without values and an absent element all end in the caller's
    // default, so callers need no test of their own.
    if (!slot || !slot->isInitialised())
        return defaultValue;
    // A storage shared by all groups or elements keeps its value at index 0, whatever the indices
    // of this process are.
    const int group = slot->isGroup0 ? 0 : setup.groupIndex;
    const int element = slot->isElement0 ? 0 : setup.elementIndex;
    const double* value = slot->getElement(group, element);
    return value ? *value : defaultValue;
}

void CAudioProcessBase::addParamRemap(const CString& origName, const CString& newName)
{
    // The name is noted so that the destructor can release the remap again.
    heldParamNames.add(origName);
    setup.env->collector->addRemap(origName, newName);
}

void CAudioProcessBase::queueParamEvent(CAudioParam* param, const CAudioParamChangeData& change, double time)
{
    eventList.addEvent(param, change, time);
    // Without this flag acquireInputStep would not call processEvents in a step without a
    // configuration change, and the event would stay queued.
    eventsPending = true;
}

void CAudioProcessBase::queueScheduledEvent(double time, bool* flag)
{
    *flag = false;
    CScheduledEvent* event = takeScheduledEvent();
    // The flag was cleared before this test, so after a refused event it simply stays false and is
    // never raised.
    if (!event) {
        echoMessage(CString::EmptyString, ScheduledFullMessage);
        return;
    }
    *event = {time, flag, eventSequence, nullptr};
    (scheduledTail ? scheduledTail->next : scheduledHead) = event;
    // New events are appended at the tail in order of arrival, not of time, which is why
    // processEvents walks the whole list to find the due and the earliest ones.
    scheduledTail = event;
    eventsPending = true;
}

int CAudioProcessBase::acquireInputSampleCount(CInputPortData& port, int channel, CInputPortObject* except) const
{
    int largest = 0;
    for (const CInputPortObject* object : port.objects) {
        if (object == except)
            continue;
        // The configurations of one object follow each other in time, so their samples add up,
        // while different objects play at once, so the largest sum counts. Objects with 300 and
        // 500 samples give 500, not 800.
        int queued = 0;
        for (int k = 0; k < object->port.getConfigCount(); ++k) {
            const CAudioConfig* config = object->port.getConfig(k);
            if (config->ringCount == 0)
                continue;
            if (const CChannelRing* ring = config->ringFor(channel))
                queued += ring->queuedLength();
        }
        if (queued > largest)
            largest = queued;
    }
    return largest;
}

// Configuration and latency.

int CAudioProcessBase::findInputPortIndex(int port) const
{
    // Records stand in the order in which the ports were first used, so a port number is not an
    // index into the array.
    for (int i = 0; i < inputPorts.getCount(); ++i)
        if (inputPorts[i]->portIndex == port)
            return i;
    return -1;
}

const CAudioProcessBase::CInputPortData* CAudioProcessBase::findInputPort(int port) const
{
    const int i = findInputPortIndex(port);
    return i < 0 ? nullptr : inputPorts[i];
}

CAudioProcessBase::CInputPortData* CAudioProcessBase::getInputPortData(int port)
{
    if (const int i = findInputPortIndex(port); i >= 0)
        return inputPorts[i];
    // A port is created on first use. The fast lists do not contain the new record, so they are
    // switched off until updateInputConfig rebuilds them.
    auto* record = new CInputPortData(port);
    inputPorts.add(record);
    fastRouteReady = false;
    return record;
}

CAudioProcessPort* CAudioProcessBase::connectInputPort(int port, int subIndex, double time)
{
    // A connection made at a different time needs its start moved. The raised generation makes the
    // next configuration update run insertInitialDelays, which turns timeOffset into samples.
    if (std::fabs(time - processTime) >= TimeEpsilon)
        ++configGeneration;
    CInputPortData* record = getInputPortData(port);
    record->isConnected = true;
    auto* object = new CInputPortObject(dcdawContext);
    object->timeOffset = time - processTime;
    object->subIndex = subIndex;
    // Points at the counter of the record that owns the object, so a scan can report a change
    // without knowing its port.
    object->configChangeCounter = &record->configChangeCount;
    record->objects.add(object);
    fastRouteReady = false;
    return &object->port;
}

void CAudioProcessBase::closeInputConnection(int port, const CAudioProcessPort* connection)
{
    for (CInputPortObject* object : getInputPortData(port)->objects)
        if (&object->port == connection) {
            // Only marked: samples already queued are still delivered, and removeDrainedObjects
            // deletes the object once a scan finds nothing left in it.
            object->isActive = false;
            return;
        }
}

void CAudioProcessBase::removeDrainedObjects(CInputPortData& record)
{
    for (int i = 0; i < record.objects.getCount();) {
        CInputPortObject* object = record.objects[i];
        // Both conditions are needed: an active object without data is only waiting, and an
        // inactive one with data still has samples to play. After a removal the index stays, since
        // the next object has moved into its place.
        if (!object->isActive && object->available == 0) {
            delete object;
            removeEntry(record.objects, i);
        } else {
            ++i;
        }
    }
}

// Takes the record's sources in object and ring order: each ring of the
// object's sub-port feeds channel (code & 15) unless that channel's first
// source has another group.
void CAudioProcessBase::collectSources(CInputPortData& record, bool& changed, bool& singleSourced, bool& rateTaken)
{
    constexpr int ChannelsPerPort = 16;
    int firstGroup[ChannelsPerPort] = {};
    int sourceCount[ChannelsPerPort] = {};
    sourceScratch.clear();
    for (CInputPortObject* object : record.objects) {
        // The first object found across all ports sets the sample rate of the whole process.
        if (!rateTaken) {
            sampleRate = object->currentSampleRate;
            samplePeriod = 1.0 / sampleRate;
            rateTaken = true;
        }
        const int rings = object->currentChannelCount < MaxChannels ? object->currentChannelCount : MaxChannels;
        for (int i = 0; i < rings; ++i) {
            const CAudioChannelDesc* entry = object->currentEntries[i];
            // The channel code packs two numbers, the sub-port above bit 3 and the channel in the
            // low four bits. Code 18 is sub-port 1, channel 2, and is skipped by an object
            // attached to any other sub-port.
            if (!entry || (entry->channel >> 4) != object->subIndex)
                continue;
            if (entry->latency > inputLatency)
                inputLatency = entry->latency;
            const int channel = entry->channel & 15;
            if (sourceCount[channel] > 0 && firstGroup[channel] != entry->group)
                continue;
            if (sourceCount[channel]++ == 0)
                firstGroup[channel] = entry->group;
            // Keeps the address of the object's entry slot rather than the entry, so the list
            // stays valid while the entries move on from step to step.
            sourceScratch.add({channel, &object->currentEntries[i]});
        }
    }

    // Sorts the sources by channel and keeps their order within a channel. Channel 0 from A,
    // channel 1 from A and channel 0 from B become A0, B0, A1, with source counts 2 and 1.
    record.sourceSlots.setItemCount(sourceScratch.getCount());
    int j = 0;
    int slot = 0;
    for (int channel = 0; channel < ChannelsPerPort; ++channel) {
        if (sourceCount[channel] == 0)
            continue;
        CAudioChannelDesc& desc = record.channels[j];
        if (desc.channel != channel || desc.group != firstGroup[channel])
            changed = true;
        desc.channel = channel;
        desc.group = firstGroup[channel];
        desc.latency = inputLatency;
        desc.length = sourceCount[channel];
        desc.block = NoBlock;
        // A single channel with several sources is enough to rule out the fast lists for the whole
        // process, since they copy one entry per channel and cannot mix.
        if (sourceCount[channel] > 1)
            singleSourced = false;
        for (const auto& source : sourceScratch)
            if (source.first == channel)
                record.sourceSlots[slot++] = source.second;
        record.channelSlots[j] = &desc;
        ++j;
    }
    if (record.objects.isEmpty())
        singleSourced = false;
    if (j != record.channelCount)
        changed = true;
    // Marked as unused, so a channel that takes such a place later differs from it and is reported
    // as a change.
    for (int rest = j; rest < MaxChannels; ++rest)
        record.channels[rest].channel = -1;
    record.channelCount = j;
}

void CAudioProcessBase::setUpRouteConfig(CInputPortData& record, CRoute& route)
{
    route.config = route.port->setUpConfig(sampleRate, record.channels, record.channelCount);
}

bool CAudioProcessBase::updateInputConfig()
{
    if (configGeneration > 0) {
        // Runs before the sources are collected, because it puts new entries in front of the
        // queued ones and so changes the current entries.
        configGeneration = 0;
        insertInitialDelays();
    }
    pendingConfigChanges = 0;
    const double oldRate = sampleRate;
    const int oldLatency = inputLatency;
    inputLatency = 0;
    bool changed = false;
    bool singleSourced = true;
    bool rateTaken = false;

    for (int r = 0; r < inputPorts.getCount();) {
        CInputPortData* record = inputPorts[r];
        // Records that have neither routes nor objects after this are removed. Port 0 always
        // stays, since mainInputPort points to its record.
        removeDrainedObjects(*record);
        if (record->routeCount == 0 && record->objects.isEmpty())
            record->isConnected = false;
        if (!record->isConnected && record->portIndex != 0) {
            delete record;
            removeEntry(inputPorts, r);
            changed = true;
            continue;
        }
        collectSources(*record, changed, singleSourced, rateTaken);
        ++r;
    }
    if (!rateTaken) {
        sampleRate = DefaultSampleRate;
        samplePeriod = 1.0 / DefaultSampleRate;
    }
    // The delayers align every channel to the highest latency, so every
    // channel announces that one; a running maximum would announce less on
    // the records before the highest, and a consumer would compensate twice.
    for (CInputPortData* record : inputPorts)
        for (int j = 0; j < record->channelCount; ++j)
            record->channels[j].latency = inputLatency;
    // A latency of 441 samples at 44100 Hz gives a shift of 0.01 s.
    timeShift = setup.useTimeShift ? inputLatency / sampleRate : 0.0;

    // Rate and latency are announced on every channel, so a change of either makes all ports set
    // up their routes again; otherwise only ports with a counted change do.
    const bool announcedChanged = inputLatency != oldLatency || sampleRate != oldRate;
    for (CInputPortData* record : inputPorts) {
        if (record->configChangeCount <= 0 && !announcedChanged)
            continue;
        record->configChangeCount = 0;
        for (int r = 0; r < record->routeCount; ++r)
            setUpRouteConfig(*record, record->routes[r]);
    }

    fastRouteReady = singleSourced && !inputPorts.isEmpty() && !inputPorts[0]->objects.isEmpty();
    if (fastRouteReady)
        rebuildFastRoutes();

    // At an unchanged rate the delay lines keep their samples, and the result tells
    // acquireInputStep whether latency or channel layout differ. A new rate always counts as a
    // change and clears the lines.
    if (sampleRate == oldRate) {
        updateDelayers(false);
        return inputLatency != oldLatency || changed;
    }
    updateDelayers(true);
    return true;
}

void CAudioProcessBase::rebuildFastRoutes()
{
    fastRouteObjects.clear();
    fastRoutePorts.clear();
    fastRouteChannels.clear();
    for (CInputPortData* record : inputPorts) {
        for (CInputPortObject* object : record->objects) {
            fastRouteObjects.add(object);
            fastRoutePorts.add(&object->port);
        }
        // Each pair says where to read the current entry and which channel slot receives it, so a
        // fast step is one pointer copy per channel.
        for (int j = 0; j < record->channelCount; ++j)
            fastRouteChannels.add({record->sourceSlots[j], &record->channelSlots[j]});
    }
    // The step loops have no counters and stop at these null entries, so the lists must never be
    // walked without them.
    fastRouteObjects.add(nullptr);
    fastRoutePorts.add(nullptr);
    fastRouteChannels.add({nullptr, nullptr});
    updateFastRouteConfigs();
}

// Routes.

void CAudioProcessBase::updateFastRouteConfigs()
{
    // Kept apart from rebuildFastRoutes because adding or removing a route changes only this list,
    // and the routes' configurations are copied into it.
    fastRouteConfigs.clear();
    for (CInputPortData* record : inputPorts)
        for (int r = 0; r < record->routeCount; ++r)
            fastRouteConfigs.add({record->routes[r].config, record->channelSlots, record->channelCount});
    fastRouteConfigs.add({nullptr, nullptr, 0});
}

void CAudioProcessBase::attachProcessToOutput(CAudioProcessBase* process, int outPort, int targetPort)
{
    // Here outPort is the input port of the receiving process and targetPort its sub-port, as the
    // connectInputPort call below shows. A full list refuses the attachment before anything is
    // connected.
    if (outputTargets.getCount() == MaxOutputTargets) {
        echoMessage(CString::EmptyString, TargetsFullMessage, outPort);
        return;
    }
    outputTargets.add({process, outPort, targetPort, nullptr});
    outputTargetCount = outputTargets.getCount();
    lastOutputTarget = outputTargetCount - 1;
    if (!hasOutputPorts) {
        // Without output ports of its own, the process lets its output children write to the
        // target directly. With no such child it routes its input port 0 there, so the signal
        // passes straight through.
        if (!childOutputs.isEmpty()) {
            for (CAudioProcessBase* child : childOutputs)
                child->attachProcessToOutput(process, outPort, targetPort);
        } else {
            addInputRoute(0, process, outPort);
        }
        return;
    }
    CAudioProcessPort* port = process->connectInputPort(outPort, targetPort, processTime);
    // The port is kept to close this very connection later. The configuration is set up at once
    // with the present output channels, so writeOutputBlock can push without waiting for a change.
    outputTargets[lastOutputTarget].port = port;
    outputTargetConfigs[lastOutputTarget] = port->setUpConfig(outputSampleRate, outputChannels, outputChannelCount);
}

void CAudioProcessBase::detachProcessFromOutput(CAudioProcessBase* process, int outPort, int targetPort)
{
    int index = 0;
    while (index < outputTargetCount && !(outputTargets[index].process == process &&
                                          outputTargets[index].outPort == outPort &&
                                          outputTargets[index].targetPort == targetPort))
        ++index;
    if (index == outputTargetCount)
        return;
    if (!hasOutputPorts) {
        // Mirrors the attachment: either the pass-through route or the connections made by the
        // children are undone.
        if (childOutputs.isEmpty()) {
            removeInputRoute(0, process, outPort);
        } else {
            for (CAudioProcessBase* child : childOutputs)
                child->detachProcessFromOutput(process, outPort, targetPort);
        }
    } else {
        process->closeInputConnection(outPort, outputTargets[index].port);
    }
    removeEntry(outputTargets, index);
    // outputTargetConfigs runs parallel to outputTargets, so its entries move down with the
    // removed one; otherwise blocks would go to another target's configuration.
    for (int i = index + 1; i < MaxOutputTargets; ++i)
        outputTargetConfigs[i - 1] = outputTargetConfigs[i];
    outputTargetConfigs[MaxOutputTargets - 1] = nullptr;
    outputTargetCount = outputTargets.getCount();
    lastOutputTarget = outputTargetCount - 1;
}

void CAudioProcessBase::addInputRoute(int port, CAudioProcessBase* target, int targetPort)
{
    // Creates the port record if there is none yet, so a route can be added before any input is
    // connected.
    CInputPortData* record = getInputPortData(port);
    if (record->routeCount == MaxRoutes) {
        echoMessage(CString::EmptyString, RoutesFullMessage, port);
        return;
    }
    CRoute& route = record->routes[record->routeCount++];
    route = {target, targetPort, nullptr, nullptr};
    record->isConnected = true;
    route.port = target->connectInputPort(targetPort, 0, processTime);
    // Even while configuration changes are pending: the update sets up
    // configurations only for records whose inputs changed, and the next
    // step writes through every route.
    setUpRouteConfig(*record, route);
    if (fastRouteReady)
        updateFastRouteConfigs();
}

void CAudioProcessBase::removeInputRoute(int port, CAudioProcessBase* target, int targetPort)
{
    const int found = findInputPortIndex(port);
    if (found < 0)
        return;
    CInputPortData* record = inputPorts[found];
    int index = 0;
    while (index < record->routeCount &&
           !(record->routes[index].target == target && record->routes[index].targetPort == targetPort))
        ++index;
    if (index == record->routeCount)
        return;
    // Closed while the route still holds its port, which the loop below overwrites.
    target->closeInputConnection(targetPort, record->routes[index].port);
    for (int r = index + 1; r < record->routeCount; ++r)
        record->routes[r - 1] = record->routes[r];
    --record->routeCount;
    // Rebuilt whatever is pending, so that no step writes through the
    // removed route.
    if (fastRouteReady)
        updateFastRouteConfigs();
}

void CAudioProcessBase::attachChildOutput(CAudioProcessBase* child)
{
    childOutputs.add(child);
    const bool first = childOutputs.getCount() == 1;
    for (int i = 0; i < outputTargetCount; ++i) {
        const COutputTarget target = outputTargets[i];
        // The first child replaces the pass-through route of port 0; if both stayed, the target
        // would receive the unprocessed input on top of the child's output.
        if (first)
            removeInputRoute(0, target.process, target.outPort);
        child->attachProcessToOutput(target.process, target.outPort, target.targetPort);
    }
}

void CAudioProcessBase::detachChildOutput(CAudioProcessBase* child)
{
    int index = 0;
    while (index < childOutputs.getCount() && childOutputs[index] != child)
        ++index;
    if (index == childOutputs.getCount())
        return;
    for (int i = 0; i < outputTargetCount; ++i)
        child->detachProcessFromOutput(outputTargets[i].process, outputTargets[i].outPort, outputTargets[i].targetPort);
    removeEntry(childOutputs, index);
    // When the last child goes, input port 0 is routed to the targets again, which restores the
    // pass-through state.
    if (childOutputs.isEmpty())
        for (int i = 0; i < outputTargetCount; ++i)
            addInputRoute(0, outputTargets[i].process, outputTargets[i].outPort);
}

// Output.

void CAudioProcessBase::setOutputChannels(const CAudioChannelDesc* channels, int count, double rate)
{
    if (count > MaxOutputChannels) {
        echoMessage(CString::EmptyString, OutputChannelsMessage, MaxOutputChannels, count);
        count = MaxOutputChannels;
    }
    for (int i = 0; i < count; ++i)
        outputChannels[i] = channels[i];
    outputChannelCount = count;
    outputSampleRate = rate;
    // Targets without a port are served by children or routes and have no configuration here. For
    // the others it is replaced, since the old one describes the former channels and rate.
    for (int i = 0; i < outputTargetCount; ++i)
        if (outputTargets[i].port)
            outputTargetConfigs[i] = outputTargets[i].port->setUpConfig(rate, outputChannels, count);
}

void CAudioProcessBase::writeOutputBlock(int channelIndex, CDCDAWHandle block, int length)
{
    for (int i = 0; i < outputTargetCount; ++i) {
        CAudioConfig* config = outputTargetConfigs[i];
        // Skips targets without a configuration of their own and receivers with fewer rings than
        // this channel needs.
        if (!config || channelIndex >= config->ringCount)
            continue;
        dcdawContext->addBlockRef(block);
        config->rings[channelIndex]->push(*dcdawContext, block, length);
    }
}

// Delayers.

void CAudioProcessBase::updateDelayers(bool rateChanged)
{
    int live = 0;
    for (CInputPortData* record : inputPorts)
        for (CInputPortObject* object : record->objects) {
            // All delayers are first marked as unused; those still needed are marked again below,
            // and the rest are deleted. A delayer that stays needed thus keeps its samples across
            // a configuration change.
            for (CInputPortObjectDelayer* delayer : object->channelDelayers)
                if (delayer)
                    delayer->isAlive = false;
            if (object->currentChannelCount < 1) {
                delete object->initialDelayBlocks;
                object->initialDelayBlocks = nullptr;
            } else {
                int unchanged = 0;
                const int rings =
                    object->currentChannelCount < MaxChannels ? object->currentChannelCount : MaxChannels;
                for (int i = 0; i < rings; ++i) {
                    const CAudioChannelDesc* entry = object->currentEntries[i];
                    if (!entry || entry->channel < 0 || entry->channel >= MaxChannels)
                        continue;
                    const int code = entry->channel;
                    if (object->initialDelayBlocks) {
                        // Still delivering its initial-delay block: left alone.
                        if (object->initialDelayBlocks->blocks[code] == entry->block) {
                            ++unchanged;
                            continue;
                        }
                        object->initialDelayBlocks->blocks[code] = NoBlock;
                    }
                    if ((code >> 4) != object->subIndex)
                        continue;
                    // Each source waits for the slowest one: with an input latency of 512 and 128
                    // on this entry, it is delayed by 384 samples. A source at the highest latency
                    // needs no delayer.
                    const int delay = inputLatency - entry->latency;
                    if (delay <= 0)
                        continue;
                    CInputPortObjectDelayer*& delayer = object->channelDelayers[code & 15];
                    if (!delayer) {
                        delayer = new CInputPortObjectDelayer;
                        delayer->line.init(dcdawContext, DelayerBlockLength, DelayerTransitionLength, 0.0, true);
                    } else if (rateChanged) {
                        delayer->line.clear();
                    }
                    delayer->portIndex = record->portIndex;
                    // Ring order can change with the configuration, so the slot is set again even
                    // for an existing delayer.
                    delayer->entrySlot = &object->currentEntries[i];
                    delayer->line.setDelay(delay);
                    delayer->isAlive = true;
                }
                // No channel is still playing its initial-delay block, so the record of these
                // blocks is no longer needed.
                if (unchanged == 0) {
                    delete object->initialDelayBlocks;
                    object->initialDelayBlocks = nullptr;
                }
            }
            for (CInputPortObjectDelayer*& delayer : object->channelDelayers)
                if (delayer && !delayer->isAlive) {
                    delete delayer;
                    delayer = nullptr;
                } else if (delayer) {
                    ++live;
                }
        }

    // The flat list has room for one closing null. It is filled port by port, which lets
    // acquireInputStep ask readsDelayedInput just once per port.
    delayers.setItemCount(live + 1);
    int at = 0;
    for (CInputPortData* record : inputPorts)
        for (CInputPortObject* object : record->objects)
            for (CInputPortObjectDelayer* delayer : object->channelDelayers)
                if (delayer)
                    delayers[at++] = delayer;
    delayers[at] = nullptr;
}

void CAudioProcessBase::insertInitialDelays()
{
    CDCDAWContext& context = *dcdawContext;
    for (CInputPortData* record : inputPorts)
        for (CInputPortObject* object : record->objects) {
            // An offset of 0.005 s at 48000 Hz gives 240 samples; a connection that starts less
            // than half a sample later needs no delay.
            const long samples = std::lround(object->currentSampleRate * object->timeOffset);
            if (samples <= 0)
                continue;
            const int n = int(samples);
            const int rings = object->currentChannelCount < MaxChannels ? object->currentChannelCount : MaxChannels;
            for (int i = 0; i < rings; ++i) {
                const CAudioChannelDesc* entry = object->currentEntries[i];
                if (!entry)
                    continue;
                const int code = entry->channel;
                CChannelRing* ring = object->port.getConfig(0)->ringFor(code);
                const CDCDAWHandle block = context.acquireBlock(n * int(sizeof(double)));
                // The delay goes into the entry before the read position. If that is the write
                // position, the ring is full, and the channel goes without a delay rather than
                // overwriting a queued entry.
                if (block == NoBlock || !ring || ring->entryBefore(ring->readPos) == ring->writePos) {
                    echoMessage(CString::EmptyString, NoBlockMessage, "initial delay", code);
                    if (block != NoBlock)
                        context.releaseBlock(block);
                    continue;
                }
                // Zeros where another source of the port already has samples
                // queued, then the channel's current first sample.
                int queued = acquireInputSampleCount(*record, code, object);
                // Only the delay itself is filled. With n at 240 and 100 samples queued elsewhere,
                // 100 zeros are followed by 140 filled samples; with 300 queued, all 240 are
                // zeros.
                if (queued > n)
                    queued = n;
                if (queued > 0)
                    runKernel(context, context.kernelFill0, queued, 0.0, {block});
                if (queued < n) {
                    if (entry->block != NoBlock)
                        runKernel(context, context.kernelFilld, n - queued, 0.0,
                                  {offsetHandle(block, queued), entry->block});
                    else
                        runKernel(context, context.kernelFill0, n - queued, 0.0, {offsetHandle(block, queued)});
                }
                if (!object->initialDelayBlocks) {
                    object->initialDelayBlocks = new CInitialDelays;
                    for (CDCDAWHandle& handle : object->initialDelayBlocks->blocks)
                        handle = NoBlock;
                }
                if (code >= 0 && code < MaxChannels)
                    object->initialDelayBlocks->blocks[code] = block;
                // Stepping the read position back puts the new block ahead of the queued samples,
                // and the ring takes over the reference from acquireBlock.
                CAudioChannelDesc* front = ring->entryBefore(ring->readPos);
                front->block = block;
                front->length = n;
                ring->readPos = front;
            }
            // The read positions have moved, so the cached entries and the availability are read
            // again. The absolute value is taken because the configuration may still count as
            // unseen, which makes the number negative.
            object->refreshEntries();
            object->available = std::abs(object->port.availability());
            // The scan set stepLength before the delay was put in front, so a delay shorter than
            // the step must shorten it.
            if (object->available > 0 && object->available < stepLength)
                stepLength = object->available;
            // Reset so that a later configuration update does not insert the same delay again.
            object->timeOffset = 0.0;
        }
}

void CAudioProcessBase::processDelayer(CInputPortObjectDelayer& delayer, bool reads)
{
    CDCDAWContext& context = *dcdawContext;
    CAudioChannelDesc* entry = *delayer.entrySlot;
    const CDCDAWHandle block = entry->block;
    if (block == NoBlock)
        return;
    // The entry may hold more samples than this step uses; the cases below differ in whether a
    // rest remains and whether the block is shared.
    const int length = entry->length;
    const int count = stepLength;
    // Unread: the line only records the step, and the slot keeps its block.
    if (!reads && delayer.line.write(block, count))
        return;
    // A step's worth of samples: the line may hand out its ring's samples by
    // reference, else delays into the entry's own block when nobody else
    // holds it, or into a new one.
    if (length <= count) {
        // A reference count of 1 means that this entry is the only holder, so its block may be
        // overwritten.
        const CDCDAWHandle own = context.getBlock(block)->refCount == 1 ? block : NoBlock;
        const CDCDAWHandle output = delayer.line.processToHandle(block, own, count);
        if (output == NoBlock) {
            echoMessage(CString::EmptyString, NoBlockMessage, "delay", int(entry->channel));
            return;
        }
        if (output != own) {
            if (own == NoBlock)
                context.releaseBlock(block);
            entry->block = output;
        }
        return;
    }
    if (context.getBlock(block)->refCount == 1) {
        delayer.line.process(block, block, count);
        return;
    }
    // Shared with another consumer: the delayed signal goes into a copy at
    // the same byte offset, the rest of the block copied behind it.
    const int offsetBytes = int32_t(block) >> 12;
    // Bits 12 and up of a handle are the byte offset, the lower 12 the block. With an offset of
    // 512 bytes and 100 samples left, the copy needs 512 + 800 = 1312 bytes.
    const CDCDAWHandle copy = context.acquireBlock(offsetBytes + length * int(sizeof(double)));
    if (copy == NoBlock) {
        echoMessage(CString::EmptyString, NoBlockMessage, "delay", int(entry->channel));
        return;
    }
    // The new handle gets the offset of the old one, so its samples start at the same place in the
    // copy.
    const CDCDAWHandle output = copy | (block & ~CDCDAWHandle(4095));
    delayer.line.process(block, output, count);
    // The samples after this step are copied undelayed, since later steps will pass them through
    // the line in turn.
    if (length > count)
        runKernel(context, context.kernelCopy, length - count, 0.0,
                  {offsetHandle(output, count), offsetHandle(block, count)});
    // The entry gives up its share of the old block, which the other holders keep unchanged, and
    // owns the copy from here on.
    context.releaseBlock(block);
    entry->block = output;
}

} // namespace tul
