// The C library's exit() and quick_exit() as the host's program defines
// them: the loader binds the plug-in's calls of both to the program's
// definitions before the C library's, so that the host's ending protocol
// (ProcessEnd.h) runs first, before any exit handler, destructor or other
// thread's exit, and claims the end of the process. The exit then goes on
// to the C library's with the status that the ending gives.

#include "System/ProcessEnd.h"

#include <cstdint>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using ExitFunction = void (*)(int);

// Ends the process by the C library's function of the name, once the
// host's ending has run. Tells the ending whose code called the exit: the
// return address less one, inside the call instruction, which a noreturn
// call may leave as its function's last. The C library's function is
// found then, not as the program starts: a thread of a library loaded
// before the program (a preloaded tool's) may call it before that.
[[noreturn]] void endBy(const char* name, int status, const void* returnAddress)
{
    status = tul::host::beforeExit(status, reinterpret_cast<uintptr_t>(returnAddress) - 1);
    if (const auto function = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, name)))
        function(status);
    _exit(status);
}

} // namespace

extern "C" void exit(int status) noexcept { endBy("exit", status, __builtin_return_address(0)); }

extern "C" void quick_exit(int status) noexcept { endBy("quick_exit", status, __builtin_return_address(0)); }
