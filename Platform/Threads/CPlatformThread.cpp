/*
 * Forwards thread starting, joining and identity to POSIX threads, and keeps one thread-specific
 * key per CPlatformThreadValue from its constructor to its destructor.
 */
#include "Platform/Threads/CPlatformThread.h"

#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

#include <type_traits>

namespace tul {

// The handle is passed around as a number; on this platform it is one.
static_assert(std::is_same_v<pthread_t, CPlatformThread::Handle>, "pthread_t is an unsigned long");

int CPlatformThread::create(Entry entry, void* argument, Handle& handle)
{
    pthread_t thread;
    const int status = pthread_create(&thread, nullptr, entry, argument);
    // After an error the contents of thread are undefined, so the caller's handle stays untouched.
    if (status == 0)
        handle = thread;
    return status;
}

int CPlatformThread::join(Handle handle) { return pthread_join(handle, nullptr); }

CPlatformThread::Handle CPlatformThread::current() { return pthread_self(); }

static_assert(std::is_same_v<pthread_key_t, unsigned>, "pthread_key_t is an unsigned int");

CPlatformThreadValue::CPlatformThreadValue(End end)
{
    pthread_key_t key;
    valid_ = pthread_key_create(&key, end) == 0;
    // Zero can be a real key, so valid_ alone tells whether one exists.
    key_ = valid_ ? key : 0;
    // RTLD_NOLOAD only finds the library already loaded around end, and RTLD_NODELETE pins it; a
    // failure here leaves the key valid.
    Dl_info library {};
    if (valid_ && dladdr(reinterpret_cast<void*>(end), &library) && library.dli_fname)
        dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

CPlatformThreadValue::~CPlatformThreadValue()
{
    if (valid_)
        pthread_key_delete(key_);
}

int CPlatformThreadValue::set(void* value) { return valid_ ? pthread_setspecific(key_, value) : EINVAL; }

} // namespace tul
