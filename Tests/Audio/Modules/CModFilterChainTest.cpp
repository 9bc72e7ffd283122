// The filters of a filter module: design from generators, filter memory
// across redesigns, convolution stages, gains, parallel branches with their
// delays, latency, and the blocks and segment records they hold.

#include "../Kernels/KernelTestSupport.h"
#include "FilterTestSupport.h"

#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Modules/CModFilterChain.h"
#include "Core/CMemoryBlockPoolAllocator.h"

#include <cmath>
#include <memory>

namespace tul::test {
namespace {

// Parameter values of the filters: generator index and extra values per
// filter, and the generators by index.
struct CTestParams : CModFilterChain::CParams {
    bool areExtrasDescribed() const override { return described; }
    int getExtraCount() const override { return int(extras.size()); }
    double getIndex(int filter) const override { return filter < int(index.size()) ? index[size_t(filter)] : 0.0; }
    double getExtra(int extra, int filter) const override
    {
        const std::vector<double>& values = extras[size_t(extra)];
        return filter < int(values.size()) ? values[size_t(filter)] : 0.0;
    }
    const CAudioFilterGen* getGenerator(int at) const override
    {
        return at >= 0 && at < int(generators.size()) ? generators[size_t(at)].get() : nullptr;
    }

    bool described = true;
    std::vector<double> index;
    std::vector<std::vector<double>> extras;
    std::vector<std::unique_ptr<CTestFilterGen>> generators;
};

class CModFilterChainTest : public CContextTest {
protected:
    void SetUp() override { chain->setContext(context.get()); }

    CTestFilterGen& addGenerator(CStackSpec spec)
    {
        params.generators.push_back(std::make_unique<CTestFilterGen>(std::move(spec)));
        return *params.generators.back();
    }
    CTestFilterGen& addGenerator(CTestFilterGen::CMaker maker)
    {
        params.generators.push_back(std::make_unique<CTestFilterGen>(std::move(maker)));
        return *params.generators.back();
    }
    void design(int count = 1) { chain->updateParams(count, params, 44100.0); }

    // Runs the signal through the chain in steps of the given sizes (cycled)
    // and returns what came out; every step must yield one block.
    std::vector<double> run(const std::vector<double>& input, const std::vector<int>& sizes)
    {
        std::vector<double> output;
        size_t step = 0;
        for (size_t done = 0; done < input.size(); ++step) {
            const int n = int(std::min(size_t(sizes[step % sizes.size()]), input.size() - done));
            const CDCDAWHandle in = blockOf(std::vector<double>(input.begin() + long(done), input.begin() + long(done) + n));
            const CDCDAWHandle out = chain->process(in, n);
            const std::vector<double> produced = contents(out, n);
            output.insert(output.end(), produced.begin(), produced.end());
            context->releaseBlock(out);
            context->releaseBlock(in);
            done += size_t(n);
        }
        return output;
    }

    static void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_NEAR(actual[i], expected[i], tolerance) << "sample " << i;
    }

    CTestParams params;
    std::unique_ptr<CModFilterChain> chain = std::make_unique<CModFilterChain>();
};

// Direct form II biquads of the low-pass (family 1) and high-pass (family 2)
// numerators, in the kernels' order of operations, with a state that a
// redesign may keep or reset.
struct CBiquad {
    int type;
    double c2;
    double c3;
    double z1 = 0.0;
    double z2 = 0.0;

