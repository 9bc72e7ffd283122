/*
 * Reads which parameter a scope override applies to, and two optional flags that each keep "not
 * given" apart from "given as false". A missing parameter name fails initialisation, whereas
 * missing flags are accepted.
 */
#include "Audio/Params/CAudioParamScopeDef.h"

namespace tul {

namespace {

constexpr char InvalidParamName[] =
    "@tulstr_CAudioParamScopeDef_init_InvalidParamName Invalid parameter name specified.";

constexpr char ParamNameAttr[] = "param-name";
constexpr char IsGroup0Attr[] = "is-group0";
constexpr char IsElement0Attr[] = "is-element0";

// Present when the text is not empty; then true for exactly "1" and "true".
void readScopeFlag(const CString& text, bool& present, bool& value)
{
    // An empty text leaves value as the caller set it, here the member's false. "0" or "yes" gives
    // present with value false, which is an explicit override and not an absent one.
    present = !text.isEmpty();
    if (present)
        value = text == CString("1") || text == CString("true");
}

} // namespace

CObject* CAudioParamScopeDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamScopeDef>(handlers);
}

unsigned long CAudioParamScopeDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    paramName = &getStringAttribute(CString(ParamNameAttr));
    if (paramName->isEmpty())
        return TUL_NEW_ERROR(getFullName(), InvalidParamName);
    readScopeFlag(getStringAttribute(CString(IsGroup0Attr)), group0Present, group0);
    readScopeFlag(getStringAttribute(CString(IsElement0Attr)), element0Present, element0);
    return 0;
}

} // namespace tul
