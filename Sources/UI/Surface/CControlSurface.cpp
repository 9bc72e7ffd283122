/*
 * Creates the control surface object; its behaviour comes from the base classes.
 */
#include "UI/Surface/CControlSurface.h"

namespace tul {

CObject* CControlSurface::create(const CObjectHandlers* handlers) { return createBound<CControlSurface>(handlers); }

} // namespace tul
