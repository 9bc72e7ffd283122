#include "UI/ParamUI/CParamGroupSelector.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char GroupIndexAttr[] = "group-index";

} // namespace

CObject* CParamGroupSelector::create(const CObjectHandlers* handlers)
{
    return createBound<CParamGroupSelector>(handlers);
}

void CParamGroupSelector::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(GroupIndexAttr), &_attrGroupIndex);
}

unsigned long CParamGroupSelector::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    groupIndex = 0;
    return 0;
}

unsigned long CParamGroupSelector::attrGroupIndex()
{
    if (const unsigned long error = setGroupIndex(getIntAttribute(CString(GroupIndexAttr), 0)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CParamGroupSelector::setGroupIndex(int index)
{
    if (index == groupIndex)
        return 0;
    groupIndex = index;
    CAttributeMap params;
    params.insertNode(CString(IndexParam))->value.setInt(index);
    if (const unsigned long error = sendEvent(CString(GroupChangeEvent), params, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
