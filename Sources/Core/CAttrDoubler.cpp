/*
 * Resolves a list of target objects once and then pushes one text into the same attribute of each.
 * registerHandlers ties the "value" attribute to attrValue, while init fills the targets and the
 * attribute name that attrValue relies on. Errors from either step are passed up with this
 * object's full name.
 */
#include "Core/CAttrDoubler.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr const char* TargetAttr = "target";
constexpr const char* AttrAttr = "attr";
constexpr const char* ValueAttr = "value";

constexpr const char* NoTargetsError = "@tulstr_CAttrDoubler_init_NoTargets No target objects specified.";
constexpr const char* TargetNotFoundError = "@tulstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.";

} // namespace

CObject* CAttrDoubler::create(const CObjectHandlers* handlers) { return createBound<CAttrDoubler>(handlers); }

void CAttrDoubler::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(ValueAttr), &_attrValue);
}

unsigned long CAttrDoubler::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    CStructArray<CString, 32> paths;
    getStringAttribute(CString(TargetAttr), CString::EmptyString).split(paths, ' ', true);
    if (paths.getCount() == 0)
        return TUL_NEW_ERROR(getFullName(), NoTargetsError);
    for (int i = 0; i < paths.getCount(); ++i) {
        CObject* target = findObjectInternal(paths[i]);
        if (!target)
            return TUL_NEW_ERROR(getFullName(), TargetNotFoundError, paths[i]);
        targets.add(target);
    }
    // Keeps the address, not a copy, so attrValue reads whatever text is stored there when it
    // runs.
    targetAttribute = &getStringAttribute(CString(AttrAttr));
    return 0;
}

unsigned long CAttrDoubler::attrValue()
{
    // A nested call returns 0, so the outer copy sees success and goes on to its next target.
    if (targets.getCount() == 0 || copying)
        return 0;
    copying = true;
    // Copied so that a target's handler changing "value" during the loop cannot give later targets
    // a different text.
    const CString value = getStringAttribute(CString(ValueAttr));
    unsigned long error = 0;
    for (int i = 0; i < targets.getCount() && !error; ++i)
        error = targets[i]->setAttribute(*targetAttribute, value, true);
    copying = false;
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
