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

// One kernel call on the calling thread, as allocSchedule, the scalar,
// every argument in order and executeSchedule would make it
// (CDCDAWContext::runNow); the caller's references stay as they were.
inline void runKernel(CDCDAWContext& context, int kernelIndex, int length, double scalar,
                      std::initializer_list<CDCDAWHandle> arguments)
{
    context.runNow(kernelIndex, length, scalar, arguments.begin(), static_cast<int>(arguments.size()));
}

} // namespace tul
