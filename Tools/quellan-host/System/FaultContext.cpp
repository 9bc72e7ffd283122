#include "System/FaultContext.h"

#include "System/CodeRanges.h"

#include <cerrno>
#include <linux/futex.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace tul::host {

namespace {

// A perf event's trap (TRAP_PERF, Linux 5.13), which the C library does
// not name.
constexpr int PerfEventTrap = 6;

// The loader's code: a few segments.
CodeRanges loaderCode;

// Whether the fault of memory was a write; false where the machine's
// context does not say.
bool isWriteFault(const void* context)
{
#if defined(__x86_64__)
    // The page fault's error code: bit 1 for a write.
    return (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    static_cast<void>(context);
    return false;
#endif
}

// Whether the memory at the address can be read (or, with `write`,
// written) now, without a fault and without changing it: the kernel reads
// its aligned word for a futex wait that gives up at once, or adds 0 to it
// for a futex operation, and fails with EFAULT where it cannot.
bool reachable(uintptr_t address, bool write)
{
    auto* word = reinterpret_cast<uint32_t*>(address & ~uintptr_t(3));
    if (write) {
        static uint32_t wakeWord = 0;
        const long result = syscall(SYS_futex, &wakeWord, FUTEX_WAKE_OP_PRIVATE, 0, nullptr, word,
                                    FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0));
        return result >= 0 || errno != EFAULT;
    }
    const timespec none {};
    const long result = syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, 0, &none, nullptr, 0);
    return result >= 0 || errno != EFAULT;
}

} // namespace

void noteLoaderCode()
{
    // The object at the base that the kernel gave the program's
    // interpreter.
    if (const unsigned long base = getauxval(AT_BASE))
        noteCodeOfObjectHolding(reinterpret_cast<const void*>(base), loaderCode);
}

bool isKernelReport(int signal, const siginfo_t& info)
{
    return (signal == SIGBUS && info.si_code == BUS_MCEERR_AO) || (signal == SIGSEGV && info.si_code == SEGV_MTEAERR) ||
           (signal == SIGTRAP && info.si_code == PerfEventTrap);
}

bool comesFromNoInstruction(int signal, const siginfo_t& info)
{
    return info.si_code <= 0 || signal == SIGTRAP || signal == SIGSYS || isKernelReport(signal, info);
}

uintptr_t instructionOf(const void* context)
{
#if defined(__x86_64__)
    return uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    static_cast<void>(context);
    return 0;
#endif
}

bool comesAgain(int signal, const siginfo_t& info, const void* context, uintptr_t instructionBefore)
{
    if (comesFromNoInstruction(signal, info) || instructionOf(context) != instructionBefore)
        return false;
    if (signal != SIGSEGV && signal != SIGBUS)
        return true;
    return !reachable(reinterpret_cast<uintptr_t>(info.si_addr), isWriteFault(context));
}

bool pointsAtDamage(int signal, const siginfo_t& info, const void* context)
{
    if (info.si_code <= 0 || (signal != SIGBUS && signal != SIGSEGV && signal != SIGILL))
        return false;
    const uintptr_t instruction = instructionOf(context);
    if (signal == SIGBUS || instruction == 0 || loaderCode.holds(instruction))
        return true;
    if (!reachable(instruction, false) || !reachable(instruction + 1, false))
        return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(instruction);
    return bytes[0] == 0 && bytes[1] == 0;
}

} // namespace tul::host
