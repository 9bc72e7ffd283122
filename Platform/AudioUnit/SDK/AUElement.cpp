/*
 * Stores parameter values in a vector indexed directly by identifier, so the bounds test in
 * HasParameterID guards each read and write.
 */
#include "Platform/AudioUnit/SDK/AUElement.h"

void AUElement::UseIndexedParameters(UInt32 count)
{
    // Calling this again discards the values set so far.
    parameters.assign(count, 0.0f);
}

void AUElement::GetParameterList(AudioUnitParameterID* out) const
{
    for (UInt32 id = 0; id < parameters.size(); ++id)
        out[id] = id;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const
{
    if (!HasParameterID(id))
        throw OSStatus(kAudioUnitErr_InvalidParameter);
    return parameters[id];
}

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    if (!HasParameterID(id))
        throw OSStatus(kAudioUnitErr_InvalidParameter);
    parameters[id] = value;
}
