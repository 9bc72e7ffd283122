#pragma once

#include "Core/COutputStream.h"

namespace tul {

// An output stream with a position and a size, both in bytes.
class CPosOutputStream : public COutputStream {
public:
    virtual unsigned long getPosition(long long& pos) = 0;
    virtual unsigned long setPosition(long long pos) = 0;
    virtual unsigned long getSize(long long& size) = 0;
};

} // namespace tul
