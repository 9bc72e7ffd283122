/*
 * Creates the interpolator's definition through createBound and returns a new CModInterpolator
 * from each createProcessObject call.
 */
#include "Audio/Processes/CModInterpolatorDef.h"

#include "Audio/Processes/CModInterpolator.h"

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
