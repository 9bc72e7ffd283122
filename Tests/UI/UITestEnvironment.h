#pragma once

// Every editor test binary runs the start-up once, as the component does,
// with the product's shared description embedded, so that the editor's
// classes are registered and the shared tree exists.

#include "../Startup/StartupTestSupport.h"

namespace tul {
// Generated from Tests/CMakeLists.txt: "SharedData.xml" is compiled from
// Data/SharedData.xml.
extern const CResourceReader::CResourceEntry UITestResources[];
} // namespace tul

namespace tul::test {

inline const auto* const UIEnvironment =
    ::testing::AddGlobalTestEnvironment(new CStartupEnvironment({.resources = UITestResources}));

} // namespace tul::test
