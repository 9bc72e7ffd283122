#pragma once

#include "Core/CBuffer.h"
#include "Core/CStaticInstance.h"

namespace tul {

class CParamBridge {
public:
    static CStaticInstance<CBuffer<unsigned char, 32, int>> EmptyRawData;
};

} // namespace tul
