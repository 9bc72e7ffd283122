#pragma once

#include "Audio/Graph/CAudioProcessPort.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

class CAudioParamStorageP;
class CAudioProcessDefBase;
class CAudioProcessTerminalBase;
class CDCDAWContext;
struct CAudioProcessEnv;

// The base of the DSP modules that a terminal process runs, one per
// channel, per channel group or for all channels (CAudioProcessTerminal).
// The terminal drives a module through the operations of its side below; a
// module reads what it was given and publishes its outputs through its own
// operations, and reaches its terminal only through
// CAudioProcessTerminalBase.
//
// Writing a module: derive from CAudioModule and offer, besides the two
// virtual operations, four plain ones that the terminal template calls
// directly. CModDelayModule (one delay line per channel) is the example:
// - regParam0(): binds every module parameter with bindParam (its storage
//   and its own changed flag), once per module object;
// - getDCDAWFunc0() (optional): looks the module's kernels up in
//   getContext();
// - init(): the module is configured (getSetup(): the channel it serves,
//   its input slots, the sample rate and the input latency); the delay
//   reads its definition's latency attributes here (getDef());
// - update(): a parameter changed (its changed flag is set) or, with
//   isResetRequested(), a configuration asks for a rebuild; on a reset the
//   delay rebuilds its line and announces output 0's latency (the input
//   latency plus the latency it declares) with setOutputLatency, then sets
//   the line to the amount asked for;
// - process(): one step of getStepLength() samples: reads the current
//   blocks of its inputs (getInput) and gives every output a block of its
//   own with setOutputBlock, one reference that the terminal hands on; the
//   delay sets output 0 to its line's output for input 0;
// - clear(): forgets the signal history.
// Configuring makes one output per input, carrying the input's channel and
// group at the input latency; a module changes only the latency or group.
//
// Threads: those of its terminal; no lock.
class CAudioModule : public CCheckedObject {
public:
    static constexpr int MaxParams = 32;
    static constexpr int MaxChannels = 32;

    // What the terminal gives a module: the channel it serves (whenever its
    // record changes) and the inputs and rates it runs at (at every
    // configuration).
    struct CSetup {
        int32_t channelGroup = 0;
        int32_t channelId = -1; // -1 in grouped and whole terminals
        // The main input port's slots of the channels the module reads, in
        // port order; during a step each names its channel's current
        // descriptor.
        CAudioChannelDesc* const* inputSlots[MaxChannels] = {};
        int32_t inputCount = 0;
        double sampleRate = 44100.0; // Hz
        int32_t inputLatency = 0;    // samples
        double outputSampleRate = 44100.0;
    };

    virtual ~CAudioModule() = default;
    // Binds the module's parameters (bindParam).
    virtual void regParam0() {}
    // Looks the module's kernels up.
    virtual void getDCDAWFunc0() {}

    // A parameter's value for this module, as a process reads its own
    // (CAudioProcessBase::getParamValue) with the module's channel group and
    // element: group 0 or element 0 where the storage says so, the matching
    // default beyond the stored values, defaultValue without any. A module
    // that reads several elements (one per filter) adds elementOffset to its
    // element.
    double readModuleParam(const CAudioParamStorageP* storage, double defaultValue, int elementOffset = 0) const;

