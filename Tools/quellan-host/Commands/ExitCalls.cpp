// The C library's exit(), quick_exit(), _exit(), _Exit() and abort() as the
// host's program defines them: the loader binds the plug-in's calls of them
// (and a tool's, and a library's) to the program's definitions before the
// C library's, so that the host's ending protocol (ProcessEnd.h) runs
// first, before any exit handler, destructor or other thread's exit, and
// claims the end of the process. An exit then goes on to the C library's
// with the status that the ending gives (where it is not the plug-in's,
// which ends the host in the ending); an abort goes on to the C library's
// abort(), whose SIGABRT the host's fault handler names by the code that
// called it. A tool preloaded to wrap one of them is reached after the
// host's, as the C library's is. The host's own code never ends through
// them (endProcessNow).

#include "Commands/NextFunction.h"
#include "System/PluginCalls.h"
#include "System/ProcessEnd.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

using tul::host::NextFunction;
using ExitFunction = void (*)(int);

NextFunction<ExitFunction> nextExit("exit");
NextFunction<ExitFunction> nextQuickExit("quick_exit");
NextFunction<ExitFunction> nextUnderscoreExit("_exit");
NextFunction<ExitFunction> nextUnderscoreCapitalExit("_Exit");
NextFunction<void (*)()> nextAbort("abort");
[[maybe_unused]] const bool nextFound =
    (nextExit.get(), nextQuickExit.get(), nextUnderscoreExit.get(), nextUnderscoreCapitalExit.get(), nextAbort.get(),
     true);

// Ends the process by the C library's function, once the host's ending has
// run, told whose code called the exit.
[[noreturn]] void endBy(NextFunction<ExitFunction>& next, int status, const void* returnAddress)
{
    status = tul::host::beforeExit(status, tul::host::callAddress(returnAddress));
    if (const ExitFunction function = next.get())
        function(status);
    tul::host::endProcessNow(status);
}

} // namespace

extern "C" void exit(int status) noexcept { endBy(nextExit, status, __builtin_return_address(0)); }

extern "C" void quick_exit(int status) noexcept { endBy(nextQuickExit, status, __builtin_return_address(0)); }

extern "C" void _exit(int status) { endBy(nextUnderscoreExit, status, __builtin_return_address(0)); }

extern "C" void _Exit(int status) noexcept { endBy(nextUnderscoreCapitalExit, status, __builtin_return_address(0)); }

extern "C" void abort() noexcept
{
    tul::host::noteAbortCaller(tul::host::callAddress(__builtin_return_address(0)));
    if (const auto function = nextAbort.get())
        function();
    // No C library's abort(): the signal's default action.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
    tul::host::endProcessNow(128 + SIGABRT);
}
