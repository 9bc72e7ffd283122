#pragma once

#include "Audio/Kernels/CConvolverEngine.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

// The convolver a caller keeps: the engine in use and, while a new response
// waits to be taken over, a pending engine. A new response is installed by
// building a new engine and exchanging pointers under `lock`; the driving
// side takes the pending engine over at its next step. The region is held
// for the pointer exchange only.
//
// Threads: building and deleting an engine take blocks and run schedules on
// the context, whose pools have no lock, so installResponse and process
// must run on the thread that drives the context (the filter module installs
// new responses in its update, on that thread). The region still guards the
// exchange, so the two sides stay correct if the hand-over is ever split
// across threads with a context that allows it.
class CConvolver : public CCheckedObject {
public:
    // Engines of this wrapper use context and are built with blockLength
    // and the mode.
    CConvolver(CDCDAWContext* context, int blockLength, bool isSynchronous);
    // Deletes the engine in use and a pending one.
    ~CConvolver();
    CConvolver(const CConvolver&) = delete;
    CConvolver& operator=(const CConvolver&) = delete;

    // Builds an engine for response and makes it the pending one; a pending
    // engine not yet taken over is deleted.
    void installResponse(const CDCDAWBlockList& response);
    // One step of n samples: takes a pending engine over (deleting the one
    // in use), then drives the engine in use. Without any engine the output
    // range is set to zeros.
    void process(CDCDAWHandle input, CDCDAWHandle output, int n);
    // The engine in use forgets its past and starts afresh at the next
    // step; a pending engine starts afresh anyway.
    void restart()
    {
        if (engine)
            engine->restart();
    }

    const CConvolverEngine* getEngine() const { return engine; }

private:
    CDCDAWContext* context;
    int32_t blockLength;
    bool isSynchronous;
    CCriticalRegion lock;
    bool hasPendingEngine = false;
    CConvolverEngine* pendingEngine = nullptr;
    CConvolverEngine* engine = nullptr;
};

} // namespace tul
