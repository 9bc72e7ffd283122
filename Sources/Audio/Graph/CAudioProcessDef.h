#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace tul {

class CAudioParamFilterDef;
class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

// "audio:process-def": the definition of a composite process. Besides the
// parameter declarations of every definition, its children are the child
// process definitions, parameter filters, links, link states and bypass
// states of the composite, gathered in document order by initChilds.
class CAudioProcessDef : public CAudioProcessDefBase {
public:
    using CLinkList = CArray<const CAudioProcessLinkDef*, 32>;

    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long initChilds() override;
    // A new composite process.
    CAudioProcessBase* createProcessObject() const override;

    // "is-auto-links": chain the children automatically besides the links.
    bool isAutoLinks() const { return autoLinks; }
    const CArray<const CAudioProcessDefBase*, 8 * sizeof(void*)>& getProcessDefs() const { return processDefs; }
    const CArray<const CAudioParamFilterDef*, 8 * sizeof(void*)>& getParamFilterDefs() const { return paramFilterDefs; }
    // The links by state identifier, ascending; each in document order.
    const CMap<int, CLinkList>& getLinksByState() const { return linksByState; }
    const CArray<const CAudioProcessLinkStateDef*, 8 * sizeof(void*)>& getLinkStateDefs() const { return linkStateDefs; }
    const CArray<const CAudioProcessBypassStateDef*, 8 * sizeof(void*)>& getBypassStateDefs() const
    {
        return bypassStateDefs;
    }

private:
    bool autoLinks = true;
    CArray<const CAudioProcessDefBase*, 8 * sizeof(void*)> processDefs;
    CArray<const CAudioParamFilterDef*, 8 * sizeof(void*)> paramFilterDefs;
    CMap<int, CLinkList> linksByState;
    CArray<const CAudioProcessLinkStateDef*, 8 * sizeof(void*)> linkStateDefs;
    CArray<const CAudioProcessBypassStateDef*, 8 * sizeof(void*)> bypassStateDefs;
};

} // namespace tul
