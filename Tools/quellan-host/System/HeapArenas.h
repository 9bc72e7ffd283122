// The C library's heap under a limit of memory. Each thread that allocates
// while the others' arenas are taken gets a heap arena of its own, a
// reservation of 64 MiB of address space. An address-space limit (ulimit
// -v, which batch systems set as RLIMIT_AS) refuses most of them, and the C
// library asks again at the thread's next allocation, and the next: every
// allocation of a render's job then costs two refused reservations and a
// mapping of its own (a batch of FLACs, whose opens allocate thousands of
// times, took 12 times as long). Where the address space or the data
// segment is limited as the host starts (RLIMIT_AS, RLIMIT_DATA), every
// thread shares the one arena the process starts with: a render's jobs
// allocate little once they render (the plug-in's audio path allocates
// nothing), and a limit leaves no room for a reservation per thread.
// Unlimited, the C library's own bound stands (8 arenas a core).
//
// The C library takes MALLOC_ARENA_MAX, or glibc.malloc.arena_max in
// GLIBC_TUNABLES, from the environment itself: where either is given, the
// user's bound stands, limit or not.

#pragma once

namespace tul::host {

// Bounds the arenas as the limits and the environment say; main's, before
// the host starts a thread (the C library fixes its bound once threads'
// allocations have made a few arenas).
void boundHeapArenas();

} // namespace tul::host
