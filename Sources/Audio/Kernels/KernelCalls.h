#pragma once

#include "Audio/Kernels/CDCDAWContext.h"

#include <initializer_list>

namespace tul {

// The handle of sample k (a double) of the block position `handle` points
// at: the byte offset in bits 12 to 31 grows by 8k.
inline CDCDAWHandle offsetHandle(CDCDAWHandle handle, int samples)
{
    return handle + (static_cast<uint32_t>(samples) << 15);
}

// One kernel call on the calling thread: allocSchedule, the scalar, every
// argument in order, executeSchedule. The schedule holds its own reference
// to each argument while the kernel runs; the caller's stay as they were.
inline void runKernel(CDCDAWContext& context, int kernelIndex, int length, double scalar,
                      std::initializer_list<CDCDAWHandle> arguments)
{
    CDCDAWSchedule* schedule = context.allocSchedule(kernelIndex, length);
    if (!schedule)
        return;
    schedule->scalar = scalar;
    int argument = 0;
    for (CDCDAWHandle handle : arguments)
        context.setScheduleArg(schedule, argument++, handle);
    context.executeSchedule(schedule);
}

} // namespace tul
