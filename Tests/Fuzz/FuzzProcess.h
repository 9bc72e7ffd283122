#pragma once

// What every fuzz target prepares once per process, as the start-up does:
// the object classes of the libraries it names and a shared root (so that
// loaded objects are not read-only).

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

} // namespace tul::fuzz
