#include "UI/Resources/CImageSetObject.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr const char* FileAttr = "file";

} // namespace

CObject* CImageSetObject::create(const CObjectHandlers* handlers) { return createBound<CImageSetObject>(handlers); }

void CImageSetObject::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(FileAttr), &_attrFile);
}

unsigned long CImageSetObject::attrFile()
{
    if (isReadOnly())
        return 0;
    const CString& file = getStringAttribute(CString(FileAttr));
    if (file.isEmpty())
        return 0;
    CPtrKeeper<CImageSet*> loaded(new CImageSet);
    if (const unsigned long error = loaded->loadSet(file))
        return TUL_PASS_ERROR(error, getFullName());
    imageSet = loaded.release();
    return 0;
}

CImage* CImageSetObject::findImage(const CString& objectPath, const CString& rangeName, bool useFirstAsFallback)
{
    if (!SharedObject)
        return nullptr;
    const auto* object = dynamic_cast<const CImageSetObject*>(SharedObject->findObjectInternal(objectPath));
    const CImageSet* set = object ? object->getImageSet() : nullptr;
    if (!set)
        return nullptr;
    if (CImage* image = set->getImage(set->getRangeStartIndex(rangeName)))
        return image;
    return useFirstAsFallback ? set->getImage(0) : nullptr;
}

} // namespace tul
