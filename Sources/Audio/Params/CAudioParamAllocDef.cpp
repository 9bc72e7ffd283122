/*
 * Builds a definition object that pairs a parameter name with an index. init reads both from
 * attributes and returns an error when either is unusable.
 */
#include "Audio/Params/CAudioParamAllocDef.h"

namespace tul {

namespace {

constexpr char InvalidParamName[] =
    "@tulstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.";
constexpr char InvalidIndex[] = "@tulstr_CAudioParamAllocDef_init_InvalidIndex Invalid index value '%1' specified.";

constexpr char ParamNameAttr[] = "param-name";
constexpr char IndexAttr[] = "index";

} // namespace

CObject* CAudioParamAllocDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamAllocDef>(handlers);
}

unsigned long CAudioParamAllocDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // Keeps the address of the returned string, not a copy, so paramName is valid only while that
    // string lives.
    paramName = &getStringAttribute(CString(ParamNameAttr));
    if (paramName->isEmpty())
        return TUL_NEW_ERROR(getFullName(), InvalidParamName);
    // The -1 default makes a missing index fail the same check as a negative one; 0 is the lowest
    // accepted.
    index = getIntAttribute(CString(IndexAttr), -1);
    if (index < 0)
        return TUL_NEW_ERROR(getFullName(), InvalidIndex, getStringAttribute(CString(IndexAttr)));
    // Reached only once both attributes pass; an earlier error return leaves these two pointers
    // untouched.
    paramDef = nullptr;
    scope = nullptr;
    return 0;
}

} // namespace tul
