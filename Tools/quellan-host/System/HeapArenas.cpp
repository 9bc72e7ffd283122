#include "System/HeapArenas.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>

namespace tul::host {

namespace {

// Whether the soft limit of the resource is finite.
bool limited(int resource)
{
    struct rlimit limit {};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Whether the environment gives the C library a bound of its own.
bool userBound()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "glibc.malloc.arena_max="));
}

} // namespace

void boundHeapArenas()
{
    if ((limited(RLIMIT_AS) || limited(RLIMIT_DATA)) && !userBound())
        mallopt(M_ARENA_MAX, 1);
}

} // namespace tul::host
