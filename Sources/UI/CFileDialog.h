/*
 * Declares a process-wide object that tells whether init has run and carries a critical region
 * beside that flag.
 */
#pragma once

#include "Core/CStaticInstance.h"
#include "Core/CString.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

class CFileDialog {
public:
    [[nodiscard]] unsigned long init(const CString& name);
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
    CCriticalRegion requestsSync;
};

extern CStaticInstance<CFileDialog> FileDialog;

} // namespace tul
