#pragma once

#include "Core/CInputStream.h"

namespace tul {

// An input stream with a position and a size, both in bytes.
class CPosInputStream : public CInputStream {
public:
    [[nodiscard]] virtual unsigned long getPosition(long long& pos) = 0;
    [[nodiscard]] virtual unsigned long setPosition(long long pos) = 0;
    [[nodiscard]] virtual unsigned long getSize(long long& size) = 0;

    // Size minus position; 0 when the stream cannot tell either.
    long long getRemainingBytes() override;
};

} // namespace tul
