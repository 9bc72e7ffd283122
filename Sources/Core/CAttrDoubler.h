#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace tul {

// "core:attr-doubler": copies the text of its own "value" attribute into the
// attribute named by "attr" of every object that "target" lists (paths from
// the doubler, separated by spaces), so that a description can make one
// attribute follow another: with "value" a substitution of the followed
// attribute, every change of that attribute reaches the targets.
class CAttrDoubler : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Resolves the targets once; fails when none is given or a path leads
    // nowhere (the targets resolved before it stay).
    [[nodiscard]] unsigned long init() override;

    // Sets every target's attribute to the value, its handler run at once,
    // first target first; stops at the first failure. Does nothing before
    // init has resolved the targets.
    [[nodiscard]] virtual unsigned long attrValue();
    TUL_ATTR_THUNK(CAttrDoubler, Value)

private:
    // Not owned.
    CStructArray<CObject*, 32> targets;
    // The stored text of the doubler's own "attr" attribute, taken by init.
    const CString* targetAttribute = &CString::EmptyString;
    // Set while the value is being copied: a target that leads back to this
    // doubler's "value" would otherwise copy without end.
    bool copying = false;
};

} // namespace tul
