#include "Core/CObjectEventBridge.h"

namespace tul {

// Frees nothing: the implementations own what they queue.
CObjectEventBridge::~CObjectEventBridge() = default;

} // namespace tul
