#pragma once

#include "Core/CObject.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

namespace tul {

// "ui:param-group-selector": holds the index of the parameter group that a
// set of editor elements shows ("group-index"). UI parameters that name it
// in their "group-selector" start from getGroupIndex and follow its
// "group-change" ("index": the new group).
//
// Main thread of the editor only.
class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr char GroupChangeEvent[] = "group-change";
    static constexpr char IndexParam[] = "index";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CParamGroupSelector, GroupIndex)

    // Starts at group 0.
    [[nodiscard]] unsigned long init() override;
    // Applies "group-index" through setGroupIndex.
    [[nodiscard]] virtual unsigned long attrGroupIndex();

    // Stores the index and, when it changed, sends "group-change".
    [[nodiscard]] unsigned long setGroupIndex(int index);
    int getGroupIndex() const { return groupIndex; }

private:
    int groupIndex = 0;
};

} // namespace tul
