/*
 * Drops the cached records before sending the event, so a listener reading items in response
 * regenerates them.
 */
#include "UI/ParamUI/CDynListObject.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

unsigned long CDynListObject::notifyListUpdated()
{
    releaseAllListItems();
    if (const unsigned long error = sendEvent(CString(DynamicListUpdatedEvent), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
