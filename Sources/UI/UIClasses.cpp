#include "UI/UIClasses.h"

#include "UI/CStdEventBridge.h"
#include "UI/CURLOpener.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/CWindow.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

namespace tul {

// One row per tag; a class's tag is the name its descriptions use.
void registerUIClasses(CObjectClassList& classes)
{
    classes.add("palette", &CPaletteObject::create, &CPaletteObject::registerHandlers);
    classes.add("imageset", &CImageSetObject::create, &CImageSetObject::registerHandlers);
    classes.add("brushset", &CBrushSetObject::create, &CBrushSetObject::registerHandlers);
    classes.add("font", &CFontObject::create, &CObject::registerHandlers);
    classes.add("ui:ui-event-bridge", &CStdEventBridge::create, &CObject::registerHandlers);
    classes.add("ui:url-opener", &CURLOpener::create, &CURLOpener::registerHandlers);
    classes.add("ui:window-renderer", &CWindow::create, &CWindow::registerHandlers);
    classes.add("ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerHandlers);
    classes.add("ui:view", &CView::create, &CView::registerHandlers);
    classes.add("ui:view-state", &CViewState::create, &CObject::registerHandlers);
    classes.add("ui:view-command", &CViewCommand::create, &CObject::registerHandlers);
    classes.add("ui:view-color-slot", &CViewColorSlot::create, &CObject::registerHandlers);
}

} // namespace tul
