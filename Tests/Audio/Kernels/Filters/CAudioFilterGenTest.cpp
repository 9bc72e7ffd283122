// Filter generators, arrays and items built from a compiled description
// (fixtures/FilterGenerators.xml) loaded into a plain object "gens".

#include "../../../Startup/StartupTestSupport.h"

#include "Audio/Kernels/Filters/CAudioFilterGenArray.h"
#include "Audio/Kernels/Filters/CAudioFilterHBFGen.h"
#include "Core/CNotifyServer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// Copies the list into a vector, so that EXPECT_EQ can compare a whole list by length and content
// and print both sides when they differ.
std::vector<double> values(const CBuffer<double, 32>& list) { return {list.begin(), list.end()}; }

// Each test gets a new tree: root at the top and, below it, gens with the fixture loaded into it.
// A fatal failure in SetUp makes GoogleTest skip the test body but still call TearDown, so root
// has to be set before the first assertion.
class CAudioFilterGenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        ASSERT_EQ(root->addChild(gens, CString("core:object"), CString("gens"), false), 0u);
        // Taken before the load, so that lines logged while the description is read are counted
        // and lines left by earlier tests are not.
        logStart = startupLog().lines.size();
        const unsigned long error = gens->loadXMLData(CString("FilterGenerators.xml"), true);
        ASSERT_EQ(error, 0u) << errorMessage(error);
    }
    // Only root is released here; gens was added as its child and gets no release of its own.
    void TearDown() override { root->release(); }

    // The leading dot is put in front of the path here, so callers write "sparse.ignored" for the
    // object ignored below sparse in gens. An object of another class gives null through the
    // dynamic_cast.
    template <class T>
    T* find(const char* path) const
    {
        return dynamic_cast<T*>(gens->findObjectInternal(CString(".") + CString(path)));
    }

    // How often the line was logged since the fixture began to load.
    int loggedSinceLoad(const std::string& line) const
    {
        const auto& lines = startupLog().lines;
        // The whole line has to match, not a part of it.
        return int(std::count(lines.begin() + std::ptrdiff_t(logStart), lines.end(), line));
    }

    CObject* root = nullptr;
    CObject* gens = nullptr;
    size_t logStart = 0;
};

TEST_F(CAudioFilterGenTest, GeneratesOneItemOfTheFamilyItsTypeNames)
{
    struct Case {
        const char* generator;
        int family;
        double gain;
        std::vector<double> a;
        // Padded with zeros to what the family reads: as many as "a" for a
        // half-band family, six values with "a" for the all-pass chain.
        std::vector<double> b;
    };
    // The family follows from the number of "a" values where it is a half-band one: 13 + count -
    // 1, so one value gives 13, two give 14 and three give 15. Family 15 reads six coefficients,
    // three from each list, so "double-gain" with 0.4 and 0.5 in "b" gets one zero. The all-pass
    // chain reads six in total, so two "a" values leave four zeros in "b".
    const Case cases[] = {
        {"half-band", 13, 0.5, {0.13}, {0.58}},
        {"all-pass", 23, 1.0, {0.1, 0.2}, {0, 0, 0, 0}},
        {"double-gain", 15, 1.0, {0.1, 0.2, 0.3}, {0.4, 0.5, 0}},
        // Empty parts are dropped; a word and a part that begins with a
        // blank read as 0.
        {"untyped", 14, 0.5, {0.1, 0.2}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generator);
        CAudioFilterStack stack;
        find<CAudioFilterHBFGen>(c.generator)->generate(stack, 44100.0, nullptr, 0);
        EXPECT_FALSE(stack.parallel);
        EXPECT_EQ(stack.latency, 0);
        ASSERT_EQ(stack.items.getCount(), 1);
        const CAudioFilterStackItem& item = stack.items[0];
        EXPECT_EQ(item.type, c.family);
        EXPECT_EQ(item.gain, c.gain);
        EXPECT_EQ(item.delay, 0);
        // The lists are compared exactly, without a tolerance, so the numbers read from the
        // description must be the same doubles as these literals.
        EXPECT_EQ(values(item.a), c.a);
        EXPECT_EQ(values(item.b), c.b);
        // A generated item carries only its lists; no coefficient block has been acquired for it
        // yet.
        EXPECT_EQ(item.getCoeffBlock(), NoBlock);
    }
    // The generator keeps its own lists unpadded.
    EXPECT_EQ(values(find<CAudioFilterHBFGen>("double-gain")->getB()), (std::vector<double>{0.4, 0.5}));
}

