/*
 * Creates a link state selector and makes sure it names a parameter, failing init otherwise.
 */
#include "Audio/Graph/CAudioProcessLinkStateDef.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char InvalidParam[] = "@tulstr_CAudioProcessLinkStateDef_init Invalid parameter name specified.";

} // namespace

CObject* CAudioProcessLinkStateDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioProcessLinkStateDef>(handlers);
}

unsigned long CAudioProcessLinkStateDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // Keeps the address of the attribute's string, which must therefore stay in place while
    // getParam is used.
    param = &getStringAttribute(CString("param"));
    if (param->isEmpty())
        return TUL_NEW_ERROR(getFullName(), InvalidParam);
    return 0;
}

} // namespace tul
