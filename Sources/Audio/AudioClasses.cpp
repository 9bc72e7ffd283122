#include "Audio/AudioClasses.h"

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"

namespace tul {

// One row per tag, in the order the audio classes are built; a class's tag
// is the name its descriptions use ("audio:param").
void registerAudioClasses(CObjectClassList& classes)
{
    classes.add("audio:fltgen-hbf", &CAudioFilterHBFGen::create, &CObject::registerHandlers);
    classes.add("audio:fltgen-array", &CAudioFilterGenArray::create, &CObject::registerHandlers);
    classes.add("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create, &CObject::registerHandlers);
}

} // namespace tul
