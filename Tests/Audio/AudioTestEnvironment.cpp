// Every audio test binary runs the start-up once, as the component does,
// with the product's shared description embedded: tests reach the shared
// tree through CObject::SharedObject and build instances from its templates.
// The environment lives in a source of its own so that a build compiling only
// some of the suite's tests (the thread tests) still starts the application.

#include "AudioTestEnvironment.h"

namespace tul::test {
namespace {

const auto* const AudioEnvironment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = AudioTestResources, .contribute = &contributeAudioTestClasses}));

} // namespace
} // namespace tul::test
