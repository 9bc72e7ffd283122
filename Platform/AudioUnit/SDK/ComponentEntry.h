#pragma once

#include "Platform/AudioUnit/ComponentManager.h"

#include <memory>
#include <new>

// What every component entry does the same way.

// The exception rule of a component's entry: runs body and turns an
// exception leaving it into the entry's status, since nothing may unwind
// into the host. An exhausted memory gives memFullErr, a thrown OSStatus
// that status, a thrown OSErr that status widened with its sign, anything
// else -1.
template <class Body>
OSStatus CallComponentEntry(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus status) {
        return status;
    } catch (OSErr status) {
        return OSStatus(status);
    } catch (...) {
        return -1;
    }
}

// The open selector: makes the component's object T for the new instance
// (on whatever heap T allocates from), runs its PostConstructor and stores
// it as the instance's storage. An exception leaving the construction or
// PostConstructor frees the object and passes on.
template <class T>
OSStatus OpenComponentObject(const ComponentParameters& params)
{
    const auto* args = static_cast<const ComponentOpenCloseParams*>(params.params);
    if (!args)
        return paramErr;
    std::unique_ptr<T> object(new T(args->instance));
    object->PostConstructor();
    SetComponentInstanceStorage(args->instance, object.release());
    return noErr;
}
