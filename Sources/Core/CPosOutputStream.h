#pragma once

#include "Core/COutputStream.h"

namespace tul {

// An output stream with a position and a size, both in bytes.
class CPosOutputStream : public COutputStream {
public:
    [[nodiscard]] virtual unsigned long getPosition(long long& pos) = 0;
    [[nodiscard]] virtual unsigned long setPosition(long long pos) = 0;
    [[nodiscard]] virtual unsigned long getSize(long long& size) = 0;
};

} // namespace tul
