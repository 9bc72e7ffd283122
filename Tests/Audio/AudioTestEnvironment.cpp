// Every audio test binary runs the start-up once, as the component does,
// with the product's shared description embedded: tests reach the shared
// tree through CObject::SharedObject and build instances from its templates.
// The environment lives in a source of its own so that a build compiling only
// some of the suite's tests (the thread tests) still starts the application.

#include "../Startup/StartupTestSupport.h"
#include "Modules/ModuleDoubles.h"

#include "Audio/AU/AudioAUStatics.h"

namespace tul {
// Generated from Tests/CMakeLists.txt: "SharedData.xml" is compiled from
// Data/SharedData.xml.
extern const CResourceReader::CResourceEntry AudioTestResources[];
} // namespace tul

namespace tul::test {
namespace {

// The module doubles and the Audio Unit adapter's classes join the start-up.
void contributeAudioTestClasses()
{
    contributeModuleDoubles();
    registerAudioAUStatics();
}

const auto* const AudioEnvironment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = AudioTestResources, .contribute = &contributeAudioTestClasses}));

} // namespace
} // namespace tul::test
