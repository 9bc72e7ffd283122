/*
 * Runs a process's blocks through a set of module objects and replaces those objects, at once or
 * by crossfade, when parameters or the configuration change. update() does all restructuring: it
 * applies a configuration, updates modules, starts and ends crossfades, and last rebuilds the
 * output list and the process sequence. process() only walks those two lists, so a change to the
 * modules raises a flag that has them rebuilt before they are used again. Module objects circulate
 * between the records and the spare list, which own them; the other lists merely point at them.
 */
#pragma once

#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Modules/CAudioModule.h"
#include "Audio/Modules/CAudioProcessTerminalBase.h"
#include "Core/CArray.h"
#include "Core/CPtrKeeper.h"

namespace tul {

// A terminal process whose signal work is done by modules of class T: one
// per channel of the main input port (port 0), one per channel group
// present there ("is-grouped"), or one for all channels
// ("is-terminal-whole"). It owns the modules, binds their parameters,
// publishes their output channels as its own, and with "is-smooth-update"
// answers a parameter change by building a new module and crossfading from
// the old one's output to the new one's over "xfade-length" seconds
// (raised cosine, kernels "xfadei" and "xfade"); without it the module is
// updated in place.
//
// T derives from CAudioModule and offers init(), update(), process() and
// clear() (see CAudioModule). Modules that are no longer needed wait in the
// spare list and are reused, state and parameter bindings kept, by the next
// construction: configuration changes and crossfades allocate no module
// once enough exist.
//
// Threads: as CAudioProcessTerminalBase.
template <typename T>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    // One module position.
    struct CModule : CCheckedObject {
        CPtrKeeper<T*> module;   // during a crossfade the new one
        CPtrKeeper<T*> previous; // during a crossfade the one faded out
        bool crossfading = false;
        bool crossfadeDone = false; // set by the crossfade's end event
        bool updatePending = false; // parameters changed during the crossfade
        // Per output channel during a crossfade: the "xfade" state.
        CDCDAWHandle fadeStates[CAudioModule::MaxChannels];
        // Entries of fadeStates at or beyond this count are not initialized and must not be read
        // or released.
        int32_t fadeStateCount = 0;
    };

    CAudioProcessTerminal() = default;
    ~CAudioProcessTerminal() override;

    void clear() override;
    void update() override;
    void process() override;

    // Puts a spare or a new module into keeper.
    void constructModule(CPtrKeeper<T*>& keeper);
    void updateProcessSeq();
    // Builds a new module for the record and starts a crossfade to it; false
    // when the new module's channel layout differs and it replaced the old
    // one at once.
    bool startCrossfade(CModule& record);

    int getModuleCount() const { return modules.getCount(); }
    T* getModule(int i) const { return modules[i]->module.get(); }
    const CModule& getRecord(int i) const { return *modules[i]; }
    int getSpareCount() const { return spareModules.getCount(); }
    int getCrossfadeCount() const { return crossfades.getCount(); }
    // Null-terminated; empty when no module runs.
    T* const* getProcessSeq() const { return processSeq.getSlots(); }
    int getProcessSeqCount() const { return processSeq.getCount(); }

private:
    void applyConfiguration();
    void addRecord(int group, int channelId);
    void removeRecord(int index);
    void assignInputs(const CInputPortData* port);
    // Configures a module for the setup (its output rate the process's),
    // then runs T's init.
    void configureModule(T& module, CAudioModule::CSetup setup);
    void releaseFadeStates(CModule& record);
    void moveToSpare(CPtrKeeper<T*>& keeper) { spareModules.add(keeper.release()); }
    void endCrossfade(CModule& record);
    void collectOutputs();
    void handOutputs();
    void mixCrossfades();

    CArray<CModule*> modules; // owned, in creation order
    // Borrowed pointers, in running order. Rebuild it through sequenceChanged whenever a record's
    // module or previous changes.
    CArray<T*> processSeq;    // null-terminated when not empty
    CArray<T*> spareModules;  // owned
    // Borrowed records whose crossfade is running; one must leave this list before it is deleted.
    CArray<CModule*> crossfades;
    // The position in this list is the process's output channel number, so the order of modules
    // decides the numbering.
    COutputChannel outputList[MaxOutputChannels] = {};
    int32_t outputListCount = 0;
    bool outputConfigChanged = false;
    // Set when a module object was swapped: the list must point at the new one, though the
    // announced channels may be the same.
    bool outputListChanged = false;
    bool sequenceChanged = false;
};

