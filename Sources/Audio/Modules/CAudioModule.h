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
// The terminal writes every field below; the module classes read them. A
// module reaches its terminal only through CAudioProcessTerminalBase.
//
// Besides the two virtual operations a module class T offers, called by the
// terminal directly: init() (configured for a channel layout: the input
// slots, output descriptors, rates and latency are set), update() (a
// parameter changed, or after a configuration with isReset set), process()
// (one step of stepLength samples: every output descriptor's block gets a
// block of the module's own, one reference that the terminal hands on) and
// clear() (forget the signal history).
class CAudioModule : public CCheckedObject {
public:
    static constexpr int MaxParams = 32;
    static constexpr int MaxChannels = 32;

    virtual ~CAudioModule() = default;
    // Binds the module's parameters through owner->regModuleParam.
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

    CAudioProcessTerminalBase* owner = nullptr;
    const CString* processName = nullptr;
    CDCDAWContext* dcdawContext = nullptr;
    const CAudioProcessDefBase* def = nullptr;
    CAudioProcessEnv* processEnv = nullptr;
    int32_t channelGroup = 0;
    int32_t channelId = -1; // -1 in grouped and whole terminals
    int32_t elementIndex = 0;
    // By module-parameter index: the module's own flag that the terminal
    // sets when that parameter changed; null where unused.
    bool* changedFlags[MaxParams] = {};
    bool isConfigured = false;
    bool isReset = false;    // the next update rebuilds the module's state
    bool needsUpdate = false; // a parameter or a scheduled flag changed
    // The main input port's slots of the channels the module reads, in port
    // order; during a step each names its channel's current descriptor.
    CAudioChannelDesc* const* inputSlots[MaxChannels] = {};
    int32_t inputCount = 0;
    // Channel, group, latency (samples) and the step's block.
    CAudioChannelDesc outputs[MaxChannels];
    int32_t outputCount = 0;
    double sampleRate = 44100.0; // Hz
    int32_t inputLatency = 0;    // samples
    double outputSampleRate = 44100.0;
    int32_t stepLength = 0; // samples of the current step
};

} // namespace tul
