#pragma once

namespace tul {

// A worker thread of a DSP context: woken by signal, it runs queued
// schedules in execute until the queue is empty. Nothing in this system
// creates one.
class CDCDAWWorker {
public:
    virtual ~CDCDAWWorker() = default;
    virtual void signal() = 0;
    [[nodiscard]] virtual unsigned long execute() = 0;
};

} // namespace tul
