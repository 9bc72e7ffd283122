// The code of loaded objects (the loader, a sanitizer's runtime, the
// plug-in's library and the libraries it brought, the tools loaded before
// the host): the address ranges of their loadable segments that run, as
// the loader mapped them, which a signal handler reads to tell whose code
// an instruction is. Noted before any handler that reads them can run, or
// published whole through the count: a handler sees no range half written.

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
    // An object has a few; one segment of code in common builds. Ranges
    // past the room are left out.
    CodeRange ranges[32];
    std::atomic<size_t> count {0};

    bool holds(uintptr_t address) const;
};

// Notes the code of the loaded object that holds the address (in any of
// its loadable segments), in place of what `code` held; whether an object
// does.
bool noteCodeOfObjectHolding(const void* address, CodeRanges& code);
// Adds to `code` the code of the loaded object that holds the address, and
// with `loadedFrom` that of every object from the loader's `loadedFrom`-th
// on (those loaded after the first `loadedFrom`, which the loader lists
// last).
void addCodeOfObjects(const void* address, CodeRanges& code, size_t loadedFrom = SIZE_MAX);
// How many objects are loaded in the process (the program, its libraries,
// the loader's own).
size_t loadedObjectCount();

} // namespace tul::host