    double step(double x)
    {
        const double w = (c2 * z1 + c3 * z2) + x;
        const double y = type == 1 ? ((z1 + z1) + z2) + w : ((z2 - z1) - z1) + w;
        z2 = z1;
        z1 = w;
        return y;
    }
};

TEST_F(CModFilterChainTest, NoActiveFilterPassesTheVeryInputBlock)
{
    struct CCase {
        const char* what;
        int count;
        double index;
        bool described;
    } cases[] = {
        {"no generator at the index", 1, 7.0, true},
        {"negative index", 1, -1.0, true},
        {"count below 0", -3, 0.0, true},
        {"an extra parameter without description", 1, 0.0, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        chain = std::make_unique<CModFilterChain>();
        chain->setContext(context.get());
        params.generators.clear();
        addGenerator(CStackSpec{false, 0, {passItem(2.0)}});
        params.index = {c.index};
        params.described = c.described;
        params.extras = {{0.0}};
        design(c.count);
        EXPECT_EQ(chain->getActiveChain(), nullptr);
        EXPECT_EQ(chain->getLatency(), 0);
        EXPECT_EQ(chain->isRebuildPending(), !c.described);
        const CDCDAWHandle in = blockOf({1, 2, 3});
        const CDCDAWHandle out = chain->process(in, 3);
        EXPECT_EQ(out, in);
        context->releaseBlock(out);
        context->releaseBlock(in);
    }
}

// Filters 0, 1 and 2 with generator indexes 0, 9 and 2: the one without a
// generator is left out of the chain. Lowering the count destroys filters
// and their queued segments.
TEST_F(CModFilterChainTest, ChainSkipsFiltersWithoutGeneratorAndCountCutsFilters)
{
    addGenerator(CStackSpec{false, 3, {passItem(1.0)}});
    addGenerator(CStackSpec{false, 0, {passItem(1.0)}});
    // Branch 1 lags by 32 samples, so its queue holds samples between steps.
    addGenerator(CStackSpec{true, 5, {passItem(1.0, 0), passItem(1.0, 32)}});
    params.index = {0, 9, 2};
    design(3);
    ASSERT_NE(chain->getActiveChain(), nullptr);
    EXPECT_EQ(chain->getActiveChain(), &chain->getFilter(0));
    EXPECT_EQ(chain->getActiveChain()->next, &chain->getFilter(2));
    EXPECT_EQ(chain->getActiveChain()->next->next, nullptr);
    EXPECT_EQ(chain->getLatency(), 3 + 5);

    run(randomSamples(100, 1), {100});
    EXPECT_EQ(chain->getSegmentsInUse(), 1); // the last 32 samples of branch 1
    design(1);
    EXPECT_EQ(chain->getFilterCount(), 1);
    EXPECT_EQ(chain->getSegmentsInUse(), 0);
    EXPECT_EQ(chain->getLatency(), 3);
}

// Convolution stages add 128 samples each in a serial stack and 128 at
// most in a parallel one; the stack's own latency adds to that.
TEST_F(CModFilterChainTest, LatencyCountsConvolutionStagesAndStackLatency)
{
    const CItemSpec convolution{CModFilterChain::ConvolutionType, 1.0, 0, {0.5, 0.25}, {}};
    struct CCase {
        bool parallel;
        int stackLatency;
        int expected;
    } cases[] = {{false, 0, 256}, {true, 0, 128}, {false, 10, 266}};
    for (const CCase& c : cases) {
        chain = std::make_unique<CModFilterChain>();
        chain->setContext(context.get());
        params.generators.clear();
        addGenerator(CStackSpec{c.parallel, c.stackLatency, {convolution, passItem(1.0), convolution}});
        design();
        EXPECT_EQ(chain->getLatency(), c.expected) << (c.parallel ? "parallel" : "serial");
    }
}

// The past before the first sample reads as the first sample (the
// convolver's priming); the output lags by the block length of 128.
TEST_F(CModFilterChainTest, ConvolutionStageEqualsDirectConvolutionDelayed128)
{
    const std::vector<double> response = randomSamples(300, 2);
    addGenerator(CStackSpec{false, 0, {{CModFilterChain::ConvolutionType, 1.0, 0, response, {}}}});
    design();
    const CConvolver* convolver = chain->getFilter(0).stages[0].convolver.get();
    ASSERT_NE(convolver, nullptr);
    EXPECT_EQ(convolver->getEngine(), nullptr) << "the response waits for the next step";

    const std::vector<double> input = randomSamples(2000, 3);
    const std::vector<double> output = run(input, {1, 77, 128, 300, 5, 513});
    EXPECT_NE(convolver->getEngine(), nullptr);
    EXPECT_GT(convolver->getEngine()->getLevelCount(), 0);
    std::vector<double> expected(input.size());
    for (size_t t = 0; t < input.size(); ++t) {
        double sum = 0.0;
        for (size_t k = 0; k < response.size(); ++k) {
            const long at = long(t) - 128 - long(k);
            sum += response[k] * (at < 0 ? input[0] : input[size_t(at)]);
        }
        expected[t] = sum;
    }
    expectNear(output, expected, 1e-9);
}

TEST_F(CModFilterChainTest, EmptyConvolutionResponseGivesSilence)
{
    addGenerator(CStackSpec{false, 0, {{CModFilterChain::ConvolutionType, 1.0, 0, {}, {}}}});
    design();
    expectNear(run(randomSamples(300, 4), {100}), std::vector<double>(300, 0.0), 0.0);
}

// Which kernel each stage runs and with which factor.
TEST_F(CModFilterChainTest, GainsFoldIntoTheLastKernelStageUnlessEveryStageAppliesItsOwn)
{
    using CCalls = std::vector<std::pair<std::string, double>>;
    struct CCase {
        const char* what;
        bool useGainAlways;
        std::vector<CStackSpec> filters;
        CCalls calls;
        double overallGain;
    } cases[] = {
        {"serial 2 and 3", false, {{false, 0, {passItem(2), passItem(3)}}}, {{"process", 0}, {"gain", 6}}, 6},
        {"serial 2 and 3, gain always", true, {{false, 0, {passItem(2), passItem(3)}}}, {{"gain", 2}, {"gain", 3}}, 6},
        {"two serial filters of 2", false, {{false, 0, {passItem(2)}}, {false, 0, {passItem(2)}}},
         {{"process", 0}, {"gain", 4}}, 4},
        // A product that meets a parallel filter is applied before it.
        {"serial 2 then parallel 1 and 3", false, {{false, 0, {passItem(2)}}, {true, 0, {passItem(1), passItem(3)}}},
         {{"gain", 2}, {"gain", 1}, {"gain", 3}, {"add2", 0}}, 8},
        // A convolution stage applies no gain, and a product with no kernel
        // stage left to apply it is dropped.
        {"serial 2 then unit convolution", false,
         {{false, 0, {passItem(2), {CModFilterChain::ConvolutionType, 5.0, 0, {1.0}, {}}}}}, {{"process", 0}}, 1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        chain = std::make_unique<CModFilterChain>();
        chain->setContext(context.get());
        chain->setUseGainAlways(c.useGainAlways);
        params.generators.clear();
        params.index.clear();
        for (size_t i = 0; i < c.filters.size(); ++i) {
            addGenerator(c.filters[i]);
            params.index.push_back(double(i));
        }
        installSpies(*context);
        design(int(c.filters.size()));
        spyLog().clear();
        // The first sample (the convolver's past) is 0, so a convolution
        // stage's delay of 128 leaves only zeros in this step.
        std::vector<double> input = randomSamples(64, 5);
        input[0] = 0.0;
        const std::vector<double> output = run(input, {64});
        EXPECT_EQ(spyLog(), c.calls);
        const bool convolves = c.filters.back().items.back().type == CModFilterChain::ConvolutionType;
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_DOUBLE_EQ(output[i], convolves ? 0.0 : input[i] * c.overallGain) << i;
    }
}

// Five branches: four go through one "add4", the fifth joins that sum
// through "add2"; the sum holds every branch's gain.
TEST_F(CModFilterChainTest, FiveParallelItemsAreSummedByOneAdd4AndOneAdd2)
{
    addGenerator(CStackSpec{true, 0, {passItem(1), passItem(2), passItem(4), passItem(8), passItem(16)}});
    installSpies(*context);
    design();
    spyLog().clear();
    const std::vector<double> input = randomSamples(50, 6);
    const std::vector<double> output = run(input, {50});
    int add4 = 0, add2 = 0, add3 = 0;
    for (const auto& [name, scalar] : spyLog()) {
        add4 += name == "add4";
        add2 += name == "add2";
        add3 += name == "add3";
    }
    EXPECT_EQ(add4, 1);
    EXPECT_EQ(add2, 1);
    EXPECT_EQ(add3, 0);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_DOUBLE_EQ(output[i], input[i] * 31) << i;
}

// Branch 1 runs 32 samples behind branch 0, so each step comes out of the
// filter in two pieces; they are joined into one block of the step, and a
// following filter sees the whole step.
TEST_F(CModFilterChainTest, ParallelDelaysOutputOneBlockPerStepWithTheLaggingBranchDelayed)
{
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "followed by a serial filter" : "last filter");
        chain = std::make_unique<CModFilterChain>();
        chain->setContext(context.get());
        params.generators.clear();
        addGenerator(CStackSpec{true, 0, {passItem(1.0, 0), passItem(10.0, 32)}});
        addGenerator(CStackSpec{false, 0, {passItem(0.5)}});
        params.index = {0, 1};
        design(followed ? 2 : 1);
        chain->reset();
        const std::vector<double> input = randomSamples(1000, 7);
        const std::vector<double> output = run(input, {1, 31, 100, 7, 64, 250});
        std::vector<double> expected(input.size());
        for (size_t t = 0; t < input.size(); ++t)
            expected[t] = (input[t] + (t < 32 ? 0.0 : 10.0 * input[t - 32])) * (followed ? 0.5 : 1.0);
        expectNear(output, expected, 1e-12);
    }
}

// Filter memory: a redesign that keeps item types continues every stage; a
// changed type at item 0 restarts that stage from silence; reset silences
// all.
TEST_F(CModFilterChainTest, RedesignKeepsMemoryWhereTypesStayAndResetSilencesAll)
{
    // Extra value v picks the coefficients; v = 2 changes item 0 to
    // high-pass.
    auto stackFor = [](const std::vector<double>& values) {
        const double v = values[0];
        const int type0 = v == 2 ? 2 : 1;
        return CStackSpec{false, 0,
                          {{type0, 1.0, 0, {0, 0, 0.5 - 0.1 * v, -0.25}, {}}, {1, 1.0, 0, {0, 0, 0.3 + 0.1 * v, -0.1}, {}}}};
    };
    addGenerator(stackFor);
    params.extras = {{0.0}};
    design();

    const std::vector<double> input = randomSamples(900, 8);
    const std::vector<double> part(input.begin(), input.begin() + 300);
    CBiquad first{1, 0.5, -0.25}, second{1, 0.3, -0.1};
    auto reference = [&](size_t from, size_t to) {
        std::vector<double> out;
        for (size_t t = from; t < to; ++t)
            out.push_back(second.step(first.step(input[t])));
        return out;
    };

    expectNear(run(part, {100}), reference(0, 300), 1e-12);

    params.extras = {{1.0}};
    design();
    first.c2 = 0.4;
    second.c2 = 0.4;
    expectNear(run({input.begin() + 300, input.begin() + 600}, {128}), reference(300, 600), 1e-12);

    params.extras = {{2.0}};
    design();
    first = CBiquad{2, 0.3, -0.25};
    second.c2 = 0.5;
    expectNear(run({input.begin() + 600, input.end()}, {128}), reference(600, 900), 1e-12);

    chain->reset();
    first = CBiquad{2, 0.3, -0.25};
    second = CBiquad{1, 0.5, -0.1};
    expectNear(run({input.begin(), input.begin() + 300}, {300}), reference(0, 300), 1e-12);
}

// Only filters whose generator index or values changed are designed again;
// a rebuild designs every one.
TEST_F(CModFilterChainTest, OnlyChangedFiltersAreDesignedAgain)
{
    CTestFilterGen& generator = addGenerator(CStackSpec{false, 0, {passItem(1.0)}});
    params.extras = {{0.0, 0.0}};
    design(2);
    EXPECT_EQ(generator.calls, 2);
    EXPECT_EQ(generator.lastRate, 44100.0);
    design(2);
    EXPECT_EQ(generator.calls, 2);
    params.extras = {{0.0, 3.0}};
    design(2);
    EXPECT_EQ(generator.calls, 3);
    chain->requestRebuild();
    design(2);
    EXPECT_EQ(generator.calls, 5);
}

// More than 256 segment records at once take further pages.
TEST_F(CModFilterChainTest, SegmentPoolGrowsBeyondSixteenPages)
{
    CStackSpec spec{true, 0, {}};
    for (int i = 0; i < 300; ++i)
        spec.items.push_back(passItem(1.0, i));
    addGenerator(spec);
    design();
    EXPECT_EQ(chain->getSegmentsInUse(), 299);
    EXPECT_GT(chain->getSegmentPageCount(), CModFilterChain::SegmentPageTable);
    const std::vector<double> input = randomSamples(400, 9);
    const std::vector<double> output = run(input, {200});
    // Branch i adds input delayed by i samples.
    for (size_t t = 0; t < 400; t += 97) {
        double expected = 0.0;
        for (size_t i = 0; i <= std::min<size_t>(t, 299); ++i)
            expected += input[t - i];
        EXPECT_NEAR(output[t], expected, 1e-9) << t;
    }
}

// Once blocks, segment pages and convolver records exist, steps allocate
// nothing.
TEST_F(CModFilterChainTest, SteadyStepsAllocateNothing)
{
    addGenerator(CStackSpec{true, 0, {passItem(1.0, 0), passItem(1.0, 40),
                                      {CModFilterChain::ConvolutionType, 1.0, 0, randomSamples(500, 12), {}}}});
    addGenerator(CStackSpec{false, 0, {passItem(2.0), passItem(3.0)}});
    params.index = {0, 1};
    design(2);
    const std::vector<double> input = randomSamples(4096, 13);
    run(input, {100, 33, 512});
    const CDCDAWHandle in = blockOf(input);
    const uint64_t requests = CMemoryBlockPoolAllocator::getThreadAllocationCount();
    for (int step = 0; step < 8; ++step)
        context->releaseBlock(chain->process(offsetHandle(in, 512 * step), step % 2 ? 100 : 512));
    EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), requests);
    context->releaseBlock(in);
}

TEST_F(CModFilterChainTest, DestructionReleasesEveryBlock)
{
    addGenerator(CStackSpec{true, 0, {passItem(1.0, 0), passItem(1.0, 40),
                                      {CModFilterChain::ConvolutionType, 1.0, 0, randomSamples(500, 10), {}}}});
    addGenerator(CStackSpec{false, 0, {passItem(2.0), {CModFilterChain::ConvolutionType, 1.0, 0, {1.0, 0.5}, {}}}});
    params.index = {0, 1};
    design(2);
    run(randomSamples(700, 11), {100, 33});
    EXPECT_GT(blocksInUse(), 0);
    chain.reset();
    EXPECT_EQ(blocksInUse(), 0);
}

} // namespace
} // namespace tul::test
