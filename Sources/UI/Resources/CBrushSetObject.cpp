#include "UI/Resources/CBrushSetObject.h"

#include "UI/Resources/DataSetFile.h"

namespace tul {

CObject* CBrushSetObject::create(const CObjectHandlers* handlers) { return createBound<CBrushSetObject>(handlers); }

void CBrushSetObject::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(DataSetFileAttr), &_attrFile);
}

unsigned long CBrushSetObject::attrFile()
{
    if (const unsigned long error = loadDataSetFile(*this, brushSet))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
