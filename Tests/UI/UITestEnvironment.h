#pragma once

// Every editor test binary runs the start-up once, as the component does,
// with the product's shared description embedded, so that the editor's
// classes are registered and the shared tree exists. The Audio Unit
// adapter's classes join them: the editor's tests open the component and
// load the product's user-interface description.

#include "../Startup/StartupTestSupport.h"

#include "Audio/AU/AudioAUStatics.h"

namespace tul {
// Generated from Tests/CMakeLists.txt: "SharedData.xml" is compiled from
// Data/SharedData.xml.
extern const CResourceReader::CResourceEntry UITestResources[];
} // namespace tul

namespace tul::test {

inline const auto* const UIEnvironment =
    ::testing::AddGlobalTestEnvironment(new CStartupEnvironment({.resources = UITestResources,
                                                                 .contribute = &registerAudioAUStatics}));

} // namespace tul::test