template <typename T>
CAudioProcessTerminal<T>::~CAudioProcessTerminal()
{
    // Only borrows records that are deleted below, so it is emptied first.
    crossfades.clear();
    for (int i = spareModules.getCount() - 1; i >= 0; --i)
        delete spareModules[i];
    spareModules.clear();
    processSeq.clear();
    for (int i = modules.getCount() - 1; i >= 0; --i) {
        // A record holds its fade states as plain handles, which deleting it would not give back
        // to the context.
        releaseFadeStates(*modules[i]);
        delete modules[i];
    }
    modules.clear();
}

// Modules and records.

template <typename T>
void CAudioProcessTerminal<T>::constructModule(CPtrKeeper<T*>& keeper)
{
    // A spare skips attach and binding, since both were done when it was made. It still carries
    // its earlier channel, setup and signal state, so the caller has to assign or configure it and
    // ask for a reset. The last spare is taken first, which needs no shifting.
    if (!spareModules.isEmpty()) {
        keeper.set(spareModules.last());
        spareModules.setItemCount(spareModules.getCount() - 1);
        return;
    }
    T* module = new T;
    keeper.set(module);
    module->attach(*this);
    module->regParam0();
    module->getDCDAWFunc0();
}

template <typename T>
void CAudioProcessTerminal<T>::addRecord(int group, int channelId)
{
    // The keeper owns the record until the array holds it. assignChannel leaves the module
    // unconfigured, so applyConfiguration is certain to configure it, spare or new.
    CPtrKeeper<CModule*> record(new CModule);
    constructModule(record->module);
    record->module->assignChannel(group, channelId);
    modules.add(record.get());
    (void)record.release();
    sequenceChanged = true;
}

template <typename T>
void CAudioProcessTerminal<T>::removeRecord(int index)
{
    CModule* record = modules[index];
    // Only the current module is moved, so the record's crossfade must have ended before this
    // call. The module object lives on as a spare, and the process sequence may still name it
    // until update() rebuilds that list.
    moveToSpare(record->module);
    releaseFadeStates(*record);
    delete record;
    // Shifting keeps creation order, and with it the order of the outputs of the remaining
    // modules.
    for (int i = index + 1; i < modules.getCount(); ++i)
        modules[i - 1] = modules[i];
    modules.setItemCount(modules.getCount() - 1);
    sequenceChanged = true;
}

template <typename T>
void CAudioProcessTerminal<T>::releaseFadeStates(CModule& record)
{
    for (int i = 0; i < record.fadeStateCount; ++i)
        if (record.fadeStates[i] != NoBlock)
            getContext()->releaseBlock(record.fadeStates[i]);
    // A zero count makes a second call harmless, as happens when a finished crossfade is restarted
    // or its record removed.
    record.fadeStateCount = 0;
}

template <typename T>
void CAudioProcessTerminal<T>::endCrossfade(CModule& record)
{
    // Leaves the record in crossfades, because callers are walking that list; they remove the
    // entry or clear the list themselves.
    record.crossfading = false;
    releaseFadeStates(record);
    if (record.previous)
        moveToSpare(record.previous);
    // The faded-out module is now a spare and must drop out of the running order. The output list
    // needs no change, as it has named the new module since the crossfade began.
    sequenceChanged = true;
}

// Configuration.

