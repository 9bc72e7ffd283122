#pragma once

#include "Core/CDataSet.h"
#include "Core/CString.h"
#include "Platform/Sync/CSyncObject.h"

#include <atomic>

namespace tul {

// The first-use gate of an editor resource. Palettes, image sets, brush sets
// and fonts serve the editor alone, so the objects that own them only note
// their files while the shared tree loads (at the library's load, which a
// host scanning plug-ins or rendering waits for) and decode them when
// something first asks: the first editor, or a test.
//
// Threads: any thread may ask. The first caller decodes under the gate's lock
// while the others wait for it, so a resource is decoded once per process
// however many threads ask at once; after that, asking takes no lock.
class CDecodeOnce {
public:
    // Runs decode unless a call has already run it; a call while another runs
    // it waits for that run. decode returns 0 or an error that carries the
    // owner's location line. The owners' getters cannot return an error, so
    // it goes to the log here: a broken resource reaches the log at its first
    // use, where it used to reach it at the library's load.
    template <class F>
    void run(F&& decode)
    {
        if (isDone())
            return;
        CSyncKeeper keeper(sync);
        if (done.load(std::memory_order_relaxed))
            return;
        finish(decode());
    }
    // True once run has decoded (or tried to).
    bool isDone() const { return done.load(std::memory_order_acquire); }

    // Fills set from the resource (or file) called name (CDataSet::loadSet),
    // counted as one decode of an editor resource. With the environment
    // variable QUELLAN_TRACE_DECODES set and not empty, each decode also
    // writes "decoded NAME" to the standard error, so that a test can count
    // the decodes of a process it runs (the component inside a host).
    [[nodiscard]] static unsigned long decodeSet(CDataSet& set, const CString& name);
    // The decodes of editor resources in this process so far.
    static long getDecodeCount();

private:
    void finish(unsigned long error);

    CSyncObject sync;
    std::atomic<bool> done{false};
};

} // namespace tul
