#include "Audio/AudioClasses.h"

namespace tul {

// One row per tag, in the order the audio classes are built; a class's tag
// is the name its descriptions use ("audio:param").
void registerAudioClasses(CObjectClassList& classes)
{
    (void)classes;
}

} // namespace tul
