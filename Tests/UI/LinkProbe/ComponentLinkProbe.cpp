// A shared library linked as the component links the framework's libraries,
// pulling in the editor's graphics: its dynamic section shows which shared
// libraries the component would need. PNG support belongs to the tests and
// the host only.

#include "UI/Resources/CLinearBitmapDC.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/UIClasses.h"

extern "C" __attribute__((visibility("default"))) void* quellanLinkProbe()
{
    tul::CObjectClassList classes;
    tul::registerUIClasses(classes);
    auto* bitmap = new tul::CLinearBitmapDC;
    tul::CGraphicsContext context(1, 1);
    bitmap->blit(&context, 0, 0);
    return bitmap;
}
