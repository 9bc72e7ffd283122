// The kernel registry as construction leaves it, and the rules that every
// registration follows.

#include "../../Core/TextTestSupport.h"

#include "Audio/Kernels/CDCDAWContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tul::test {
namespace {

// Compares the kernel registry of a new CDCDAWContext with two written-out tables, then registers
// further kernels to test the rules. The position of a row in ExpectedEntries is the index that
// registration must return, and the family table refers to kernels by those same indices.
// Inserting or moving a registration therefore shifts the later rows, the family rows and the
// literal 103 used by the tests. Lookups go either by full identifier or by short kernel name, and
// both must arrive at the same index. Refused registrations and failed lookups return -1.
struct CExpectedEntry {
    // The short name, without the prefix and infix that identifierOf puts in front of it.
    const char* name;
    // Compared by address. The registry also uses it to tell a repeated registration from a
    // conflicting one.
    CDCDAWFunction function;
    // Number of block arguments. The registry accepts at most five, which add4, max4 and min4 use
    // in full.
    int blockArgs;
    // One bit for each block argument that the kernel writes, bit 0 for argument 0. A mask of 1
    // means only the first is written; 3 means the first two, as with the process kernels, which
    // write both output and state but only read the input.
    int writtenMask;
    // The two cost figures are only compared for equality here. Many rows hold the pair 0 and 15;
    // others have their own figures, such as 200 and 6 for copy, or 2200 and 0 for xfadei.
    int fixedCost;
    int perSampleCost;
};

// Every entry in registration order: the 34 kernels of the fixed indices,
// then the filter kernels family by family ("fltheq" once, since its second
// registration finds the first). Initialise kernels take (state,
// coefficients), update kernels (new state, old state, coefficients),
// process kernels (output, state, input).
const CExpectedEntry ExpectedEntries[] = {
    {"copy", DCDAW_copy, 2, 1, 200, 6}, // 0
    {"addc", DCDAW_addc, 2, 1, 200, 4}, // 1
    {"addcid", DCDAW_addcid, 2, 1, 0, 15}, // 2
    {"add2", DCDAW_add2, 3, 1, 200, 6}, // 3
    {"add2i", DCDAW_add2i, 2, 1, 0, 15}, // 4
    {"add3", DCDAW_add3, 4, 1, 0, 15}, // 5
    {"add4", DCDAW_add4, 5, 1, 200, 12}, // 6
    {"sub2", DCDAW_sub2, 3, 1, 200, 7}, // 7
    {"max2", DCDAW_max2, 3, 1, 200, 12}, // 8
    {"max2i", DCDAW_max2i, 2, 1, 0, 15}, // 9
    {"max3", DCDAW_max3, 4, 1, 0, 15}, // 10
    {"max4", DCDAW_max4, 5, 1, 0, 15}, // 11
    {"min2", DCDAW_min2, 3, 1, 0, 15}, // 12
    {"min3", DCDAW_min3, 4, 1, 0, 15}, // 13
    {"min4", DCDAW_min4, 5, 1, 0, 15}, // 14
    {"mix", DCDAW_mix, 3, 1, 200, 8}, // 15
    {"mix2", DCDAW_mix2, 4, 1, 0, 15}, // 16
    {"mixb", DCDAW_mixb, 4, 1, 200, 9}, // 17
    {"mixbc", DCDAW_mixbc, 4, 1, 0, 15}, // 18
    {"add2mul", DCDAW_add2mul, 3, 1, 0, 15}, // 19
    {"add3mul", DCDAW_add3mul, 4, 1, 0, 15}, // 20
    {"mulc", DCDAW_mulc, 2, 1, 200, 4}, // 21
    {"mulci", DCDAW_mulci, 1, 1, 0, 15}, // 22
    {"mul2", DCDAW_mul2, 3, 1, 200, 5}, // 23
    {"mul2i", DCDAW_mul2i, 2, 1, 0, 15}, // 24
    {"mul2addi", DCDAW_mul2addi, 3, 1, 0, 15}, // 25
    {"div2", DCDAW_div2, 3, 1, 200, 8}, // 26
    {"abs", DCDAW_abs, 2, 1, 200, 4}, // 27
    {"sqrt", DCDAW_sqrt, 2, 1, 200, 26}, // 28
    {"fill0", DCDAW_fill0, 1, 1, 0, 15}, // 29
    {"fillc", DCDAW_fillc, 1, 1, 0, 15}, // 30
    {"filld", DCDAW_filld, 2, 1, 0, 15}, // 31
    {"xfadei", DCDAW_xfadei, 1, 1, 2200, 0}, // 32
    {"xfade", DCDAW_xfade, 4, 3, 200, 11}, // 33
    {"fltbiqcommong", DCDAW_fltbiqcommong, 3, 3, 200, 14}, // 34
    {"fltbiqcommon", DCDAW_fltbiqcommon, 3, 3, 200, 13}, // 35
    {"fltbiqu", DCDAW_fltbiqu, 3, 1, 0, 15}, // 36
    {"fltbiqi", DCDAW_fltbiqi, 2, 1, 190, 0}, // 37
    {"fltbiqlpg", DCDAW_fltbiqlpg, 3, 3, 200, 15}, // 38
    {"fltbiqlp", DCDAW_fltbiqlp, 3, 3, 200, 14}, // 39
    {"fltbiqhpg", DCDAW_fltbiqhpg, 3, 3, 200, 15}, // 40
    {"fltbiqhp", DCDAW_fltbiqhp, 3, 3, 200, 14}, // 41
    {"fltbiqbpg", DCDAW_fltbiqbpg, 3, 3, 200, 13}, // 42
    {"fltbiqbp", DCDAW_fltbiqbp, 3, 3, 200, 12}, // 43
    {"fltbiqnotchg", DCDAW_fltbiqnotchg, 3, 3, 200, 14}, // 44
    {"fltbiqnotch", DCDAW_fltbiqnotch, 3, 3, 200, 12}, // 45
    {"fltlp1ag", DCDAW_fltlp1ag, 3, 3, 200, 12}, // 46
    {"fltlp1a", DCDAW_fltlp1a, 3, 3, 200, 11}, // 47
    {"fltlphp1u", DCDAW_fltlphp1u, 3, 1, 0, 15}, // 48
    {"fltlphp1i", DCDAW_fltlphp1i, 2, 1, 280, 0}, // 49
    {"fltlp1bg", DCDAW_fltlp1bg, 3, 3, 0, 15}, // 50
    {"fltlp1b", DCDAW_fltlp1b, 3, 3, 0, 15}, // 51
    {"fltlp1cg", DCDAW_fltlp1cg, 3, 3, 0, 15}, // 52
    {"fltlp1c", DCDAW_fltlp1c, 3, 3, 0, 15}, // 53
    {"fltlp1dg", DCDAW_fltlp1dg, 3, 3, 0, 15}, // 54
    {"fltlp1d", DCDAW_fltlp1d, 3, 3, 0, 15}, // 55
    {"flthp1ag", DCDAW_flthp1ag, 3, 3, 200, 15}, // 56
    {"flthp1a", DCDAW_flthp1a, 3, 3, 200, 14}, // 57
    {"flthp1bg", DCDAW_flthp1bg, 3, 3, 0, 15}, // 58
    {"flthp1b", DCDAW_flthp1b, 3, 3, 0, 15}, // 59
    {"flthp1cg", DCDAW_flthp1cg, 3, 3, 0, 15}, // 60
    {"flthp1c", DCDAW_flthp1c, 3, 3, 0, 15}, // 61
    {"flthp1dg", DCDAW_flthp1dg, 3, 3, 0, 15}, // 62
    {"flthp1d", DCDAW_flthp1d, 3, 3, 0, 15}, // 63
    {"flthbf2g", DCDAW_flthbf2g, 3, 3, 0, 15}, // 64
    {"flthbf2", DCDAW_flthbf2, 3, 3, 0, 15}, // 65
    {"flthbf2u", DCDAW_flthbf2u, 3, 1, 0, 15}, // 66
    {"flthbf2i", DCDAW_flthbf2i, 2, 1, 0, 15}, // 67
    {"flthbf4g", DCDAW_flthbf4g, 3, 3, 200, 23}, // 68
    {"flthbf4", DCDAW_flthbf4, 3, 3, 200, 22}, // 69
    {"flthbf4u", DCDAW_flthbf4u, 3, 1, 0, 15}, // 70
    {"flthbf4i", DCDAW_flthbf4i, 2, 1, 480, 0}, // 71
    {"flthbf6g", DCDAW_flthbf6g, 3, 3, 0, 15}, // 72
    {"flthbf6", DCDAW_flthbf6, 3, 3, 0, 15}, // 73
    {"flthbf6u", DCDAW_flthbf6u, 3, 1, 0, 15}, // 74
    {"flthbf6i", DCDAW_flthbf6i, 2, 1, 0, 15}, // 75
    {"flthbf8g", DCDAW_flthbf8g, 3, 3, 200, 46}, // 76
    {"flthbf8", DCDAW_flthbf8, 3, 3, 200, 45}, // 77
    {"flthbf8u", DCDAW_flthbf8u, 3, 1, 0, 15}, // 78
    {"flthbf8i", DCDAW_flthbf8i, 2, 1, 1700, 0}, // 79
    {"flthbf10g", DCDAW_flthbf10g, 3, 3, 0, 15}, // 80
    {"flthbf10", DCDAW_flthbf10, 3, 3, 0, 15}, // 81
    {"flthbf10u", DCDAW_flthbf10u, 3, 1, 0, 15}, // 82
    {"flthbf10i", DCDAW_flthbf10i, 2, 1, 0, 15}, // 83
    {"flthbf12g", DCDAW_flthbf12g, 3, 3, 0, 15}, // 84
    {"flthbf12", DCDAW_flthbf12, 3, 3, 0, 15}, // 85
    {"flthbf12u", DCDAW_flthbf12u, 3, 1, 0, 15}, // 86
    {"flthbf12i", DCDAW_flthbf12i, 2, 1, 0, 15}, // 87
    {"flthbf14g", DCDAW_flthbf14g, 3, 3, 0, 15}, // 88
    {"flthbf14", DCDAW_flthbf14, 3, 3, 0, 15}, // 89
    {"flthbf14u", DCDAW_flthbf14u, 3, 1, 0, 15}, // 90
    {"flthbf14i", DCDAW_flthbf14i, 2, 1, 0, 15}, // 91
    {"flthbf16g", DCDAW_flthbf16g, 3, 3, 0, 15}, // 92
    {"flthbf16", DCDAW_flthbf16, 3, 3, 0, 15}, // 93
    {"flthbf16u", DCDAW_flthbf16u, 3, 1, 0, 15}, // 94
    {"flthbf16i", DCDAW_flthbf16i, 2, 1, 0, 15}, // 95
    {"fltheq", DCDAW_fltheq, 3, 3, 0, 15}, // 96
    {"flthequ", DCDAW_flthequ, 3, 1, 0, 15}, // 97
    {"fltheqi", DCDAW_fltheqi, 2, 1, 0, 15}, // 98
    {"fltapf1_6g", DCDAW_fltapf1_6g, 3, 3, 0, 15}, // 99
    {"fltapf1_6", DCDAW_fltapf1_6, 3, 3, 0, 15}, // 100
    {"fltapf1_6u", DCDAW_fltapf1_6u, 3, 1, 0, 15}, // 101
    {"fltapf1_6i", DCDAW_fltapf1_6i, 2, 1, 0, 15}, // 102
};

// initKernel, updateKernel, processKernel, gainProcessKernel, stateBytes;
// the comments name the kernels of the indices.
const CDCDAWFilterFamily ExpectedFamilies[CDCDAWContext::FilterFamilyCount] = {
    {37, 36, 35, 34, 48}, // 0 fltbiqi fltbiqu fltbiqcommon fltbiqcommong
    {37, 36, 39, 38, 48}, // 1 fltbiqi fltbiqu fltbiqlp fltbiqlpg
    {37, 36, 41, 40, 48}, // 2 fltbiqi fltbiqu fltbiqhp fltbiqhpg
    {37, 36, 43, 42, 48}, // 3 fltbiqi fltbiqu fltbiqbp fltbiqbpg
    {37, 36, 45, 44, 48}, // 4 fltbiqi fltbiqu fltbiqnotch fltbiqnotchg
    {49, 48, 47, 46, 40}, // 5 fltlphp1i fltlphp1u fltlp1a fltlp1ag
    {49, 48, 51, 50, 40}, // 6 fltlphp1i fltlphp1u fltlp1b fltlp1bg
    {49, 48, 53, 52, 40}, // 7 fltlphp1i fltlphp1u fltlp1c fltlp1cg
    {49, 48, 55, 54, 40}, // 8 fltlphp1i fltlphp1u fltlp1d fltlp1dg
    {49, 48, 57, 56, 40}, // 9 fltlphp1i fltlphp1u flthp1a flthp1ag
    {49, 48, 59, 58, 40}, // 10 fltlphp1i fltlphp1u flthp1b flthp1bg
    {49, 48, 61, 60, 40}, // 11 fltlphp1i fltlphp1u flthp1c flthp1cg
    {49, 48, 63, 62, 40}, // 12 fltlphp1i fltlphp1u flthp1d flthp1dg
    {67, 66, 65, 64, 156}, // 13 flthbf2i flthbf2u flthbf2 flthbf2g
    {71, 70, 69, 68, 236}, // 14 flthbf4i flthbf4u flthbf4 flthbf4g
    {75, 74, 73, 72, 316}, // 15 flthbf6i flthbf6u flthbf6 flthbf6g
    {79, 78, 77, 76, 396}, // 16 flthbf8i flthbf8u flthbf8 flthbf8g
    {83, 82, 81, 80, 476}, // 17 flthbf10i flthbf10u flthbf10 flthbf10g
    {87, 86, 85, 84, 556}, // 18 flthbf12i flthbf12u flthbf12 flthbf12g
    {91, 90, 89, 88, 636}, // 19 flthbf14i flthbf14u flthbf14 flthbf14g
    {95, 94, 93, 92, 716}, // 20 flthbf16i flthbf16u flthbf16 flthbf16g
    {-1, -1, -1, -1, 0}, // 21
    {98, 97, 96, 96, 160}, // 22 fltheqi flthequ fltheq fltheq
    {102, 101, 100, 99, 144}, // 23 fltapf1_6i fltapf1_6u fltapf1_6 fltapf1_6g
};

// Builds the full identifier under which a kernel is stored. findFunction and registerFunction
// take this form, while findKernel and registerKernel take the short name and must end up at the
// same entry.
std::string identifierOf(const char* name)
{
    return std::string(CDCDAWContext::IdentifierPrefix) + CDCDAWContext::KernelInfix + name;
}

// Each test gets its own context, so kernels registered by one test are not there in the next, and
// a late registration always starts from index 103.
class CDCDAWRegistry : public ::testing::Test {
protected:
    std::unique_ptr<CDCDAWContext> context = std::make_unique<CDCDAWContext>();
};

TEST_F(CDCDAWRegistry, ConstructionRegistersEveryBuiltInKernelInOrder)
{
    // 34 fixed kernels and 69 filter kernels make 103. The ASSERT ends the test early, because
    // with another count the row by row comparison below would only repeat the same mismatch.
    ASSERT_EQ(context->getFunctionCount(), 103);
    for (int index = 0; index < 103; ++index) {
        SCOPED_TRACE(index);
        const CExpectedEntry& expected = ExpectedEntries[index];
        const CDCDAWFunctionEntry* entry = context->getFunctionEntry(index);
        // Stops before the null entry would be dereferenced.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->identifier, identifierOf(expected.name));
        EXPECT_EQ(entry->function, expected.function);
        EXPECT_EQ(entry->blockArgs, expected.blockArgs);
        EXPECT_EQ(entry->writtenMask, expected.writtenMask);
        EXPECT_EQ(entry->fixedCost, expected.fixedCost);
        EXPECT_EQ(entry->perSampleCost, expected.perSampleCost);
        // Searching for the identifier must lead back to the same index. That also shows that no
        // earlier entry has the same identifier, since two equal ones could not both return their
        // own index.
        EXPECT_EQ(context->findFunction(identifierOf(expected.name).c_str()), index);
        EXPECT_EQ(context->findKernel(expected.name), index);
    }
    // The valid indices end at 102. One past the end and a negative index both give null, so
    // callers can test the result instead of checking the range first.
    EXPECT_EQ(context->getFunctionEntry(103), nullptr);
    EXPECT_EQ(context->getFunctionEntry(-1), nullptr);
}

TEST_F(CDCDAWRegistry, FixedIndicesAndFamilyRowsHoldTheirRegistrations)
{
    // Listed in registration order, so the position of a member in this array is the index it must
    // hold. A new fixed kernel has to go in at the same position here and in ExpectedEntries.
    const int32_t fixed[] = {
        context->kernelCopy,   context->kernelAddc,    context->kernelAddcid,   context->kernelAdd2,
        context->kernelAdd2i,  context->kernelAdd3,    context->kernelAdd4,     context->kernelSub2,
        context->kernelMax2,   context->kernelMax2i,   context->kernelMax3,     context->kernelMax4,
        context->kernelMin2,   context->kernelMin3,    context->kernelMin4,     context->kernelMix,
        context->kernelMix2,   context->kernelMixb,    context->kernelMixbc,    context->kernelAdd2mul,
        context->kernelAdd3mul, context->kernelMulc,   context->kernelMulci,    context->kernelMul2,
        context->kernelMul2i,  context->kernelMul2addi, context->kernelDiv2,    context->kernelAbs,
        context->kernelSqrt,   context->kernelFill0,   context->kernelFillc,    context->kernelFilld,
        context->kernelXfadei, context->kernelXfade,
    };
    // A fixed kernel added to the count but not to the list above stops the build, and the loop
    // below cannot run past the array.
    static_assert(std::size(fixed) == CDCDAWContext::FixedKernelCount);
    for (int position = 0; position < CDCDAWContext::FixedKernelCount; ++position)
        EXPECT_EQ(fixed[position], position) << ExpectedEntries[position].name;

    // Rows may share kernels: 0 to 4 have the same initialise and update kernels and differ only
    // in how they process. Row 21 has no kernels, so its indices are -1 and its state size is 0.
    // Row 22 names index 96 twice, because fltheq serves with and without gain. From row 13 to row
    // 20 the state grows by 80 bytes a row, from 156 to 716.
    for (int row = 0; row < CDCDAWContext::FilterFamilyCount; ++row) {
        SCOPED_TRACE(row);
        const CDCDAWFilterFamily& family = context->filterFamilies[row];
        const CDCDAWFilterFamily& expected = ExpectedFamilies[row];
        EXPECT_EQ(family.initKernel, expected.initKernel);
        EXPECT_EQ(family.updateKernel, expected.updateKernel);
        EXPECT_EQ(family.processKernel, expected.processKernel);
        EXPECT_EQ(family.gainProcessKernel, expected.gainProcessKernel);
        EXPECT_EQ(family.stateBytes, expected.stateBytes);
    }
}

TEST_F(CDCDAWRegistry, LateRegistrationFollowsTheRulesOfConstruction)
{
    // The same identifier, function, arguments and mask: the old index, old
    // costs, no new entry; another mask, count or function: refused.
    EXPECT_EQ(context->registerKernel("copy", DCDAW_copy, 2, 1, 999, 999), 0);
    // The repeated call offered 999, so 200 shows that the first registration decides the costs.
    EXPECT_EQ(context->getFunctionEntry(0)->fixedCost, 200);
    // This call and the next two each change one property of the accepted registration: the mask,
    // the argument count, the function. An index stands for one function with one argument layout,
    // so a caller expecting another must get -1 and not the index of a kernel that behaves
    // differently.
    EXPECT_EQ(context->registerKernel("copy", DCDAW_copy, 2, 3, 200, 6), -1);
    EXPECT_EQ(context->registerKernel("copy", DCDAW_copy, 3, 1, 200, 6), -1);
    EXPECT_EQ(context->registerKernel("copy", DCDAW_addc, 2, 1, 200, 6), -1);
    // Neither the accepted repeat nor the three refusals added an entry.
    EXPECT_EQ(context->getFunctionCount(), 103);

    // A kernel that construction does not register gets the next index, and
    // a second user gets the same one.
    EXPECT_EQ(context->findKernel("denormn"), -1);
    // Indices 0 to 102 are in use, so the new kernel goes to 103. No existing index moves, which
    // keeps the indices that callers have stored valid.
    EXPECT_EQ(context->registerKernel("denormn", DCDAW_denormn, 2, 3, 0, 15), 103);
    EXPECT_EQ(context->registerKernel("denormn", DCDAW_denormn, 2, 3, 0, 15), 103);
    EXPECT_EQ(context->findKernel("denormn"), 103);
    // Two registrations, one entry: the count rose by one only.
    EXPECT_EQ(context->getFunctionCount(), 104);

    // More than five block arguments, a null function or identifier.
    EXPECT_EQ(context->registerKernel("six", DCDAW_copy, 6, 1, 0, 15), -1);
    EXPECT_EQ(context->registerKernel("none", nullptr, 1, 1, 0, 15), -1);
    EXPECT_EQ(context->registerFunction(nullptr, DCDAW_copy, 1, 1, 0, 15), -1);
    // A null identifier gives the same -1 as an unknown one.
    EXPECT_EQ(context->findFunction(nullptr), -1);
    // The refused calls used up no index; the next valid registration would get 104.
    EXPECT_EQ(context->getFunctionCount(), 104);
}

TEST_F(CDCDAWRegistry, IdentifiersAgreeingInTheirFirst64CharactersAreOneKernel)
{
    const std::string stem(64, 'k');
    // The identifier has 67 characters, of which the last three are cut off, so the stored one
    // equals the stem.
    const int index = context->registerFunction((stem + "one").c_str(), DCDAW_copy, 2, 1, 0, 15);
    ASSERT_EQ(index, 103);
    EXPECT_EQ(context->getFunctionEntry(index)->identifier, stem);
    // The search key is cut to 64 characters before comparing, so the different ending does not
    // matter.
    EXPECT_EQ(context->findFunction((stem + "two").c_str()), index);
    // Counts as a repeat of the first registration and returns its index. This works because
    // function, argument count and mask agree as well; with a different function it would be
    // refused, even though the caller's full identifiers differ.
    EXPECT_EQ(context->registerFunction((stem + "two").c_str(), DCDAW_copy, 2, 1, 0, 15), index);
    // A key of 63 characters is not cut, and being the beginning of a stored identifier is not
    // enough for a match.
    EXPECT_EQ(context->findFunction(stem.substr(0, 63).c_str()), -1);

    // Kernel names are cut the same way after the prefix.
    EXPECT_EQ(context->findKernel((stem + "x").c_str()), context->findKernel((stem + "y").c_str()));
}

TEST_F(CDCDAWRegistry, TheRegistryHoldsAtMost512Entries)
{
    int last = 0;
    // Registers 409 kernels, k103 to k511, so the number in each name equals the index it
    // receives. All of them share one function: entries are told apart by identifier, and the same
    // function may stand under many.
    for (int count = 103; count < CDCDAWContext::FunctionCapacity; ++count)
        last = context->registerKernel(joined("k", count).c_str(), DCDAW_copy, 2, 1, 0, 15);
    // Holds the result of the final registration only. An earlier refusal would have left the
    // table short, and the last index would then be below 511.
    EXPECT_EQ(last, 511);
    // The table is full, so a new name is refused with -1 and nothing is overwritten.
    EXPECT_EQ(context->registerKernel("k512", DCDAW_copy, 2, 1, 0, 15), -1);
    // The last entry can still be found in the full table, while the refused name left no trace.
    EXPECT_EQ(context->findKernel("k511"), 511);
    EXPECT_EQ(context->findKernel("k512"), -1);
    EXPECT_EQ(context->getFunctionCount(), 512);
}

TEST_F(CDCDAWRegistry, EmptyIdentifierIsAnIdentifierLikeAnyOther)
{
    EXPECT_EQ(context->findFunction(""), -1);
    // Unlike a null identifier, this one is accepted: it takes the next free index, and the lookup
    // that failed before now finds it.
    EXPECT_EQ(context->registerFunction("", DCDAW_copy, 2, 1, 0, 15), 103);
    EXPECT_EQ(context->findFunction(""), 103);
}

} // namespace
} // namespace tul::test
