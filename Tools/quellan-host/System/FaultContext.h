// What a fault's signal information and the machine's context at the
// fault tell: whether the kernel made it at an instruction that makes it
// again once its handler returns, or whether it was sent, or reports an
// event that no instruction made; whether it points at a damaged library.
// All safe in a signal handler.

#pragma once

#include <csignal>
#include <cstdint>

namespace tul::host {

// Notes the code of the dynamic loader, which maps the plug-in's library
// and reads its tables as it loads: before any fault's handler can run.
void noteLoaderCode();

// Whether the kernel's signal reports an event that no instruction of the
// interrupted code made, and that no instruction makes again once the
// handler returns: a memory error found in a page that the host has not
// touched (BUS_MCEERR_AO), a tag check fault found after the access that
// made it (SEGV_MTEAERR), a perf event's trap.
bool isKernelReport(int signal, const siginfo_t& info);
// Whether nothing makes the fault again once its handler returns: a sent
// one (si_code 0 or less), a breakpoint's trap and a refused system call,
// whose instruction is past by then, and a report of the kernel's.
bool comesFromNoInstruction(int signal, const siginfo_t& info);

// The instruction that the thread was at, as the fault's context holds it
// (a handler may move it on); 0 where the machine's context is not known
// here.
uintptr_t instructionOf(const void* context);
// Whether a fault of the kernel's comes again once its handler has
// returned: the thread is still at its instruction (as it was at
// `instructionBefore`), and for a fault of memory, the memory is still out
// of reach for the access.
bool comesAgain(int signal, const siginfo_t& info, const void* context, uintptr_t instructionBefore);

// Whether a fault as the plug-in loads points at a damaged library, rather
// than at an intact one's start-up (an abort, an exception that no one
// catches, a bad pointer of its own): a page past what the file maps
// (SIGBUS), an instruction of the loader's as it reads the file's tables,
// or one whose bytes are zeros or out of reach, as the code of a library
// that holds zeros runs. Where the machine's context is not known here,
// any fault of the kernel's.
bool pointsAtDamage(int signal, const siginfo_t& info, const void* context);

} // namespace tul::host
