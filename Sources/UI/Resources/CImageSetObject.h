#pragma once

#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CImageSet.h"

namespace tul {

// "imageset": the tree object that loads one image set from the embedded
// resource (or file) named by its attribute "file" and owns it. A load that
// fails keeps the set held before. The shared description declares the
// product's sets below "is"; views take a set from its object.
class CImageSetObject : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Loads the set named by "file". Does nothing while the object's
    // attributes are locked (read-only), nor for an empty name; a missing
    // attribute is logged and read as empty.
    [[nodiscard]] virtual unsigned long attrFile();
    TUL_ATTR_THUNK(CImageSetObject, File)

    // The first image of the range rangeName of the set of the image-set
    // object at objectPath in the shared tree ("is.button"), or null: no
    // such object, another class, no set, or no image there. A name the set
    // lacks is logged (unless empty) and starts at 0; when that image is
    // missing too, useFirstAsFallback answers slot 0 (an image or null).
    static CImage* findImage(const CString& objectPath, const CString& rangeName, bool useFirstAsFallback);

    // Null until a file has loaded.
    CImageSet* getImageSet() const { return imageSet.get(); }

private:
    CPtrKeeper<CImageSet*> imageSet;
};

} // namespace tul
