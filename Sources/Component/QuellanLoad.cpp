// The component's load and unload: the static initialisation runs when the
// library is loaded (the product's resources, the audio and editor
// libraries' contributions, then every row and the application start-up),
// the unload when it is unloaded. Nothing else runs at either time. A load
// that runs out of memory stops where it is, since nothing may leave the
// loader, and the component's instances then cannot open.

#include "Audio/AU/AudioAUStatics.h"
#include "Audio/AudioStatics.h"
#include "Core/CApplication.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInitialiser.h"
#include "UI/UIStatics.h"

#include <new>

namespace tul {
// Generated from Sources/Component/CMakeLists.txt.
extern const CResourceReader::CResourceEntry QuellanResources[];
} // namespace tul

namespace {

__attribute__((constructor)) void loadComponent()
{
    tul::CApplication::Resources = tul::QuellanResources;
    tul::registerAudioStatics();
    tul::registerAudioAUStatics();
    tul::registerUIStatics();
    try {
        tul::CStaticInitialiser::prepareAll();
    } catch (const std::bad_alloc&) {
        tul::markStartupShort();
    }
}

__attribute__((destructor)) void unloadComponent()
{
    tul::CStaticInitialiser::releaseAll();
}

} // namespace
