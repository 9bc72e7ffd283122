#pragma once

#include "Core/CMap.h"
#include "Core/CStaticInstance.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

class CWindow {
public:
    static CStaticInstance<CCriticalRegion> UniqueWindowIdSync;
    static CStaticInstance<CMap<int, bool>> UniqueWindows;
};

} // namespace tul
