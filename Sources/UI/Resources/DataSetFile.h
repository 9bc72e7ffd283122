#pragma once

#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"

namespace tul {

// The attribute of a resource object that names its data set's embedded
// resource (or absolute file path).
inline constexpr const char* DataSetFileAttr = "file";

// The "file" handler of the objects that own one data set (palettes, image
// sets): loads a new T from the resource named by the object's "file" and,
// only when it loads, replaces the held set by it. Does nothing while the
// object's attributes are locked (read-only), nor for an empty name; a
// missing attribute is logged and read as empty. An error comes back as
// loadSet made it: the caller adds its own location line.
template <class T>
[[nodiscard]] unsigned long loadDataSetFile(const CObject& object, CPtrKeeper<T*>& held)
{
    if (object.isReadOnly())
        return 0;
    const CString& file = object.getStringAttribute(CString(DataSetFileAttr));
    if (file.isEmpty())
        return 0;
    CPtrKeeper<T*> loaded(new T);
    if (const unsigned long error = loaded->loadSet(file))
        return error;
    held = loaded.release();
    return 0;
}

} // namespace tul
