#pragma once

#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <vector>

class AUBase;

// One element of a scope: its parameters, held by identifier. The SDK's
// elements hold indexed parameters only (identifiers 0 to count - 1), which
// is all the effect needs; a parameter outside them throws
// kAudioUnitErr_InvalidParameter.
class AUElement {
public:
    explicit AUElement(AUBase* audioUnit) : audioUnit(audioUnit) {}
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    // count parameters with identifiers 0 to count - 1, all 0.
    virtual void UseIndexedParameters(UInt32 count);
    UInt32 GetNumberOfParameters() const { return UInt32(parameters.size()); }
    // Identifiers in order; out has room for GetNumberOfParameters().
    void GetParameterList(AudioUnitParameterID* out) const;
    bool HasParameterID(AudioUnitParameterID id) const { return id < parameters.size(); }
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

    AUBase* GetAudioUnit() const { return audioUnit; }

private:
    AUBase* audioUnit;
    std::vector<AudioUnitParameterValue> parameters;
};
