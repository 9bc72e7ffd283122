#pragma once

// What every fuzz target prepares once per process, as the start-up does:
// the object classes of the libraries it names and a shared root (so that
// loaded objects are not read-only).

#include "Core/CErrorCodeInfo.h"
#include "Core/CObject.h"

#include <initializer_list>

namespace tul::fuzz {

struct CFuzzProcess {
    explicit CFuzzProcess(std::initializer_list<void (*)(CObjectClassList&)> contributions)
    {
        CObjectClassList classes;
        for (auto contribute : contributions)
            contribute(classes);
        if (CObject::registerClasses(classes, tables))
            __builtin_trap();
        CObject* shared = new CObject;
        shared->initRoot();
        shared->setNotifyServer(nullptr);
        CObject::SharedObject = shared;
    }

    CObjectHandlersList tables;
};

// The converters "real" and "text" under audio.paramcvt of the shared
// root, so that parameter information streams can resolve them.
inline CObject* addConverterChild(CObject* parent, const char* tag, const char* name)
{
    CObject* child = nullptr;
    if (isError(parent->addChild(child, CString(tag), CString(name), false)) ||
        isError(child->setAttribute(CString("label"), CString(""), false)))
        __builtin_trap();
    return child;
}

inline void addConverters()
{
    CObject* audio = addConverterChild(CObject::SharedObject, "core:object", "audio");
    CObject* folder = addConverterChild(audio, "core:object", "paramcvt");
    CObject* real = addConverterChild(folder, "audio:cvt-real", "real");
    if (isError(real->setAttribute(CString("decimals"), CString("2"), false)))
        __builtin_trap();
    for (CObject* converter : {real, addConverterChild(folder, "audio:cvt-text", "text")})
        if (isError(converter->init()) || isError(converter->initAttrs()) || isError(converter->initChilds()))
            __builtin_trap();
}

} // namespace tul::fuzz
