#pragma once

#include "Core/CObjectHandlers.h"

namespace tul {

// Appends the object classes of the audio libraries (Sources/Audio and its
// subfolders) to the start-up's registration list, after the core's.
// registerAudioStatics hands it to CStaticInitialiser::addClasses.
void registerAudioClasses(CObjectClassList& classes);

} // namespace tul