// The filter module's way: a coefficient block of exactly a then b, a state
// of the family's size, the initialise and gain-process kernels. Blocks of a
// fresh context are sized exactly, so a kernel reading past its lists would
// be caught by the address checks of the test build.
TEST_F(CAudioFilterGenTest, GeneratedItemsRunThroughTheirFamilies)
{
    for (const char* name : {"half-band", "all-pass", "double-gain", "untyped"}) {
        SCOPED_TRACE(name);
        auto context = std::make_unique<CDCDAWContext>();
        CAudioFilterStack stack;
        find<CAudioFilterHBFGen>(name)->generate(stack, 44100.0, nullptr, 0);
        const CAudioFilterStackItem& item = stack.items[0];
        const CDCDAWFilterFamily& family = context->filterFamilies[item.type];
        // Both lists count with their padding: 2 values for "half-band", 6 for "all-pass" and
        // "double-gain", 4 for "untyped".
        const int coeffCount = item.a.getSize() + item.b.getSize();
        const CDCDAWHandle coeffs = context->acquireBlock(coeffCount * int(sizeof(double)));
        auto* values = reinterpret_cast<double*>(context->getBlockData(coeffs));
        std::copy(item.a.begin(), item.a.end(), values);
        // "b" starts directly after "a", because the kernel gets one block and no list lengths. A
        // half-band family takes the first half for one branch and the second half for the other.
        std::copy(item.b.begin(), item.b.end(), values + item.a.getSize());
        const CDCDAWHandle state = context->acquireBlock(family.stateBytes);
        const CDCDAWHandle signal = context->acquireBlock(16 * int(sizeof(double)));
        std::fill_n(reinterpret_cast<double*>(context->getBlockData(signal)), 16, 1.0);

        // This must run before the process schedule: that one is not given the coefficient block,
        // so the coefficients reach it only through the state.
        CDCDAWSchedule* init = context->allocSchedule(family.initKernel, 0);
        context->setScheduleArg(init, 0, state);
        context->setScheduleArg(init, 1, coeffs);
        context->executeSchedule(init);
        CDCDAWSchedule* process = context->allocSchedule(family.gainProcessKernel, 16);
        process->scalar = item.gain;
        // The same block is output (argument 0) and input (argument 2), so the filter runs in
        // place.
        context->setScheduleArg(process, 0, signal);
        context->setScheduleArg(process, 1, state);
        context->setScheduleArg(process, 2, signal);
        context->executeSchedule(process);
        // Only a finite last sample is asked for here; the kernel tests compare output values with
        // references.
        EXPECT_TRUE(std::isfinite(reinterpret_cast<double*>(context->getBlockData(signal))[15]));

        for (const CDCDAWHandle handle : {signal, state, coeffs})
            context->releaseBlock(handle);
    }
}

TEST_F(CAudioFilterGenTest, MissingTypeIsLoggedAndReadsZero)
{
    // The missing type stays 0 in the generator, although generate gives the item family 14.
    EXPECT_EQ(find<CAudioFilterHBFGen>("untyped")->getType(), 0);
    EXPECT_EQ(loggedSinceLoad("attr not found: type (int) // gens.untyped"), 1);
}

TEST_F(CAudioFilterGenTest, GenerateReplacesWhatTheStackHeld)
{
    // The stack starts with values that differ from the expected ones, and two generators run in
    // turn. If generate appended, four items would be left instead of one.
    CAudioFilterStack stack;
    stack.parallel = true;
    stack.latency = 7;
    stack.addItem().type = 5;
    stack.addItem().type = 6;
    find<CAudioFilterHBFGen>("half-band")->generate(stack, 48000.0, nullptr, 0);
    find<CAudioFilterHBFGen>("all-pass")->generate(stack, 48000.0, nullptr, 0);
    EXPECT_FALSE(stack.parallel);
    EXPECT_EQ(stack.latency, 0);
    ASSERT_EQ(stack.items.getCount(), 1);
    EXPECT_EQ(stack.items[0].type, 23);
}

