// The real-DFT kernel sets of the context and the kernels on packed spectra:
// the transform kernels against CRealDFT, whole-spectrum products against
// the same products split into bin ranges, and small hand-checked cases.

#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Kernels/CDCDAWDFTObject.h"
#include "Audio/Kernels/CRealDFT.h"
#include "Audio/Kernels/KernelCalls.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tul::test {
namespace {

using SpectralKernels = CContextTest;

TEST_F(SpectralKernels, DFTObjectIsMadeOnceAndRegistersItsFiveKernels)
{
    // Taken before the first request, because making the first set is what registers the kernels.
    const int before = context->getFunctionCount();
    CDCDAWDFTObject* set = context->getDFTObject(10);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->size, 1024);
    EXPECT_EQ(set->inverseScale, 2.0 / 1024);
    EXPECT_EQ(context->getFunctionCount(), before + 5);
    for (int index : {set->kernelRdftf, set->kernelRdfti, set->kernelRdftm, set->kernelRdftma, set->kernelRdftsqr})
        EXPECT_GE(index, before);
    EXPECT_EQ(context->getDFTObject(10), set);
    // A second size gets its own set, yet the function count stays at before + 5: the five kernels
    // are registered once and serve both sizes.
    EXPECT_NE(context->getDFTObject(9), set);
    EXPECT_EQ(context->getFunctionCount(), before + 5);
    EXPECT_EQ(context->getRefusalCount(), 0);
    // The exponents just outside 1 to 15, the range the next test runs through, give null. The
    // refusal count is read before these two calls, so the test says nothing about their effect on
    // it.
    EXPECT_EQ(context->getDFTObject(16), nullptr);
    EXPECT_EQ(context->getDFTObject(0), nullptr);
}

// The kernel path and CRealDFT run one transform; the inverse kernel with
// inverseScale restores the input.
TEST_F(SpectralKernels, TransformKernelsMatchCRealDFTBitForBit)
{
    // Sizes 2 to 32768. Each round uses a new block and releases it at the end.
    for (int exponent = 1; exponent <= 15; ++exponent) {
        CDCDAWDFTObject* set = context->getDFTObject(exponent);
        const std::vector<double> input = randomSamples(set->size, exponent);
        std::vector<double> expected = input;
        CRealDFT<double>(exponent).forward(expected.data());
        const CDCDAWHandle block = blockOf(input);
        // The transform works in place: the block holds the input before the call and the packed
        // spectrum after it.
        runKernel(*context, set->kernelRdftf, set->size, 0.0, {block, set->ipBlock, set->wBlock});
        // Must come before the inverse call, which overwrites the spectrum in the same block.
        EXPECT_EQ(std::memcmp(samples(block), expected.data(), expected.size() * sizeof(double)), 0)
            << "n = " << set->size;
        runKernel(*context, set->kernelRdfti, set->size, 0.0, {block, set->ipBlock, set->wBlock});
        // The inverse leaves the input multiplied by size / 2, for example by 512 at size 1024,
        // and inverseScale = 2 / size takes that out again.
        for (int i = 0; i < set->size; ++i)
            ASSERT_NEAR(samples(block)[i] * set->inverseScale, input[i], 1e-13) << "n = " << set->size;
        context->releaseBlock(block);
    }
    EXPECT_EQ(context->getRefusalCount(), 0);
}

// A transform needs a power of two of at least 2. For other lengths both kernels must return
// without touching the block.
TEST_F(SpectralKernels, TransformKernelsLeaveLengthsWithoutATransformAlone)
{
    CDCDAWDFTObject* set = context->getDFTObject(2);
    for (int length : {0, 1, 3, 6}) {
        // Eight values, so that even length 6 lies inside the block and a write just past the
        // given length would still be seen.
        const std::vector<double> values = randomSamples(8, length);
        const CDCDAWHandle block = blockOf(values);
        // Both kernels run on the same block before the one check, which therefore covers the two
        // together.
        for (int kernel : {set->kernelRdftf, set->kernelRdfti})
            runKernel(*context, kernel, length, 0.0, {block, set->ipBlock, set->wBlock});
        EXPECT_EQ(contents(block, 8), values) << "length " << length;
        context->releaseBlock(block);
    }
}

