#pragma once

#include "Core/CMap.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

// The process-wide names of the running named threads, by thread identity.
// Any thread may use the operations; each holds ThreadNamesSync for the map
// operation only.
//
// The start-up calls createThreadNames before any thread exists and the
// unload calls releaseThreadNames after the last one has ended; a use before
// createThreadNames creates both on the spot.
class CThreadList {
public:
    static void createThreadNames();
    static void releaseThreadNames();

    // Sets the name of thread id, replacing an earlier one.
    static void registerThreadName(unsigned long id, const CString& name);
    // A copy of the name of thread id, or an empty string.
    static CString getThreadName(unsigned long id);
    // Removes the entry of thread id when there is one.
    static void unregisterThreadName(unsigned long id);

    static CStaticInstance<CMap<unsigned long, CString>> ThreadNames;
    static CStaticInstance<CCriticalRegion> ThreadNamesSync;
};

} // namespace tul
