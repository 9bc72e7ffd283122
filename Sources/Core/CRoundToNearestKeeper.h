#pragma once

#include <cfenv>

namespace tul {

// Held by an entry point for the whole of its work: switches the calling
// thread to round-to-nearest when another rounding mode is set, and restores
// that mode on every way out.
class CRoundToNearestKeeper {
public:
    CRoundToNearestKeeper() : oldMode(std::fegetround())
    {
        if (oldMode != FE_TONEAREST)
            std::fesetround(FE_TONEAREST);
    }
    ~CRoundToNearestKeeper()
    {
        if (oldMode != FE_TONEAREST)
            std::fesetround(oldMode);
    }
    CRoundToNearestKeeper(const CRoundToNearestKeeper&) = delete;
    CRoundToNearestKeeper& operator=(const CRoundToNearestKeeper&) = delete;

private:
    int oldMode;
};

} // namespace tul
