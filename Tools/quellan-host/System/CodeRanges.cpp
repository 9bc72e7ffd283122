/*
 * Collects the address ranges of executable segments by walking the loaded objects with
 * dl_iterate_phdr, and tells whether an address lies in one. The search passes through
 * addIfSearched once per object, which appends to the CodeRanges and publishes the new entries
 * through its count.
 */
#include "System/CodeRanges.h"

#include <iterator>
#include <link.h>

namespace tul::host {

namespace {

struct Search {
    uintptr_t address;
    size_t loadedFrom;
    CodeRanges* code;
    size_t index = 0;
};

// Adds the segments that run of the object, up to the ranges' room, where
// one of its loadable segments holds the address or it is loaded from the
// search's index on.
int addIfSearched(dl_phdr_info* info, size_t, void* searched)
{
    auto& search = *static_cast<Search*>(searched);
    // Counts objects in the loader's order, from 0. With the default loadedFrom of SIZE_MAX no
    // index gets that far, and the address alone decides.
    bool holds = search.index++ >= search.loadedFrom;
    for (int header = 0; header < info->dlpi_phnum; ++header) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[header];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = holds || (segment.p_type == PT_LOAD && search.address >= start &&
                          search.address < start + segment.p_memsz);
    }
    if (!holds)
        return 0;
    CodeRanges& code = *search.code;
    size_t count = code.count.load();
    for (int header = 0; header < info->dlpi_phnum && count < std::size(code.ranges); ++header) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[header];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
            code.ranges[count++] = {info->dlpi_addr + segment.p_vaddr,
                                    info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
    }
    // Stored after the ranges are filled in, so that a handler interrupting the loop still sees
    // the old count and whole entries.
    code.count.store(count);
    // Any other value would end the walk before the remaining objects are seen.
    return 0;
}

} // namespace

bool CodeRanges::holds(uintptr_t address) const
{
    const size_t noted = count.load();
    for (size_t range = 0; range < noted; ++range)
        if (address >= ranges[range].start && address < ranges[range].end)
            return true;
    return false;
}

bool noteCodeOfObjectHolding(const void* address, CodeRanges& code)
{
    // Emptied first, because addCodeOfObjects appends to what is there.
    code.count.store(0);
    addCodeOfObjects(address, code);
    return code.count.load() > 0;
}

void addCodeOfObjects(const void* address, CodeRanges& code, size_t loadedFrom)
{
    Search search {reinterpret_cast<uintptr_t>(address), loadedFrom, &code};
    dl_iterate_phdr(addIfSearched, &search);
}

// Taken before a library is loaded, the count can serve as loadedFrom: with 5 objects, the next
// one has index 5.
size_t loadedObjectCount()
{
    size_t count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* counted) {
            ++*static_cast<size_t*>(counted);
            return 0;
        },
        &count);
    return count;
}

} // namespace tul::host
