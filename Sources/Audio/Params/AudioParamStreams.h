#pragma once

// Bounds shared by the readers of stored parameter data (item collections,
// parameter information, storages, change records). Their bytes come from
// presets, banks, the host's state and editor messages, so every count or
// length read is checked against the bytes the stream can still deliver
// before anything is sized from it.

#include "Core/CInputStream.h"

namespace tul {

// Fails, naming what was counted, unless 0 <= count and count items of at
// least itemBytes bytes each fit in the bytes left (CInputStream::
// getRemainingBytes; CInputStream::MaxChunkBytes for a stream that cannot
// tell).
[[nodiscard]] unsigned long checkStreamCount(CInputStream& stream, long long count, long long itemBytes,
                                             const char* what);

// Reads an int32 count and checks it as checkStreamCount does; count is
// written only when the read succeeds.
[[nodiscard]] unsigned long readStreamCount(CInputStream& stream, int& count, long long itemBytes, const char* what);

// The nearest whole number, halves away from zero; 0 for a value that is not
// a number, the nearest int limit beyond the int range. Values of string and
// raw parameters are item ids held as doubles; enumeration indexes too.
int roundToInt(double value);

} // namespace tul
