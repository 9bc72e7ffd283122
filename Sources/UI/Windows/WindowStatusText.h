#pragma once

#include "Core/CString.h"
#include "Core/NumberFormat.h"

#include <cstdint>

namespace tul {

// A window-system status in a message: its low 16 bits, signed, in decimal,
// as the platform's status codes are.
inline CString windowStatusText(int32_t status) { return itos(int16_t(status)); }

} // namespace tul
