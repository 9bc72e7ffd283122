/*
 * Closes the first-use gate after a decode and keeps a process-wide tally of decodes, with an
 * optional trace line for each.
 */
#include "UI/Resources/CDecodeOnce.h"

#include "Core/CSystem.h"

#include <cstdio>
#include <cstdlib>

namespace tul {

namespace {

constexpr char TraceVariable[] = "QUELLAN_TRACE_DECODES";

constinit std::atomic<long> DecodeCount{0};

} // namespace

void CDecodeOnce::finish(unsigned long error)
{
    // Set for a failed decode too, so it is not tried again. The release store pairs with the
    // acquire load in isDone: a thread that sees true without the lock also sees what the decode
    // wrote.
    done.store(true, std::memory_order_release);
    CSystem::echoErrorCodeInfo(error);
}

unsigned long CDecodeOnce::decodeSet(CDataSet& set, const CString& name)
{
    // Counted before loading, so a decode that fails counts as well.
    DecodeCount.fetch_add(1, std::memory_order_relaxed);
    if (const char* trace = std::getenv(TraceVariable); trace && trace[0])
        std::fprintf(stderr, "decoded %s\n", name.convertToASCII().getChars());
    return set.loadSet(name);
}

long CDecodeOnce::getDecodeCount() { return DecodeCount.load(std::memory_order_relaxed); }

} // namespace tul
