#pragma once

// What the audio suite's start-up uses (AudioTestEnvironment.cpp registers
// it): the embedded resources, with the product's shared description, and the
// classes the tests add. The benchmarks start the same way.

#include "../Startup/StartupTestSupport.h"
#include "Modules/ModuleDoubles.h"

#include "Audio/AU/AudioAUStatics.h"

namespace tul {
// Generated from Tests/CMakeLists.txt: "SharedData.xml" is compiled from
// Data/SharedData.xml.
extern const CResourceReader::CResourceEntry AudioTestResources[];
} // namespace tul

namespace tul::test {

// The module doubles and the Audio Unit adapter's classes join the start-up.
inline void contributeAudioTestClasses()
{
    contributeModuleDoubles();
    registerAudioAUStatics();
}

} // namespace tul::test
