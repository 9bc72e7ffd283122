#include "Core/CoreClasses.h"

#include "Core/CObject.h"

namespace tul {

void registerCoreClasses(CObjectClassList& classes)
{
    classes.add("core:object", &CObject::create, &CObject::registerHandlers);
}

} // namespace tul
