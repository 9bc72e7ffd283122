/*
 * Gives the filter and resampling kernels definitions that return at once, with the same signature
 * as the working kernels. None of them reads its schedule, writes a sample or keeps state, so the
 * order of calls has no effect here. A block named as an output keeps whatever it held before the
 * call: a signal processed in place passes through unchanged, while a separate output block still
 * shows its earlier contents.
 */
#include "Audio/Kernels/CDCDAWContext.h"

namespace tul {

// The filter and resampling kernels are registered with the context from
// its construction on; their bodies follow with the filter implementations.

void DCDAW_fltbiqi(const CDCDAWSchedule&) {}
// The parameter is unnamed because the body does not use it; a body that reads the length, scalar
// or data pointers has to name it first, as the kernels in the other files do.
void DCDAW_fltbiqu(const CDCDAWSchedule&) {}
void DCDAW_fltbiqcommon(const CDCDAWSchedule&) {}
void DCDAW_fltbiqcommong(const CDCDAWSchedule&) {}
void DCDAW_fltbiqlp(const CDCDAWSchedule&) {}
void DCDAW_fltbiqlpg(const CDCDAWSchedule&) {}
void DCDAW_fltbiqhp(const CDCDAWSchedule&) {}
void DCDAW_fltbiqhpg(const CDCDAWSchedule&) {}
void DCDAW_fltbiqbp(const CDCDAWSchedule&) {}
void DCDAW_fltbiqbpg(const CDCDAWSchedule&) {}
void DCDAW_fltbiqnotch(const CDCDAWSchedule&) {}
void DCDAW_fltbiqnotchg(const CDCDAWSchedule&) {}
void DCDAW_fltlphp1i(const CDCDAWSchedule&) {}
void DCDAW_fltlphp1u(const CDCDAWSchedule&) {}
void DCDAW_fltlp1a(const CDCDAWSchedule&) {}
void DCDAW_fltlp1ag(const CDCDAWSchedule&) {}
void DCDAW_fltlp1b(const CDCDAWSchedule&) {}
void DCDAW_fltlp1bg(const CDCDAWSchedule&) {}
void DCDAW_fltlp1c(const CDCDAWSchedule&) {}
void DCDAW_fltlp1cg(const CDCDAWSchedule&) {}
void DCDAW_fltlp1d(const CDCDAWSchedule&) {}
void DCDAW_fltlp1dg(const CDCDAWSchedule&) {}
void DCDAW_flthp1a(const CDCDAWSchedule&) {}
void DCDAW_flthp1ag(const CDCDAWSchedule&) {}
void DCDAW_flthp1b(const CDCDAWSchedule&) {}
void DCDAW_flthp1bg(const CDCDAWSchedule&) {}
void DCDAW_flthp1c(const CDCDAWSchedule&) {}
void DCDAW_flthp1cg(const CDCDAWSchedule&) {}
void DCDAW_flthp1d(const CDCDAWSchedule&) {}
void DCDAW_flthp1dg(const CDCDAWSchedule&) {}
// A state block passed here is neither initialised nor advanced, so code that reads one after the
// call finds the values its owner last stored.
void DCDAW_fltapf1_6i(const CDCDAWSchedule&) {}
void DCDAW_fltapf1_6u(const CDCDAWSchedule&) {}
void DCDAW_fltapf1_6(const CDCDAWSchedule&) {}
void DCDAW_fltapf1_6g(const CDCDAWSchedule&) {}
void DCDAW_fltheqi(const CDCDAWSchedule&) {}
void DCDAW_flthequ(const CDCDAWSchedule&) {}
void DCDAW_fltheq(const CDCDAWSchedule&) {}
void DCDAW_flthbf2i(const CDCDAWSchedule&) {}
void DCDAW_flthbf2u(const CDCDAWSchedule&) {}
void DCDAW_flthbf2(const CDCDAWSchedule&) {}
void DCDAW_flthbf2g(const CDCDAWSchedule&) {}
void DCDAW_flthbf4i(const CDCDAWSchedule&) {}
void DCDAW_flthbf4u(const CDCDAWSchedule&) {}
void DCDAW_flthbf4(const CDCDAWSchedule&) {}
void DCDAW_flthbf4g(const CDCDAWSchedule&) {}
void DCDAW_flthbf6i(const CDCDAWSchedule&) {}
void DCDAW_flthbf6u(const CDCDAWSchedule&) {}
void DCDAW_flthbf6(const CDCDAWSchedule&) {}
void DCDAW_flthbf6g(const CDCDAWSchedule&) {}
void DCDAW_flthbf8i(const CDCDAWSchedule&) {}
void DCDAW_flthbf8u(const CDCDAWSchedule&) {}
void DCDAW_flthbf8(const CDCDAWSchedule&) {}
void DCDAW_flthbf8g(const CDCDAWSchedule&) {}
void DCDAW_flthbf10i(const CDCDAWSchedule&) {}
void DCDAW_flthbf10u(const CDCDAWSchedule&) {}
void DCDAW_flthbf10(const CDCDAWSchedule&) {}
void DCDAW_flthbf10g(const CDCDAWSchedule&) {}
void DCDAW_flthbf12i(const CDCDAWSchedule&) {}
void DCDAW_flthbf12u(const CDCDAWSchedule&) {}
void DCDAW_flthbf12(const CDCDAWSchedule&) {}
void DCDAW_flthbf12g(const CDCDAWSchedule&) {}
void DCDAW_flthbf14i(const CDCDAWSchedule&) {}
void DCDAW_flthbf14u(const CDCDAWSchedule&) {}
void DCDAW_flthbf14(const CDCDAWSchedule&) {}
void DCDAW_flthbf14g(const CDCDAWSchedule&) {}
void DCDAW_flthbf16i(const CDCDAWSchedule&) {}
void DCDAW_flthbf16u(const CDCDAWSchedule&) {}
void DCDAW_flthbf16(const CDCDAWSchedule&) {}
void DCDAW_flthbf16g(const CDCDAWSchedule&) {}
// No length is checked because no block is touched: a length of 0 or 512 gives the same result,
// and the output is neither filled nor cleared.
void DCDAW_interp2(const CDCDAWSchedule&) {}
void DCDAW_decim2(const CDCDAWSchedule&) {}
void DCDAW_decim2s(const CDCDAWSchedule&) {}

} // namespace tul
