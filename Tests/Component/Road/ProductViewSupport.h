#pragma once

// The product's view component, registered once per process beside the
// effect that the component's entry point opens.

#include "Audio/AU/CAudioWrapperAUView.h"
#include "Platform/AudioUnit/AudioUnitAPI.h"

namespace tul::test {

inline Component productView()
{
    static const ComponentDescription description{kAudioUnitCarbonViewComponentType, fourCharCode("747r"),
                                                  fourCharCode("Tlmr"), 0, 0};
    static Component component = RegisterComponent(&description, &CAudioWrapperAUViewEntry, "Tulmera: Quellan", "");
    return component;
}

} // namespace tul::test
