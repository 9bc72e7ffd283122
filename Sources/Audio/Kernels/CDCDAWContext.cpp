/*
 * Holds everything a kernel call needs: a registry that turns names into indices,
 * reference-counted sample blocks and pooled schedules. Construction threads the first free
 * records and registers the built-in kernels, so their indices are ready before the first call. A
 * pooled call goes through allocSchedule, setScheduleArg and executeSchedule, which runs the
 * kernel and gives the block references and the record back. runChecked makes the same call on a
 * stack schedule when runNow's short path does not apply. The free lists and the refusal count are
 * shared by all of these without locking.
 */
#include "Audio/Kernels/CDCDAWContext.h"

#include "Audio/Kernels/CDCDAWDFTObject.h"

#include <cstring>
#include <iterator>
#include <new>

namespace tul {

std::atomic<int> CDCDAWContext::SignalCount{0};

namespace {

// One more than the longest identifier, for the terminating zero.
constexpr int IdentifierCapacity = CDCDAWFunctionEntry::MaxIdentifierLength + 1;
constexpr uint32_t HashSeed = 5555;
constexpr uint32_t BlockThreadBits = 7; // no dispatcher thread yet

// The kernels of the fixed indices, in the order of the fields.
struct CFixedKernel {
    const char* name;
    CDCDAWFunction function;
    int blockArgs;
    int writtenMask;
    int fixedCost;
    int perSampleCost;
    // A pointer to member, so that the registration loop can store each index in its kernel field
    // without a line per kernel.
    int32_t CDCDAWContext::*field;
};

// The row order fixes the registry indices: copy becomes 0 and xfade 33. FixedKernelCount has to
// follow the number of rows, since a missing row would be filled with a null name, which
// makeIdentifier would read.
constexpr CFixedKernel FixedKernels[CDCDAWContext::FixedKernelCount] = {
    {"copy", DCDAW_copy, 2, 1, 200, 6, &CDCDAWContext::kernelCopy},
    {"addc", DCDAW_addc, 2, 1, 200, 4, &CDCDAWContext::kernelAddc},
    {"addcid", DCDAW_addcid, 2, 1, 0, 15, &CDCDAWContext::kernelAddcid},
    {"add2", DCDAW_add2, 3, 1, 200, 6, &CDCDAWContext::kernelAdd2},
    {"add2i", DCDAW_add2i, 2, 1, 0, 15, &CDCDAWContext::kernelAdd2i},
    {"add3", DCDAW_add3, 4, 1, 0, 15, &CDCDAWContext::kernelAdd3},
    {"add4", DCDAW_add4, 5, 1, 200, 12, &CDCDAWContext::kernelAdd4},
    {"sub2", DCDAW_sub2, 3, 1, 200, 7, &CDCDAWContext::kernelSub2},
    {"max2", DCDAW_max2, 3, 1, 200, 12, &CDCDAWContext::kernelMax2},
    {"max2i", DCDAW_max2i, 2, 1, 0, 15, &CDCDAWContext::kernelMax2i},
    {"max3", DCDAW_max3, 4, 1, 0, 15, &CDCDAWContext::kernelMax3},
    {"max4", DCDAW_max4, 5, 1, 0, 15, &CDCDAWContext::kernelMax4},
    {"min2", DCDAW_min2, 3, 1, 0, 15, &CDCDAWContext::kernelMin2},
    {"min3", DCDAW_min3, 4, 1, 0, 15, &CDCDAWContext::kernelMin3},
    {"min4", DCDAW_min4, 5, 1, 0, 15, &CDCDAWContext::kernelMin4},
    {"mix", DCDAW_mix, 3, 1, 200, 8, &CDCDAWContext::kernelMix},
    {"mix2", DCDAW_mix2, 4, 1, 0, 15, &CDCDAWContext::kernelMix2},
    {"mixb", DCDAW_mixb, 4, 1, 200, 9, &CDCDAWContext::kernelMixb},
    {"mixbc", DCDAW_mixbc, 4, 1, 0, 15, &CDCDAWContext::kernelMixbc},
    {"add2mul", DCDAW_add2mul, 3, 1, 0, 15, &CDCDAWContext::kernelAdd2mul},
    {"add3mul", DCDAW_add3mul, 4, 1, 0, 15, &CDCDAWContext::kernelAdd3mul},
    {"mulc", DCDAW_mulc, 2, 1, 200, 4, &CDCDAWContext::kernelMulc},
    {"mulci", DCDAW_mulci, 1, 1, 0, 15, &CDCDAWContext::kernelMulci},
    {"mul2", DCDAW_mul2, 3, 1, 200, 5, &CDCDAWContext::kernelMul2},
    {"mul2i", DCDAW_mul2i, 2, 1, 0, 15, &CDCDAWContext::kernelMul2i},
    {"mul2addi", DCDAW_mul2addi, 3, 1, 0, 15, &CDCDAWContext::kernelMul2addi},
    {"div2", DCDAW_div2, 3, 1, 200, 8, &CDCDAWContext::kernelDiv2},
    {"abs", DCDAW_abs, 2, 1, 200, 4, &CDCDAWContext::kernelAbs},
    {"sqrt", DCDAW_sqrt, 2, 1, 200, 26, &CDCDAWContext::kernelSqrt},
    {"fill0", DCDAW_fill0, 1, 1, 0, 15, &CDCDAWContext::kernelFill0},
    {"fillc", DCDAW_fillc, 1, 1, 0, 15, &CDCDAWContext::kernelFillc},
    {"filld", DCDAW_filld, 2, 1, 0, 15, &CDCDAWContext::kernelFilld},
    {"xfadei", DCDAW_xfadei, 1, 1, 2200, 0, &CDCDAWContext::kernelXfadei},
    {"xfade", DCDAW_xfade, 4, 3, 200, 11, &CDCDAWContext::kernelXfade},
};

// The role of a filter kernel fixes its arguments: initialise (state,
// coefficients), update (new state, old state, coefficients), process and
// gain-process (output, state, input).
enum class CFilterRole { Init, Update, Process, GainProcess };

// One row can serve several families: fltbiqu is registered once and its index goes into rows 0 to
// 4 of the filter table.
struct CFilterKernel {
    const char* name;
    CDCDAWFunction function;
    // Chooses both the argument count and written mask to register with and the table column that
    // receives the index.
    CFilterRole role;
    int firstRow; // the family rows that use the kernel in its role
    int lastRow;
    int fixedCost;
    int perSampleCost;
};

// In registration order. "fltheq" is registered twice, once as the process
// and once as the gain-process kernel of its family; the second
// registration finds the first.
constexpr CFilterKernel FilterKernels[] = {
    {"fltbiqcommong", DCDAW_fltbiqcommong, CFilterRole::GainProcess, 0, 0, 200, 14},
    {"fltbiqcommon", DCDAW_fltbiqcommon, CFilterRole::Process, 0, 0, 200, 13},
    {"fltbiqu", DCDAW_fltbiqu, CFilterRole::Update, 0, 4, 0, 15},
    {"fltbiqi", DCDAW_fltbiqi, CFilterRole::Init, 0, 4, 190, 0},
    {"fltbiqlpg", DCDAW_fltbiqlpg, CFilterRole::GainProcess, 1, 1, 200, 15},
    {"fltbiqlp", DCDAW_fltbiqlp, CFilterRole::Process, 1, 1, 200, 14},
    {"fltbiqhpg", DCDAW_fltbiqhpg, CFilterRole::GainProcess, 2, 2, 200, 15},
    {"fltbiqhp", DCDAW_fltbiqhp, CFilterRole::Process, 2, 2, 200, 14},
    {"fltbiqbpg", DCDAW_fltbiqbpg, CFilterRole::GainProcess, 3, 3, 200, 13},
    {"fltbiqbp", DCDAW_fltbiqbp, CFilterRole::Process, 3, 3, 200, 12},
    {"fltbiqnotchg", DCDAW_fltbiqnotchg, CFilterRole::GainProcess, 4, 4, 200, 14},
    {"fltbiqnotch", DCDAW_fltbiqnotch, CFilterRole::Process, 4, 4, 200, 12},

    {"fltlp1ag", DCDAW_fltlp1ag, CFilterRole::GainProcess, 5, 5, 200, 12},
    {"fltlp1a", DCDAW_fltlp1a, CFilterRole::Process, 5, 5, 200, 11},
    {"fltlphp1u", DCDAW_fltlphp1u, CFilterRole::Update, 5, 12, 0, 15},
    {"fltlphp1i", DCDAW_fltlphp1i, CFilterRole::Init, 5, 12, 280, 0},
    {"fltlp1bg", DCDAW_fltlp1bg, CFilterRole::GainProcess, 6, 6, 0, 15},
    {"fltlp1b", DCDAW_fltlp1b, CFilterRole::Process, 6, 6, 0, 15},
    {"fltlp1cg", DCDAW_fltlp1cg, CFilterRole::GainProcess, 7, 7, 0, 15},
    {"fltlp1c", DCDAW_fltlp1c, CFilterRole::Process, 7, 7, 0, 15},
    {"fltlp1dg", DCDAW_fltlp1dg, CFilterRole::GainProcess, 8, 8, 0, 15},
    {"fltlp1d", DCDAW_fltlp1d, CFilterRole::Process, 8, 8, 0, 15},
    {"flthp1ag", DCDAW_flthp1ag, CFilterRole::GainProcess, 9, 9, 200, 15},
    {"flthp1a", DCDAW_flthp1a, CFilterRole::Process, 9, 9, 200, 14},
    {"flthp1bg", DCDAW_flthp1bg, CFilterRole::GainProcess, 10, 10, 0, 15},
    {"flthp1b", DCDAW_flthp1b, CFilterRole::Process, 10, 10, 0, 15},
    {"flthp1cg", DCDAW_flthp1cg, CFilterRole::GainProcess, 11, 11, 0, 15},
    {"flthp1c", DCDAW_flthp1c, CFilterRole::Process, 11, 11, 0, 15},
    {"flthp1dg", DCDAW_flthp1dg, CFilterRole::GainProcess, 12, 12, 0, 15},
    {"flthp1d", DCDAW_flthp1d, CFilterRole::Process, 12, 12, 0, 15},

    {"flthbf2g", DCDAW_flthbf2g, CFilterRole::GainProcess, 13, 13, 0, 15},
    {"flthbf2", DCDAW_flthbf2, CFilterRole::Process, 13, 13, 0, 15},
    {"flthbf2u", DCDAW_flthbf2u, CFilterRole::Update, 13, 13, 0, 15},
    {"flthbf2i", DCDAW_flthbf2i, CFilterRole::Init, 13, 13, 0, 15},
    {"flthbf4g", DCDAW_flthbf4g, CFilterRole::GainProcess, 14, 14, 200, 23},
    {"flthbf4", DCDAW_flthbf4, CFilterRole::Process, 14, 14, 200, 22},
    {"flthbf4u", DCDAW_flthbf4u, CFilterRole::Update, 14, 14, 0, 15},
    {"flthbf4i", DCDAW_flthbf4i, CFilterRole::Init, 14, 14, 480, 0},
    {"flthbf6g", DCDAW_flthbf6g, CFilterRole::GainProcess, 15, 15, 0, 15},
    {"flthbf6", DCDAW_flthbf6, CFilterRole::Process, 15, 15, 0, 15},
    {"flthbf6u", DCDAW_flthbf6u, CFilterRole::Update, 15, 15, 0, 15},
    {"flthbf6i", DCDAW_flthbf6i, CFilterRole::Init, 15, 15, 0, 15},
    {"flthbf8g", DCDAW_flthbf8g, CFilterRole::GainProcess, 16, 16, 200, 46},
    {"flthbf8", DCDAW_flthbf8, CFilterRole::Process, 16, 16, 200, 45},
    {"flthbf8u", DCDAW_flthbf8u, CFilterRole::Update, 16, 16, 0, 15},
    {"flthbf8i", DCDAW_flthbf8i, CFilterRole::Init, 16, 16, 1700, 0},
    {"flthbf10g", DCDAW_flthbf10g, CFilterRole::GainProcess, 17, 17, 0, 15},
    {"flthbf10", DCDAW_flthbf10, CFilterRole::Process, 17, 17, 0, 15},
    {"flthbf10u", DCDAW_flthbf10u, CFilterRole::Update, 17, 17, 0, 15},
    {"flthbf10i", DCDAW_flthbf10i, CFilterRole::Init, 17, 17, 0, 15},
    {"flthbf12g", DCDAW_flthbf12g, CFilterRole::GainProcess, 18, 18, 0, 15},
    {"flthbf12", DCDAW_flthbf12, CFilterRole::Process, 18, 18, 0, 15},
    {"flthbf12u", DCDAW_flthbf12u, CFilterRole::Update, 18, 18, 0, 15},
    {"flthbf12i", DCDAW_flthbf12i, CFilterRole::Init, 18, 18, 0, 15},
    {"flthbf14g", DCDAW_flthbf14g, CFilterRole::GainProcess, 19, 19, 0, 15},
    {"flthbf14", DCDAW_flthbf14, CFilterRole::Process, 19, 19, 0, 15},
    {"flthbf14u", DCDAW_flthbf14u, CFilterRole::Update, 19, 19, 0, 15},
    {"flthbf14i", DCDAW_flthbf14i, CFilterRole::Init, 19, 19, 0, 15},
    {"flthbf16g", DCDAW_flthbf16g, CFilterRole::GainProcess, 20, 20, 0, 15},
    {"flthbf16", DCDAW_flthbf16, CFilterRole::Process, 20, 20, 0, 15},
    {"flthbf16u", DCDAW_flthbf16u, CFilterRole::Update, 20, 20, 0, 15},
    {"flthbf16i", DCDAW_flthbf16i, CFilterRole::Init, 20, 20, 0, 15},

    {"fltheq", DCDAW_fltheq, CFilterRole::Process, 22, 22, 0, 15},
    {"fltheq", DCDAW_fltheq, CFilterRole::GainProcess, 22, 22, 0, 15},
    {"flthequ", DCDAW_flthequ, CFilterRole::Update, 22, 22, 0, 15},
    {"fltheqi", DCDAW_fltheqi, CFilterRole::Init, 22, 22, 0, 15},

    {"fltapf1_6g", DCDAW_fltapf1_6g, CFilterRole::GainProcess, 23, 23, 0, 15},
    {"fltapf1_6", DCDAW_fltapf1_6, CFilterRole::Process, 23, 23, 0, 15},
    {"fltapf1_6u", DCDAW_fltapf1_6u, CFilterRole::Update, 23, 23, 0, 15},
    {"fltapf1_6i", DCDAW_fltapf1_6i, CFilterRole::Init, 23, 23, 0, 15},
};

// 34 fixed and 70 filter rows make 104 registrations, but only 103 entries, because the second
// "fltheq" returns the index of the first.
static_assert(CDCDAWContext::FixedKernelCount + std::size(FilterKernels) == CDCDAWContext::BuiltInRegistrations);

// State bytes of each filter family, by row; convolution (row 21) has no
// state of its own here.
constexpr int32_t FamilyStateBytes[CDCDAWContext::FilterFamilyCount] = {
    48, 48, 48, 48, 48,                     // biquads
    40, 40, 40, 40, 40, 40, 40, 40,         // first-order low-pass and high-pass a to d
    156, 236, 316, 396, 476, 556, 636, 716, // half-band, 2 to 16 coefficients
    0,                                      // convolution
    160,                                    // level-dependent biquad
    144,                                    // six first-order all-pass sections
};

// What a role implies for registration. The process and gain-process rows must agree in count and
// mask, or the second "fltheq" would be turned down as a conflict. Their mask 3 marks arguments 0
// and 1, output and state, as written.
struct CRoleArguments {
    int blockArgs;
    int writtenMask;
    int32_t CDCDAWFilterFamily::*column;
};

// By CFilterRole.
constexpr CRoleArguments RoleArguments[] = {
    {2, 1, &CDCDAWFilterFamily::initKernel},
    {3, 1, &CDCDAWFilterFamily::updateKernel},
    {3, 3, &CDCDAWFilterFamily::processKernel},
    {3, 3, &CDCDAWFilterFamily::gainProcessKernel},
};

} // namespace

// The tables are plain members without initialisers, so whatever is read before its first write
// has to be set here. Block and schedule records past the first are left untouched until
// threadBlock or threadSchedule reaches them.
CDCDAWContext::CDCDAWContext()
{
    // The dispatcher's bookkeeping: no worker, nothing queued.
    mainQueueHead = nullptr;
    mainQueueTail = nullptr;
    deferredReleases = nullptr;
    deferredSchedules = nullptr;
    mainBusy = false;
    for (int32_t& load : threadLoad)
        load = 0;
    for (CDCDAWWorker*& worker : workers)
        worker = nullptr;
    workerCount = 0;
    refusalCount = 0;

    // Blocks, waiters and schedules: all on their free lists in index order,
    // each record set up when the one before it leaves the list. No block
    // has storage yet. The waiters are never taken: the dispatcher that
    // would take them is not built.
    freeBlockHead = 0;
    threadedBlocks = 0;
    // Sets up record 0 and raises the count to 1. Taking block 0 later moves the head to 1, which
    // equals the count, so acquireBlock threads record 1 at that moment.
    threadBlock();
    waiters[0] = {0, &waiters[1], 0};
    freeWaiterHead = &waiters[0];
    freeScheduleHead = &schedules[0];
    threadedSchedules = 0;
    threadSchedule();

    // Empty is -1, since 0 is a valid entry index.
    for (int32_t& bucket : buckets)
        bucket = -1;
    functionCount = 0;

    // Null means not made yet; getDFTObject fills a slot on the first request for its size.
    for (CDCDAWDFTObject*& set : dftObjects)
        set = nullptr;

    // Has to follow the resets of functionCount and the buckets, which registerFunction reads and
    // extends.
    registerBuiltInKernels();
}

CDCDAWContext::~CDCDAWContext()
{
    // Stops at the threaded count because the data pointers of later records were never set. A
    // threaded block that never grew holds null, which operator delete accepts.
    for (int index = 0; index < threadedBlocks; ++index)
        ::operator delete(blocks[index].data);
    releaseDFTObjects();
}

// The next free record in index order joins the list: its successor is the
// record after it, -1 (null) after the last.
void CDCDAWContext::threadBlock()
{
    // The index stays below BlockCount: acquireBlock calls this only when the new list head equals
    // the count, and after block 2047 the head is -1 while the count is 2048.
    const int index = threadedBlocks++;
    CDCDAWBlock& block = blocks[index];
    block.data = nullptr;
    // Capacity 0 makes the first request for 1 byte or more go through growBlock. A request for 0
    // bytes succeeds without storage, so the data pointer of such a block can be null.
    block.capacity = 0;
    // While a block is free, refCount is its link in the free list; acquireBlock reads the link
    // before it sets the count to 1.
    block.refCount = index + 1 < BlockCount ? index + 1 : -1;
    block.flags = BlockThreadBits;
    block.waitHead = nullptr;
    block.waitTail = nullptr;
    block.notifyFlag0 = nullptr;
    block.notifyFlag1 = nullptr;
}

// The same scheme for schedules. Only function and next are needed while a record is free;
// allocSchedule fills in what a kernel reads.
void CDCDAWContext::threadSchedule()
{
    const int index = threadedSchedules++;
    schedules[index].function = nullptr;
    schedules[index].next = index + 1 < ScheduleCount ? &schedules[index + 1] : nullptr;
}

// Fixed kernels go first, so the filter kernels start at index 34. Each filter index is then
// copied into every table row the kernel serves, in the column of its role.
void CDCDAWContext::registerBuiltInKernels()
{
    for (const CFixedKernel& kernel : FixedKernels)
        this->*kernel.field = registerKernel(kernel.name, kernel.function, kernel.blockArgs, kernel.writtenMask,
                                             kernel.fixedCost, kernel.perSampleCost);

    // Rows that no kernel names (convolution) keep -1 kernels.
    for (int row = 0; row < FilterFamilyCount; ++row)
        filterFamilies[row] = {-1, -1, -1, -1, FamilyStateBytes[row]};
    for (const CFilterKernel& kernel : FilterKernels) {
        // The role's numeric value is the index, so CFilterRole and RoleArguments must keep the
        // same order.
        const CRoleArguments& arguments = RoleArguments[static_cast<int>(kernel.role)];
        const int index = registerKernel(kernel.name, kernel.function, arguments.blockArgs, arguments.writtenMask,
                                         kernel.fixedCost, kernel.perSampleCost);
        // The range is inclusive: fltlphp1u, with rows 5 to 12, fills updateKernel in eight
        // families.
        for (int row = kernel.firstRow; row <= kernel.lastRow; ++row)
            filterFamilies[row].*arguments.column = index;
    }
}

// The block storage is already gone; dropping the references only returns
// the blocks to the free list.
void CDCDAWContext::releaseDFTObjects()
{
    // Taken by reference so that the slot itself becomes null and no pointer to a destroyed set
    // remains.
    for (CDCDAWDFTObject*& set : dftObjects) {
        CDCDAWDFTObject::destroy(set);
        set = nullptr;
    }
}

// Creates a set at most once per size and hands the same pointer to later callers; the caller must
// not destroy it.
CDCDAWDFTObject* CDCDAWContext::getDFTObject(int sizeExponent)
{
    if (sizeExponent < 1 || sizeExponent > DFTSizeCount) {
        refuse();
        return nullptr;
    }
    // Slot 0 belongs to size 2, so exponent 10, size 1024, is in slot 9.
    CDCDAWDFTObject*& set = dftObjects[sizeExponent - 1];
    // If create returns null, the slot stays null and the next request tries again.
    if (!set)
        set = CDCDAWDFTObject::create(this, sizeExponent);
    return set;
}

// Kernel registry.

uint32_t CDCDAWContext::hashIdentifier(const char* identifier)
{
    // Multiply by 33 and add, wrapping modulo 2^32. "a" gives 5555 * 33 + 97 = 183412, which the
    // mask reduces to bucket 116. Going through signed char gives bytes above 127 the same hash
    // whether plain char is signed or not.
    uint32_t hash = HashSeed;
    for (const char* c = identifier; *c; ++c)
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    // The mask works as a remainder only because BucketCount, 1024, is a power of two.
    return hash & (BucketCount - 1);
}

// "copy" becomes "com.tulmera.dcdaw.copy". Prefix and infix take 18 of the 64 characters, so names
// that agree in their first 46 yield the same identifier.
void CDCDAWContext::makeIdentifier(char (&identifier)[IdentifierCapacity], const char* name)
{
    int length = 0;
    // The casts turn arrays of different lengths into one pointer type, which the braced list
    // needs.
    for (const char* part : {static_cast<const char*>(IdentifierPrefix), static_cast<const char*>(KernelInfix), name})
        for (const char* c = part; *c && length < CDCDAWFunctionEntry::MaxIdentifierLength; ++c)
            identifier[length++] = *c;
    // length is at most 64 here, the last element of the array.
    identifier[length] = 0;
}

// Entries are only added, never removed or moved, so an index stays valid for the life of the
// context. A failed registration returns -1 and does not count as a refusal.
int CDCDAWContext::registerFunction(const char* identifier, CDCDAWFunction function, int blockArgs, int writtenMask,
                                    int fixedCost, int perSampleCost)
{
    // A null identifier or function, or a negative argument count, would
    // only fail later, at the call.
    if (functionCount == FunctionCapacity || blockArgs > CDCDAWSchedule::MaxArgs || blockArgs < 0 || !identifier ||
        !function)
        return -1;

    // The candidate is written into the next free slot, but belongs to the registry only once
    // functionCount is raised. A duplicate or a conflict returns earlier, and the next
    // registration overwrites the slot.
    CDCDAWFunctionEntry& entry = functions[functionCount];
    std::strncpy(entry.identifier, identifier, CDCDAWFunctionEntry::MaxIdentifierLength);
    // strncpy writes no terminator when the identifier has 64 characters or more.
    entry.identifier[CDCDAWFunctionEntry::MaxIdentifierLength] = 0;

    // Hashes the stored, shortened copy; findFunction shortens its argument the same way, so both
    // reach the same bucket.
    const uint32_t bucket = hashIdentifier(entry.identifier);
    for (int index = buckets[bucket]; index != -1; index = functions[index].next) {
        const CDCDAWFunctionEntry& other = functions[index];
        if (std::strcmp(other.identifier, entry.identifier) != 0)
            continue;
        // The costs are left out of the comparison: registering again with other costs still finds
        // the entry, whose costs stay as they were.
        const bool same =
            other.function == function && other.blockArgs == blockArgs && other.writtenMask == writtenMask;
        return same ? index : -1;
    }

    entry.function = function;
    entry.blockArgs = blockArgs;
    entry.writtenMask = writtenMask;
    entry.fixedCost = fixedCost;
    entry.perSampleCost = perSampleCost;
    // The new entry becomes the head of its bucket's chain and links to the former head, or to -1
    // if the bucket was empty.
    entry.next = buckets[bucket];
    buckets[bucket] = functionCount;
    return functionCount++;
}

int CDCDAWContext::findFunction(const char* identifier) const
{
    if (!identifier)
        return -1;
    // Cut like the stored identifiers. Without this an identifier of 70 characters would be hashed
    // and compared in full and never match its own entry.
    char stored[IdentifierCapacity];
    std::strncpy(stored, identifier, CDCDAWFunctionEntry::MaxIdentifierLength);
    stored[CDCDAWFunctionEntry::MaxIdentifierLength] = 0;
    for (int index = buckets[hashIdentifier(stored)]; index != -1; index = functions[index].next)
        if (std::strcmp(functions[index].identifier, stored) == 0)
            return index;
    return -1;
}

// The identifier can live on the stack because registerFunction copies it into the entry.
int CDCDAWContext::registerKernel(const char* name, CDCDAWFunction function, int blockArgs, int writtenMask,
                                  int fixedCost, int perSampleCost)
{
    char identifier[IdentifierCapacity];
    makeIdentifier(identifier, name);
    return registerFunction(identifier, function, blockArgs, writtenMask, fixedCost, perSampleCost);
}

int CDCDAWContext::findKernel(const char* name) const
{
    char identifier[IdentifierCapacity];
    makeIdentifier(identifier, name);
    return findFunction(identifier);
}

// The table is part of the context and never reallocated, so the pointer stays good as long as the
// context does.
const CDCDAWFunctionEntry* CDCDAWContext::getFunctionEntry(int index) const
{
    return index >= 0 && index < functionCount ? &functions[index] : nullptr;
}

// Blocks.

bool CDCDAWContext::growBlock(CDCDAWBlock& block, int size)
{
    // The old contents need not survive, so no copy. The non-throwing
    // operator new reports an exhausted heap as null, which is refused here:
    // the render path sees NoBlock, never an exception.
    ::operator delete(block.data);
    block.data = static_cast<uint8_t*>(::operator new(static_cast<size_t>(size), std::nothrow));
    // On failure both data and capacity are cleared, so the record stays consistent. acquireBlock
    // returns before unlinking the block, which therefore remains at the head of the free list,
    // and the next request tries to allocate again.
    block.capacity = block.data ? size : 0;
    if (block.data)
        return true;
    refuse();
    return false;
}

// Schedules.

void CDCDAWContext::runChecked(int kernelIndex, int length, double scalar, const CDCDAWHandle* handles, int count)
{
    // The schedule below is on the stack, yet an empty pool is refused as well, to give the same
    // outcome as allocSchedule.
    if (kernelIndex < 0 || kernelIndex >= functionCount || !freeScheduleHead) {
        refuse();
        return;
    }
    CDCDAWSchedule schedule;
    schedule.function = &functions[kernelIndex];
    schedule.length = length;
    schedule.scalar = scalar;
    const int blockArgs = schedule.function->blockArgs;
    // Too few handles already rule out the kernel, but the loop still runs so that each bad handle
    // is counted.
    bool complete = count >= blockArgs;
    for (int argument = 0; argument < count; ++argument) {
        const CDCDAWHandle handle = handles[argument];
        // The index test also keeps writes inside the arrays, as blockArgs is at most MaxArgs. For
        // a kernel of three arguments, a fourth handle costs one refusal and the kernel still
        // runs; a bad second handle costs two, one here and one at the end, and the kernel does
        // not run.
        if (argument >= blockArgs || !isBlockHandle(handle)) {
            refuse();
            complete = complete && argument >= blockArgs;
            continue;
        }
        schedule.handles[argument] = handle;
        schedule.data[argument] = getBlockData(handle);
    }
    if (complete)
        schedule.function->function(schedule);
    else
        refuse();
}

// The caller owns the schedule until executeSchedule or freeSchedule puts it back in the pool.
CDCDAWSchedule* CDCDAWContext::allocSchedule(int kernelIndex, int length)
{
    const CDCDAWFunctionEntry* entry = getFunctionEntry(kernelIndex);
    if (!freeScheduleHead || !entry) {
        refuse();
        return nullptr;
    }
    CDCDAWSchedule* schedule = freeScheduleHead;
    freeScheduleHead = schedule->next;
    // The new head may be a record that has not been set up yet, and its next link must be valid
    // before the following call pops it.
    if (freeScheduleHead && freeScheduleHead == &schedules[threadedSchedules])
        threadSchedule();
    schedule->function = entry;
    schedule->length = length;
    schedule->scalar = 0.0;
    // A reused record still holds the handles of its last call. Left in place, they would pass for
    // arguments already given and be released a second time.
    for (int argument = 0; argument < CDCDAWSchedule::MaxArgs; ++argument) {
        schedule->handles[argument] = NoBlock;
        schedule->data[argument] = nullptr;
    }
    return schedule;
}

void CDCDAWContext::setScheduleArg(CDCDAWSchedule* schedule, int argument, CDCDAWHandle handle)
{
    // A schedule already ended has no function; an argument beyond the
    // kernel's count would never be released.
    if (!schedule || !schedule->function || argument < 0 || argument >= schedule->function->blockArgs ||
        !isBlockHandle(handle)) {
        refuse();
        return;
    }
    // The new reference is taken before the old one is dropped. If the same handle is set again
    // and this schedule holds the only reference, the other order would put the block on the free
    // list while it is still in use.
    addBlockRef(handle);
    if (schedule->handles[argument] != NoBlock)
        releaseBlock(schedule->handles[argument]);
    schedule->handles[argument] = handle;
    // The pointer can be computed now because a block's storage does not move while it is
    // referenced: growBlock runs only on the block at the head of the free list.
    schedule->data[argument] = getBlockData(handle);
}

void CDCDAWContext::executeSchedule(CDCDAWSchedule* schedule)
{
    // freeSchedule clears function, so running the same schedule twice is refused until the pool
    // hands the record out again.
    if (!schedule || !schedule->function) {
        refuse();
        return;
    }
    runSchedule(*schedule);
    // Required by freeSchedule's signature; with no workers to wake, the result is dropped.
    int wakeMask = 0;
    freeSchedule(*schedule, -1, wakeMask);
}

// Needs a schedule whose function is set, which executeSchedule has checked. However many
// arguments are missing, the call counts one refusal.
void CDCDAWContext::runSchedule(CDCDAWSchedule& schedule)
{
    const CDCDAWFunctionEntry& entry = *schedule.function;
    bool complete = true;
    for (int argument = 0; argument < entry.blockArgs; ++argument)
        complete = complete && schedule.handles[argument] != NoBlock;
    if (complete)
        entry.function(schedule);
    else
        refuse();
}

// Puts the references and the record back; the worker index is not used.
void CDCDAWContext::freeSchedule(CDCDAWSchedule& schedule, int, int& wakeMask)
{
    wakeMask = 0;
    // Going from last to first matters to the free list, which hands out the latest block
    // released. If the schedule held the last reference to every argument, the block of argument 0
    // is the next one acquired.
    if (schedule.function)
        for (int argument = schedule.function->blockArgs - 1; argument >= 0; --argument)
            if (schedule.handles[argument] != NoBlock)
                releaseBlock(schedule.handles[argument]);
    // Marks the schedule as ended, which setScheduleArg and executeSchedule test.
    schedule.function = nullptr;
    // Returned records go to the head, so they are reused before an untouched record has to be
    // threaded.
    schedule.next = freeScheduleHead;
    freeScheduleHead = &schedule;
}

} // namespace tul
