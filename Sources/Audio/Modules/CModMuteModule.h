#pragma once

#include "Audio/Modules/CAudioModule.h"
#include "Audio/Modules/CModNoise.h"

namespace tul {

class CAudioParamStorageP;

// The mute of one channel ("audio:modMute", one module per channel): passes
// its input by reference, or, with "mute" at 0.5 or more in the channel's
// own group, the noise floor. Every configuration reseeds the generator.
class CModMuteModule : public CAudioModule {
public:
    enum Param { Mute, ParamCount };

    CModMuteModule() = default;
    ~CModMuteModule() override = default;

    void regParam0() override;
    // Finds the kernels and takes a freshly seeded noise state.
    void init();
    void update();
    void process();
    void clear() {}

    bool isMuted() const { return muted; }
    const CModNoise& getNoise() const { return noise; }

private:
    CAudioParamStorageP* muteStorage = nullptr;
    bool muteChanged = false;
    bool muted = false;
    CDCDAWContext* kernelContext = nullptr;
    int32_t noiseKernel = -1;
    CModNoise noise;
};

} // namespace tul
