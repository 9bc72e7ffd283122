/*
 * Declares a process-wide object whose sole member is a private critical region.
 */
#pragma once

#include "Core/CStaticInstance.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

class CKeyboardHook {
private:
    CCriticalRegion sync;
};

extern CStaticInstance<CKeyboardHook> KeyboardHook;

} // namespace tul