    // What the module was given.
    CAudioProcessTerminalBase* getOwner() const { return owner; }
    // The owning process's name; null for a process made without one.
    const CString* getProcessName() const { return processName; }
    CDCDAWContext* getContext() const { return dcdawContext; }
    // The process definition; the module reads its own attributes from it.
    const CAudioProcessDefBase* getDef() const { return def; }
    CAudioProcessEnv* getEnv() const { return processEnv; }
    // The parameter element the module reads: its process's.
    int getElementIndex() const { return elementIndex; }
    const CSetup& getSetup() const { return setup; }
    int getChannelGroup() const { return setup.channelGroup; }
    int getChannelId() const { return setup.channelId; }
    int getInputCount() const { return setup.inputCount; }
    CAudioChannelDesc* const* const* getInputSlots() const { return setup.inputSlots; }
    // Input i's descriptor of the current step; null beyond the inputs or
    // for an empty slot.
    const CAudioChannelDesc* getInput(int i) const
    {
        return i < setup.inputCount && setup.inputSlots[i] ? *setup.inputSlots[i] : nullptr;
    }
    double getSampleRate() const { return setup.sampleRate; }
    int getInputLatency() const { return setup.inputLatency; }
    double getOutputSampleRate() const { return setup.outputSampleRate; }
    // Samples of the current step.
    int getStepLength() const { return stepLength; }
    // The next update rebuilds the module's state (after a configuration).
    bool isResetRequested() const { return resetRequested; }
    // The output descriptors: channel, group, latency (samples) and the
    // step's block.
    int getOutputCount() const { return outputCount; }
    const CAudioChannelDesc& getOutput(int i) const { return outputs[i]; }
    // The module's step (or the terminal's crossfade) gives output i its
    // block: one reference, which the terminal hands on.
    void setOutputBlock(int i, CDCDAWHandle block) { outputs[i].block = block; }

    // The terminal's side.
    // Binds a new module to its terminal, copying the process's name,
    // context, definition, environment and element index.
    void attach(CAudioProcessTerminalBase& terminal);
    // Serves channel channelId (-1: none) of group `group` from now on; the
    // module needs configuring again.
    void assignChannel(int group, int channelId);
    // The input slots, assigned anew at every configuration of the terminal.
    void clearInputs() { setup.inputCount = 0; }
    void addInput(CAudioChannelDesc* const* slot) { setup.inputSlots[setup.inputCount++] = slot; }
    // Configures the module for the setup: one output per input (the
    // channel and group of the input's port channel, the input latency, no
    // block); T's init follows.
    void configure(const CSetup& given);
    bool isConfigured() const { return configured; }
    void setStepLength(int length) { stepLength = length; }
    // Asks for T's update at the next chance: a parameter or a scheduled
    // flag changed.
    void requestUpdate() { updateRequested = true; }
    // Asks the next update to rebuild the module's state.
    void requestReset() { resetRequested = true; }
    bool isUpdateRequested() const { return updateRequested; }
    // Withdraws both requests once the update ran or went to a crossfade.
    void finishUpdate() { updateRequested = resetRequested = false; }
    // Sets the changed flag of module parameter `index` when the module has
    // one.
    void markParamChanged(int index);
    // Sets or clears every changed flag the module bound.
    void setAllParamsChanged(bool changed);
    // Output i's block, which the caller now holds; the output has none.
    CDCDAWHandle takeOutputBlock(int i)
    {
        const CDCDAWHandle block = outputs[i].block;
        outputs[i].block = NoBlock;
        return block;
    }

protected:
    // Binds module parameter `index`: `storage` receives its terminal's
    // storage (CAudioProcessTerminalBase::regModuleParam) and *changedFlag,
    // when given, is set whenever the parameter changes.
    void bindParam(int index, CAudioParamStorageP*& storage, bool* changedFlag);
    // The latency (samples) output i announces from the next publication.
    void setOutputLatency(int i, int latency) { outputs[i].latency = latency; }
    // The group output i announces from the next publication; a new layout
    // makes a smooth update replace the module at once.
    void setOutputGroup(int i, int group) { outputs[i].group = group; }

private:
    CAudioProcessTerminalBase* owner = nullptr;
    const CString* processName = nullptr;
    CDCDAWContext* dcdawContext = nullptr;
    const CAudioProcessDefBase* def = nullptr;
    CAudioProcessEnv* processEnv = nullptr;
    int32_t elementIndex = 0;
    // By module-parameter index: the module's own flag that the terminal
    // sets when that parameter changed; null where unused.
    bool* changedFlags[MaxParams] = {};
    // One past the highest index bound with a flag: setAllParamsChanged,
    // run at every update of a changed parameter, looks no further.
    int flagLimit = 0;
    bool configured = false;
    bool resetRequested = false;
    bool updateRequested = false;
    CSetup setup;
    CAudioChannelDesc outputs[MaxChannels];
    int32_t outputCount = 0;
    int32_t stepLength = 0; // samples of the current step
};

} // namespace tul
