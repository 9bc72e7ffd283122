#include "UI/ParamUI/CParamBridge.h"

namespace tul {

constinit CStaticInstance<CBuffer<unsigned char, 32, int>> CParamBridge::EmptyRawData;

} // namespace tul
