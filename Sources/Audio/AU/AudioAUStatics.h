#pragma once

#include "Core/CObjectHandlers.h"

namespace tul {

// Appends the object classes of the Audio Unit adapter (Sources/Audio/AU)
// to the start-up's registration list.
void registerAudioAUClasses(CObjectClassList& classes);

// Adds the adapter's classes to the ordered start-up sequence; the
// component calls it beside registerAudioStatics.
void registerAudioAUStatics();

} // namespace tul
