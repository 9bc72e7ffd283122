/*
 * Grows and shrinks a scope's element list, with the unit as the factory for new elements.
 * Initialize must run before any growth, since it sets the unit.
 */
#include "Platform/AudioUnit/SDK/AUScope.h"

#include "Platform/AudioUnit/SDK/AUBase.h"

void AUScope::Initialize(AUBase* unit, AudioUnitScope scopeId, UInt32 elementCount)
{
    audioUnit = unit;
    scope = scopeId;
    SetNumberOfElements(elementCount);
}

void AUScope::SetNumberOfElements(UInt32 count)
{
    if (count < elements.size()) {
        elements.resize(count);
        return;
    }
    elements.reserve(count);
    // Growing from 1 to 3 makes elements 1 and 2; element 0 keeps its state.
    for (UInt32 i = UInt32(elements.size()); i < count; ++i)
        elements.emplace_back(audioUnit->CreateElement(scope, i));
}

AUElement* AUScope::SafeGetElement(AudioUnitElement element) const
{
    AUElement* found = GetElement(element);
    if (!found)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    return found;
}
