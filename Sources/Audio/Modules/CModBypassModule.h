#pragma once

#include "Audio/Modules/CAudioModule.h"
#include "Audio/Modules/CModNoise.h"

namespace tul {

class CAudioParamStorageP;

// The switch of one channel ("audio:modBypass", one module per channel):
// passes the processed signal of input port 0 or, with "enable" above 0.5,
// the dry signal of the matching channel of input port 1, sharing the input
// block by reference. The channel carries the noise floor instead when the
// switch asks for a dry signal that does not exist, or when some group is
// soloed ("group-solo" 0.5 or more) and its own is not.
class CModBypassModule : public CAudioModule {
public:
    enum Param { Enable, GroupSolo, ParamCount };
    static constexpr int DryPort = 1;

    CModBypassModule() = default;
    ~CModBypassModule() override = default;

    void regParam0() override;
    // Finds the noise kernel.
    void getDCDAWFunc0() override;
    void init() {}
    // Finds the dry slot again after a reset, then recomputes the switch,
    // the solo state and the noise state.
    void update();
    void process();
    void clear() {}

    bool isBypassOn() const { return bypassOn; }
    bool isMuted() const { return muted; }
    const CModNoise& getNoise() const { return noise; }
    CAudioChannelDesc* const* getDrySlot() const { return drySlot; }

private:
    int32_t noiseKernel = -1;
    CAudioParamStorageP* enableStorage = nullptr;
    bool enableChanged = false;
    CAudioParamStorageP* soloStorage = nullptr;
    bool soloChanged = false;
    bool bypassOn = false;
    bool muted = false;
    CModNoise noise;
    CAudioChannelDesc* const* drySlot = nullptr;
};

} // namespace tul
