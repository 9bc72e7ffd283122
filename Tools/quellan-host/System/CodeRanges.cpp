#include "System/CodeRanges.h"

#include <iterator>
#include <link.h>

namespace tul::host {

namespace {

struct Search {
    uintptr_t address;
    CodeRanges* code;
};

// Notes the segments that run of the object, up to the ranges' room, where
// one of its loadable segments holds the address; 1 (the search ends) then.
int noteIfHolding(dl_phdr_info* info, size_t, void* searched)
{
    auto& [address, code] = *static_cast<Search*>(searched);
    bool holds = false;
    for (int header = 0; header < info->dlpi_phnum; ++header) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[header];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = holds || (segment.p_type == PT_LOAD && address >= start && address < start + segment.p_memsz);
    }
    if (!holds)
        return 0;
    size_t count = 0;
    for (int header = 0; header < info->dlpi_phnum && count < std::size(code->ranges); ++header) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[header];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
            code->ranges[count++] = {info->dlpi_addr + segment.p_vaddr,
                                     info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
    }
    code->count.store(count);
    return 1;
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
    code.count.store(0);
    Search search {reinterpret_cast<uintptr_t>(address), &code};
    return dl_iterate_phdr(noteIfHolding, &search) != 0;
}

} // namespace tul::host