template <typename T>
void CAudioProcessTerminal<T>::applyConfiguration()
{
    // Crossfades end before any record goes: removeRecord handles no previous module, and this
    // list would otherwise point at deleted records.
    for (CModule* record : crossfades)
        endCrossfade(*record);
    crossfades.clear();

    const CInputPortData* port = findInputPort(0);
    const int channelCount = port ? port->channelCount : 0;
    if (isTerminalWhole()) {
        if (modules.isEmpty())
            addRecord(0, -1);
    } else if (isGrouped()) {
        // One bit per group. Channels of groups 0, 0 and 2 give 5 (binary 101); if a module
        // already serves group 0, its bit is cleared below, leaving 4, and only group 2 gets a new
        // record.
        uint32_t groups = 0;
        for (int j = 0; j < channelCount; ++j)
            groups |= 1u << (port->channels[j].group & 31);
        // i stays put after a removal, because the next record has moved into its place.
        for (int i = 0; i < modules.getCount();) {
            const uint32_t bit = 1u << (modules[i]->module->getChannelGroup() & 31);
            if (!(groups & bit)) {
                removeRecord(i);
                continue;
            }
            ++i;
        }
        for (CModule* record : modules)
            groups &= ~(1u << (record->module->getChannelGroup() & 31));
        for (int group = 0; group < MaxChannels; ++group)
            if (groups & (1u << group))
                addRecord(group, -1);
    } else {
        // Maps channel id to group, with -1 for no channel. If the port has channel 0 in group 0
        // and channel 2 in group 1 while modules serve channels 0 and 1, the module of channel 1
        // goes, table[0] is struck off, and table[2] = 1 remains and gets a new record.
        int table[MaxChannels];
        for (int& entry : table)
            entry = -1;
        for (int j = 0; j < channelCount; ++j) {
            const int id = port->channels[j].channel;
            if (id >= 0 && id < MaxChannels)
                table[id] = port->channels[j].group;
        }
        for (int i = 0; i < modules.getCount();) {
            T& module = *modules[i]->module;
            const int id = module.getChannelId();
            if (id < 0 || id >= MaxChannels || table[id] == -1) {
                removeRecord(i);
                continue;
            }
            if (module.getChannelGroup() != table[id]) {
                // Keeps the module object and only moves it to the new group. It becomes
                // unconfigured by this, so the loop further down configures it again.
                module.assignChannel(table[id], id);
                sequenceChanged = true;
            }
            // Struck off as served; what is left after this loop needs a new module.
            table[id] = -1;
            ++i;
        }
        for (int id = 0; id < MaxChannels; ++id)
            if (table[id] != -1)
                addRecord(table[id], id);
    }

    // Input counts are saved before assignInputs rewrites them in place, as they could not be
    // compared afterwards.
    int remembered[MaxChannels];
    for (int i = 0; i < modules.getCount(); ++i) {
        const T& module = *modules[i]->module;
        remembered[i] = module.isConfigured() ? module.getInputCount() : 0;
    }
    assignInputs(port);
    for (int i = 0; i < modules.getCount(); ++i) {
        T& module = *modules[i]->module;
        // An unchanged module skips init(). It already has its new input slots, since assignInputs
        // writes them straight into its setup.
        if (module.getInputCount() == remembered[i] && module.isConfigured() &&
            module.getSampleRate() == getSampleRate() && module.getInputLatency() == getInputLatency())
            continue;
        CAudioModule::CSetup setup = module.getSetup();
        setup.sampleRate = getSampleRate();
        setup.inputLatency = getInputLatency();
        configureModule(module, setup);
    }

    outputConfigChanged = true;
    dropFlagRecords();
    computeCrossfadeSamples();
    // Every module is told to rebuild, including those not configured again above. update() serves
    // these requests in place right after this call, even with smooth updates on.
    for (CModule* record : modules) {
        record->module->setAllParamsChanged(true);
        record->module->requestUpdate();
        record->module->requestReset();
    }
}

template <typename T>
void CAudioProcessTerminal<T>::assignInputs(const CInputPortData* port)
{
    const int channelCount = port ? port->channelCount : 0;
    if (isTerminalWhole()) {
        // applyConfiguration has made sure that this one module exists.
        T& module = *modules[0]->module;
        module.clearInputs();
        for (int j = 0; j < channelCount; ++j)
            module.addInput(&port->channelSlots[j]);
        return;
    }
    if (isGrouped()) {
        for (CModule* record : modules)
            record->module->clearInputs();
        // Channels form the outer loop so that each module receives its inputs in port order.
        // There is one module per group, so the search stops at the first match.
        for (int j = 0; j < channelCount; ++j)
            for (CModule* record : modules) {
                T& module = *record->module;
                if (module.getChannelGroup() == port->channels[j].group) {
                    module.addInput(&port->channelSlots[j]);
                    break;
                }
            }
        return;
    }
    for (CModule* record : modules) {
        T& module = *record->module;
        module.clearInputs();
        for (int j = 0; j < channelCount; ++j)
            if (port->channels[j].channel == module.getChannelId()) {
                module.addInput(&port->channelSlots[j]);
                break;
            }
    }
}

template <typename T>
void CAudioProcessTerminal<T>::configureModule(T& module, CAudioModule::CSetup setup)
{
    // setup is a copy, so the output rate can be filled in here without touching the module the
    // setup may have come from.
    setup.outputSampleRate = getSampleRate();
    module.configure(setup);
    module.init();
}

// Updates.

