// Editor trees built by hand for the window benchmarks: objects added with
// their attributes, initialised in the loader's order, and the empty
// palette "Bench" that their root views bind.

#pragma once

#include "Core/CObject.h"
#include "Core/CResourceReader.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

namespace bench {

inline tul::CObject* add(tul::CObject* parent, const char* tag, const std::string& name,
                         std::initializer_list<std::pair<const char*, std::string>> attrs)
{
    tul::CObject* child = nullptr;
    if (parent->addChild(child, tul::CString(tag), tul::CString(name.c_str()), false))
        std::abort();
    for (const auto& [key, value] : attrs)
        if (child->setAttribute(tul::CString(key), tul::CString(value.c_str()), false))
            std::abort();
    return child;
}

// The loader's order: the object, its children, then its initChilds.
inline void initialise(tul::CObject* object)
{
    if (object->init() || object->initAttrs())
        std::abort();
    for (int i = 0; i < object->getChildCount(); ++i)
        initialise(object->getChild(i));
    if (object->initChilds())
        std::abort();
}

// "shared::pal.Bench": an empty palette stream (version 1, no colours, no
// ranges) behind its 32-bit length, what a root view needs to bind its
// colours. After the start-up.
inline void addEmptyBenchPalette()
{
    static const unsigned char block[] = {12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    tul::CResourceReader::registerResource(tul::CString("BenchEmpty.pal"), block);
    tul::CObject* pal = nullptr;
    tul::CObject* palette = nullptr;
    if (!tul::CObject::SharedObject ||
        tul::CObject::SharedObject->addChild(pal, tul::CString("core:object"), tul::CString("pal"), false) ||
        pal->addChild(palette, tul::CString("palette"), tul::CString("Bench"), false) ||
        palette->setAttribute(tul::CString("file"), tul::CString("BenchEmpty.pal"), false))
        std::abort();
    initialise(pal);
}

} // namespace bench
