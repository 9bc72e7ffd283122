/*
 * Creates the bound definition object and, on request, a new CModDecimator process for it.
 */
#include "Audio/Modules/CModDecimatorDef.h"

#include "Audio/Modules/CModDecimator.h"

namespace tul {

CObject* CModDecimatorDef::create(const CObjectHandlers* handlers)
{
    return createBound<CModDecimatorDef>(handlers);
}

CAudioProcessBase* CModDecimatorDef::createProcessObject() const
{
    return new CModDecimator;
}

} // namespace tul