template <typename T>
void CAudioProcessTerminal<T>::update()
{
    // The order matters: changes are marked first, modules are updated or replaced next, finished
    // crossfades are settled after that, and the lists are rebuilt last, when no module will move
    // any more.
    const bool configChanged = isConfigChangedInStep();
    bool paramsMarked = false;
    if (configChanged) {
        applyConfiguration();
        paramsMarked = true;
    } else {
        for (CModule* record : modules)
            if (markChangedParams(*record->module))
                paramsMarked = true;
    }
    const bool flagMarked = handleFiredFlag();

    if (paramsMarked || flagMarked) {
        // A new configuration is applied in place even with smooth updates, because the old
        // modules' setup no longer fits and there is nothing to fade from.
        if (configChanged || !isSmoothUpdate()) {
            for (CModule* record : modules) {
                T& module = *record->module;
                if (!module.isUpdateRequested())
                    continue;
                module.update();
                module.finishUpdate();
            }
        } else {
            for (CModule* record : modules) {
                if (!record->module->isUpdateRequested())
                    continue;
                if (record->crossfading) {
                    // A record fades between two modules only, so a change during a crossfade is
                    // noted and waits for its end. The request is withdrawn, since the later
                    // crossfade builds a fresh module that reads all parameters anyway.
                    record->updatePending = true;
                    record->module->finishUpdate();
                } else if (startCrossfade(*record)) {
                    crossfades.add(record);
                }
            }
        }
        // Flags are cleared only after every module had its turn, the fading ones included, so a
        // change is not seen again at the next update.
        if (paramsMarked)
            for (CModule* record : modules) {
                record->module->setAllParamsChanged(false);
                if (record->previous)
                    record->previous->setAllParamsChanged(false);
            }
    }

    // Runs after the parameter changes, so a change that arrives together with the end of a
    // crossfade is already noted in updatePending and starts the next crossfade in this same call.
    for (int i = 0; i < crossfades.getCount();) {
        CModule& record = *crossfades[i];
        if (!record.crossfadeDone) {
            ++i;
            continue;
        }
        bool keep = false;
        if (record.updatePending)
            keep = startCrossfade(record);
        else
            endCrossfade(record);
        if (keep) {
            ++i;
            continue;
        }
        for (int k = i + 1; k < crossfades.getCount(); ++k)
            crossfades[k - 1] = crossfades[k];
        crossfades.setItemCount(crossfades.getCount() - 1);
    }

    // Publishing includes collecting the list, so this case also settles outputListChanged.
    if (outputConfigChanged) {
        outputConfigChanged = false;
        outputListChanged = false;
        collectOutputs();
        const double rate = modules.isEmpty() ? getSampleRate() : modules[0]->module->getOutputSampleRate();
        publishOutputs(outputList, outputListCount, rate);
    } else if (outputListChanged) {
        outputListChanged = false;
        collectOutputs();
    }
    if (sequenceChanged) {
        sequenceChanged = false;
        updateProcessSeq();
    }
}

template <typename T>
void CAudioProcessTerminal<T>::collectOutputs()
{
    outputListCount = 0;
    for (CModule* record : modules) {
        T* module = record->module.get();
        for (int i = 0; i < module->getOutputCount() && outputListCount < MaxOutputChannels; ++i)
            outputList[outputListCount++] = {module, i};
    }
}

template <typename T>
bool CAudioProcessTerminal<T>::startCrossfade(CModule& record)
{
    // On a restart the module that was faded out is finished with. Moving it to the spares first
    // lets constructModule take it again at once, so repeated crossfades alternate between the
    // same objects.
    if (record.previous)
        moveToSpare(record.previous);
    // The running module becomes the one to fade out, which empties the keeper for its successor.
    record.previous.set(record.module.release());
    constructModule(record.module);
    outputListChanged = true;
    sequenceChanged = true;

    T& module = *record.module;
    const T& old = *record.previous;
    // The old setup brings the same channel, input slots and input latency, so both modules work
    // on the same input during the crossfade.
    configureModule(module, old.getSetup());

    // With every flag and the reset set, update() builds the whole state from the current
    // parameters, whatever a reused spare still held. The module is ready before its first step.
    module.setAllParamsChanged(true);
    module.requestReset();
    module.update();
    module.finishUpdate();
    module.setAllParamsChanged(false);

    bool layoutDiffers = module.getOutputCount() != old.getOutputCount();
    bool latencyDiffers = false;
    // Stops at the first difference in channel or group, as outputs can be mixed only pair by
    // pair. A different latency alone does not prevent the crossfade but has to be announced.
    for (int i = 0; !layoutDiffers && i < module.getOutputCount(); ++i) {
        const CAudioChannelDesc& output = module.getOutput(i);
        const CAudioChannelDesc& oldOutput = old.getOutput(i);
        layoutDiffers = output.channel != oldOutput.channel || output.group != oldOutput.group;
        latencyDiffers = latencyDiffers || output.latency != oldOutput.latency;
    }
    // A new layout is published as well: the consumers' channel queues
    // follow the announced channels.
    if (latencyDiffers || layoutDiffers)
        outputConfigChanged = true;
    // On a restart the states of the finished crossfade are still held, and the loop below would
    // overwrite their handles.
    releaseFadeStates(record);

    if (layoutDiffers) {
        // The new module is already in place and the old one cannot be mixed with it, so the
        // switch is immediate.
        moveToSpare(record.previous);
        record.crossfading = false;
        return false;
    }
    record.crossfading = true;
    record.crossfadeDone = false;
    record.updatePending = false;
    for (int i = 0; i < module.getOutputCount(); ++i)
        record.fadeStates[i] = makeFadeState();
    record.fadeStateCount = module.getOutputCount();
    // The sample count is turned into seconds: 441 samples at 44100 Hz end 0.01 s from now. The
    // event writes into the record, so the record has to outlive it.
    queueScheduledEvent(getProcessTime() + getCrossfadeSamples() / getSampleRate(), &record.crossfadeDone);
    return true;
}

