// The code of a loaded object (the loader, a sanitizer's runtime, the
// plug-in's library): the address ranges of its loadable segments that
// run, as the loader mapped them, which a signal handler reads to tell
// whose code an instruction is. Noted before any handler that reads them
// can run, or published whole through the count: a handler sees no range
// half written.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tul::host {

struct CodeRange {
    uintptr_t start = 0;
    uintptr_t end = 0;
};

struct CodeRanges {
    // An object has a few; one segment of code in common builds.
    CodeRange ranges[8];
    std::atomic<size_t> count {0};

    bool holds(uintptr_t address) const;
};

// Notes the code of the loaded object that holds the address (in any of
// its loadable segments), in place of what `code` held; whether an object
// does.
bool noteCodeOfObjectHolding(const void* address, CodeRanges& code);

} // namespace tul::host
