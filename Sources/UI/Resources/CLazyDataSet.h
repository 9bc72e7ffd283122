#pragma once

#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CDecodeOnce.h"

namespace tul {

// The attribute of a resource object that names its data set's embedded
// resource (or absolute file path).
inline constexpr const char* DataSetFileAttr = "file";

// The data set that a resource object owns (a palette, an image set, a brush
// set), decoded from the object's "file" on its first use (CDecodeOnce).
template <class T>
class CLazyDataSet {
public:
    // The "file" handler. Does nothing while the object's attributes are
    // locked (read-only), nor for an empty name; a missing attribute is
    // logged and read as empty. Until the set is first asked for, the name is
    // only noted (a later one replaces it). After that the file is loaded at
    // once and replaces the held set only when it loads; its error comes back
    // as loadSet made it, for the caller to add its location line. Runs on
    // the thread that builds the tree, as every attribute handler.
    [[nodiscard]] unsigned long setFile(const CObject& object)
    {
        if (object.isReadOnly())
            return 0;
        const CString& file = object.getStringAttribute(CString(DataSetFileAttr));
        if (file.isEmpty())
            return 0;
        if (!once.isDone()) {
            noted = file;
            return 0;
        }
        return load(file);
    }

    // The set, decoded from the noted file by the first call (any thread);
    // null without a file or when it failed to load. passError adds the
    // owner's location line to the decode's error before it is logged.
    template <class F>
    T* get(F&& passError)
    {
        once.run([&]() -> unsigned long {
            if (noted.isEmpty())
                return 0;
            const unsigned long error = load(noted);
            return error ? passError(error) : 0;
        });
        return held.get();
    }

private:
    [[nodiscard]] unsigned long load(const CString& file)
    {
        CPtrKeeper<T*> loaded(new T);
        if (const unsigned long error = CDecodeOnce::decodeSet(*loaded, file))
            return error;
        held = loaded.release();
        return 0;
    }

    CDecodeOnce once;
    CString noted;
    CPtrKeeper<T*> held;
};

} // namespace tul
