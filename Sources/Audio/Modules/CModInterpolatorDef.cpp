/*
 * Creates the interpolator's definition from its handlers, and from that definition the process
 * that does the work.
 */
#include "Audio/Modules/CModInterpolatorDef.h"

#include "Audio/Modules/CModInterpolator.h"

namespace tul {

CObject* CModInterpolatorDef::create(const CObjectHandlers* handlers)
{
    return createBound<CModInterpolatorDef>(handlers);
}

CAudioProcessBase* CModInterpolatorDef::createProcessObject() const
{
    return new CModInterpolator;
}

} // namespace tul
