/*
 * Defines the static window id registry and its lock, and forwards handler registration to CObject
 * unchanged.
 */
#include "UI/CWindow.h"

namespace tul {

constinit CStaticInstance<CCriticalRegion> CWindow::UniqueWindowIdSync;
constinit CStaticInstance<CMap<int, bool>> CWindow::UniqueWindows;
int CWindow::LastUniqueWindowId = 0;

void CWindow::registerHandlers(CObjectHandlers& handlers) { CObject::registerHandlers(handlers); }

} // namespace tul
