/*
 * Reads the original and the new parameter name of a remap from the object's attributes, and fails
 * initialisation when either is empty. Only pointers to the attribute texts are kept, so the
 * getters hand out those same strings and not copies.
 */
#include "Audio/Params/CAudioParamRemapDef.h"

namespace tul {

namespace {

// The spelling of "original" is the system's text.
constexpr char InvalidOrigName[] =
    "@tulstr_CAudioParamRemapDef_init_InvalidOrigName Invalid orignal parameter name specified.";
constexpr char InvalidNewName[] =
    "@tulstr_CAudioParamRemapDef_init_InvalidNewName Invalid new parameter name specified.";

constexpr char OrigAttr[] = "orig";
constexpr char NewAttr[] = "new";

} // namespace

CObject* CAudioParamRemapDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamRemapDef>(handlers);
}

unsigned long CAudioParamRemapDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    origName = &getStringAttribute(CString(OrigAttr));
    // After this failure newName still points to the shared empty string set by its initialiser.
    if (origName->isEmpty())
        return TUL_NEW_ERROR(getFullName(), InvalidOrigName);
    newName = &getStringAttribute(CString(NewAttr));
    if (newName->isEmpty())
        return TUL_NEW_ERROR(getFullName(), InvalidNewName);
    return 0;
}

} // namespace tul
