#include "Audio/AU/AudioAUStatics.h"

#include "Audio/AU/CAudioInterfaceAU.h"
#include "Core/CStaticInitialiser.h"

namespace tul {

void registerAudioAUClasses(CObjectClassList& classes)
{
    classes.add("audio:interface-base-connector-au", &CAudioInterfaceBaseConnectorAU::create,
                &CObject::registerHandlers);
    classes.add("audio:interface-client-connector-au", &CAudioInterfaceClientConnectorAU::create,
                &CAudioInterfaceClientConnectorAU::registerHandlers);
}

void registerAudioAUStatics()
{
    CStaticInitialiser::addClasses(&registerAudioAUClasses);
}

namespace {

// Set on the loading thread before any host call can reach the component.
bool StartupShort = false;

} // namespace

void markStartupShort() { StartupShort = true; }

bool isStartupShort() { return StartupShort; }

} // namespace tul
