// Editor trees built by hand for the window benchmarks: objects added with
// their attributes, initialised in the loader's order, and the empty
// palette "Bench" that their root views bind.

#pragma once

#include "Core/CObject.h"
#include "Core/CResourceReader.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

namespace bench {

// Stops the benchmark when a step of its setting up fails.
inline void check(unsigned long error, const char* what)
{
    if (error) {
        std::fprintf(stderr, "bench: %s failed\n", what);
        std::abort();
    }
}

// A child made and initialised with its attributes, as a description's
// loader makes it.
inline tul::CObject* child(tul::CObject* parent, const char* tag, const char* name,
                           std::initializer_list<std::pair<const char*, std::string>> values)
{
    tul::CObject::CAttributeMap attrs;
    for (const auto& [key, value] : values)
        attrs.insertNode(tul::CString(key))->value.setString(tul::CString(value.c_str()));
    tul::CObject* made = nullptr;
    check(parent->createChild(made, tul::CString(tag), tul::CString(name), false, &attrs, nullptr), name);
    return made;
}

// The shared family "font.<name>" of the product's graphics, its regular
// and bold faces, which the benchmark's resource table holds. After the
// start-up.
inline void addProductFont(const char* name)
{
    tul::CObject* fonts = tul::CObject::SharedObject->findObjectInternal(tul::CString("font"));
    if (!fonts)
        fonts = child(tul::CObject::SharedObject, "core:object", "font", {});
    tul::CObject* family = nullptr;
    check(fonts->addChild(family, tul::CString("font"), tul::CString(name), false), "font");
    const std::string file = std::string("../../../Gfx/Fonts/") + name;
    for (const auto& [style, path] : {std::pair{"regular", file + ".fnt"}, std::pair{"bold", file + "_b.fnt"}}) {
        tul::CObject* face = nullptr;
        check(family->addChild(face, tul::CString("core:object"), tul::CString(style), false), style);
        check(face->setAttribute(tul::CString("is-font-style"), tul::CString("true"), false), style);
        check(face->setAttribute(tul::CString("file"), tul::CString(path.c_str()), false), style);
    }
    check(family->init(), "font");
    check(family->initAttrs(), "font");
    for (int i = 0; i < family->getChildCount(); ++i) {
        check(family->getChild(i)->init(), "face");
        check(family->getChild(i)->initAttrs(), "face");
        check(family->getChild(i)->initChilds(), "face");
    }
    check(family->initChilds(), "font");
}

// The shared "font.base" and "pal.Default" of the product's graphics.
inline void addProductFontAndPalette()
{
    addProductFont("base");
    tul::CObject* palettes = child(tul::CObject::SharedObject, "core:object", "pal", {});
    child(palettes, "palette", "Default", {{"file", "../../../Gfx/Palettes/Default.pal"}});
}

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
