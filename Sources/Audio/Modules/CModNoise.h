#pragma once

#include "Audio/Kernels/CDCDAWContext.h"

#include <cstdint>

namespace tul {

// The noise floor of a silenced channel: +-1e-11 from the kernel "denormn"
// (never zeros, which would let decaying signals downstream fall into the
// denormal range), and its 32-bit generator state in a block of its own,
// seeded from the process-wide CAudioEnv::rndinit. Shared by the bypass and
// mute modules.
struct CModNoise {
    // The "denormn" kernel found (also in a full registry) or registered on
    // the context; -1 when the registry is full without it or holds another
    // kernel under the name, which is then never scheduled. "denorm" is the
    // same family's kernel over an input; findDenorm does the same for it.
    static int findDenormn(CDCDAWContext& context);
    static int findDenorm(CDCDAWContext& context);

    CModNoise() = default;
    ~CModNoise() { release(); }
    CModNoise(const CModNoise&) = delete;
    CModNoise& operator=(const CModNoise&) = delete;

    bool hasState() const { return state != NoBlock; }
    // Takes a state block seeded with the next seed (the seed moves on).
    void seed(CDCDAWContext& context);
    void release();
    // A new block of `length` samples of the noise floor; with kernel -1 the
    // channel is silent instead (zeros). NoBlock when the context has none.
    CDCDAWHandle render(CDCDAWContext& context, int kernel, int length);

    CDCDAWContext* context = nullptr;
    CDCDAWHandle state = NoBlock;
};

} // namespace tul
