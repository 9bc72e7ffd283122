/*
 * Ties class names such as "core:timer" to the function that creates the objects and the one that
 * registers their handlers.
 */
#include "Core/CoreClasses.h"

#include "Core/CAttrDoubler.h"
#include "Core/CGlobalSettings.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimer.h"

namespace tul {

void registerCoreClasses(CObjectClassList& classes)
{
    classes.add("core:object", &CObject::create, &CObject::registerHandlers);
    classes.add("core:global-settings", &CGlobalSettings::create, &CGlobalSettings::registerHandlers);
    classes.add("core:attr-doubler", &CAttrDoubler::create, &CAttrDoubler::registerHandlers);
    // CTimer's registerHandlers calls CObject's itself, so this one pointer brings the inherited
    // handlers too.
    classes.add("core:timer", &CTimer::create, &CTimer::registerHandlers);
    classes.add("core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::registerHandlers);
}

} // namespace tul
