#pragma once

#include "Audio/Kernels/CDCDAWContext.h"

namespace tul {

// A real-DFT kernel set: one transform length with its two fft4g tables in
// blocks of a context, and the indices of the five spectral kernels. To
// transform a block b of `size` samples, schedule kernelRdftf with length
// `size` and the arguments (b, ipBlock, wBlock); kernelRdfti transforms back,
// the result then wanting the factor inverseScale. The tables are built by
// the first transform, on the thread that runs it.
//
// A plain record on the system heap. It owns one reference to each of its
// blocks; destroy drops them. The context caches one set per size
// (CDCDAWContext::getDFTObject) and destroys those; a convolver level makes
// and owns its own.
struct CDCDAWDFTObject {
    CDCDAWContext* context;
    int32_t sizeExponent;
    int32_t size;        // 2^sizeExponent
    double inverseScale; // 2/size
    CDCDAWHandle ipBlock;
    CDCDAWHandle wBlock;
    int32_t kernelRdftf; // -1 where a registration failed
    int32_t kernelRdfti;
    int32_t kernelRdftm;
    int32_t kernelRdftma;
    int32_t kernelRdftsqr;

    // A new set of size 2^sizeExponent (1 to 30): the ip block with its first
    // word 0, the w block, the five kernels registered (again) on context. A
    // block that cannot be had stays NoBlock, and the kernels then refuse to
    // run on it.
    static CDCDAWDFTObject* create(CDCDAWContext* context, int sizeExponent);
    // Drops the set's two block references and deletes it; null does nothing.
    static void destroy(CDCDAWDFTObject* set);
};

} // namespace tul
