#pragma once

#include "Platform/AudioUnit/SDK/AUElement.h"

#include <memory>
#include <vector>

// The elements of one scope, owned, numbered from 0; new ones are made by
// the unit's CreateElement.
class AUScope {
public:
    void Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 elementCount);
    UInt32 GetNumberOfElements() const { return UInt32(elements.size()); }
    // Makes or drops elements from the end.
    void SetNumberOfElements(UInt32 count);
    // Null when there is no such element.
    AUElement* GetElement(AudioUnitElement element) const
    {
        return element < elements.size() ? elements[element].get() : nullptr;
    }
    // Throws kAudioUnitErr_InvalidElement when there is no such element.
    AUElement* SafeGetElement(AudioUnitElement element) const;
    AudioUnitScope GetScope() const { return scope; }

private:
    AUBase* audioUnit = nullptr;
    AudioUnitScope scope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> elements;
};
