/*
 * Reads the source and destination names of a parameter filter and makes filters of the digit
 * kind. After a successful init both lists hold at least one name.
 */
#include "Audio/Params/ParamFilters/CAudioParamFilterDef.h"

#include "Audio/Params/ParamFilters/CAudioParamFilterDigit.h"
#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char NoSrcParams[] = "@tulstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.";
constexpr char NoDstParams[] = "@tulstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.";
constexpr char SrcAttr[] = "src";
constexpr char DstAttr[] = "dst";

} // namespace

unsigned long CAudioParamFilterDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // A text of "a,,b" yields two names, while "," yields none and is refused below.
    getStringAttribute(CString(SrcAttr)).split(srcNames, ',', true);
    if (srcNames.isEmpty())
        return TUL_NEW_ERROR(getFullName(), NoSrcParams);
    getStringAttribute(CString(DstAttr)).split(dstNames, ',', true);
    if (dstNames.isEmpty())
        return TUL_NEW_ERROR(getFullName(), NoDstParams);
    return 0;
}

CObject* CAudioParamFilterDigitDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamFilterDigitDef>(handlers);
}

// The new filter's factor is still 1.0; its own init reads this definition's attributes.
CAudioParamFilter* CAudioParamFilterDigitDef::createParamFilter() const { return new CAudioParamFilterDigit; }

} // namespace tul
