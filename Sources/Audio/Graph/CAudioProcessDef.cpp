/*
 * Sorts the children of a composite definition into typed lists and creates the matching process
 * object. The base class's initChilds runs first, then one pass over the children files each by
 * its dynamic type. The lists hold pointers to the children, not copies, so they are usable only
 * while those children exist.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessLinkStateDef.h"
#include "Audio/Params/ParamFilters/CAudioParamFilterDef.h"
#include "Core/CErrorCodeInfo.h"

namespace tul {

CObject* CAudioProcessDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioProcessDef>(handlers);
}

unsigned long CAudioProcessDef::initChilds()
{
    if (const unsigned long error = CAudioProcessDefBase::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    autoLinks = getBoolAttribute(CString("is-auto-links"), true);
    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        // The first matching type wins, and a child of none of these types is passed over without
        // an error.
        if (auto* process = dynamic_cast<const CAudioProcessDefBase*>(child))
            processDefs.add(process);
        else if (auto* filter = dynamic_cast<const CAudioParamFilterDef*>(child))
            paramFilterDefs.add(filter);
        else if (auto* link = dynamic_cast<const CAudioProcessLinkDef*>(child))
            linksByState.insertNode(link->getStateId())->value.add(link);
        else if (auto* linkState = dynamic_cast<const CAudioProcessLinkStateDef*>(child))
            linkStateDefs.add(linkState);
        else if (auto* bypassState = dynamic_cast<const CAudioProcessBypassStateDef*>(child))
            bypassStateDefs.add(bypassState);
    }
    return 0;
}

CAudioProcessBase* CAudioProcessDef::createProcessObject() const { return new CAudioProcess; }

} // namespace tul