// Whole-spectrum products by rdftm/rdftma, against convmult/convmultadd over
// all M + 1 bins at once and over the ranges (0, 5) and (5, M - 4).
TEST_F(SpectralKernels, BinRangesGiveTheWholeSpectrumProductBitForBit)
{
    constexpr int Exponent = 6;
    constexpr int Half = 1 << Exponent; // M
    // One exponent higher, since 2 * 64 = 128 real samples give the bins 0 to 64.
    CDCDAWDFTObject* set = context->getDFTObject(Exponent + 1);
    const int convmult = context->registerKernel("convmult", DCDAW_convmult, 3, 1, 200, 9);
    const int convmultadd = context->registerKernel("convmultadd", DCDAW_convmultadd, 3, 1, 200, 12);
    const std::vector<double> x = randomSamples(2 * Half, 1);
    const std::vector<double> y = randomSamples(2 * Half, 2);
    // The old contents of the output. The accumulating kernels add to them, so every variant has
    // to start from the same values.
    const std::vector<double> start = randomSamples(2 * Half, 3);
    const CDCDAWHandle xBlock = blockOf(x);
    const CDCDAWHandle yBlock = blockOf(y);

    // Two kernels that must agree: whole takes the sample count as its length, ranged a bin count
    // packed with the exponent, plus the first bin as the scalar.
    struct CPair {
        int whole;
        int ranged;
    };
    for (const CPair& kernels : {CPair{set->kernelRdftm, convmult}, CPair{set->kernelRdftma, convmultadd}}) {
        const CDCDAWHandle whole = blockOf(start);
        runKernel(*context, kernels.whole, 2 * Half, 0.0, {whole, xBlock, yBlock});
        const CDCDAWHandle once = blockOf(start);
        runKernel(*context, kernels.ranged, makeSpectralLength(Half + 1, Exponent), 0.0, {once, xBlock, yBlock});
        const CDCDAWHandle split = blockOf(start);
        runKernel(*context, kernels.ranged, makeSpectralLength(5, Exponent), 0.0, {split, xBlock, yBlock});
        // Bins 5 to 64, 60 in number, follow the 0 to 4 of the call above. The ranges must not
        // overlap, or convmultadd would add a shared bin twice.
        runKernel(*context, kernels.ranged, makeSpectralLength(Half - 4, Exponent), 5.0, {split, xBlock, yBlock});
        EXPECT_EQ(contents(once, 2 * Half), contents(whole, 2 * Half));
        EXPECT_EQ(contents(split, 2 * Half), contents(whole, 2 * Half));
        for (CDCDAWHandle block : {whole, once, split})
            context->releaseBlock(block);
    }

    // rdftsqr is the product of a spectrum with itself.
    const CDCDAWHandle squared = blockOf(x);
    // The single block is both input and output.
    runKernel(*context, set->kernelRdftsqr, 2 * Half, 0.0, {squared});
    const CDCDAWHandle product = blockOf(x);
    // Passing xBlock as both factors gives the square. Exact equality requires both kernels to
    // round alike.
    runKernel(*context, set->kernelRdftm, 2 * Half, 0.0, {product, xBlock, xBlock});
    EXPECT_EQ(contents(squared, 2 * Half), contents(product, 2 * Half));
    EXPECT_EQ(context->getRefusalCount(), 0);
}

// Which output values a convmult range writes; every other value keeps its
// marker. The scalar rounds halves up: 2.4 is bin 2, 2.5 bin 3.
TEST_F(SpectralKernels, ConvmultWritesExactlyItsRange)
{
    constexpr int Exponent = 3;
    constexpr int Half = 8;
    const int convmult = context->registerKernel("convmult", DCDAW_convmult, 3, 1, 200, 9);
    const CDCDAWHandle ones = blockOf(std::vector<double>(2 * Half, 1.0));
    // A range of bins and the places it should fill. Bin k sits at indices 2k and 2k + 1, except
    // that the real bins 0 and M share the first pair, as indices 0 and 1.
    struct CCase {
        double first;
        int count;
        std::vector<int> written; // indices into the packed spectrum
    };
    // In the third case six bins from 3 reach bin 8, which is M. Its value goes to index 1, far
    // from the others, while index 0 stays untouched.
    const CCase cases[] = {
        {0, 1, {0}},
        {3, 2, {6, 7, 8, 9}},
        {3, Half - 2, {1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {2.4, 1, {4, 5}},
        {2.5, 1, {6, 7}},
        {0, Half + 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const CCase& entry : cases) {
        // 7 cannot result from any product here, which are 0, 1 or 2, so an unwritten value is
        // always recognisable.
        const CDCDAWHandle out = blockOf(std::vector<double>(2 * Half, 7.0));
        runKernel(*context, convmult, makeSpectralLength(entry.count, Exponent), entry.first, {out, ones, ones});
        // Goes over the whole spectrum, so a write outside the range fails just as a missing one
        // does.
        for (int i = 0; i < 2 * Half; ++i) {
            const bool written = std::find(entry.written.begin(), entry.written.end(), i) != entry.written.end();
            // Real bins give 1 * 1; complex bins (1 + i)(1 + i) = 0 + 2i.
            const double product = i < 2 ? 1.0 : (i % 2 ? 2.0 : 0.0);
            EXPECT_EQ(samples(out)[i], written ? product : 7.0) << "first " << entry.first << ", index " << i;
        }
        context->releaseBlock(out);
    }
}

// s = 3, c = 8 on A of 16 samples.
TEST_F(SpectralKernels, ConvacquireBuildsTheNextOverlapSaveSegment)
{
    const int convacquire = context->registerKernel("convacquire", DCDAW_convacquire, 3, 3, 200, 8);
    const std::vector<double> previous = randomSamples(8, 4);
    const std::vector<double> input = randomSamples(8, 5);
    const CDCDAWHandle segment = blockOf(std::vector<double>(16, 0.0));
    const CDCDAWHandle history = blockOf(previous);
    const CDCDAWHandle in = blockOf(input);
    // The scalar 0.5 is a gain on the new input.
    runKernel(*context, convacquire, makeSpectralLength(8, 3), 0.5, {segment, history, in});
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(samples(segment)[i], 0.5 * input[i]);
        // The previous samples come out without the gain, since history already holds scaled
        // samples. The kernel has to move them into the segment before it replaces them.
        EXPECT_EQ(samples(segment)[8 + i], previous[i]);
        // Stored with the gain applied, ready to be the second half of the next segment. A later
        // change of gain therefore leaves these samples as they are.
        EXPECT_EQ(samples(history)[i], 0.5 * input[i]);
    }
}

} // namespace
} // namespace tul::test
