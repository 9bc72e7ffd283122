#pragma once

// The component registry and the instances opened from it. A component is a
// registered entry point with its description; an instance is a record of
// that entry point and of the storage the component keeps there. Every call
// on an instance goes to the entry point as one ComponentParameters record:
// the selector and the address of the selector's argument record. The
// registry and the instance table are process-wide and locked; calls into a
// component run outside the lock, on the caller's thread.
//
// The library is shared, so a component loaded later (dlopen) and its host
// see the same registry and the same instance counts.

#include "Platform/AudioUnit/CFTypes.h"

enum : OSStatus {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    invalidComponentID = -3000,
    validInstancesExist = -3001,
    badComponentInstance = static_cast<OSStatus>(0x80008001),
    badComponentSelector = static_cast<OSStatus>(0x80008002),
};

// Selectors every component answers.
enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask; // in a search: the flag bits that must match
};

struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;
struct ComponentRecord;
using Component = ComponentRecord*;

struct ComponentParameters {
    SInt16 what;  // the selector
    void* params; // the selector's argument record, null for selectors without arguments
};

// A component's entry point: storage is what the instance holds (null
// during open, before the component stores its object).
using ComponentRoutine = OSStatus (*)(ComponentParameters* params, void* storage);

// Argument records of the component selectors.
struct ComponentOpenCloseParams {
    ComponentInstance instance;
};
struct ComponentCanDoParams {
    SInt16 selector;
};

// What one instance is: the component's entry, its storage and the
// component it was opened from.
struct ComponentInstanceRecord {
    ComponentRoutine entry;
    void* storage;
    Component component;
};

// Registers an entry point under a description, name and information text;
// null when the description is already registered with another entry, or
// when memory is exhausted.
Component RegisterComponent(const ComponentDescription* description, ComponentRoutine entry, const char* name,
                            const char* info);
// Removes a component that has no open instance (validInstancesExist
// otherwise).
OSStatus UnregisterComponent(Component component);
// The next registered component after previous (null: the first) that
// matches looking: a zero type, subtype or manufacturer matches any, and the
// flags match on the bits of looking's componentFlagsMask. Null when none.
Component FindNextComponent(Component previous, const ComponentDescription* looking);
long CountComponents(const ComponentDescription* looking);
// The registered description, name and information text (each out may be
// null); the texts live as long as the registration.
OSStatus GetComponentInfo(Component component, ComponentDescription* description, const char** name,
                       const char** info);
// Number of open instances of the component.
long CountComponentInstances(Component component);

// Makes an instance and sends it the open selector; on a failing open the
// instance is gone again and the status is returned (memFullErr when memory
// for the instance's record is exhausted).
OSStatus OpenAComponent(Component component, ComponentInstance* instance);
// Sends the close selector and removes the instance, whatever the component
// answers; badComponentInstance for an instance that is not open.
OSStatus CloseComponent(ComponentInstance instance);
void* GetComponentInstanceStorage(ComponentInstance instance);
void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
Component GetComponentFromInstance(ComponentInstance instance);

// Sends one selector with its argument record to an open instance;
// badComponentInstance when it is not open.
OSStatus CallComponentDispatch(ComponentInstance instance, SInt16 selector, void* params);
// The component's version (kComponentVersionSelect's answer).
OSStatus GetComponentVersion(ComponentInstance instance);
// 1 when the component answers selector, else 0.
OSStatus CallComponentCanDo(ComponentInstance instance, SInt16 selector);