TEST_F(CAudioFilterGenTest, ArraySlotsFollowTheItemsIndices)
{
    const auto* sparse = find<CAudioFilterGenArray>("sparse");
    ASSERT_NE(sparse, nullptr);
    // The slot count is the highest index plus one: items at 0 and 2 give three slots, with slot 1
    // empty.
    EXPECT_EQ(sparse->getSlotCount(), 3);
    EXPECT_EQ(sparse->getFilterGenerator(0), find<CAudioFilterGen>("half-band"));
    EXPECT_EQ(sparse->getFilterGenerator(1), nullptr);
    EXPECT_EQ(sparse->getFilterGenerator(2), find<CAudioFilterGen>("all-pass"));
    // Indices just outside the slots, 3 and -1, give null like an empty slot.
    EXPECT_EQ(sparse->getFilterGenerator(3), nullptr);
    EXPECT_EQ(sparse->getFilterGenerator(-1), nullptr);
    // The item with index -5 initialised and claims no slot.
    EXPECT_EQ(find<CAudioFilterGenArrayItem>("sparse.ignored")->getIndex(), -5);

    const auto* repeated = find<CAudioFilterGenArray>("repeated");
    EXPECT_EQ(repeated->getSlotCount(), 1);
    EXPECT_EQ(repeated->getFilterGenerator(0), find<CAudioFilterGen>("all-pass"));
}

TEST_F(CAudioFilterGenTest, RefusedDescriptionsNameTheirFault)
{
    struct Case {
        const char* templateName;
        std::string message;
        // The source file of the failing class, as its location line names it.
        std::string location;
    };
    // The prefix stops at the opening parenthesis, so whatever the location line puts after it is
    // not compared.
    const std::string hbf = "Audio/Filters/CAudioFilterHBFGen(";
    const std::string array = "Audio/Filters/CAudioFilterGenArray(";
    // Messages must match to the last character, including the blank that ends the index messages.
    // An index of -1 is refused, while the -5 of "sparse.ignored" is accepted and just gets no
    // slot.
    const Case cases[] = {
        {"type-3", "Invalid filter type '3' specified.", hbf},
        {"no-a", "Not enough 'a' coefficients defined.", hbf},
        {"no-b", "Not enough 'b' coefficients defined.", hbf},
        {"count-mismatch", "Coefficient count should match in 'a' and 'b' coefficient lists.", hbf},
        {"nine-a", "Too many 'a' coefficients defined (at most 8).", hbf},
        {"orphan-item", "CAudioFilterGenArray class parent expected.", array},
        {"item-without-index", "Invalid audio filter index '' specified ", array},
        {"item-index-minus-1", "Invalid audio filter index '-1' specified ", array},
        // Slots up to this index would not fit in memory.
        {"item-index-too-large", "Invalid audio filter index '2147483647' specified ", array},
        {"item-without-generator", "Object name attribute 'fltgen' cannot be empty.", array},
        {"item-missing-generator",
         "Name attribute 'fltgen' refers to a non-existent object '^^nothing' ('gens.nothing')",
         array},
        {"item-plain-generator",
         "Name attribute 'fltgen' refers to object '^^plain' ('gens.plain') of incompatible type.", array},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateName);
        CObject* made = nullptr;
        const std::vector<std::string> lines =
            takeErrorLines(gens->createChild(made, CString(c.templateName), CString(c.templateName), true,
                                             nullptr, nullptr));
        // Stops here when there are no lines, since lines[0] is read next.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        // The message has to be the first line, but the location may stand in any line.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(c.location); }))
            << testing::PrintToString(lines);
    }
}

TEST_F(CAudioFilterGenTest, ItemWithoutIndexLogsTheMissingAttribute)
{
    CObject* made = nullptr;
    // The outcome is not checked here, as the refusal itself is covered by the test above. The
    // object name "unindexed" appears in the logged path, which ties the line to this creation.
    isError(gens->createChild(made, CString("item-without-index"), CString("unindexed"), true, nullptr, nullptr));
    EXPECT_EQ(loggedSinceLoad("attr not found: index (int) // gens.unindexed.item"), 1);
}

} // namespace
} // namespace tul::test