template <typename T>
void CAudioProcessTerminal<T>::updateProcessSeq()
{
    processSeq.clear();
    for (CModule* record : modules) {
        // During a crossfade both modules run, since mixCrossfades needs a block from each. Two
        // records of which the first is fading give new, old, second, null.
        processSeq.add(record->module.get());
        if (record->crossfading)
            processSeq.add(record->previous.get());
    }
    if (!processSeq.isEmpty())
        processSeq.add(nullptr);
}

// Processing.

template <typename T>
void CAudioProcessTerminal<T>::mixCrossfades()
{
    CDCDAWContext& context = *getContext();
    const int stepLength = getStepLength();
    for (CModule* record : crossfades) {
        T& module = *record->module;
        T& old = *record->previous;
        // Both modules have the same outputs in the same order here, because startCrossfade turned
        // down differing layouts.
        for (int i = 0; i < module.getOutputCount(); ++i) {
            const CDCDAWHandle incoming = module.takeOutputBlock(i);
            const CDCDAWHandle outgoing = old.takeOutputBlock(i);
            const CDCDAWHandle mixed = context.acquireBlock(stepLength * int(sizeof(double)));
            // Without a block to mix into, the output is left with none and handOutputs skips that
            // channel for this step.
            if (mixed != NoBlock)
                runKernel(context, context.kernelXfade, stepLength, 0.0,
                          {mixed, record->fadeStates[i], incoming, outgoing});
            context.releaseBlock(incoming);
            context.releaseBlock(outgoing);
            // The mix takes the place of the new module's own block, so handOutputs treats fading
            // and plain modules alike. The input blocks were taken out above and released, which
            // leaves no second reference behind.
            module.setOutputBlock(i, mixed);
        }
    }
}

template <typename T>
void CAudioProcessTerminal<T>::handOutputs()
{
    for (int i = 0; i < outputListCount; ++i) {
        // Taking the block empties the output, so a block cannot be handed on twice. The reference
        // taken is released here after writing.
        const CDCDAWHandle block = outputList[i].module->takeOutputBlock(outputList[i].index);
        if (block == NoBlock)
            continue;
        writeOutputBlock(i, block, getStepLength());
        getContext()->releaseBlock(block);
    }
}

template <typename T>
void CAudioProcessTerminal<T>::process()
{
    while (acquireInputData()) {
        // An empty sequence has no terminating null, so it must not be walked. Time still advances
        // and the input is still closed.
        if (!processSeq.isEmpty()) {
            for (T* const* module = processSeq.getSlots(); *module; ++module) {
                (*module)->setStepLength(getStepLength());
                (*module)->process();
            }
            // Mixing comes between running and handing out: it needs the blocks of this step, and
            // the output list names only the new modules.
            mixCrossfades();
            handOutputs();
        }
        advanceTime();
        if (closeInputData())
            break;
    }
}

template <typename T>
void CAudioProcessTerminal<T>::clear()
{
    CAudioProcessBase::clear();
    dropFlagRecords();
    for (CModule* record : modules)
        record->module->clear();
    // Running crossfades are cut short: the new module stays and the old one becomes a spare.
    for (CModule* record : crossfades)
        endCrossfade(*record);
    crossfades.clear();
    // Rebuilt here rather than left to the next update(), so that a process() that follows
    // directly does not run modules that are now spares.
    if (sequenceChanged) {
        sequenceChanged = false;
        updateProcessSeq();
    }
}

} // namespace tul
