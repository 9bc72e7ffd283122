#include "UI/CWindow.h"

namespace tul {

constinit CStaticInstance<CCriticalRegion> CWindow::UniqueWindowIdSync;
constinit CStaticInstance<CMap<int, bool>> CWindow::UniqueWindows;

} // namespace tul
