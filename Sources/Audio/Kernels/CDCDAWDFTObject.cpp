/*
 * Pairs the setup and teardown of a transform set: create takes two table blocks and registers
 * kernels on the context, destroy returns the blocks through that context, which must therefore
 * outlive the set.
 */
#include "Audio/Kernels/CDCDAWDFTObject.h"

#include "Audio/Kernels/fft4g.h"

#include <cstring>

namespace tul {

CDCDAWDFTObject* CDCDAWDFTObject::create(CDCDAWContext* context, int sizeExponent)
{
    CDCDAWDFTObject* set = new CDCDAWDFTObject;
    set->context = context;
    set->sizeExponent = sizeExponent;
    set->size = 1 << sizeExponent;
    // A forward and inverse pass together multiply samples by size/2: exponent 3 gives size 8, and
    // 0.25 undoes the 4.
    set->inverseScale = 2.0 / set->size;
    set->ipBlock = context->acquireBlock(fft4g::getIpCount(set->size) * static_cast<int>(sizeof(int32_t)));
    // fft4g takes a zero first word as tables not yet built, so the other words need no clearing.
    if (set->ipBlock != NoBlock)
        std::memset(context->getBlockData(set->ipBlock), 0, sizeof(int32_t));
    set->wBlock = context->acquireBlock(fft4g::getWCount(set->size) * static_cast<int>(sizeof(double)));
    set->kernelRdftf = context->registerKernel("rdftf", DCDAW_rdftf, 3, 7, 200, 55);
    set->kernelRdfti = context->registerKernel("rdfti", DCDAW_rdfti, 3, 7, 200, 55);
    set->kernelRdftm = context->registerKernel("rdftm", DCDAW_rdftm, 3, 1, 0, 15);
    set->kernelRdftma = context->registerKernel("rdftma", DCDAW_rdftma, 3, 1, 0, 15);
    set->kernelRdftsqr = context->registerKernel("rdftsqr", DCDAW_rdftsqr, 1, 1, 0, 15);
    return set;
}

void CDCDAWDFTObject::destroy(CDCDAWDFTObject* set)
{
    if (!set)
        return;
    // Either acquire may have failed alone; kernel registrations stay with the context.
    for (CDCDAWHandle block : {set->ipBlock, set->wBlock})
        if (block != NoBlock)
            set->context->releaseBlock(block);
    delete set;
}

} // namespace tul
