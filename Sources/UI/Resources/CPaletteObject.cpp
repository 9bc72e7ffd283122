#include "UI/Resources/CPaletteObject.h"

namespace tul {

namespace {

constexpr const char* FileAttr = "file";

} // namespace

CObject* CPaletteObject::create(const CObjectHandlers* handlers) { return createBound<CPaletteObject>(handlers); }

void CPaletteObject::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(FileAttr), &_attrFile);
}

unsigned long CPaletteObject::attrFile()
{
    if (isReadOnly())
        return 0;
    const CString& file = getStringAttribute(CString(FileAttr));
    if (file.isEmpty())
        return 0;
    CPtrKeeper<CPalette*> loaded(new CPalette);
    if (const unsigned long error = loaded->loadSet(file))
        return TUL_PASS_ERROR(error, getFullName());
    palette = loaded.release();
    return 0;
}

} // namespace tul
