#include "Audio/Wrapper/CDCDAWContextObject.h"

#include "Audio/Kernels/CDCDAWContext.h"
#include "Core/CErrorCodeInfo.h"

namespace tul {

CObject* CDCDAWContextObject::create(const CObjectHandlers* handlers)
{
    return createBound<CDCDAWContextObject>(handlers);
}

unsigned long CDCDAWContextObject::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // About 350 KB of tables: from the system heap, not the block pool.
    context = new CDCDAWContext();
    return 0;
}

void CDCDAWContextObject::performRelease()
{
    CObject::performRelease();
    delete context;
    context = nullptr;
}

} // namespace tul
