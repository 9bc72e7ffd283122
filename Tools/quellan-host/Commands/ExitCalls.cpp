// The C library's exit() and quick_exit() as the host's program defines
// them: the loader binds the plug-in's calls of both to the program's
// definitions before the C library's, so that the host's ending protocol
// (ProcessEnd.h) runs first, before any exit handler, destructor or other
// thread's exit, and claims the end of the process. An exit of the host's
// own goes on to the C library's once claimed.

#include "System/ProcessEnd.h"

#include <dlfcn.h>
#include <unistd.h>

namespace {

using ExitFunction = void (*)(int);

// The C library's, found as the program starts, before any thread can
// call them.
const auto cLibraryExit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));
const auto cLibraryQuickExit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "quick_exit"));

[[noreturn]] void endBy(ExitFunction function, int status)
{
    tul::host::beforeExit(status);
    if (function)
        function(status);
    _exit(status);
}

} // namespace

extern "C" void exit(int status) noexcept { endBy(cLibraryExit, status); }

extern "C" void quick_exit(int status) noexcept { endBy(cLibraryQuickExit, status); }
